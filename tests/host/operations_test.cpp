// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The host operations the plug-in calls: number parsing and the
// translation buffer.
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

// host operations

TEST_F(HostOperations, StrtouiAtItsBounds)
{
    // Parsing may stop before the end of the text: "80x" is accepted as 80 with stop at offset 2,
    // so what follows the digits is left to the caller. In rows with ok false, value and stop are
    // not compared.
    struct {
        const char *text;
        unsigned int min, max;
        bool ok;
        unsigned int value;
        std::size_t stop;  // offset of the stop position
    } cases[] = {
        {"0", 0, 65535, true, 0, 1},
        {"65535", 0, 65535, true, 65535, 5},
        {"65536", 0, 65535, false, 0, 0},
        {"80x", 0, 65535, true, 80, 2},
        {"80-90", 0, 65535, true, 80, 2},
        {"0080", 0, 65535, true, 80, 4},
        {"0", 1, 65535, false, 0, 0},
        {"1", 1, 65535, true, 1, 1},
        {"", 0, 65535, false, 0, 0},
        {"-1", 0, 65535, false, 0, 0},
        {"+1", 0, 65535, false, 0, 0},
        {" 1", 0, 65535, false, 0, 0},
        {"x80", 0, 65535, false, 0, 0},
        {"4294967295", 0, UINT_MAX, true, 4294967295u, 10},
        {"4294967296", 0, UINT_MAX, false, 0, 0},
        {"99999999999", 0, UINT_MAX, false, 0, 0},
        {"18446744073709551617", 0, UINT_MAX, false, 0, 0},
        // Leading zeros are digits like others: any number of them, no overflow.
        {"0000000000000000000000080/", 0, 65535, true, 80, 25},
        {"04294967295x", 0, UINT_MAX, true, 4294967295u, 11},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" in " << c.min << ".." << c.max);
        // No row expects 12345 and the sentinel lies outside every text, so a write to either on a
        // refused row would show.
        unsigned int value = 12345;
        char sentinel = 0;
        char *stop = &sentinel;
        bool ok = quarn_strtoui(c.text, &stop, &value, c.min, c.max);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            // This compares addresses, not characters: stop must point into the caller's own
            // string. For "0080" that is offset 4, past the leading zeros as well.
            EXPECT_EQ(stop, c.text + c.stop);
        } else {
            EXPECT_EQ(value, 12345u) << "nothing stored on failure";
            EXPECT_EQ(stop, &sentinel);
        }
    }
}

// The same pieces go to a std::string alongside the buffer, so one comparison after the loop
// covers order, formatting and growth, through one piece of over 5000 characters and then 1000
// short ones.
TEST_F(HostOperations, XlateAddAppendsInOrderAndGrows)
{
    qn_xlate_buffer *buffer = quarn::xlate_buffer_new();
    std::string expected;
    qn_xlate_add(buffer, "dnat");
    expected += "dnat";
    // An empty piece must add nothing, so expected stays as it is.
    qn_xlate_add(buffer, "%s", "");
    const std::string wide(5000, 'w');
    qn_xlate_add(buffer, " to %s", wide.c_str());
    expected += " to " + wide;
    for (int i = 0; i < 1000; ++i) {
        // Only the first number follows a space, the others a comma: " 0,1,2" and so on up to 999.
        qn_xlate_add(buffer, "%s%d", i == 0 ? " " : ",", i);
        expected += (i == 0 ? " " : ",") + std::to_string(i);
    }
    EXPECT_EQ(quarn::xlate_buffer_text(buffer), expected);
    // Clearing keeps the buffer usable: the next piece has to start the text anew, with nothing of
    // the long one before it.
    quarn::xlate_buffer_clear(buffer);
    EXPECT_EQ(quarn::xlate_buffer_text(buffer), "");
    qn_xlate_add(buffer, "%srandom", " ");
    EXPECT_EQ(quarn::xlate_buffer_text(buffer), " random");
    quarn::xlate_buffer_free(buffer);
}

} // namespace
