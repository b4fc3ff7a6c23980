// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Port text, through REDIRECT --to-ports (the whole option text is the port
// text) and through the port part of DNAT --to-destination on the 44-byte
// layout, the one that keeps a base port.
//
// 20 bytes: range_count flags min_ip max_ip min_port max_port
// 40 bytes: flags min_addr max_addr min_port max_port
// 44 bytes: flags min_addr max_addr min_port max_port base_port padding
#include <gtest/gtest.h>

#include "range_case.hpp"

namespace {

using namespace range_case;

class PortTextTest : public testing::TestWithParam<rule> {};

TEST_P(PortTextTest, StoresOrRefuses)
{
    expect_rule(GetParam());
}

TEST_P(PortTextTest, LeavesNoCopyBehind)
{
    SKIP_UNLESS_THE_HEAP_IS_COUNTED();
    expect_rule_leaves_no_copy(GetParam());
}

// Accepted forms: a port, a service as the whole text, a range, a range
// with a base port given as a number or as a service.
INSTANTIATE_TEST_SUITE_P(Accepted, PortTextTest, testing::Values(
    rule{redirect4, tcp, {"--to-ports", "80"}, stored("01000000 02000000 00000000 00000000 0050 0050")},
    rule{redirect4, tcp, {"--to-ports", "0"}, stored("01000000 02000000 00000000 00000000 0000 0000")},
    rule{redirect4, tcp, {"--to-ports", "65535"}, stored("01000000 02000000 00000000 00000000 ffff ffff")},
    rule{redirect4, tcp, {"--to-ports", "ssh"}, stored("01000000 02000000 00000000 00000000 0016 0016")},
    rule{redirect4, tcp, {"--to-ports", "http-alt"}, stored("01000000 02000000 00000000 00000000 1f90 1f90")},
    rule{redirect4, tcp, {"--to-ports", "1-2"}, stored("01000000 02000000 00000000 00000000 0001 0002")},
    rule{redirect4, tcp, {"--to-ports", "0-65535"}, stored("01000000 02000000 00000000 00000000 0000 ffff")},
    rule{redirect4, tcp, {"--to-ports", "80-80"}, stored("01000000 02000000 00000000 00000000 0050 0050")},
    rule{redirect4, tcp, {"--to-ports", "1024-49151"}, stored("01000000 02000000 00000000 00000000 0400 bfff")},
    rule{redirect6, tcp, {"--to-ports", "8080-8090"}, stored("02000000" NO_ADDR NO_ADDR "1f90 1f9a")},
    rule{dnat4_r2, tcp, {"--to-destination", ":80"}, stored("02000000" NO_ADDR NO_ADDR "0050 0050 0000 0000")},
    rule{dnat4_r2, tcp, {"--to-destination", ":80-90/100"}, stored("22000000" NO_ADDR NO_ADDR "0050 005a 0064 0000")},
    rule{dnat4_r2, tcp, {"--to-destination", ":1-2/65535"}, stored("22000000" NO_ADDR NO_ADDR "0001 0002 ffff 0000")},
    rule{dnat4_r2, tcp, {"--to-destination", ":0-0/1"}, stored("22000000" NO_ADDR NO_ADDR "0000 0000 0001 0000")},
    rule{dnat4_r2, tcp, {"--to-destination", ":80-90/ssh"}, stored("22000000" NO_ADDR NO_ADDR "0050 005a 0016 0000")},
    rule{dnat6_r2, tcp, {"--to-destination", "[]:80-90/https"}, stored("22000000" NO_ADDR NO_ADDR "0050 005a 01bb 0000")},
    // A service name that begins with digits is a base port as a whole: the
    // number 3 in front of "com-tsmux" is not taken for the base port.
    rule{dnat4_r2, tcp, {"--to-destination", ":80-90/3com-tsmux"}, stored("22000000" NO_ADDR NO_ADDR "0050 005a 006a 0000")}));

// Every message of the port parser, with what its %s shows.
INSTANTIATE_TEST_SUITE_P(Refused, PortTextTest, testing::Values(
    rule{redirect4, tcp, {"--to-ports", ""}, refused("Port `' not valid")},
    rule{redirect4, tcp, {"--to-ports", "65536"}, refused("Port `65536' not valid")},
    rule{redirect4, tcp, {"--to-ports", "bogus"}, refused("Port `bogus' not valid")},
    // A service is only ever the whole text, so a range of names is one name.
    rule{redirect4, tcp, {"--to-ports", "ssh-smtp"}, refused("Port `ssh-smtp' not valid")},
    // A first number out of bounds is no number: the whole text is a name.
    rule{redirect4, tcp, {"--to-ports", "70000-80000"}, refused("Port `70000-80000' not valid")},
    rule{redirect4, tcp, {"--to-ports", "-80"}, refused("Port `-80' not valid")},
    rule{redirect4, tcp, {"--to-ports", "80-"}, refused("Port `' not valid")},
    rule{redirect4, tcp, {"--to-ports", "80-65536"}, refused("Port `65536' not valid")},
    // The upper port is a number only, even when it names a known service.
    rule{redirect4, tcp, {"--to-ports", "80-ssh"}, refused("Port `ssh' not valid")},
    rule{redirect4, tcp, {"--to-ports", "80:90"}, refused("Invalid port:port syntax - use dash")},
    rule{redirect4, tcp, {"--to-ports", "80x"}, refused("Garbage after port value: `x'")},
    // A base port needs a range.
    rule{redirect4, tcp, {"--to-ports", "80/90"}, refused("Garbage after port value: `/90'")},
    // A first port that begins with digits is read as a number.
    rule{redirect4, tcp, {"--to-ports", "3com-tsmux"}, refused("Garbage after port value: `com-tsmux'")},
    rule{redirect4, tcp, {"--to-ports", "90-80"}, refused("Port range `80' funky")},
    // The order of the ports is tested before what follows the upper port.
    rule{dnat4_r2, tcp, {"--to-destination", ":90-80/5"}, refused("Port range `80/5' funky")},
    rule{redirect4, tcp, {"--to-ports", "80-90x"}, refused("Garbage after port range: `x'")},
    rule{redirect4, tcp, {"--to-ports", "80-90-100"}, refused("Garbage after port range: `-100'")},
    rule{redirect4, tcp, {"--to-ports", "80-90:100"}, refused("Garbage after port range: `:100'")},
    // The base port is 1 to 65535 or a service, and wholly one of them.
    rule{dnat4_r2, tcp, {"--to-destination", ":80-90/0"}, refused("Port `0' not valid")},
    rule{dnat4_r2, tcp, {"--to-destination", ":80-90/65536"}, refused("Port `65536' not valid")},
    rule{dnat4_r2, tcp, {"--to-destination", ":80-90/"}, refused("Port `' not valid")},
    rule{dnat4_r2, tcp, {"--to-destination", ":80-90/100abc"}, refused("Port `100abc' not valid")},
    rule{dnat4_r2, tcp, {"--to-destination", ":80-90/22-ssh"}, refused("Port `22-ssh' not valid")},
    rule{dnat6_r2, tcp, {"--to-destination", "[]:80-90/bogus"}, refused("Port `bogus' not valid")}));

// Ports only for ICMP, TCP, UDP, DCCP and SCTP, tested before the port text
// is looked at. The protocol is the whole 16-bit number of the rule entry.
INSTANTIATE_TEST_SUITE_P(Protocols, PortTextTest, testing::Values(
    rule{redirect4, icmp, {"--to-ports", "80"}, stored("01000000 02000000 00000000 00000000 0050 0050")},
    rule{redirect4, udp, {"--to-ports", "80"}, stored("01000000 02000000 00000000 00000000 0050 0050")},
    rule{redirect4, dccp, {"--to-ports", "80"}, stored("01000000 02000000 00000000 00000000 0050 0050")},
    rule{redirect4, sctp, {"--to-ports", "80"}, stored("01000000 02000000 00000000 00000000 0050 0050")},
    rule{redirect6, icmp, {"--to-ports", "80"}, stored("02000000" NO_ADDR NO_ADDR "0050 0050")},
    rule{redirect6, sctp, {"--to-ports", "80"}, stored("02000000" NO_ADDR NO_ADDR "0050 0050")},
    rule{redirect4, any, {"--to-ports", "80"}, refused(ports_refused)},
    rule{redirect4, 2, {"--to-ports", "80"}, refused(ports_refused)},
    rule{redirect4, 58, {"--to-ports", "80"}, refused(ports_refused)},
    rule{redirect4, 133, {"--to-ports", "80"}, refused(ports_refused)},
    rule{redirect4, 0x0106, {"--to-ports", "80"}, refused(ports_refused)},
    rule{redirect4, 0x0600, {"--to-ports", "80"}, refused(ports_refused)},
    rule{redirect6, any, {"--to-ports", "80"}, refused(ports_refused)},
    rule{redirect6, 0x0600, {"--to-ports", "80"}, refused(ports_refused)},
    rule{redirect4, any, {"--to-ports", ""}, refused(ports_refused)},
    rule{redirect4, any, {"--to-ports", "bogus"}, refused(ports_refused)},
    rule{dnat4_r2, 0xffff, {"--to-destination", ":80-90/100"}, refused(ports_refused)},
    rule{dnat6_r2, any, {"--to-destination", "[]:80"}, refused(ports_refused)}));

} // namespace
