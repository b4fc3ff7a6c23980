// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// format_range called directly: the cases that a stored record of the
// listing tables cannot show on its own (the widest text, the text being
// replaced by the next call, the 16-byte address comparison).
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "nat_render.h"

namespace {

nat_range make_range(uint32_t flags, int family, const char *min_addr, const char *max_addr,
                     uint16_t min_port, uint16_t max_port, uint16_t base_port)
{
    nat_range range{};
    range.flags = flags;
    if (min_addr != nullptr) {
        EXPECT_EQ(inet_pton(family, min_addr, range.min_addr), 1) << min_addr;
    }
    if (max_addr != nullptr) {
        EXPECT_EQ(inet_pton(family, max_addr, range.max_addr), 1) << max_addr;
    }
    range.min_port = htons(min_port);
    range.max_port = htons(max_port);
    range.base_port = htons(base_port);
    return range;
}

constexpr uint32_t ALL = RANGE_MAP_ADDRS | RANGE_PORTS_SET | RANGE_PORT_SHIFT;

TEST(FormatRange, WidestTextsFitWhole)
{
    // The longest address texts inet_ntop gives (39 characters each; the
    // 46-byte field also has room for the 45-character form with a dotted
    // tail), bracketed, with three five-digit ports.
    struct {
        const char *min_addr;
        const char *max_addr;
        const char *text;
    } cases[] = {
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
         "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]"
         ":65534-65535/65535"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255", "1111:2222:3333:4444:5555:6666:7777:8888",
         "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff-1111:2222:3333:4444:5555:6666:7777:8888]"
         ":65534-65535/65535"},
        {"::ffff:255.255.255.255", "::ffff:255.255.255.254",
         "[::ffff:255.255.255.255-::ffff:255.255.255.254]:65534-65535/65535"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        nat_range range = make_range(ALL, 10, c.min_addr, c.max_addr, 65534, 65535, 65535);
        const char *text = format_range(range, 10);
        EXPECT_EQ(text, range_text);
        EXPECT_STREQ(text, c.text);
        EXPECT_LT(std::strlen(text), RANGE_TEXT_SIZE);
    }
}

TEST(FormatRange, AddressesAreComparedOverAllSixteenBytes)
{
    // Equal in bytes 0-3 but not in 4-15: two equal IPv4 texts.
    nat_range range = make_range(RANGE_MAP_ADDRS, 2, "10.0.0.1", "10.0.0.1", 0, 0, 0);
    range.max_addr[15] = 1;
    EXPECT_STREQ(format_range(range, 2), "10.0.0.1-10.0.0.1");
    range.max_addr[15] = 0;
    EXPECT_STREQ(format_range(range, 2), "10.0.0.1");
}

TEST(FormatRange, EachCallReplacesTheText)
{
    nat_range wide = make_range(ALL, 10, "2001:db8::1", "2001:db8::9", 80, 90, 100);
    nat_range ports = make_range(RANGE_PORTS_SET, 10, nullptr, nullptr, 22, 22, 0);
    nat_range empty{};
    empty.flags = RANGE_RANDOM | RANGE_PERSISTENT | RANGE_PORT_SHIFT;

    std::string first = format_range(wide, 10);
    EXPECT_EQ(first, "[2001:db8::1-2001:db8::9]:80-90/100");
    EXPECT_STREQ(format_range(ports, 10), ":22");
    EXPECT_STREQ(format_range(empty, 10), "");
    EXPECT_STREQ(format_range(wide, 10), first.c_str());
}

TEST(FormatRange, PortsInHostOrder)
{
    struct {
        uint16_t min_port, max_port, base_port;
        uint32_t flags;
        const char *text;
    } cases[] = {
        {0, 0, 0, RANGE_PORTS_SET, ":0"},
        {0, 65535, 0, RANGE_PORTS_SET, ":0-65535"},
        {256, 1, 0, RANGE_PORTS_SET, ":256-1"},  // bytes 01 00 and 00 01: never swapped
        {8080, 8080, 1, RANGE_PORTS_SET | RANGE_PORT_SHIFT, ":8080-8080/1"},
        {1, 2, 3, RANGE_PORT_SHIFT, ""},  // a base port without ports shows nothing
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        nat_range range = make_range(c.flags, 2, nullptr, nullptr, c.min_port, c.max_port,
                                     c.base_port);
        EXPECT_STREQ(format_range(range, 2), c.text);
    }
}

} // namespace
