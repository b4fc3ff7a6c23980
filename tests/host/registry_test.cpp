// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Loading plug-ins and their registrations: the order, reloading, bad
// directories, the default path, finding a target, the help texts.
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
#include "heap_count.hpp"
#include "quarn/host.h"
#include "descriptor_calls.hpp"
#include "host_test_support.hpp"

namespace {

using namespace host_test;

// loading and registration

struct expected_target {
    // Compared by content against target_name, so the table can hold plain literals.
    const char *name;
    uint16_t family;
    uint8_t revision;
    // Expected in both data_size and second_size, which have to agree: 20 for DNAT revision 0
    // means 20 in each.
    std::size_t size;
    bool dnat;  // dnat_options, else redirect_options
};
// The order matters: entry i is held against the i-th registered descriptor, and the help texts at
// the end of these tests are listed in the same order.
constexpr expected_target nat_registrations[] = {
    {"DNAT", IPV4, 0, 20, true},     {"REDIRECT", IPV4, 0, 20, false},
    {"DNAT", IPV6, 1, 40, true},     {"REDIRECT", IPV6, 0, 40, false},
    {"DNAT", IPV4, 2, 44, true},     {"DNAT", IPV6, 2, 44, true},
};

TEST_F(HostLoading, RegistersTheSixDescriptorsOfOneArrayInOrder)
{
    auto targets = quarn::registered_descriptors();
    // Stops the test on a wrong count, since the loop below indexes nat_registrations by the
    // descriptor's position and would read past its end if there were more.
    ASSERT_EQ(targets.size(), std::size(nat_registrations));

    // The expected values of each row are its name, kind, id and flags. Only the destination is
    // mandatory.
    const std::array<option_entry, 3> dnat_rows = {
        row("to-destination", KIND_TEXT, 0, OPTION_MANDATORY), row("random", KIND_NONE, 2, 0),
        row("persistent", KIND_NONE, 3, 0)};
    // The ids do not follow the row position: "to-ports" is row 0 with id 1 and "random" is row 1
    // with id 2, the same id that "random" has in the DNAT rows.
    const std::array<option_entry, 2> redirect_rows = {row("to-ports", KIND_TEXT, 1, 0),
                                                       row("random", KIND_NONE, 2, 0)};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const expected_target &want = nat_registrations[i];
        const target_descriptor &got = *targets[i];
        SCOPED_TRACE(testing::Message() << "descriptor " << i);
        // One call with one array: the descriptors lie side by side.
        EXPECT_EQ(targets[i], targets[0] + i);
        EXPECT_STREQ(got.version_text, "libquarn.so.12");
        EXPECT_STREQ(got.target_name, want.name);
        EXPECT_EQ(got.family, want.family);
        EXPECT_EQ(got.revision, want.revision);
        EXPECT_EQ(got.data_size, want.size);
        // A descriptor whose two sizes differ is refused at load, as the test of the refused
        // plug-in shows with 12 against 8.
        EXPECT_EQ(got.second_size, want.size);
        EXPECT_TRUE(got.reserved0 == nullptr && got.reserved1 == nullptr && got.reserved2 == 0);
        EXPECT_TRUE(all_zero(got.reserved3, sizeof got.reserved3));
        EXPECT_TRUE(all_zero(got.reserved4, sizeof got.reserved4));
        EXPECT_TRUE(all_zero(got.reserved5, sizeof got.reserved5));
        EXPECT_TRUE(got.help_fn && got.parse_fn && got.final_check_fn && got.print_fn
                    && got.save_fn && got.translate_fn);

        // The two arrays have different types because their lengths differ, so each is turned into
        // a span to give both arms of the conditional one type.
        std::span<const option_entry> rows = want.dnat ? std::span<const option_entry>(dnat_rows)
                                                       : std::span<const option_entry>(redirect_rows);
        ASSERT_NE(got.option_table, nullptr);
        // The loop runs over the expected rows because the descriptor's table is a bare pointer
        // without a count.
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const option_entry &entry = got.option_table[r];
            SCOPED_TRACE(rows[r].name);
            EXPECT_STREQ(entry.name, rows[r].name);
            EXPECT_EQ(entry.kind, rows[r].kind);
            EXPECT_EQ(entry.id, rows[r].id);
            EXPECT_EQ(entry.flags, rows[r].flags);
            EXPECT_TRUE(entry.reserved0 == 0 && entry.reserved1 == 0 && entry.reserved2 == 0
                        && entry.reserved3 == 0 && entry.reserved4 == 0 && entry.reserved5 == 0);
        }
        // The index is one past the last expected row: 3 for DNAT, 2 for REDIRECT. An option added
        // to a plug-in without a matching row here shows up as a row that is not zero.
        EXPECT_TRUE(all_zero(&got.option_table[rows.size()], sizeof(option_entry)))
            << "the table ends with an all-zero row";
    }
}

