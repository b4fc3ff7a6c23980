// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Fatal errors: caught ones free the callback's copy; uncaught ones end the
// run.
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
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "fixture.hpp"
#include "quarn/host.h"
#include "descriptor_calls.hpp"
#include "heap_count.hpp"
#include "host_test_support.hpp"

namespace {

using namespace host_test;

TEST_F(HostFatalErrors, TheCallbacksUnreleasedCopyIsFreed)
{
    target_descriptor target = probe_target(IPV4, failing_parse, probe_final_check);
    const std::string argument = "leak" + std::string(400, 'x');
    // The first option's copy is released by the callback, which returns;
    // the second option's is left behind by a failure. A host that freed
    // the first again would crash; one that skipped the second would grow.
    std::vector<std::string_view> words = {"--word", "fine", "--other", argument};
    std::vector<unsigned char> data;
    quarn::build_rule(target, 6, words, data);
    const bool counted = heap_count::counts_the_heap();
    std::size_t before = heap_count::heap_in_use();
    for (int i = 0; i < 2000; ++i) {
        quarn::outcome result = quarn::build_rule(target, 6, words, data);
        ASSERT_FALSE(result.ok);
    }
    std::size_t after = heap_count::heap_in_use();
    if (counted) {
        EXPECT_LT(after, before + 64 * 1024) << "2000 copies of 405 bytes each were kept";
    }

    // The same through run_guarded, for code driven by hand.
    for (int i = 0; i < 2000; ++i) {
        quarn::outcome result = quarn::run_guarded([&] {
            char *copy = quarn_strdup(argument.c_str());
            qn_params->fatal_error(BAD_PARAMETER, "dropped %zu", std::strlen(copy));
        });
        ASSERT_FALSE(result.ok);
        ASSERT_EQ(result.message, "dropped 404");
    }
    if (counted) {
        EXPECT_LT(heap_count::heap_in_use(), after + 64 * 1024);
    }
    // A copy freed twice would have stopped the run by now; one left
    // behind could not be counted.
    SKIP_UNLESS_THE_HEAP_IS_COUNTED();
}

TEST(HostFatalErrorsDeathTest, TheDefaultEndsTheRun)
{
    // A plug-in routine called outside any guarded run, after one: the
    // message is the only thing written, and the given status is kept.
    EXPECT_EXIT(
        {
            EXPECT_TRUE(quarn::run_guarded([] {}).ok);
            qn_params->fatal_error(BAD_PARAMETER, "Bad IP address \"%s\"", "10.0.0.x");
        },
        testing::ExitedWithCode(2), "^quarn: Bad IP address \"10\\.0\\.0\\.x\"\n$");
    EXPECT_EXIT(qn_params->fatal_error(3, "status %d", 3), testing::ExitedWithCode(3),
                "^quarn: status 3\n$");
}

// A host that breaks the promise: its fatal_error returns.
void returning_fatal_error(int, const char *, ...) {}

// The plug-in's raisers do not trust the host: when fatal_error comes back,
// the run ends by abort, in the parse callbacks and in the final checks.
TEST(HostFatalErrorsDeathTest, AFatalErrorThatReturnsEndsTheRunByAbort)
{
    struct {
        const char *target;
        uint16_t family;
        int revision;
        std::vector<std::string_view> words;
    } cases[] = {
        {"DNAT", IPV4, 0, {"--to-destination", "10.0.0.300"}},
        {"DNAT", IPV6, 2, {"--to-destination", "[2001:db8::1"}},
        {"DNAT", IPV4, 2, {"--to-destination", "10.0.0.1:90-80"}},
        {"REDIRECT", IPV4, 0, {"--to-ports", "nosuchservice"}},
        {"DNAT", IPV4, 0, {"--to-destination", "10.0.0.1:80-90/100"}},
        {"REDIRECT", IPV6, 0, {"--to-ports", "80-90/100"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words.back());
        const target_descriptor *target = fixture::descriptor(c.target, c.family, c.revision);
        ASSERT_NE(target, nullptr);
        EXPECT_EXIT(
            {
                qn_param_record breaking = *qn_params;
                breaking.fatal_error = returning_fatal_error;
                qn_params = &breaking;
                std::vector<unsigned char> data;
                quarn::build_rule(*target, 6, c.words, data);
                std::exit(0);
            },
            testing::KilledBySignal(SIGABRT), "");
    }
}

} // namespace

namespace {

// An exception that escapes a callback is reported with the target, the
// callback and its text; one that is no std::exception still names them.
TEST(HostContainment, AnEscapedExceptionNamesTargetCallbackAndText)
{
    target_descriptor target = fixture::test_target("THROWS", 2, 4);
    target.print_fn = [](const void *, const target_entry *, int) { throw std::runtime_error("boom"); };
    target.save_fn = [](const void *, const target_entry *) { throw 42; };
    const std::vector<unsigned char> data(4);
    std::string text;
    quarn::outcome result = quarn::list_rule(target, data, text);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.message, "the print callback of target THROWS (IPv4, revision 0) ended in an exception: boom");
    result = quarn::save_rule(target, data, text);
    EXPECT_EQ(result.message,
              "the save callback of target THROWS (IPv4, revision 0) ended in an exception that is not a "
              "std::exception");
    EXPECT_EQ(text, "");
}

// A listing with a newline or another control character is the plug-in's
// fault, never shown.
TEST(HostContainment, ATextWithAControlCharacterIsRefused)
{
    target_descriptor target = fixture::test_target("LINES", 2, 4);
    target.print_fn = [](const void *, const target_entry *, int) { std::fputs(" a\x1b[31m", stdout); };
    target.save_fn = [](const void *, const target_entry *) { std::fputs(" --a 1\n-j DNAT", stdout); };
    const std::vector<unsigned char> data(4);
    std::string text = "left";
    quarn::outcome result = quarn::list_rule(target, data, text);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.message,
              "target LINES (IPv4, revision 0): the print callback wrote a control character (0x1b); its text "
              "is not shown");
    EXPECT_EQ(text, "");
    result = quarn::save_rule(target, data, text);
    EXPECT_EQ(result.message,
              "target LINES (IPv4, revision 0): the save callback wrote a newline (0x0a); its text is not shown");
    EXPECT_EQ(text, "");
}

