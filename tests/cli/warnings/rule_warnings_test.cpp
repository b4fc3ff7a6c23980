// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The command's warnings on accepted rules and the note after a refused
// address of the other family, in one table: for every warning and note, by
// its name, a rule that raises it and a close rule that raises the same
// findings but that one. The rules are built through the real plug-in, or
// given as stored bytes where the parser cannot make them; a note's rules
// are refused ones. Protocol numbers are written out (tcp 6, udp 17,
// udplite 136, sctp 132, dccp 33, icmp 1, icmpv6 58), never looked up.
#include <algorithm>
#include <bit>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "warnings/catalogue.hpp"
#include "warnings/other_family.hpp"

namespace {

using quarn_cli::warning_kind;

static_assert(std::endian::native == std::endian::little, "the stored cases hold little-endian flags");

// A rule: built from option words, or (words empty) the stored bytes; of
// the case's protocol unless it gives its own.
struct rule_spec {
    const char *words;  // target options, split at blanks
    const char *data;   // hex, when words is empty
    int protocol = -1;
};

struct warning_case {
    const char *test;  // the test's name
    const char *target;
    uint16_t family;
    int revision;
    uint16_t protocol;
    rule_spec raises;
    const char *name;  // the warning or note raised
    const char *message;
    // Does not raise it; of the same protocol, it raises what raises does,
    // but that one.
    rule_spec close;
};

void PrintTo(const warning_case &c, std::ostream *out)
{
    *out << c.test;
}

std::vector<std::string_view> split(const char *text)
{
    std::vector<std::string_view> words;
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        const size_t end = rest.find(' ');
        words.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    return words;
}

// What the command says of the rule: its warnings when it is built, the
// note when it is refused (as the command does, in build()).
std::vector<quarn_cli::warning> findings_of(const warning_case &c, const rule_spec &rule)
{
    std::vector<quarn_cli::warning> found;
    const target_descriptor *target = fixture::descriptor(c.target, c.family, c.revision);
    if (target == nullptr)
        return found;
    warning_kind named{};
    EXPECT_TRUE(quarn_cli::find_warning_kind(c.name, named)) << c.name;
    const bool refused = quarn_cli::is_note(named);
    const uint16_t protocol = rule.protocol < 0 ? c.protocol : static_cast<uint16_t>(rule.protocol);
    std::vector<unsigned char> data;
    const std::vector<std::string_view> words = split(rule.words);
    if (!words.empty()) {
        fixture::built built = fixture::build(*target, protocol, words);
        EXPECT_EQ(built.result.ok, !refused) << rule.words << ": " << built.result.message;
        if (!built.result.ok) {
            const std::string note =
                quarn_cli::other_family_note(c.target, c.family, protocol, words);
            if (!note.empty())
                found.push_back({warning_kind::other_family, note});
            return found;
        }
        data = built.data;
    } else {
        data = fixture::unhex(rule.data);
        EXPECT_EQ(data.size(), target->data_size) << rule.data;
    }
    quarn_cli::rule_facts facts;
    facts.target = quarn::registration_of(*target);
    facts.data = data;
    facts.protocol = protocol;
    facts.options = words;
    quarn_cli::find_warnings(facts, found);
    // A rule set looks for the findings first and says each one later, on
    // its own, only when it is shown: the same findings, in the same
    // order, with the same messages, whichever is said first.
    std::vector<quarn_cli::warning> looked;
    quarn_cli::look_for_warnings(facts, looked);
    EXPECT_EQ(looked.size(), found.size());
    for (size_t i = looked.size(); i-- > 0;) {
        EXPECT_TRUE(looked[i].message.empty());
        quarn_cli::say_warnings(facts, std::span(looked).subspan(i, 1));
    }
    for (size_t i = 0; i < std::min(looked.size(), found.size()); ++i) {
        EXPECT_EQ(looked[i].kind, found[i].kind) << i;
        EXPECT_EQ(looked[i].message, found[i].message) << i;
    }
    return found;
}

std::vector<std::string> names_of(const std::vector<quarn_cli::warning> &findings)
{
    std::vector<std::string> names;
    for (const quarn_cli::warning &w : findings)
        names.emplace_back(quarn_cli::warning_name(w.kind));
    return names;
}

class WarningTest : public testing::TestWithParam<warning_case> {};

TEST_P(WarningTest, RaisedByTheRuleAndNotByTheCloseOne)
{
    const warning_case &c = GetParam();
    const std::vector<quarn_cli::warning> raised = findings_of(c, c.raises);
    std::vector<std::string> names = names_of(raised);
    ASSERT_EQ(std::count(names.begin(), names.end(), c.name), 1) << testing::PrintToString(names);
    const auto it = std::find(names.begin(), names.end(), c.name);
    EXPECT_EQ(raised[static_cast<size_t>(it - names.begin())].message, c.message);

    names.erase(it);
    const std::vector<std::string> close = names_of(findings_of(c, c.close));
    if (c.close.protocol < 0)
        EXPECT_EQ(close, names);
    else
        EXPECT_EQ(std::count(close.begin(), close.end(), c.name), 0) << testing::PrintToString(close);
}

#define V4(a) a "000000000000000000000000"
#define DB8_1 "20010db8000000000000000000000001"

constexpr uint16_t any = 0, icmp = 1, tcp = 6, udp = 17, dccp = 33, icmpv6 = 58, gre = 47,
                   sctp = 132, udplite = 136;

const warning_case warning_cases[] = {
    // ---- rules the parser makes ----
    {"ReversedIpv4", "DNAT", 2, 2, any, {"--to-destination 10.0.0.9-10.0.0.1", ""},
     "reversed-addresses",
     "address range 10.0.0.9-10.0.0.1 is reversed: the kernel wraps it round and picks addresses "
     "outside it",
     {"--to-destination 10.0.0.1-10.0.0.9", ""}},
    {"ReversedIpv4Layout20", "DNAT", 2, 0, any, {"--to-destination 10.0.1.0-10.0.0.255", ""},
     "reversed-addresses",
     "address range 10.0.1.0-10.0.0.255 is reversed: the kernel wraps it round and picks "
     "addresses outside it",
     {"--to-destination 10.0.0.255-10.0.1.0", ""}},
    {"ReversedIpv6", "DNAT", 10, 1, any, {"--to-destination 2001:db8::9-2001:db8::1", ""},
     "reversed-addresses",
     "address range 2001:db8::9-2001:db8::1 is reversed: the kernel wraps it round and picks "
     "addresses outside it",
     {"--to-destination 2001:db8::1-2001:db8::9", ""}},
    {"WrappingWordIpv6", "DNAT", 10, 2, any, {"--to-destination 2001:db8:0:1::9-2001:db8:0:2::1", ""},
     "wrapping-word",
     "address range 2001:db8:0:1::9-2001:db8:0:2::1: a 32-bit word of the upper end is below the "
     "lower end's, so the kernel wraps that word and picks addresses outside the range",
     {"--to-destination 2001:db8:0:1::-2001:db8:0:2::9", ""}},
    {"BelowTheLowerEndIpv6", "DNAT", 10, 2, any,
     {"--to-destination 2001:db8:0:1::5-2001:db8:0:2::9", ""}, "below-lower-end",
     "address range 2001:db8:0:1::5-2001:db8:0:2::9: after the first 32-bit word in which the "
     "ends differ, the kernel may pick any bits, so it picks addresses below 2001:db8:0:1::5",
     {"--to-destination 2001:db8:0:1::5-2001:db8:0:1::9", ""}},
    {"LoopbackIpv4", "DNAT", 2, 0, any, {"--to-destination 127.1.2.3", ""}, "loopback-destination",
     "destination 127.1.2.3 is a loopback address: the kernel drops packets from other hosts sent "
     "to it, unless the incoming interface has route_localnet set",
     {"--to-destination 128.1.2.3", ""}},
    {"LoopbackIpv6", "DNAT", 10, 2, any, {"--to-destination ::1", ""}, "loopback-destination",
     "destination ::1 is the loopback address: the kernel drops packets from other hosts sent to "
     "it",
     {"--to-destination ::2", ""}},
    // Both ends draw one: the findings in the order of the kinds, the
    // upper end's loopback before the lower end's unspecified address.
    {"LoopbackUpperEndBeforeUnspecifiedLowerEnd", "DNAT", 10, 2, any, {"--to-destination ::-::1", ""},
     "loopback-destination",
     "destination ::1 is the loopback address: the kernel drops packets from other hosts sent to "
     "it",
     {"--to-destination ::-::2", ""}},
    {"UnspecifiedIpv4", "DNAT", 2, 2, any, {"--to-destination 0.0.0.0", ""},
     "unspecified-destination",
     "destination 0.0.0.0 is the unspecified address: the kernel drops packets sent to it",
     {"--to-destination 0.0.0.1", ""}},
    {"UnspecifiedIpv6", "DNAT", 10, 1, any, {"--to-destination ::", ""}, "unspecified-destination",
     "destination :: is the unspecified address: the kernel drops packets sent to it",
     {"--to-destination ::3", ""}},
    {"MulticastIpv4UpperEnd", "DNAT", 2, 2, any, {"--to-destination 10.0.0.1-224.0.0.1", ""},
     "multicast-destination",
     "destination 224.0.0.1 is a multicast address: the kernel routes the packets as multicast, "
     "where no connection can be made",
     {"--to-destination 10.0.0.1-223.255.255.255", ""}},
    {"MulticastIpv6", "DNAT", 10, 2, any, {"--to-destination ff02::1", ""}, "multicast-destination",
     "destination ff02::1 is a multicast address: the kernel routes the packets as multicast, "
     "where no connection can be made",
     {"--to-destination fe80::1", ""}},
    {"Broadcast", "DNAT", 2, 0, any, {"--to-destination 255.255.255.255", ""},
     "broadcast-destination",
     "destination 255.255.255.255 is the broadcast address: the kernel delivers the packets as a "
     "local broadcast, where no connection can be made",
     {"--to-destination 255.255.255.254", ""}},
    {"MappedIpv6", "DNAT", 10, 2, any, {"--to-destination ::ffff:10.0.0.1", ""}, "mapped-destination",
     "destination ::ffff:10.0.0.1 is an IPv4-mapped address: the packets stay IPv6, and the kernel "
     "does not route them to IPv4",
     {"--to-destination ::fffe:10.0.0.1", ""}},
    {"IcmpPorts", "DNAT", 2, 2, icmp, {"--to-destination 10.0.0.1:80", ""}, "icmp-ports",
     "ports with protocol icmp: the kernel maps the ICMP query identifier into them, not a port",
     {"--to-destination 10.0.0.1", ""}},
    {"PortZero", "DNAT", 2, 2, tcp, {"--to-destination 10.0.0.1:0", ""}, "port-zero",
     "port 0: the kernel rewrites packets to port 0, which no service can listen on",
     {"--to-destination 10.0.0.1:1", ""}},
    {"PortZeroInRange", "REDIRECT", 10, 0, tcp, {"--to-ports 0-90", ""}, "port-zero",
     "port range 0-90 includes port 0: the kernel may rewrite packets to port 0, which no service "
     "can listen on",
     {"--to-ports 1-90", ""}},
    {"PortZeroNotAnIcmpIdentifier", "DNAT", 2, 2, tcp, {"--to-destination 10.0.0.1:0-9", ""},
     "port-zero",
     "port range 0-9 includes port 0: the kernel may rewrite packets to port 0, which no service "
     "can listen on",
     {"--to-destination 10.0.0.1:0-9", "", icmp}},
    {"ShiftPastTheTop", "DNAT", 2, 2, tcp, {"--to-destination 10.0.0.1:80-90/65530", ""},
     "shift-out-of-reach",
     "shifted port map 80-90/65530: the kernel maps ports 65530-65535 onto 80-85; 86-90 would "
     "need ports above 65535",
     {"--to-destination 10.0.0.1:80-90/65525", ""}},
    {"ShiftOneMissed", "DNAT", 10, 2, tcp, {"--to-destination :80-81/65535", ""},
     "shift-out-of-reach",
     "shifted port map 80-81/65535: the kernel maps ports 65535 onto 80; 81 would need a port "
     "above 65535",
     {"--to-destination :80-80/65535", ""}},
    {"RandomAloneRedirect", "REDIRECT", 2, 0, tcp, {"--random", ""}, "random-not-stored",
     "--random without --to-ports has no effect: it is not stored, so the kernel chooses ports as "
     "usual",
     {"--to-ports 8080 --random", ""}},
    // --random on a destination rewrite without ports: nothing to choose
    // for the port protocols; the ICMP identifier is still chosen (icmp,
    // and any protocol, which matches ICMP too).
    {"RandomWithoutPortsTcp", "DNAT", 2, 2, tcp, {"--to-destination 10.0.0.1 --random", ""},
     "random-without-ports",
     "--random without ports has no effect with protocol tcp: a destination rewrite without "
     "ports never changes the port",
     {"--to-destination 10.0.0.1 --random", "", icmp}},
    {"RandomWithoutPortsUdplite", "DNAT", 2, 0, udplite,
     {"--random --to-destination 10.0.0.1-10.0.0.9", ""}, "random-without-ports",
     "--random without ports has no effect with protocol udplite: a destination rewrite without "
     "ports never changes the port",
     {"--random --to-destination 10.0.0.1-10.0.0.9", "", any}},
    {"RandomWithoutPortsSctp", "DNAT", 10, 2, sctp,
     {"--to-destination 2001:db8::1 --random", ""}, "random-without-ports",
     "--random without ports has no effect with protocol sctp: a destination rewrite without "
     "ports never changes the port",
     {"--to-destination [2001:db8::1]:1000-2000 --random", ""}},
    {"RandomWithoutPortsDccp", "DNAT", 10, 1, dccp, {"--to-destination 2001:db8::1 --random", ""},
     "random-without-ports",
     "--random without ports has no effect with protocol dccp: a destination rewrite without "
     "ports never changes the port",
     {"--to-destination 2001:db8::1 --random", "", icmpv6}},
    {"RandomWithoutPortsUdp", "DNAT", 2, 2, udp, {"--to-destination 10.0.0.1 --random", ""},
     "random-without-ports",
     "--random without ports has no effect with protocol udp: a destination rewrite without "
     "ports never changes the port",
     {"--to-destination 10.0.0.1:53 --random", ""}},
    {"RandomWithoutPortsDecoded", "DNAT", 2, 0, tcp,
     {"", "01000000" "04000000" "0a000001" "0a000009" "00000000"}, "random-without-ports",
     "--random without ports has no effect with protocol tcp: a destination rewrite without "
     "ports never changes the port",
     {"", "01000000" "00000000" "0a000001" "0a000009" "00000000"}},
    {"PersistentOneAddress", "DNAT", 2, 2, any, {"--to-destination 10.0.0.1 --persistent", ""},
     "persistent-one-address",
     "persistent without an address range has no effect: the kernel has only one address to "
     "choose",
     {"--to-destination 10.0.0.1-10.0.0.2 --persistent", ""}},
    {"PersistentPortsOnly", "DNAT", 10, 1, tcp, {"--to-destination :80 --persistent", ""},
     "persistent-one-address",
     "persistent without an address range has no effect: the kernel has only one address to "
     "choose",
     {"--to-destination [2001:db8::1-2001:db8::2]:80 --persistent", ""}},
    // An IPv6 address that holds no port, whose last group reads as one
    // and whose text before it is an address of its own.
    {"UnbracketedPort", "DNAT", 10, 2, tcp, {"--to-destination 2001:db8:20:1::10:8080", ""},
     "unbracketed-port",
     "address 2001:db8:20:1::10:8080 ends in :8080, which reads as a port: without brackets it is "
     "part of the address, and the kernel keeps the original port (for port 8080 write "
     "[2001:db8:20:1::10]:8080)",
     {"--to-destination [2001:db8:20:1::10]:8080", ""}},
    {"UnbracketedPortAfterARange", "DNAT", 10, 1, udp,
     {"--to-destination 2001:db8::1-2001:db8::10:53", ""}, "unbracketed-port",
     "address 2001:db8::1-2001:db8::10:53 ends in :53, which reads as a port: without brackets it "
     "is part of the address, and the kernel keeps the original port (for port 53 write "
     "[2001:db8::1-2001:db8::10]:53)",
     // 2001:db8: is no address: the group is the address's own.
     {"--to-destination 2001:db8::1-2001:db8::53", ""}},
    {"UnbracketedPortNotWithoutPorts", "DNAT", 10, 2, tcp,
     {"--to-destination 2001:db8:20:1::10:8080", ""}, "unbracketed-port",
     "address 2001:db8:20:1::10:8080 ends in :8080, which reads as a port: without brackets it is "
     "part of the address, and the kernel keeps the original port (for port 8080 write "
     "[2001:db8:20:1::10]:8080)",
     {"--to-destination 2001:db8:20:1::10:8080", "", any}},

    // ---- records only --data can give ----
    {"RangeCount", "DNAT", 2, 0, any, {"", "00000000" "01000000" "0a000001" "0a000001" "00000000"},
     "range-count", "range count 0: the kernel refuses the rule, it takes exactly one range",
     {"", "01000000" "01000000" "0a000001" "0a000001" "00000000"}},
    // The kernel's REDIRECT rule check refuses the map-addresses flag, in
    // both families.
    {"RedirectAddressesIpv4", "REDIRECT", 2, 0, tcp,
     {"", "01000000" "03000000" "0a000001" "0a000001" "00500050"}, "redirect-addresses",
     "REDIRECT with the map_addrs flag: the kernel refuses the rule, it takes no addresses",
     {"", "01000000" "02000000" "0a000001" "0a000001" "00500050"}},
    {"RedirectAddressesIpv6", "REDIRECT", 10, 0, tcp, {"", "01000000" DB8_1 DB8_1 "00000000"},
     "redirect-addresses",
     "REDIRECT with the map_addrs flag: the kernel refuses the rule, it takes no addresses",
     {"", "00000000" DB8_1 DB8_1 "00000000"}},
    // Reversed ports: swapped by current kernels for the port protocols,
    // wrapped for the ICMP identifier; protocol 0 covers both.
    {"ReversedPortsTcp", "DNAT", 2, 2, tcp,
     {"", "03000000" V4("0a000001") V4("0a000001") "005a0050" "00000000"}, "reversed-ports",
     "port range 90-80 is reversed: current kernels swap its ends and take 80-90, older ones (3.x "
     "at least) wrap it round and may pick ports outside it",
     {"", "03000000" V4("0a000001") V4("0a000001") "0050005a" "00000000"}},
    {"ReversedPortsUdpliteLayout20", "REDIRECT", 2, 0, udplite,
     {"", "01000000" "02000000" "00000000" "00000000" "1f9a1f90"}, "reversed-ports",
     "port range 8090-8080 is reversed: current kernels swap its ends and take 8080-8090, older "
     "ones (3.x at least) wrap it round and may pick ports outside it",
     {"", "01000000" "02000000" "00000000" "00000000" "1f901f9a"}},
    {"ReversedPortsSctpLayout40", "DNAT", 10, 1, sctp, {"", "03000000" DB8_1 DB8_1 "00090001"},
     "reversed-ports",
     "port range 9-1 is reversed: current kernels swap its ends and take 1-9, older ones (3.x at "
     "least) wrap it round and may pick ports outside it",
     {"", "03000000" DB8_1 DB8_1 "00010009"}},
    {"ReversedPortsDccp", "REDIRECT", 10, 0, dccp, {"", "02000000" DB8_1 DB8_1 "ffff0001"},
     "reversed-ports",
     "port range 65535-1 is reversed: current kernels swap its ends and take 1-65535, older ones "
     "(3.x at least) wrap it round and may pick ports outside it",
     {"", "02000000" DB8_1 DB8_1 "0001ffff"}},
    {"ReversedPortsIcmp", "DNAT", 2, 2, icmp,
     {"", "03000000" V4("0a000001") V4("0a000001") "005a0050" "00000000"}, "reversed-ports",
     "port range 90-80 is reversed: the kernel wraps it round for the ICMP query identifier and "
     "may pick identifiers outside it",
     {"", "03000000" V4("0a000001") V4("0a000001") "0050005a" "00000000"}},
    {"ReversedPortsIcmpv6", "DNAT", 10, 2, icmpv6,
     {"", "03000000" DB8_1 DB8_1 "005a0050" "00000000"}, "reversed-ports",
     "port range 90-80 is reversed: the kernel wraps it round for the ICMP query identifier and "
     "may pick identifiers outside it",
     {"", "03000000" DB8_1 DB8_1 "0050005a" "00000000"}},
    {"ReversedPortsAnyProtocol", "DNAT", 2, 0, any,
     {"", "01000000" "03000000" "0a000001" "0a000001" "005a0050"}, "reversed-ports",
     "port range 90-80 is reversed: for tcp, udp, sctp and dccp current kernels swap its "
     "ends and take 80-90 (older ones, 3.x at least, wrap it round); for the ICMP query "
     "identifier the kernel wraps it round and may pick identifiers outside it",
     {"", "01000000" "03000000" "0a000001" "0a000001" "0050005a"}},
    {"ReversedPortsOtherProtocol", "DNAT", 2, 2, gre,
     {"", "03000000" V4("0a000001") V4("0a000001") "005a0050" "00000000"}, "reversed-ports",
     "port range 90-80 is reversed: its upper end is below its lower end",
     {"", "03000000" V4("0a000001") V4("0a000001") "0050005a" "00000000"}},
    // The kernel reads 4 bytes of an IPv4 address field, also in the
    // 44-byte layout with equal lower and upper fields.
    {"Ipv4Rest", "DNAT", 2, 2, any,
     {"", "01000000" "0a000001" "000000000000000000000001" V4("0a000001") "00000000" "00000000"},
     "ipv4-rest-bytes",
     "address 10.0.0.1 has bytes past its first 4 that are not zero: the kernel ignores them",
     {"", "01000000" V4("0a000001") V4("0a000001") "00000000" "00000000"}},
    {"Ipv4RestInEqualFields", "DNAT", 2, 2, tcp,
     {"", "03000000" "0a000001ff000000000000000000aa00" "0a000001ff000000000000000000aa00"
          "00500050" "00000000"},
     "ipv4-rest-bytes",
     "address 10.0.0.1 has bytes past its first 4 that are not zero: the kernel ignores them",
     {"", "03000000" V4("0a000001") V4("0a000001") "00500050" "00000000"}},
    {"ShiftWithoutBase", "REDIRECT", 2, 0, tcp,
     {"", "01000000" "22000000" "00000000" "00000000" "0050005a"}, "shift-without-base",
     "shifted port map in a layout without a base port: the kernel shifts from base port 0",
     {"", "01000000" "02000000" "00000000" "00000000" "0050005a"}},
    // A service on port 0 stores it too (the end-to-end tests build one).
    {"BasePortZero", "DNAT", 2, 2, tcp,
     {"", "23000000" V4("0a000001") V4("0a000001") "0050005a" "0000" "0000"}, "base-port-zero",
     "shifted port map 80-90/0 has base port 0: its save text does not read back (a base port is "
     "read as 1 to 65535)",
     {"", "23000000" V4("0a000001") V4("0a000001") "0050005a" "0001" "0000"}},
    // Bits without a word in the listing and the save form: fully random
    // port choice, which the translation writes, and bits no form knows.
    {"FlagsNotShownFullyRandom", "DNAT", 2, 0, tcp,
     {"", "01000000" "13000000" "0a000001" "0a000001" "00500050"}, "flags-not-shown",
     "flag 0x10 (fully random ports) is stored, which the listing and the save form do not "
     "show: the save form builds a rule without it",
     {"", "01000000" "07000000" "0a000001" "0a000001" "00500050"}},
    {"FlagsNotShownUnknownBit", "REDIRECT", 2, 0, tcp,
     {"", "01000000" "42000000" "00000000" "00000000" "00500050"}, "flags-not-shown",
     "flag 0x40 is stored, which no form shows: the save form builds a rule without it",
     {"", "01000000" "02000000" "00000000" "00000000" "00500050"}},
    {"FlagsNotShownUnknownBits", "DNAT", 10, 2, tcp,
     {"", "0b0000c0" DB8_1 DB8_1 "00500050" "00000000"}, "flags-not-shown",
     "flag bits 0xc0000000 are stored, which no form shows: the save form builds a rule without "
     "them",
     {"", "0b000000" DB8_1 DB8_1 "00500050" "00000000"}},
    {"FlagsNotShownBoth", "REDIRECT", 10, 0, tcp, {"", "12010000" DB8_1 DB8_1 "00500050"},
     "flags-not-shown",
     "flag bits 0x10 (fully random ports) and 0x100 are stored, which the listing and the save "
     "form do not show: the save form builds a rule without them",
     {"", "02000000" DB8_1 DB8_1 "00500050"}},

    // ---- the note, after a refused rule ----
    {"Ipv4InIpv6", "DNAT", 10, 2, tcp, {"--to-destination 10.0.0.1", ""}, "other-family",
     "10.0.0.1 is an IPv4 address, and -6 makes this an IPv6 rule: leave out -6 (or give -4) for "
     "IPv4",
     {"--to-destination 10.0.0.x", ""}},  // bad in both families
    {"Ipv4RangeWithPortsInIpv6", "DNAT", 10, 1, tcp, {"--to-destination 10.0.0.1-10.0.0.9:80", ""},
     "other-family",
     "10.0.0.1 is an IPv4 address, and -6 makes this an IPv6 rule: leave out -6 (or give -4) for "
     "IPv4",
     {"--to-destination 10.0.0.1-10.0.0.9:90-80", ""}},  // refused for its ports in both
    {"Ipv6InIpv4", "DNAT", 2, 0, tcp, {"--to-destination 2001:db8::1", ""}, "other-family",
     "2001:db8::1 is an IPv6 address, and this is an IPv4 rule: give -6 for IPv6",
     {"--to-destination 10.0.0.1-::1", ""}},  // good in neither family
    {"BracketedIpv6InIpv4", "DNAT", 2, 2, tcp, {"--to-destination [2001:db8::1]:80", ""},
     "other-family", "2001:db8::1 is an IPv6 address, and this is an IPv4 rule: give -6 for IPv6",
     {"--to-destination [10.0.0.1]:80", ""}},
    {"MappedIpv6InIpv4", "DNAT", 2, 0, tcp, {"--to-destination ::ffff:10.0.0.1", ""},
     "other-family",
     "::ffff:10.0.0.1 is an IPv6 address, and this is an IPv4 rule: give -6 for IPv6",
     // Refused here for its shifted map, good in the other family,
     // which stores no address then.
     {"--to-destination :80-90/100", ""}},
};

INSTANTIATE_TEST_SUITE_P(Catalogue, WarningTest, testing::ValuesIn(warning_cases),
                         [](const testing::TestParamInfo<warning_case> &info) {
                             return std::string(info.param.test);
                         });

// Each warning and note has its row, and each name is its own.
TEST(WarningCatalogue, EveryNameHasACaseAndFindsItsKind)
{
    for (size_t i = 0; i < quarn_cli::warning_kind_count; ++i) {
        const auto kind = static_cast<warning_kind>(i);
        const std::string_view name = quarn_cli::warning_name(kind);
        SCOPED_TRACE(std::string(name));
        // Tested end to end: the marker's warning on rule-set lines, and the
        // service's, which needs a services table that names protocols.
        if (kind != warning_kind::unused_allow && kind != warning_kind::service_protocol) {
            EXPECT_TRUE(std::any_of(std::begin(warning_cases), std::end(warning_cases),
                                    [&](const warning_case &c) { return name == c.name; }));
        }
        warning_kind found{};
        ASSERT_TRUE(quarn_cli::find_warning_kind(name, found));
        EXPECT_EQ(found, kind);
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"),
                  std::string_view::npos);
    }
    warning_kind ignored{};
    EXPECT_FALSE(quarn_cli::find_warning_kind("port_zero", ignored));
    EXPECT_FALSE(quarn_cli::find_warning_kind("", ignored));
}

} // namespace