TEST_F(HostLoading, ReloadingAndBadDirectories)
{
    std::string error;
    // The same plug-in again, through a path list with empty members.
    EXPECT_TRUE(quarn::load_plugins(std::string(":") + QUARN_TEST_PLUGIN_DIR + ":", error)) << error;
    EXPECT_EQ(quarn::registrations().size(), 6u) << "a loaded plug-in registers once";

    // An empty directory and a missing one fail alike, with the path as it was passed in the
    // message.
    temp_dir empty;
    EXPECT_FALSE(quarn::load_plugins(empty.path.string(), error));
    EXPECT_EQ(error, "no plug-in found in " + empty.path.string());
    EXPECT_FALSE(quarn::load_plugins(empty.path.string() + "/missing", error));
    EXPECT_EQ(error, "no plug-in found in " + empty.path.string() + "/missing");

    // Two files that cannot be loaded, of which just one has a plug-in's name. The count below
    // rises by one, so other.so is passed over without a problem being recorded.
    temp_dir broken;
    std::ofstream(broken.path / "libqn_broken.so") << "not an object\n";
    std::ofstream(broken.path / "other.so") << "not a plug-in name\n";
    // A file that does not load stops nothing: it is a load problem, and
    // loading it again gives the same one.
    const std::size_t problems = quarn::load_problems().size();
    // The base count is taken before the loop, so the second pass expects problems + 1 again, not
    // + 2: the repeated failure is not recorded twice.
    for (int again = 0; again < 2; ++again) {
        EXPECT_TRUE(quarn::load_plugins(broken.path.string(), error)) << error;
        ASSERT_EQ(quarn::load_problems().size(), problems + 1);
        const quarn::load_problem problem = quarn::load_problems().back();
        EXPECT_NE(problem.text.find("libqn_broken.so"), std::string::npos) << problem.text;
        EXPECT_TRUE(problem.refused);
    }
    // Naming the file directly does report the failure to the caller, with the text already kept
    // as a load problem, while loading its directory succeeded.
    EXPECT_FALSE(quarn::load_plugin_file((broken.path / "libqn_broken.so").string(), error));
    EXPECT_EQ(error, quarn::load_problems().back().text);
    EXPECT_EQ(quarn::registrations().size(), 6u);
}

// A program may load its plug-in path again whenever it likes (before each
// batch of rules, say): a plug-in loaded before costs nothing to keep, so
// the host's memory does not grow with the number of loads.
TEST_F(HostLoading, LoadingAgainAndAgainKeepsNoMoreMemory)
{
    SKIP_UNLESS_THE_HEAP_IS_COUNTED();
    std::string error;
    // The results are dropped here to keep the loop to the loads alone; the call at the end of the
    // test checks that loading still succeeds.
    const auto load_many = [&error](int times) {
        for (int i = 0; i < times; ++i) {
            quarn::load_plugin_file(QUARN_TEST_PLUGIN, error);
            quarn::load_plugins(QUARN_TEST_PLUGIN_DIR, error);
        }
    };
    // A few rounds first, so that memory allocated once and then kept is already part of the
    // starting figure.
    load_many(10);
    const std::size_t before = heap_count::heap_in_use();
    load_many(2000);
    // The limit is less than one byte a round: keeping a single byte in each of the 2000 rounds
    // would reach before + 2000 and fail.
    EXPECT_LT(heap_count::heap_in_use(), before + 2000)
        << "the heap grew by " << heap_count::heap_in_use() - before << " bytes";
    EXPECT_TRUE(quarn::load_plugin_file(QUARN_TEST_PLUGIN, error)) << error;
}

