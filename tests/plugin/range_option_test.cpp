// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The address text of DNAT --to-destination: plain, with two or more colons,
// bracketed, empty brackets, ranges; where the ports are cut off; and every
// message of the option parser with what it quotes.
//
// 20 bytes: range_count flags min_ip max_ip min_port max_port
// 40 bytes: flags min_addr max_addr min_port max_port
// 44 bytes: flags min_addr max_addr min_port max_port base_port padding
#include <gtest/gtest.h>

#include "range_case.hpp"

namespace {

using namespace range_case;

#define DB8_1 "20010db8000000000000000000000001"
#define DB8_9 "20010db8000000000000000000000009"

class DestinationTest : public testing::TestWithParam<rule> {};

TEST_P(DestinationTest, StoresOrRefuses)
{
    expect_rule(GetParam());
}

TEST_P(DestinationTest, LeavesNoCopyBehind)
{
    SKIP_UNLESS_THE_HEAP_IS_COUNTED();
    expect_rule_leaves_no_copy(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Ipv4, DestinationTest, testing::Values(
    // A single address is a range of one.
    rule{dnat4_r0, tcp, {"--to-destination", "10.0.0.1"}, stored("01000000 01000000 0a000001 0a000001 0000 0000")},
    rule{dnat4_r2, tcp, {"--to-destination", "10.0.0.1"}, stored("01000000" ADDR4("0a000001") ADDR4("0a000001") "0000 0000 0000 0000")},
    rule{dnat4_r0, tcp, {"--to-destination", "10.0.0.1-10.0.0.9"}, stored("01000000 01000000 0a000001 0a000009 0000 0000")},
    // A reversed range is kept as given.
    rule{dnat4_r0, tcp, {"--to-destination", "10.0.0.9-10.0.0.1"}, stored("01000000 01000000 0a000009 0a000001 0000 0000")},
    rule{dnat4_r2, tcp, {"--to-destination", "10.0.0.9-10.0.0.1"}, stored("01000000" ADDR4("0a000009") ADDR4("0a000001") "0000 0000 0000 0000")},
    rule{dnat4_r0, tcp, {"--to-destination", "10.0.0.1:80-90"}, stored("01000000 03000000 0a000001 0a000001 0050 005a")},
    rule{dnat4_r0, udp, {"--to-destination", "10.0.0.1-10.0.0.9:80"}, stored("01000000 03000000 0a000001 0a000009 0050 0050")},
    rule{dnat4_r2, tcp, {"--to-destination", "192.168.1.254-192.168.2.1:1-65535/1024"}, stored("23000000" ADDR4("c0a801fe") ADDR4("c0a80201") "0001 ffff 0400 0000")},
    // Only a leading colon means "no address"; the 20-byte layout then
    // stores address 0.
    rule{dnat4_r0, tcp, {"--to-destination", ":80"}, stored("01000000 02000000 00000000 00000000 0050 0050")},
    // An address part never consults the protocol.
    rule{dnat4_r0, any, {"--to-destination", "10.0.0.1"}, stored("01000000 01000000 0a000001 0a000001 0000 0000")},
    rule{dnat4_r2, 0x0600, {"--to-destination", "10.0.0.1-10.0.0.9"}, stored("01000000" ADDR4("0a000001") ADDR4("0a000009") "0000 0000 0000 0000")}));

INSTANTIATE_TEST_SUITE_P(Ipv4Refused, DestinationTest, testing::Values(
    // Whatever stands before the one colon is an address, one character or
    // two or more: a short host name is refused, not dropped.
    rule{dnat4_r0, tcp, {"--to-destination", "x:80"}, refused("Bad IP address \"x\"")},
    rule{dnat4_r0, tcp, {"--to-destination", "db:80"}, refused("Bad IP address \"db\"")},
    rule{dnat4_r2, tcp, {"--to-destination", "xy:80-90/100"}, refused("Bad IP address \"xy\"")},
    rule{dnat4_r0, tcp, {"--to-destination", "xyz:80"}, refused("Bad IP address \"xyz\"")},
    // The ports are parsed first, before the address is looked at.
    rule{dnat4_r0, tcp, {"--to-destination", "db:90-80"}, refused("Port range `80' funky")},
    rule{dnat4_r0, tcp, {"--to-destination", "10.0.0.x:90-80"}, refused("Port range `80' funky")},
    rule{dnat4_r0, tcp, {"--to-destination", "10.0.0.1:"}, refused("Port `' not valid")},
    rule{dnat4_r0, any, {"--to-destination", "10.0.0.x:80"}, refused(ports_refused)},
    rule{dnat4_r2, any, {"--to-destination", ":80"}, refused(ports_refused)},
    // Two colons without brackets: all of it is an address.
    rule{dnat4_r0, tcp, {"--to-destination", "10.0.0.1:80:90"}, refused("Bad IP address \"10.0.0.1:80:90\"")},
    rule{dnat4_r2, tcp, {"--to-destination", "::1"}, refused("Bad IP address \"::1\"")},
    // Brackets are for IPv6 only.
    rule{dnat4_r0, tcp, {"--to-destination", "[]:80"}, refused("Invalid address format")},
    rule{dnat4_r2, tcp, {"--to-destination", "[10.0.0.1]"}, refused("Invalid address format")},
    rule{dnat4_r0, tcp, {"--to-destination", "[10.0.0.1"}, refused("Invalid address format")},
    rule{dnat4_r0, tcp, {"--to-destination", "10.0.0.x-10.0.0.9"}, refused("Bad IP address \"10.0.0.x\"")},
    rule{dnat4_r0, tcp, {"--to-destination", "10.0.0.1-10.0.0.x"}, refused("Bad IP address \"10.0.0.x\"")},
    rule{dnat4_r2, tcp, {"--to-destination", "10.0.0.1-10.0.0.x:80"}, refused("Bad IP address \"10.0.0.x\"")},
    rule{dnat4_r0, tcp, {"--to-destination", "10.0.0.1-"}, refused("Bad IP address \"\"")},
    rule{dnat4_r0, tcp, {"--to-destination", "-10.0.0.1"}, refused("Bad IP address \"\"")},
    rule{dnat4_r0, tcp, {"--to-destination", ""}, refused("Bad IP address \"\"")},
    rule{dnat4_r0, tcp, {"--to-destination", "256.0.0.1"}, refused("Bad IP address \"256.0.0.1\"")},
    rule{dnat4_r2, tcp, {"--to-destination", "2001:db8::1"}, refused("Bad IP address \"2001:db8::1\"")},
    // A user's %s is quoted as text, never read as a format.
    rule{dnat4_r0, tcp, {"--to-destination", "%s%n%x"}, refused("Bad IP address \"%s%n%x\"")},
    rule{redirect4, tcp, {"--to-ports", "%s%n"}, refused("Port `%s%n' not valid")}));

INSTANTIATE_TEST_SUITE_P(Ipv6, DestinationTest, testing::Values(
    // Two or more colons and no brackets: one address, no ports.
    rule{dnat6_r1, tcp, {"--to-destination", "2001:db8::1"}, stored("01000000" DB8_1 DB8_1 "0000 0000")},
    rule{dnat6_r1, tcp, {"--to-destination", "fe80::1:80"}, stored("01000000 fe800000000000000000000000010080 fe800000000000000000000000010080 0000 0000")},
    rule{dnat6_r2, tcp, {"--to-destination", "2001:db8::1-2001:db8::9"}, stored("01000000" DB8_1 DB8_9 "0000 0000 0000 0000")},
    rule{dnat6_r1, tcp, {"--to-destination", "[2001:db8::1]"}, stored("01000000" DB8_1 DB8_1 "0000 0000")},
    rule{dnat6_r1, tcp, {"--to-destination", "[2001:db8::1]:80"}, stored("03000000" DB8_1 DB8_1 "0050 0050")},
    rule{dnat6_r2, tcp, {"--to-destination", "[2001:db8::1]:80-90"}, stored("03000000" DB8_1 DB8_1 "0050 005a 0000 0000")},
    rule{dnat6_r1, tcp, {"--to-destination", "[2001:db8::1-2001:db8::9]:80-90"}, stored("03000000" DB8_1 DB8_9 "0050 005a")},
    rule{dnat6_r2, tcp, {"--to-destination", "[2001:db8::9-2001:db8::1]"}, stored("01000000" DB8_9 DB8_1 "0000 0000 0000 0000")},
    rule{dnat6_r2, tcp, {"--to-destination", "[2001:db8::1]:80-90/ssh"}, stored("23000000" DB8_1 DB8_1 "0050 005a 0016 0000")},
    rule{dnat6_r1, tcp, {"--to-destination", "[::ffff:10.0.0.1]:53"}, stored("03000000 00000000000000000000ffff0a000001 00000000000000000000ffff0a000001 0035 0035")},
    // Empty brackets: ports only.
    rule{dnat6_r1, tcp, {"--to-destination", "[]:80"}, stored("02000000" NO_ADDR NO_ADDR "0050 0050")},
    rule{dnat6_r2, tcp, {"--to-destination", ":80"}, stored("02000000" NO_ADDR NO_ADDR "0050 0050 0000 0000")},
    rule{dnat6_r2, any, {"--to-destination", "[2001:db8::1]"}, stored("01000000" DB8_1 DB8_1 "0000 0000 0000 0000")}));

INSTANTIATE_TEST_SUITE_P(Ipv6Refused, DestinationTest, testing::Values(
    rule{dnat6_r1, tcp, {"--to-destination", "[2001:db8::1"}, refused("Invalid address format")},
    rule{dnat6_r2, tcp, {"--to-destination", "2001:db8::1]["}, refused("Invalid address format")},
    rule{dnat6_r1, tcp, {"--to-destination", "[2001:db8::1]:80:90"}, refused("Invalid port:port syntax - use dash")},
    rule{dnat6_r1, any, {"--to-destination", "[2001:db8::1]:80"}, refused(ports_refused)},
    // The first address is quoted from the start of the text, bracket and all.
    rule{dnat6_r1, tcp, {"--to-destination", "[fe80::zz]:80"}, refused("Bad IP address \"[fe80::zz\"")},
    rule{dnat6_r2, tcp, {"--to-destination", "a[fe80::zz]"}, refused("Bad IP address \"a[fe80::zz\"")},
    rule{dnat6_r1, tcp, {"--to-destination", "[fe80::zz-fe80::1]"}, refused("Bad IP address \"[fe80::zz\"")},
    rule{dnat6_r1, tcp, {"--to-destination", "[2001:db8::1-fe80::zz]:80"}, refused("Bad IP address \"fe80::zz\"")},
    rule{dnat6_r2, tcp, {"--to-destination", "[]"}, refused("Bad IP address \"[\"")},
    // Text outside the brackets would be dropped, so it is refused with the
    // message of the nearest form that does not read. After the closing
    // bracket only the colon or the end may follow: anything else is refused
    // as an unclosed bracket is ("Invalid address format").
    rule{dnat6_r2, tcp, {"--to-destination", "[2001:db8::1]80"}, refused("Invalid address format")},
    rule{dnat6_r1, tcp, {"--to-destination", "[2001:db8::1]/64"}, refused("Invalid address format")},
    rule{dnat6_r1, tcp, {"--to-destination", "[2001:db8::1]x:80"}, refused("Invalid address format")},
    rule{dnat6_r2, tcp, {"--to-destination", "[2001:db8::1]x"}, refused("Invalid address format")},
    rule{dnat6_r2, tcp, {"--to-destination", "[2001:db8::1]]:80"}, refused("Invalid address format")},
    rule{dnat6_r2, tcp, {"--to-destination", "[]x:80"}, refused("Invalid address format")},
    // Text before the opening bracket is refused as a bad address in
    // brackets is (a[fe80::zz above), quoted from the start of the text; the
    // ports still come first.
    rule{dnat6_r2, tcp, {"--to-destination", "evil[2001:db8::1]:80"}, refused("Bad IP address \"evil[2001:db8::1\"")},
    rule{dnat6_r1, tcp, {"--to-destination", "10.0.0.1[2001:db8::1]"}, refused("Bad IP address \"10.0.0.1[2001:db8::1\"")},
    rule{dnat6_r1, any, {"--to-destination", "a[2001:db8::1]"}, refused("Bad IP address \"a[2001:db8::1\"")},
    rule{dnat6_r2, tcp, {"--to-destination", "evil[2001:db8::1]:90-80"}, refused("Port range `80' funky")},
    rule{dnat6_r2, any, {"--to-destination", "evil[2001:db8::1]:80"}, refused(ports_refused)},
    // Only []:PORTS at the very start has no address.
    rule{dnat6_r2, tcp, {"--to-destination", "x[]:80"}, refused("Bad IP address \"x[\"")},
    // One colon at the third character is still an address before ports.
    rule{dnat6_r1, tcp, {"--to-destination", "db:80"}, refused("Bad IP address \"db\"")},
    rule{dnat6_r2, tcp, {"--to-destination", "x:80"}, refused("Bad IP address \"x\"")},
    rule{dnat6_r1, tcp, {"--to-destination", "10.0.0.1"}, refused("Bad IP address \"10.0.0.1\"")},
    rule{dnat6_r1, tcp, {"--to-destination", "2001:db8::1-10.0.0.1"}, refused("Bad IP address \"10.0.0.1\"")}));

} // namespace
