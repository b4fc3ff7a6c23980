// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Building a rule: the host's refusals, and what it hands to the callbacks
// of test-local descriptors.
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

// the host's refusals while building a rule

TEST_F(HostRules, RefusalsLeaveTheDataAlone)
{
    // A word counts as an option only if what follows the two dashes is a name from the target's
    // table. So "-r", a lone "--" and "--to-destination=::1" are all unknown options: "=" does not
    // split off an argument, and "--" does not end the options.
    struct {
        const char *target;
        uint16_t family;
        int revision;
        std::vector<std::string_view> words;
        const char *message;
    } cases[] = {
        {"DNAT", IPV4, 0, {"--foo"}, "unknown option \"--foo\" for target DNAT"},
        {"DNAT", IPV4, 2, {"-r"}, "unknown option \"-r\" for target DNAT"},
        {"DNAT", IPV4, 0, {"--"}, "unknown option \"--\" for target DNAT"},
        {"DNAT", IPV6, 1, {"--to-destination=::1"},
         "unknown option \"--to-destination=::1\" for target DNAT"},
        {"REDIRECT", IPV4, 0, {"--persistent"}, "unknown option \"--persistent\" for target REDIRECT"},
        {"REDIRECT", IPV6, 0, {"--to-destination", "::1"},
         "unknown option \"--to-destination\" for target REDIRECT"},
        {"DNAT", IPV4, 0, {"--to-destination"}, "option \"--to-destination\" needs an argument"},
        {"REDIRECT", IPV4, 0, {"--random", "--to-ports"}, "option \"--to-ports\" needs an argument"},
        {"DNAT", IPV4, 0, {"--random", "--random", "--to-destination", "10.0.0.1"},
         "option \"--random\" given twice"},
        {"REDIRECT", IPV6, 0, {"--to-ports", "80", "--to-ports", "90"},
         "option \"--to-ports\" given twice"},
        {"DNAT", IPV4, 0, {}, "target DNAT needs option \"--to-destination\""},
        {"DNAT", IPV6, 2, {"--random", "--persistent"}, "target DNAT needs option \"--to-destination\""},
        {"DNAT", IPV4, 0, {"10.0.0.1"}, "unexpected argument \"10.0.0.1\""},
        {"DNAT", IPV4, 2, {"--random", "extra"}, "unexpected argument \"extra\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const target_descriptor *target = fixture::descriptor(c.target, c.family, c.revision);
        ASSERT_NE(target, nullptr);
        // Three bytes of 0xa5 match no result in size or content: DNAT for IPv4 at revision 0, for
        // example, stores 20 bytes. A resize, a clearing or a partial write before the refusal
        // would therefore show in the last comparison.
        std::vector<unsigned char> data(3, 0xa5);
        quarn::outcome result = quarn::build_rule(*target, 6, c.words, data);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.status, BAD_PARAMETER);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(data, std::vector<unsigned char>(3, 0xa5));
    }
}

TEST_F(HostRules, EmptyCallbackSlotsAreRefused)
{
    const target_descriptor *real = fixture::descriptor("DNAT", IPV4, 0);
    ASSERT_NE(real, nullptr);
    std::vector<unsigned char> data;
    std::string text;
    quarn::translation translated;
    // Working on a copy keeps the plug-in's own descriptor intact for other tests. No words are
    // given, so "--to-destination" is missing as well, yet the expected message names the empty
    // slot: the host checks the callbacks before it judges the words.
    target_descriptor empty = *real;
    empty.parse_fn = nullptr;
    EXPECT_EQ(quarn::build_rule(empty, 6, {}, data).message,
              "target DNAT (IPv4, revision 0) has no parse callback");
    // Copying again puts parse_fn back. Otherwise the parse callback would still be the one
    // reported and the final check would never be reached.
    empty = *real;
    empty.final_check_fn = nullptr;
    EXPECT_EQ(quarn::build_rule(empty, 6, {}, data).message,
              "target DNAT (IPv4, revision 0) has no final check callback");

    // Value initialisation leaves each callback null and both revision and data_size at 0. The
    // stored vector then has zero bytes, which matches data_size, so the refusals below can come
    // only from the missing callbacks.
    target_descriptor bare{};
    bare.target_name = "REDIRECT";
    bare.family = IPV6;
    std::vector<unsigned char> stored(bare.data_size);
    EXPECT_EQ(quarn::help_text(bare, text).message,
              "target REDIRECT (IPv6, revision 0) has no help callback");
    EXPECT_EQ(quarn::list_rule(bare, stored, text).message,
              "target REDIRECT (IPv6, revision 0) has no print callback");
    EXPECT_EQ(quarn::save_rule(bare, stored, text).message,
              "target REDIRECT (IPv6, revision 0) has no save callback");
    quarn::outcome result = quarn::translate_rule(bare, stored, translated);
    EXPECT_EQ(result.message, "target REDIRECT (IPv6, revision 0) has no translate callback");
    EXPECT_EQ(result.status, BAD_PARAMETER);

    // Here the callbacks are all present and the data is one byte short, so the size is the only
    // ground for refusal.
    std::vector<unsigned char> short_data(19);
    EXPECT_EQ(quarn::list_rule(*real, short_data, text).message,
              "stored data of target DNAT (IPv4, revision 0) has 19 bytes, not 20");
}