// A plug-in whose second descriptor is refused registers nothing, not
// even its first; loading it again gives the same refusal.
TEST_F(HostLoading, ARefusedPluginRegistersNothing)
{
    const std::string path =
        std::string(QUARN_TEST_FAULTY_PLUGIN_DIR) + "/second_of_two_refused/libqn_FAULTY.so";
    const std::size_t before = quarn::registrations().size();
    // The position in the message counts from 1, so "2 of 2" is the last descriptor. This same
    // text is expected from the load and, in parentheses, from the later search for the target.
    const std::string refusal =
        path + ": target descriptor 2 of 2 (FAULTY, IPv6, revision 0) has second_size 12, not its "
               "data size 8";
    for (int again = 0; again < 2; ++again) {
        std::string error;
        EXPECT_FALSE(quarn::load_plugin_file(path, error));
        EXPECT_EQ(error, refusal);
        EXPECT_EQ(quarn::registrations().size(), before);
        // This search overwrites error, so the load's own message has to be checked before it.
        EXPECT_EQ(quarn::find_target("FAULTY", IPV4, -1, error), nullptr);
        EXPECT_EQ(error, "unknown target \"FAULTY\" (its plug-in was refused: " + refusal + ")");
    }
    // The sound build of the same target loads, and says whose it is.
    std::string error;
    // Another file defining the same target name: the earlier refusal is tied to the file and does
    // not block the name.
    const std::string sound = std::string(QUARN_TEST_FAULTY_PLUGIN_DIR) + "/none/libqn_FAULTY.so";
    ASSERT_TRUE(quarn::load_plugin_file(sound, error)) << error;
    const quarn::registration faulty = quarn::find_target("FAULTY", IPV4, -1, error);
    ASSERT_NE(faulty, nullptr) << error;
    EXPECT_EQ(faulty.plugin(), sound);
    EXPECT_EQ(quarn::find_target("DNAT", IPV4, -1, error).plugin(), QUARN_TEST_PLUGIN);
}

// The file name handed out for a registration stays where it is while later
// loads add more files: a short name (kept inside its string) is the one a
// growing table would move.
TEST_F(HostLoading, APluginsFileNameStaysPutWhileMoreLoad)
{
    temp_dir dir;
    std::filesystem::create_directory(dir.path / "p");
    std::filesystem::copy_file(std::string(QUARN_TEST_FAULTY_PLUGIN_DIR) + "/none/libqn_FAULTY.so",
                               dir.path / "p" / "libqn_F.so");
    // Each copy gets a directory of its own because they all share one file name.
    for (int i = 0; i < 40; ++i) {
        std::filesystem::create_directory(dir.path / ("c" + std::to_string(i)));
        std::filesystem::copy_file(QUARN_TEST_PLUGIN,
                                   dir.path / ("c" + std::to_string(i)) / "libqn_DNAT.so");
    }
    // The relative path "p/libqn_F.so" has 12 characters, short enough for the common string
    // libraries to store inside the string object. An absolute path would usually be long enough
    // to live on the heap, where moving the string leaves the characters in place, so the working
    // directory is changed for the loads.
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    std::string error;
    ASSERT_TRUE(quarn::load_plugin_file("p/libqn_F.so", error)) << error;
    const quarn::registration faulty = quarn::find_target("FAULTY", IPV4, -1, error);
    ASSERT_NE(faulty, nullptr) << error;
    const char *path = quarn_registration_plugin(faulty.handle());
    ASSERT_STREQ(path, "p/libqn_F.so");
    const std::size_t problems = quarn::load_problems().size();
    // Null when no problem has been recorded yet, in which case there is no address to compare at
    // the end.
    const char *first_problem = quarn_load_problem_at(0, nullptr);
    // Copies of the NAT plug-in: each is a file of its own whose targets clash.
    for (int i = 0; i < 40; ++i)
        quarn::load_plugin_file("c" + std::to_string(i) + "/libqn_DNAT.so", error);
    std::filesystem::current_path(was);
    // Shows that the table of problems did grow during the loads; without that the unchanged
    // address of the first problem would prove nothing.
    EXPECT_GT(quarn::load_problems().size(), problems);
    // Compares the addresses, not the characters; the next check then reads the text through the
    // old pointer.
    EXPECT_EQ(quarn_registration_plugin(faulty.handle()), path);
    EXPECT_STREQ(path, "p/libqn_F.so");
    if (first_problem != nullptr) {
        EXPECT_EQ(quarn_load_problem_at(0, nullptr), first_problem);
    }
}

