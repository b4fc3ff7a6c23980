// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Output capture: what the print, save and translate callbacks write.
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

// output capture

void writing_print(const void *, const target_entry *target, int numeric)
{
    const auto *data = static_cast<const unsigned char *>(target_entry_data(target));
    // Callbacks read the data through this pointer as structured fields, so its address has to be
    // a multiple of 8.
    std::printf(" aligned:%d", reinterpret_cast<uintptr_t>(target) % 8 == 0 ? 1 : 0);
    std::printf(" header:%d", all_zero(target, sizeof(target_entry)) ? 1 : 0);
    std::printf(" numeric:%d data:", numeric);
    for (std::size_t i = 0; i < probe_size; ++i)
        std::printf("%02x", data[i]);
    // Three more stdio calls follow printf, since all of them must land in the same capture and in
    // the order made.
    std::fputs(" fputs", stdout);
    std::putchar(' ');
    std::fwrite("fwrite", 1, 6, stdout);
}

// Writes before it fails, so that there is captured text to throw away when the error is raised.
void failing_save(const void *, const target_entry *)
{
    std::fputs(" half", stdout);
    qn_params->fatal_error(BAD_PARAMETER, "cannot save");
}

// The return value follows the first data byte, which lets the test steer it: 1 gives 1, 0 gives
// 0.
int writing_translate(qn_xlate_buffer *buffer, const xlate_params *params)
{
    const auto *data = static_cast<const unsigned char *>(target_entry_data(params->target));
    qn_xlate_add(buffer, "probe");
    qn_xlate_add(buffer, " %s %d", "first byte", data[0]);
    return data[0] == 0 ? 0 : 1;
}

// The data is given directly and no rule is built, so the parse and final check callbacks only
// fill their places in the descriptor. It has eight bytes because writing_print reads probe_size
// of them.
TEST_F(HostOutput, CapturesWhatTheCallbacksWrite)
{
    target_descriptor target = probe_target(IPV6, probe_parse, probe_final_check);
    target.print_fn = writing_print;
    target.save_fn = failing_save;
    target.translate_fn = writing_translate;
    std::vector<unsigned char> data = {1, 2, 3, 4, 5, 6, 7, 0xff};
    // Kept to compare after a call that succeeds and one that fails: either way the program must
    // get its own stdout back.
    std::FILE *program_stdout = stdout;

    std::string text;
    quarn::outcome result = quarn::list_rule(target, data, text, 1);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(text, " aligned:1 header:1 numeric:1 data:01020304050607ff fputs fwrite");
    EXPECT_EQ(stdout, program_stdout);

    // text still holds the listing from the call before, so finding it empty shows that a failure
    // clears the old text as well as dropping " half".
    result = quarn::save_rule(target, data, text);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "cannot save");
    EXPECT_EQ(text, "") << "nothing half-done is handed back";
    EXPECT_EQ(stdout, program_stdout);

    // Capturing again after a failure starts clean.
    result = quarn::list_rule(target, data, text);
    ASSERT_TRUE(result.ok) << result.message;
    // With the last argument left out, the callback gets numeric 0.
    EXPECT_EQ(text, " aligned:1 header:1 numeric:0 data:01020304050607ff fputs fwrite");

    quarn::translation translated;
    // The second round reuses translated; text carried over from the first would read "probe first
    // byte 1" twice.
    for (int round = 0; round < 2; ++round) {
        result = quarn::translate_rule(target, data, translated);
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(translated.result, 1);
        EXPECT_EQ(translated.text, "probe first byte 1") << "a fresh buffer every time";
    }
    data[0] = 0;
    result = quarn::translate_rule(target, data, translated);
    EXPECT_EQ(translated.result, 0);
}

// A text longer than the host's buffer for the capture comes out whole, in
// the order written, whatever size its pieces have.
std::size_t long_text_size = 0;

// Writes runs of seven equal letters, moving on a letter each run and back to 'a' after 'z'. The
// precision cuts the last run to what is left: 4095 is 585 full runs, 4096 adds a single letter,
// 4097 two.
void long_print(const void *, const target_entry *, int)
{
    for (std::size_t i = 0; i < long_text_size; i += 7)
        std::printf("%.*s", static_cast<int>(std::min<std::size_t>(7, long_text_size - i)),
                    std::string(7, static_cast<char>('a' + (i / 7) % 26)).c_str());
}

TEST_F(HostOutput, ALongTextIsCapturedWhole)
{
    target_descriptor target = probe_target(IPV4, probe_parse, probe_final_check);
    target.print_fn = long_print;
    const std::vector<unsigned char> data(probe_size);
    for (std::size_t size : {std::size_t{4095}, std::size_t{4096}, std::size_t{4097}, std::size_t{50000}}) {
        // The print callback has no parameter for a length, so it reads this variable, which must
        // be set before list_rule runs.
        long_text_size = size;
        std::string expected;
        // Built byte by byte, not in runs: byte i belongs to run i / 7, so a lost, doubled or
        // swapped run shows as a difference.
        for (std::size_t i = 0; i < size; ++i)
            expected += static_cast<char>('a' + (i / 7) % 26);
        std::string text;
        const quarn::outcome result = quarn::list_rule(target, data, text);
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(text, expected) << size;
    }
}

} // namespace