// What the host hands to the callbacks, through the probe descriptors.

TEST_F(HostRules, CallsParseOncePerOptionThenTheFinalCheck)
{
    for (uint16_t family : {IPV4, IPV6}) {
        SCOPED_TRACE(family);
        // The probe callbacks append to these shared logs. Without clearing them, the second
        // family would find six parse calls instead of three.
        parse_log.clear();
        final_log.clear();
        target_descriptor target = probe_target(family, probe_parse, probe_final_check);
        // Five words make three options. An argument is taken as it stands, even when it begins
        // with dashes or is empty; the empty one must stay distinct from "(none)", which the probe
        // logs for an option without an argument.
        std::vector<std::string_view> words = {"--flag", "--word", "--flag-like text",
                                               "--other", ""};
        std::vector<unsigned char> data = {1, 2, 3};
        quarn::outcome result = quarn::build_rule(target, 0x1234, words, data);
        ASSERT_TRUE(result.ok) << result.message;

        ASSERT_EQ(parse_log.size(), 3u);
        const char *arguments[] = {"(none)", "--flag-like text", ""};
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(parse_log[i].argument, arguments[i]);
            // Every call gets the same block, still zero when the callback sees it, and the
            // protocol goes only into the field for the target's family, leaving the other at 0.
            EXPECT_EQ(parse_log[i].data, parse_log[0].data);
            EXPECT_TRUE(parse_log[i].data_zero);
            EXPECT_EQ(parse_log[i].protocol_80, family == IPV4 ? 0x1234 : 0);
            EXPECT_EQ(parse_log[i].protocol_128, family == IPV6 ? 0x1234 : 0);
        }
        // The entries come in the order of the words (1, 0, 2), not in table order. Comparing
        // addresses also shows that the callback gets the table's own entry and not a copy.
        EXPECT_EQ(parse_log[0].entry, &probe_options[1]);
        EXPECT_EQ(parse_log[1].entry, &probe_options[0]);
        EXPECT_EQ(parse_log[2].entry, &probe_options[2]);
        // A single log element means the final check ran once. Its mask has one bit for each
        // option given: 128 + 1 + 16 = 145.
        EXPECT_EQ(final_log, std::vector<uint32_t>{1u << 7 | 1u << 0 | 1u << 4});
        EXPECT_EQ(fixture::hex(data), "17 10 14 00 00 00 00 fc");
    }
}

TEST_F(HostRules, ACaughtFailureLeavesTheDataAlone)
{
    // The second case fails only after an earlier option was accepted, so what that option did
    // must be dropped too.
    struct {
        std::vector<std::string_view> words;
        int status;
        const char *message;
    } cases[] = {
        {{"--word", "bad"}, BAD_PARAMETER, "bad word \"bad\""},
        {{"--word", "fine", "--other", "leak-and-fail"}, BAD_PARAMETER, "left \"leak-and\""},
        {{"--word", "fine", "--flag"}, BAD_PARAMETER, "flag 7 refused"},
    };
    target_descriptor target = probe_target(IPV4, failing_parse, failing_final_check);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // The vector already has the full record size here, so a record built in place would be
        // caught even though the size stays the same.
        std::vector<unsigned char> data(probe_size, 0x5a);
        quarn::outcome result = quarn::build_rule(target, 6, c.words, data);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(data, std::vector<unsigned char>(probe_size, 0x5a));
    }
    // The same descriptor builds once nothing fails: the failures above left
    // no state behind in the host.
    std::vector<unsigned char> data;
    std::vector<std::string_view> words = {"--word", "fine"};
    quarn::outcome result = quarn::build_rule(target, 6, words, data);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(fixture::hex(data), "ee 00 00 00 00 00 00 00");
}

TEST_F(HostRules, QuarnOptionParseRefusesAnotherRecord)
{
    // Calling the helper with the wrong record is a mistake in the plug-in, not in the user's
    // words, so the status is 1 and not BAD_PARAMETER.
    target_descriptor target = probe_target(IPV4, misusing_parse, probe_final_check);
    std::vector<unsigned char> data;
    std::vector<std::string_view> words = {"--word", "x"};
    quarn::outcome result = quarn::build_rule(target, 6, words, data);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.message, "quarn_option_parse: not the option being parsed");
}

// Bytes in use on the heap, or 0 when the allocator does not say.

} // namespace
