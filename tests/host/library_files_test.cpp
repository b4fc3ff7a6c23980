// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The built files: the plug-in exports only its constructor, the host
// library its interfaces, with the version of the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

#include "fixture.hpp"
#include "quarn/host.h"
#include "descriptor_calls.hpp"
#include "host_test_support.hpp"

namespace {

using namespace host_test;

// the plug-in file

// The lines a command writes to stdout; empty when it cannot run.
std::vector<std::string> command_lines(const std::string &command)
{
    std::vector<std::string> lines;
    std::FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return lines;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr)
        lines.emplace_back(line);
    pclose(pipe);
    return lines;
}

TEST(HostPluginFile, ExportsOnlyItsConstructorAndNeedsTheHost)
{
    if (std::system("command -v nm >/dev/null 2>&1 && command -v readelf >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "nm or readelf not installed";
    std::set<std::string> defined;
    for (const std::string &line :
         command_lines(std::string("nm -D --defined-only ") + QUARN_TEST_PLUGIN)) {
        // "ADDRESS TYPE NAME"; the last word is the name.
        std::string name = line.substr(line.find_last_of(' ') + 1);
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        defined.insert(name);
    }
    EXPECT_EQ(defined, std::set<std::string>{"libqn_DNAT_init"});

    bool needs_host = false;
    for (const std::string &line : command_lines(std::string("readelf -d ") + QUARN_TEST_PLUGIN))
        needs_host = needs_host
                     || (line.find("(NEEDED)") != std::string::npos
                         && line.find("[libquarn.so.12]") != std::string::npos);
    EXPECT_TRUE(needs_host);
}

// the host library file

std::string library_path()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&quarn_version), &info) == 0
        || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

TEST(HostLibraryFile, VersionAndSonameFollowTheBuildsVersion)
{
    EXPECT_EQ(std::string(quarn_version()), QUARN_VERSION_STRING);
    EXPECT_EQ(quarn::library_version(), QUARN_VERSION_STRING);
    EXPECT_EQ(quarn_version_number(), QUARN_VERSION_NUMBER);
    EXPECT_EQ(std::to_string(QUARN_VERSION_MAJOR) + "." + std::to_string(QUARN_VERSION_MINOR)
                  + "." + std::to_string(QUARN_VERSION_PATCH),
              QUARN_VERSION_STRING);
    // The program found the library by the SONAME it was linked with.
    const std::string path = library_path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.substr(path.rfind('/') + 1), QUARN_VERSION_TEXT);
    EXPECT_EQ(std::string(QUARN_VERSION_TEXT),
              "libquarn.so." + std::to_string(QUARN_VERSION_MAJOR));
}

// C names only, each under QUARN_12 or the node of this minor version,
// QUARN_12.1; nothing of C++ or of the host's inner parts.
TEST(HostLibraryFile, ExportsCNamesUnderOneVersionNodeOnly)
{
    if (std::system("command -v nm >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "nm not installed";
    const std::string path = library_path();
    ASSERT_FALSE(path.empty());
    std::set<std::string> names;
    // "ADDRESS TYPE NAME@@NODE"; the node itself is an absolute symbol.
    for (std::string line : command_lines("nm -D --defined-only '" + path + "'")) {
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        const size_t type = line.find(' ');
        ASSERT_NE(type, std::string::npos) << line;
        const std::string name = line.substr(type + 3);
        if (name == "QUARN_12" || name == "QUARN_12.1")
            continue;
        const size_t at = name.find("@@QUARN_12");
        EXPECT_TRUE(at + 10 == name.size() || name.substr(at) == "@@QUARN_12.1") << name;
        names.insert(name.substr(0, at));
    }
    for (const std::string &name : names) {
        const bool ours = name == "qn_params" || name == "qn_xlate_add" || name.starts_with("quarn_");
        EXPECT_TRUE(ours) << name;
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789"), std::string::npos)
            << name;
    }
    for (const char *name :
         {"qn_params", "qn_xlate_add", "quarn_register_targets", "quarn_option_parse",
          "quarn_strtoui", "quarn_service_to_port", "quarn_strdup", "quarn_version",
          "quarn_load_plugins", "quarn_registration_at", "quarn_build_rule",
          "quarn_translate_rule", "quarn_run_guarded", "quarn_set_service_table",
          "quarn_xlate_buffer_new", "quarn_status_text", "quarn_free"})
        EXPECT_EQ(names.count(name), 1u) << name;
}

} // namespace
