// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// An installed tree: the command runs from it, its run paths, pkg-config,
// the completion file's place, and the examples built against it as a
// project of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli_rules.hpp"
#include "harness.hpp"
#include <quarn/version.h>

namespace {

using namespace quarn_test;

// install

// The tree installed into the scratch directory, once per test process;
// empty when the install failed.
const std::string &installed_prefix()
{
    static const std::string prefix = [] {
        const std::string dir = scratch_dir::path() + "/prefix";
        const run_result r = run(QUARN_CMAKE, {"--install", QUARN_BUILD_DIR, "--prefix", dir},
                                 {"PATH=/usr/bin:/bin"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return r.status == 0 ? dir : std::string();
    }();
    return prefix;
}

TEST(Install, InstalledCommandRunsWithACleanEnvironment)
{
    const std::string prefix = installed_prefix();
    ASSERT_FALSE(prefix.empty());

    const std::string lib = prefix + "/" QUARN_LIBDIR;
    const std::string include = prefix + "/" QUARN_INCLUDEDIR;
    for (const std::string &file :
         {prefix + "/" QUARN_BINDIR "/quarn", lib + "/libquarn.so.12", lib + "/libquarn.so",
          lib + "/" QUARN_PLUGIN_DIR_NAME "/libqn_DNAT.so", include + "/quarn/quarn.h",
          include + "/quarn/nat_range.h", include + "/quarn/host.h", include + "/quarn/version.h", include + "/quarn/host.hpp",
          lib + "/pkgconfig/quarn.pc", lib + "/pkgconfig/quarn-plugin.pc",
          lib + "/cmake/quarn/quarnConfig.cmake", lib + "/cmake/quarn/quarnConfigVersion.cmake",
          prefix + "/" QUARN_MANDIR "/man1/quarn.1", prefix + "/" QUARN_MANDIR "/man7/quarn-plugin.7"})
        EXPECT_TRUE(fs::exists(file)) << file;
    // A binary package ships the licence: the source tree's own text.
    EXPECT_EQ(read_file(prefix + "/" QUARN_DOCDIR "/LICENSE"), read_file(QUARN_SOURCE_DIR "/LICENSE"));

    // No environment at all: the installed command finds the installed
    // host library and plug-in by itself.
    const std::string installed = prefix + "/" QUARN_BINDIR "/quarn";
    run_result r = run(installed, {"-p", "tcp", "-j", "DNAT", "--to-destination", "10.0.0.1:80", "-o", "xlate"},
            {});
    EXPECT_EQ(r.out, "dnat to 10.0.0.1:80\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    r = run(installed, {"--targets"}, {});
    EXPECT_EQ(r.out, targets_text);
    EXPECT_EQ(r.status, 0);
    // ... and says so: the installed plug-in directory, not the build tree's.
    r = run(installed, {"--help"}, {});
    const std::string from = "Plug-ins are loaded from ", to = " (QUARN_PLUGIN_PATH).\n";
    const size_t at = r.out.find(from);
    ASSERT_NE(at, std::string::npos) << r.out;
    const size_t start = at + from.size();
    const std::string shown = r.out.substr(start, r.out.find(to, start) - start);
    EXPECT_EQ(fs::canonical(shown), fs::canonical(lib + "/" QUARN_PLUGIN_DIR_NAME)) << shown;
}

// The plug-in folder of earlier releases, LIBDIR/quarn, is read after the
// folder of this ABI: a plug-in found only there is loaded, one whose file
// name was loaded from the first is not loaded again.
TEST(Install, PluginFolderOfEarlierReleasesIsReadAfterThatOfTheABI)
{
    const std::string prefix = installed_prefix();
    ASSERT_FALSE(prefix.empty());
    const std::string copy = scratch_dir::path() + "/two-plugin-folders";
    fs::copy(prefix, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const std::string lib = copy + "/" QUARN_LIBDIR;
    const std::string old_folder = lib + "/quarn";
    ASSERT_TRUE(fs::create_directory(old_folder));
    fs::copy_file(lib + "/" QUARN_PLUGIN_DIR_NAME "/libqn_DNAT.so", old_folder + "/libqn_DNAT.so");
    fs::copy_file(QUARN_PROBE_PLUGIN_DIR "/libqn_probe.so", old_folder + "/libqn_probe.so");

    const std::string installed = copy + "/" QUARN_BINDIR "/quarn";
    run_result r = run(installed, {"--targets"}, {});
    EXPECT_EQ(r.out, targets_text + "PROBE IPv4 revision 0 (1 bytes)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    r = run(installed, {"--help"}, {});
    const std::string shown = fs::canonical(lib).string() + "/" QUARN_PLUGIN_DIR_NAME ":"
                              + fs::canonical(lib).string() + "/quarn (QUARN_PLUGIN_PATH).\n";
    EXPECT_NE(r.out.find("Plug-ins are loaded from " + shown), std::string::npos) << r.out;
}

// Every RUNPATH entry of the installed plug-in is a directory of the
// installed tree, and the host library needs none.
TEST(Install, RunpathsPointIntoTheInstalledTree)
{
    const std::string prefix = installed_prefix();
    ASSERT_FALSE(prefix.empty());
    if (!fs::exists("/usr/bin/readelf"))
        GTEST_SKIP() << "no readelf";
    const std::string lib = prefix + "/" QUARN_LIBDIR;
    const struct {
        std::string file;
        bool has_runpath;
    } files[] = {{lib + "/" QUARN_PLUGIN_DIR_NAME "/libqn_DNAT.so", true},
                 {lib + "/libquarn.so.12", false},
                 {prefix + "/" QUARN_BINDIR "/quarn", true}};
    for (const auto &file : files) {
        SCOPED_TRACE(file.file);
        const run_result r = run("/usr/bin/readelf", {"-d", file.file}, {"LC_ALL=C"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> paths;
        for (const std::string &word : split(r.out))
            if (word.starts_with("[") && r.out.find("runpath: " + word) != std::string::npos)
                for (size_t start = 1; start < word.size();) {
                    size_t end = word.find_first_of(":]", start);
                    paths.push_back(word.substr(start, end - start));
                    start = end + 1;
                }
        EXPECT_EQ(!paths.empty(), file.has_runpath) << r.out;
        const std::string origin = fs::path(file.file).parent_path().string();
        for (std::string path : paths) {
            ASSERT_TRUE(path.starts_with("$ORIGIN")) << path;
            path.replace(0, 7, origin);
            EXPECT_TRUE(fs::is_directory(path)) << path;
            EXPECT_TRUE(fs::exists(path + "/libquarn.so.12")) << path;
        }
    }
}

// pkg-config finds the installed headers and library: quarn.pc for host
// programs (#include <quarn/host.h>, include/ alone on the path),
// quarn-plugin.pc for plug-ins (#include <quarn.h> too). The prefix is the
// absolute install prefix, so the flags name plain directories.
TEST(Install, PkgConfigGivesTheFlags)
{
    const std::string prefix = installed_prefix();
    ASSERT_FALSE(prefix.empty());
    if (!fs::exists("/usr/bin/pkg-config"))
        GTEST_SKIP() << "no pkg-config";
    const std::vector<std::string> env = {"PKG_CONFIG_PATH=" + prefix + "/" QUARN_LIBDIR "/pkgconfig"};
    const std::string include = prefix + "/" QUARN_INCLUDEDIR;
    const std::string lib = prefix + "/" QUARN_LIBDIR;
    const struct {
        const char *module;
        std::vector<std::string> flags;
    } modules[] = {
        {"quarn", {"-I" + include, "-L" + lib, "-lquarn"}},
        {"quarn-plugin", {"-I" + include + "/quarn", "-I" + include, "-L" + lib, "-lquarn"}},
    };
    for (const auto &m : modules) {
        SCOPED_TRACE(m.module);
        run_result r = run("/usr/bin/pkg-config", {"--cflags", "--libs", m.module}, env);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(split(r.out), m.flags) << r.out;
        r = run("/usr/bin/pkg-config", {"--variable=prefix", m.module}, env);
        EXPECT_EQ(r.out, prefix + "\n");
        r = run("/usr/bin/pkg-config", {"--modversion", m.module}, env);
        EXPECT_EQ(r.out, QUARN_VERSION_STRING "\n");
    }
    // Plug-ins install to the folder of this ABI; the host reads that of
    // earlier releases after it.
    run_result r = run("/usr/bin/pkg-config", {"--variable=plugindir", "quarn-plugin"}, env);
    EXPECT_EQ(r.out, lib + "/" QUARN_PLUGIN_DIR_NAME "\n");
    r = run("/usr/bin/pkg-config", {"--variable=pluginpath", "quarn-plugin"}, env);
    EXPECT_EQ(r.out, lib + "/" QUARN_PLUGIN_DIR_NAME ":" + lib + "/quarn\n");
    EXPECT_TRUE(fs::exists(include + "/quarn/host.h"));
    EXPECT_FALSE(fs::exists(include + "/quarn.h")) << "plug-in header on a host program's path";
    EXPECT_FALSE(fs::exists(include + "/host.h"));
}

// The CMake package asks no language standard of quarn::quarn's users, and
// C++17 of those of the C++ layer.
TEST(Install, CMakeTargetsAskNoStandardOfCUsers)
{
    const std::string prefix = installed_prefix();
    ASSERT_FALSE(prefix.empty());
    const std::string targets = read_file(prefix + "/" QUARN_LIBDIR "/cmake/quarn/quarn-targets.cmake");
    EXPECT_EQ(targets.find("cxx_std_20"), std::string::npos) << targets;
    EXPECT_NE(targets.find("cxx_std_17"), std::string::npos) << targets;
    for (const char *target : {"quarn::quarn", "quarn::cxx", "quarn::plugin"})
        EXPECT_NE(targets.find(std::string("add_library(") + target + " "), std::string::npos)
            << target;
}

// Whether page has the title line ".TH QUARN 1 "YYYY-MM-DD" "quarn VERSION" "
// (std::regex is not used: gcc's -Wmaybe-uninitialized fires inside it in
// the sanitizer tree).
bool has_title_line(const std::string &page)
{
    const std::string head = "\n.TH QUARN 1 \"";
    const std::string tail = "\" \"quarn " QUARN_VERSION_STRING "\" ";
    const size_t at = page.find(head);
    if (at == std::string::npos)
        return false;
    const std::string_view date = std::string_view(page).substr(at + head.size(), 10);
    for (size_t i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (i >= date.size() || (dash ? date[i] != '-' : (date[i] < '0' || date[i] > '9')))
            return false;
    }
    return page.compare(at + head.size() + 10, tail.size(), tail) == 0;
}

// The installed manual page is the one the build made: the project's
// version, a release date, every template word filled in, and in FILES the
// plug-in and host library under the configured library directory, as
// absolute paths (roff's \% and \- taken out).
TEST(Install, ManualPageComesFromTheBuild)
{
    const std::string prefix = installed_prefix();
    ASSERT_FALSE(prefix.empty());
    const std::string page = read_file(prefix + "/" QUARN_MANDIR "/man1/quarn.1");
    EXPECT_TRUE(has_title_line(page)) << page.substr(0, 200);
    EXPECT_EQ(page.find('@'), std::string::npos);
    std::string plain = page;
    for (const char *escape : {"\\%", "\\"})
        for (size_t at; (at = plain.find(escape)) != std::string::npos;)
            plain.erase(at, std::strlen(escape));
    const std::string files = plain.substr(plain.find("\n.SH FILES\n"));
    for (const std::string file :
         {"/" QUARN_LIBDIR "/" QUARN_PLUGIN_DIR_NAME "/libqn_DNAT.so\n", "/" QUARN_LIBDIR "/libquarn.so.12 ,\n"}) {
        const size_t at = files.find(file);
        ASSERT_NE(at, std::string::npos) << file << files;
        const size_t start = files.rfind(' ', at) + 1;
        EXPECT_EQ(files[start], '/') << files.substr(start, at + file.size() - start);
    }
}

// the examples, a project of their own, against the installed tree

// What both examples show of the registrations.
const std::string dnat_options = " --to-destination VALUE (required) --random --persistent\n";
const std::string redirect_options = " --to-ports VALUE --random\n";
const std::string registrations_shown =
    "target DNAT, IPv4, revision 0, 20 bytes, options" + dnat_options +
    "target REDIRECT, IPv4, revision 0, 20 bytes, options" + redirect_options +
    "target DNAT, IPv6, revision 1, 40 bytes, options" + dnat_options +
    "target REDIRECT, IPv6, revision 0, 40 bytes, options" + redirect_options +
    "target DNAT, IPv4, revision 2, 44 bytes, options" + dnat_options +
    "target DNAT, IPv6, revision 2, 44 bytes, options" + dnat_options;

const std::string c_host_output =
    "library " QUARN_VERSION_STRING ", headers " QUARN_VERSION_STRING "\n"
    + registrations_shown +
    "data: 07 00 00 00 0a 00 00 01 " + z12 + " 0a 00 00 01 " + z12 + " 00 50 00 5a 00 00 00 00\n"
    "list: DNAT to:10.0.0.1:80-90 random\n"
    "save: --to-destination 10.0.0.1:80-90 --random\n"
    "xlate: dnat to 10.0.0.1:80-90 random\n"
    "refused: bad input (2): Need TCP, UDP, SCTP or DCCP with port specification\n"
    "refused: bad input (2): unknown target \"DNTA\"\n"
    "  (a text of 25 bytes in a buffer of 16: grown to 26)\n"
    "list_to: DNAT to:10.0.0.1:80-90 random\n"
    "  (a text of 32 bytes in a buffer of 26: grown to 33)\n"
    "  (a text of 48 bytes in a buffer of 16: grown to 49)\n"
    "build_and_render: list DNAT to:10.0.0.2-10.0.0.3 persistent\n"
    "build_and_render: save --to-destination 10.0.0.2-10.0.0.3 --persistent\n"
    "build_and_render: xlate dnat to 10.0.0.2-10.0.0.3 persistent\n";

const std::string cpp_host_output =
    "library " QUARN_VERSION_STRING ", headers " QUARN_VERSION_STRING "\n"
    + registrations_shown +
    "data: 06 00 00 00 " + z12 + " 00 00 00 00 " + z12 + " 00 00 00 00 14 e9 14 f0\n"
    "list: REDIRECT redir ports 5353-5360 random\n"
    "save: --to-ports 5353-5360 --random\n"
    "xlate: redirect to :5353-5360 random\n"
    "refused: bad input (2): Port range `80' funky\n"
    "rule: REDIRECT redir ports 53 random | --to-ports 53 --random | redirect to :53 random\n"
    "rule: REDIRECT redir ports 5353-5360 random | --to-ports 5353-5360 --random"
    " | redirect to :5353-5360 random\n"
    "rule: REDIRECT redir ports 8000-8999 random | --to-ports 8000-8999 --random"
    " | redirect to :8000-8999 random\n"
    "list_to: REDIRECT redir ports 8000-8999 random\n";

// Copies examples/ out of the source tree, configures it against the
// installed prefix alone with this tree's compilers and flags (and extra),
// builds it, and runs both programs with no environment: they find the
// installed library and plug-in by themselves.
void build_and_run_examples(const std::string &name, std::vector<std::string> extra,
                            const std::vector<std::string> &env)
{
    const std::string prefix = installed_prefix();
    ASSERT_FALSE(prefix.empty());
    const std::string source = scratch_dir::path() + "/" + name + "-src";
    const std::string build = scratch_dir::path() + "/" + name + "-build";
    fs::copy(QUARN_EXAMPLES_DIR, source, fs::copy_options::recursive);

    std::vector<std::string> configure = {"-S", source, "-B", build, "-G", QUARN_GENERATOR,
                                          "-C", QUARN_CONSUMER_CACHE,
                                          "-DCMAKE_PREFIX_PATH=" + prefix,
                                          "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON",
                                          "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"};
    configure.insert(configure.end(), extra.begin(), extra.end());
    run_result r = run(QUARN_CMAKE, configure, env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Found by its CMake package, quarn says where the installed plug-ins lie.
    if (extra.empty()) {
        const std::string said = "-- quarn " QUARN_VERSION_STRING "; plug-ins in " + prefix + "/"
                                 QUARN_LIBDIR "/" QUARN_PLUGIN_DIR_NAME "\n";
        EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
    }
    r = run(QUARN_CMAKE, {"--build", build}, env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    // The C example and the plug-in's frame are strict C11, the C++ one
    // strict C++17, with every warning an error; nothing asks for more.
    const std::string commands = read_file(build + "/compile_commands.json");
    const struct {
        const char *source;
        const char *standard;
    } sources[] = {{"c_host.c", " -std=c11 "}, {"plugin_frame.c", " -std=c11 "},
                   {"cpp_host.cpp", " -std=c++17 "}, {"plugin_cpp.cpp", " -std=c++17 "}};
    for (const auto &s : sources) {
        SCOPED_TRACE(s.source);
        const size_t at = commands.find(std::string(s.source) + "\"");
        ASSERT_NE(at, std::string::npos) << commands;
        const size_t entry = commands.rfind("\"command\"", at);
        const std::string command = commands.substr(entry, at - entry);
        for (const char *flag : {s.standard, " -Wall ", " -Wextra ", " -Wpedantic ", " -Werror "})
            EXPECT_NE(command.find(flag), std::string::npos) << flag << " in " << command;
        EXPECT_EQ(command.find("-std=c++2"), std::string::npos) << command;
        EXPECT_EQ(command.find("/../"), std::string::npos) << command;
    }

    r = run(build + "/c_host", {}, {});
    EXPECT_EQ(r.out, c_host_output);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    r = run(build + "/cpp_host", {}, {});
    EXPECT_EQ(r.out, cpp_host_output);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // The example plug-ins: linked as plug-ins are (a NEEDED entry, symbol
    // versions), they pass the validator and the installed quarn runs them.
    const std::string quarn = prefix + "/" QUARN_BINDIR "/quarn";
    for (const char *plugin : {"libqn_EXAMPLE.so", "libqn_CXXMARK.so"}) {
        SCOPED_TRACE(plugin);
        const std::string file = build + "/" + plugin;
        const run_result elf = run("/usr/bin/readelf", {"--dynamic", "--dyn-syms", "-W", file}, {});
        // readelf pads the tag column to the width of an address, which
        // differs between 32-bit and 64-bit objects.
        bool needs_host = false;
        for (std::size_t at = 0; at < elf.out.size();) {
            std::size_t end = elf.out.find('\n', at);
            if (end == std::string::npos)
                end = elf.out.size();
            const std::string_view line(elf.out.data() + at, end - at);
            needs_host = needs_host || (line.find("(NEEDED)") != std::string_view::npos
                                        && line.find("Shared library: [libquarn.so.12]")
                                               != std::string_view::npos);
            at = end + 1;
        }
        EXPECT_TRUE(needs_host) << elf.out;
        EXPECT_NE(elf.out.find("quarn_register_targets@QUARN_12"), std::string::npos) << elf.out;
        r = run(quarn, {"--check-plugin", file}, {});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.err, "");
    }
    r = run(quarn, {"-j", "EXAMPLE", "--mark", "7", "--log", "-o", "all"}, {"QUARN_PLUGIN_PATH=" + build});
    EXPECT_EQ(r.out, "data: EXAMPLE IPv4 revision 0 (8 bytes): 07 00 00 00 01 00 00 00\n"
                     "list: EXAMPLE mark:7 log\n"
                     "save: -j EXAMPLE --mark 7 --log\n"
                     "xlate: log meta mark set 7\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Examples, BuildWithTheCMakePackageAndRun)
{
    build_and_run_examples("cmake-package", {}, {"PATH=/usr/bin:/bin"});
}

TEST(Examples, BuildWithPkgConfigAndRun)
{
    if (!fs::exists("/usr/bin/pkg-config"))
        GTEST_SKIP() << "no pkg-config";
    build_and_run_examples(
        "pkg-config", {"-DQUARN_EXAMPLES_PKG_CONFIG=ON"},
        {"PATH=/usr/bin:/bin", "PKG_CONFIG_PATH=" + installed_prefix() + "/" QUARN_LIBDIR "/pkgconfig"});
}

// bash-completion finds the installed file by itself when the prefix's
// data directory is among those it searches, and the completion asks the
// installed command.
TEST(Install, CompletionFileIsWhereBashCompletionLooks)
{
    if (fs::path(QUARN_COMPLETION_DIR).is_absolute())
        GTEST_SKIP() << "completion directory " << QUARN_COMPLETION_DIR << " is outside the prefix";
    ASSERT_TRUE(fs::exists(bash_completion_script)) << "bash-completion is not installed";
    const std::string prefix = scratch_dir::path() + "/completion-prefix";
    const run_result r = run(QUARN_CMAKE, {"--install", QUARN_BUILD_DIR, "--prefix", prefix},
                             {"PATH=/usr/bin:/bin"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const fs::path file = fs::path(prefix) / QUARN_COMPLETION_DIR / "quarn";
    ASSERT_TRUE(fs::exists(file)) << file;

    // The data directory that holds bash-completion/completions/quarn.
    const std::string data_dir = file.parent_path().parent_path().parent_path();
    const std::string load =
        "export XDG_DATA_DIRS=" + data_dir + " BASH_COMPLETION_USER_DIR=/nonexistent\n"
        ". " + bash_completion_script + "\n"
        "if declare -F _comp_load >/dev/null; then _comp_load quarn; else __load_completion quarn; fi\n"
        "complete -p quarn >/dev/null || exit 1";
    EXPECT_EQ(complete({"quarn", "-j", "D"}, load, prefix + "/" QUARN_BINDIR),
              std::vector<std::string>{"DNAT"});
    EXPECT_EQ(complete({"quarn", "-j", "DNAT", "--p"}, load, prefix + "/" QUARN_BINDIR),
              std::vector<std::string>{"--persistent"});
}

} // namespace