// The check reads eight bytes at a time: a control character is found
// wherever it stands against those words, and every other byte (0x20 to
// 0x7e, and 0x80 and above, as in UTF-8) passes.
std::string written_text;

TEST(HostContainment, AControlCharacterIsFoundAtEveryPlace)
{
    target_descriptor target = fixture::test_target("LINES", 2, 4);
    target.print_fn = [](const void *, const target_entry *, int) {
        std::fwrite(written_text.data(), 1, written_text.size(), stdout);
    };
    const std::vector<unsigned char> data(4);
    std::string plain;
    for (int c = 0x20; c < 0x100; ++c)
        if (c != 0x7f)
            plain += static_cast<char>(c);
    written_text = plain;
    std::string text;
    quarn::outcome result = quarn::list_rule(target, data, text);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(text, plain);
    for (std::size_t size = 1; size <= 19; ++size) {
        for (std::size_t at = 0; at < size; ++at) {
            for (const unsigned char bad : {0x00, 0x01, 0x0a, 0x1f, 0x7f}) {
                // Another control character after the first: the first is named.
                written_text = plain.substr(0x60, size);
                written_text[at] = static_cast<char>(bad);
                if (at + 1 < size)
                    written_text[size - 1] = '\x1b';
                char code[8];
                std::snprintf(code, sizeof code, "0x%02x", bad);
                result = quarn::list_rule(target, data, text);
                EXPECT_EQ(result.message, "target LINES (IPv4, revision 0): the print callback wrote "
                                              + std::string(bad == 0x0a ? "a newline" : "a control character")
                                              + " (" + code + "); its text is not shown")
                    << "size " << size << ", at " << at;
                EXPECT_EQ(text, "");
            }
        }
    }
}

// A callback that writes past the end of the rule's data: the bytes it
// changed after the data are counted from the last one changed.
std::size_t overrun = 0;

TEST(HostContainment, AWritePastTheDataIsMeasured)
{
    target_descriptor target = fixture::test_target("OVERRUN", 2, 4);
    target.parse_fn = [](option_call *) {};
    target.final_check_fn = [](final_check_call *call) {
        std::memset(static_cast<unsigned char *>(call->target_data) + 4, 0x5a, overrun);
    };
    const std::vector<std::string_view> words;
    for (const std::size_t size : {0, 1, 7, 8, 9, 63, 64}) {
        overrun = size;
        std::vector<unsigned char> data;
        const quarn::outcome result = quarn::build_rule(target, 6, words, data);
        if (size == 0) {
            EXPECT_TRUE(result.ok) << result.message;
            continue;
        }
        EXPECT_EQ(result.message, "plug-in (linked in): a callback of target OVERRUN (IPv4, revision 0) wrote "
                                      + std::string(size == 64 ? "at least " : "") + std::to_string(size)
                                      + " bytes past the end of its 4 bytes of data");
    }
}

} // namespace