TEST_F(HostLoading, DefaultPluginPath)
{
    const char *saved = std::getenv("QUARN_PLUGIN_PATH");
    // The value is copied before the first setenv, which may invalidate the pointer from getenv.
    // Afterwards saved serves just to tell a variable that was unset from one that was set.
    std::string kept = saved != nullptr ? saved : "";
    setenv("QUARN_PLUGIN_PATH", "/a:/b", 1);
    EXPECT_EQ(quarn::default_plugin_path(), "/a:/b");
    // Empty counts as unset: the plug-ins beside the library of this build.
    setenv("QUARN_PLUGIN_PATH", "", 1);
    std::string beside = quarn::default_plugin_path();
    std::error_code ignored;
    // Compares the directories themselves, so a different spelling of the same path passes. With
    // the error code given, a path that does not exist yields false instead of an exception.
    EXPECT_TRUE(std::filesystem::equivalent(beside, QUARN_TEST_PLUGIN_DIR, ignored)) << beside;
    if (saved != nullptr)
        setenv("QUARN_PLUGIN_PATH", kept.c_str(), 1);
    else
        unsetenv("QUARN_PLUGIN_PATH");
}

TEST_F(HostLoading, FindTarget)
{
    struct {
        const char *name;
        uint16_t family;
        // With -1 the highest revision for the family is taken: DNAT for IPv4 has 0 and 2, so 2 is
        // found, while REDIRECT has just 0.
        int revision;
        int found;  // revision found, or -1
        // The refusals differ by how far the search gets: an unknown name (case counts, so "dnat"
        // is not DNAT), a known name without that family, or a known family without that revision,
        // which lists the ones there are.
        const char *message;
    } cases[] = {
        {"DNAT", IPV4, -1, 2, ""},
        {"DNAT", IPV6, -1, 2, ""},
        {"DNAT", IPV6, 1, 1, ""},
        {"REDIRECT", IPV4, -1, 0, ""},
        {"REDIRECT", IPV6, -1, 0, ""},
        {"DNAT", IPV4, 1, -1, "target DNAT has no revision 1 for IPv4 (revisions: 0, 2)"},
        {"DNAT", IPV6, 0, -1, "target DNAT has no revision 0 for IPv6 (revisions: 1, 2)"},
        {"REDIRECT", IPV6, 2, -1, "target REDIRECT has no revision 2 for IPv6 (revisions: 0)"},
        {"DNAT", 7, -1, -1, "target DNAT is not available for 7"},
        {"dnat", IPV4, -1, -1, "unknown target \"dnat\""},
        {"", IPV4, -1, -1, "unknown target \"\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.family << " " << c.revision);
        std::string error;
        const target_descriptor *target =
            quarn::descriptor_of(quarn::find_target(c.name, c.family, c.revision, error));
        if (c.found < 0) {
            EXPECT_EQ(target, nullptr);
            EXPECT_EQ(error, c.message);
            // A refused search leaves no descriptor to look at, so the checks below are for found
            // targets.
            continue;
        }
        ASSERT_NE(target, nullptr) << error;
        EXPECT_STREQ(target->target_name, c.name);
        EXPECT_EQ(target->family, c.family);
        EXPECT_EQ(target->revision, c.found);
    }
}

TEST_F(HostLoading, HelpTextsEndInOneNewline)
{
    const char *dnat =
        "DNAT target options:\n"
        " --to-destination [<ipaddr>[-<ipaddr>]][:port[-port]]\n"
        "\t\t\t\tAddress to map destination to.\n"
        "[--random] [--persistent]\n";
    // Differs from the text of the older revisions in the optional "/port" after the port range.
    const char *dnat_v2 =
        "DNAT target options:\n"
        " --to-destination [<ipaddr>[-<ipaddr>]][:port[-port[/port]]]\n"
        "\t\t\t\tAddress to map destination to.\n"
        "[--random] [--persistent]\n";
    const char *redirect =
        "REDIRECT target options:\n"
        " --to-ports <port>[-<port>]\n"
        "\t\t\t\tPort (range) to map to.\n"
        " [--random]\n";
    // In registration order: DNAT revision 0, REDIRECT, DNAT revision 1, REDIRECT, then revision 2
    // for both families.
    const char *texts[] = {dnat, redirect, dnat, redirect, dnat_v2, dnat_v2};
    auto targets = quarn::registered_descriptors();
    ASSERT_EQ(targets.size(), std::size(texts));
    for (std::size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "descriptor " << i);
        // Starts with other content so that a help_text that appended to the string, instead of
        // replacing it, would fail the comparison.
        std::string text = "left over";
        quarn::outcome result = quarn::help_text(*targets[i], text);
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(text, texts[i]);
    }
}

} // namespace
