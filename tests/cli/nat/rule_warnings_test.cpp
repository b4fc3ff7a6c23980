// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The command's warnings on accepted rules and the note after a refused
// address of the other family. Each warning has a rule that raises it and a
// close rule that raises nothing; the rules are built through the real
// plug-in, or given as stored bytes where the parser cannot make them.
#include <bit>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "nat/rule_warnings.hpp"

namespace {

using quarn_cli::warning_kind;

static_assert(std::endian::native == std::endian::little, "the stored cases hold little-endian flags");

// A rule: built from option words, or (words empty) the stored bytes.
struct rule_spec {
    // Must not be null even for a stored rule: split() makes a string_view of it, which needs a
    // terminated string.
    const char *words;  // target options, split at blanks
    // Must decode to exactly the target's data_size. DNAT for IPv4 in revision 0 takes 20 bytes:
    // range count, flags, two 4-byte addresses and two ports. Revision 2 takes 44: flags, two
    // 16-byte addresses, two ports and 4 more bytes.
    const char *data;   // hex, when words is empty
};

// One row of the table. Both rules share the target, family, revision and protocol, so a
// difference in the warnings can come from the rule alone. The family is 2 for IPv4 and 10 for
// IPv6, the Linux address family numbers.
struct warning_case {
    const char *name;
    const char *target;
    uint16_t family;
    int revision;
    uint16_t protocol;
    // Has to raise exactly one warning. A rule that also sets off a second kind fails the test, so
    // a new row must avoid the conditions of the other kinds.
    rule_spec raises;
    warning_kind kind;
    const char *message;
    rule_spec close;  // raises no warning at all
};

// GoogleTest finds this by argument-dependent lookup. Without it a failure would dump the raw
// bytes of the struct, which are mostly pointer values.
void PrintTo(const warning_case &c, std::ostream *out)
{
    *out << c.name;
}

// Cuts text at runs of blanks; quotes have no special meaning. The views point into text and copy
// nothing, so text must outlive them, as the literals in the tables do. An empty text gives no
// words, which is how warnings_of() tells a stored rule from a built one.
std::vector<std::string_view> split(const char *text)
{
    std::vector<std::string_view> words;
    std::string_view rest(text);
    while (!rest.empty()) {
        // Blanks before a word are skipped first, so several in a row make no empty word. If only
        // blanks are left the result is npos, and the loop has to stop before remove_prefix() is
        // given that value.
        const size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        const size_t end = rest.find(' ');
        words.push_back(rest.substr(0, end));
        // The last word has no blank after it. end is then npos, which substr(0, end) above takes
        // as "up to the end", but substr(end) would throw out_of_range, so rest is emptied
        // directly. Otherwise rest keeps its leading blank for the next round to skip.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    return words;
}

// Gets the record either from the plug-in's parser or from hex, then runs find_warnings() on it,
// so both kinds of rule go through the same check.
std::vector<quarn_cli::warning> warnings_of(const warning_case &c, const rule_spec &rule)
{
    std::vector<quarn_cli::warning> found;
    // An unknown target gives an empty list. That cannot pass for a quiet rule: the test asks for
    // the raising rule first, with the same target, and stops there when it does not get one
    // warning.
    const target_descriptor *target = fixture::descriptor(c.target, c.family, c.revision);
    if (target == nullptr)
        return found;
    std::vector<unsigned char> data;
    // Split before the branch because the words are needed twice: to build the record, and as the
    // options handed to find_warnings(). For a stored rule the options stay empty.
    const std::vector<std::string_view> words = split(rule.words);
    if (!words.empty()) {
        fixture::built built = fixture::build(*target, c.protocol, words);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns a vector.
        EXPECT_TRUE(built.result.ok) << rule.words << ": " << built.result.message;
        data = built.data;
    } else {
        data = fixture::unhex(rule.data);
        // A miscounted hex string would shift or cut off the fields, so its length is held against
        // the descriptor's.
        EXPECT_EQ(data.size(), target->data_size) << rule.data;
    }
    quarn_cli::rule_facts facts;
    facts.target = target;
    facts.data = data;
    facts.protocol = c.protocol;
    // The record alone is not enough for some warnings. --random without --to-ports is not stored,
    // so it can be seen only in the options.
    facts.options = words;
    quarn_cli::find_warnings(facts, found);
    return found;
}

// Carries no state of its own. It ties the test body to two tables, Built for rules made from
// options and Decoded for stored records.
class WarningTest : public testing::TestWithParam<warning_case> {};

TEST_P(WarningTest, RaisedByTheRuleAndNotByTheCloseOne)
{
    const warning_case &c = GetParam();
    const std::vector<quarn_cli::warning> raised = warnings_of(c, c.raises);
    // Fatal, because raised[0] is read next. The text allows for an empty list, since the count
    // can be wrong by being 0 as well as by being 2 or more.
    ASSERT_EQ(raised.size(), 1u) << (raised.empty() ? "none" : raised.back().message);
    EXPECT_EQ(raised[0].kind, c.kind);
    EXPECT_EQ(raised[0].message, c.message);

    const std::vector<quarn_cli::warning> quiet = warnings_of(c, c.close);
    // front() on an empty vector would be undefined, but GoogleTest evaluates the streamed text
    // only when the expectation fails, and then there is a warning to show.
    EXPECT_TRUE(quiet.empty()) << quiet.front().message;
}

// Fills a 4-byte IPv4 address up to the 16-byte address field: 8 hex digits and 24 zeros make 32
// digits. The argument must be a string literal, as the two are joined by literal concatenation.
#define V4(a) a "000000000000000000000000"
#define Z16 "00000000000000000000000000000000"

// The IP protocol numbers. Rows whose options name ports use one of these; rows with protocol 0
// name none.
constexpr uint16_t tcp = 6, icmp = 1;

INSTANTIATE_TEST_SUITE_P(Built, WarningTest, testing::Values(
    warning_case{"ReversedIpv4", "DNAT", 2, 2, 0, {"--to-destination 10.0.0.9-10.0.0.1", ""},
                 warning_kind::reversed_addresses,
                 "address range 10.0.0.9-10.0.0.1 is reversed: the kernel wraps it round and "
                 "picks addresses outside it",
                 {"--to-destination 10.0.0.1-10.0.0.9", ""}},
    warning_case{"ReversedIpv4Layout20", "DNAT", 2, 0, 0, {"--to-destination 10.0.1.0-10.0.0.255", ""},
                 warning_kind::reversed_addresses,
                 "address range 10.0.1.0-10.0.0.255 is reversed: the kernel wraps it round and "
                 "picks addresses outside it",
                 {"--to-destination 10.0.0.255-10.0.1.0", ""}},
    warning_case{"ReversedIpv6", "DNAT", 10, 1, 0, {"--to-destination 2001:db8::9-2001:db8::1", ""},
                 warning_kind::reversed_addresses,
                 "address range 2001:db8::9-2001:db8::1 is reversed: the kernel wraps it round "
                 "and picks addresses outside it",
                 {"--to-destination 2001:db8::1-2001:db8::9", ""}},
    warning_case{"WrappingWordIpv6", "DNAT", 10, 2, 0,
                 {"--to-destination 2001:db8:0:1::9-2001:db8:0:2::1", ""},
                 warning_kind::wrapping_word,
                 "address range 2001:db8:0:1::9-2001:db8:0:2::1: a 32-bit word of the upper end "
                 "is below the lower end's, so the kernel wraps that word and picks addresses "
                 "outside the range",
                 {"--to-destination 2001:db8:0:1::-2001:db8:0:2::9", ""}},
    warning_case{"BelowTheLowerEndIpv6", "DNAT", 10, 2, 0,
                 {"--to-destination 2001:db8:0:1::5-2001:db8:0:2::9", ""},
                 warning_kind::below_lower_end,
                 "address range 2001:db8:0:1::5-2001:db8:0:2::9: after the first 32-bit word in "
                 "which the ends differ, the kernel may pick any bits, so it picks addresses "
                 "below 2001:db8:0:1::5",
                 {"--to-destination 2001:db8:0:1::5-2001:db8:0:1::9", ""}},
    warning_case{"RandomAlone", "REDIRECT", 2, 0, tcp, {"--random", ""},
                 warning_kind::random_unused,
                 "--random without --to-ports has no effect: it is not stored, so the kernel "
                 "chooses ports as usual",
                 {"--to-ports 8080 --random", ""}},
    warning_case{"PersistentOneAddress", "DNAT", 2, 2, 0,
                 {"--to-destination 10.0.0.1 --persistent", ""},
                 warning_kind::persistent_unused,
                 "persistent without an address range has no effect: the kernel has only one "
                 "address to choose",
                 {"--to-destination 10.0.0.1-10.0.0.2 --persistent", ""}},
    warning_case{"PersistentPortsOnly", "DNAT", 10, 1, tcp,
                 {"--to-destination :80 --persistent", ""},
                 warning_kind::persistent_unused,
                 "persistent without an address range has no effect: the kernel has only one "
                 "address to choose",
                 {"--to-destination [2001:db8::1-2001:db8::2]:80 --persistent", ""}},
    warning_case{"IcmpPorts", "DNAT", 2, 2, icmp, {"--to-destination 10.0.0.1:80", ""},
                 warning_kind::icmp_ports,
                 "ports with protocol icmp: the kernel maps the ICMP query identifier into them, "
                 "not a port",
                 {"--to-destination 10.0.0.1", ""}},
    warning_case{"LoopbackIpv4", "DNAT", 2, 0, 0, {"--to-destination 127.1.2.3", ""},
                 warning_kind::loopback_destination,
                 "destination 127.1.2.3 is a loopback address: the kernel drops packets from "
                 "other hosts sent to it, unless the incoming interface has route_localnet set",
                 {"--to-destination 128.1.2.3", ""}},
    warning_case{"LoopbackIpv6", "DNAT", 10, 2, 0, {"--to-destination ::1", ""},
                 warning_kind::loopback_destination,
                 "destination ::1 is the loopback address: the kernel drops packets from other "
                 "hosts sent to it",
                 {"--to-destination ::2", ""}},
    warning_case{"UnspecifiedIpv4", "DNAT", 2, 2, 0, {"--to-destination 0.0.0.0", ""},
                 warning_kind::unspecified_destination,
                 "destination 0.0.0.0 is the unspecified address: the kernel drops packets sent "
                 "to it",
                 {"--to-destination 0.0.0.1", ""}},
    warning_case{"UnspecifiedIpv6", "DNAT", 10, 1, 0, {"--to-destination ::", ""},
                 warning_kind::unspecified_destination,
                 "destination :: is the unspecified address: the kernel drops packets sent to it",
                 {"--to-destination ::3", ""}},
    warning_case{"MulticastIpv4UpperEnd", "DNAT", 2, 2, 0, {"--to-destination 10.0.0.1-224.0.0.1", ""},
                 warning_kind::multicast_destination,
                 "destination 224.0.0.1 is a multicast address: the kernel routes the packets as "
                 "multicast, where no connection can be made",
                 {"--to-destination 10.0.0.1-223.255.255.255", ""}},
    warning_case{"MulticastIpv6", "DNAT", 10, 2, 0, {"--to-destination ff02::1", ""},
                 warning_kind::multicast_destination,
                 "destination ff02::1 is a multicast address: the kernel routes the packets as "
                 "multicast, where no connection can be made",
                 {"--to-destination fe80::1", ""}},
    warning_case{"Broadcast", "DNAT", 2, 0, 0, {"--to-destination 255.255.255.255", ""},
                 warning_kind::broadcast_destination,
                 "destination 255.255.255.255 is the broadcast address: the kernel delivers the "
                 "packets as a local broadcast, where no connection can be made",
                 {"--to-destination 255.255.255.254", ""}},
    warning_case{"MappedIpv6", "DNAT", 10, 2, 0, {"--to-destination ::ffff:10.0.0.1", ""},
                 warning_kind::mapped_destination,
                 "destination ::ffff:10.0.0.1 is an IPv4-mapped address: the packets stay IPv6, "
                 "and the kernel does not route them to IPv4",
                 {"--to-destination ::fffe:10.0.0.1", ""}},
    warning_case{"PortZero", "DNAT", 2, 2, tcp, {"--to-destination 10.0.0.1:0", ""},
                 warning_kind::port_zero,
                 "port 0: the kernel rewrites packets to port 0, which no service can listen on",
                 {"--to-destination 10.0.0.1:1", ""}},
    warning_case{"PortZeroInRange", "REDIRECT", 10, 0, tcp, {"--to-ports 0-90", ""},
                 warning_kind::port_zero,
                 "port range 0-90 includes port 0: the kernel may rewrite packets to port 0, "
                 "which no service can listen on",
                 {"--to-ports 1-90", ""}},
    warning_case{"ShiftPastTheTop", "DNAT", 2, 2, tcp, {"--to-destination 10.0.0.1:80-90/65530", ""},
                 warning_kind::shift_out_of_reach,
                 "shifted port map 80-90/65530: the kernel maps ports 65530-65535 onto 80-85; "
                 "86-90 would need ports above 65535",
                 {"--to-destination 10.0.0.1:80-90/65525", ""}},
    warning_case{"ShiftOneMissed", "DNAT", 10, 2, tcp, {"--to-destination :80-81/65535", ""},
                 warning_kind::shift_out_of_reach,
                 "shifted port map 80-81/65535: the kernel maps ports 65535 onto 80; 81 would "
                 "need a port above 65535",
                 {"--to-destination :80-80/65535", ""}}),
    [](const testing::TestParamInfo<warning_case> &info) { return std::string(info.param.name); });

// Records that only --data can give.
INSTANTIATE_TEST_SUITE_P(Decoded, WarningTest, testing::Values(
    warning_case{"RangeCount", "DNAT", 2, 0, 0, {"", "00000000" "01000000" "0a000001" "0a000001" "00000000"},
                 warning_kind::range_count,
                 "range count 0: the kernel refuses the rule, it takes exactly one range",
                 {"", "01000000" "01000000" "0a000001" "0a000001" "00000000"}},
    warning_case{"ReversedPorts", "DNAT", 2, 2, tcp,
                 {"", "03000000" V4("0a000001") V4("0a000001") "005a0050" "00000000"},
                 warning_kind::reversed_ports,
                 "port range 90-80 is reversed: the kernel wraps it round and may pick any port",
                 {"", "03000000" V4("0a000001") V4("0a000001") "0050005a" "00000000"}},
    warning_case{"Ipv4Rest", "DNAT", 2, 2, 0,
                 {"", "01000000" "0a000001" "000000000000000000000001" V4("0a000001") "00000000" "00000000"},
                 warning_kind::ipv4_rest,
                 "address 10.0.0.1 has bytes past its first 4 that are not zero: the kernel "
                 "ignores them",
                 {"", "01000000" V4("0a000001") V4("0a000001") "00000000" "00000000"}},
    warning_case{"RedirectAddresses", "REDIRECT", 10, 0, tcp,
                 {"", "03000000" "20010db8000000000000000000000001" "20010db8000000000000000000000001" "00500050"},
                 warning_kind::redirect_addresses,
                 "REDIRECT ignores the stored addresses: the kernel sends the packets to the "
                 "local host",
                 {"", "02000000" "20010db8000000000000000000000001" "20010db8000000000000000000000001" "00500050"}},
    warning_case{"ShiftWithoutBase", "REDIRECT", 2, 0, tcp,
                 {"", "01000000" "22000000" "00000000" "00000000" "0050005a"},
                 warning_kind::shift_without_base,
                 "shifted port map in a layout without a base port: the kernel shifts from base "
                 "port 0",
                 {"", "01000000" "02000000" "00000000" "00000000" "0050005a"}}),
    [](const testing::TestParamInfo<warning_case> &info) { return std::string(info.param.name); });

// A destination that DNAT refuses in the given family, with the note expected after the refusal.
struct note_case {
    const char *name;
    uint16_t family;
    const char *destination;  // refused
    const char *note;         // "" for none

    // By name: the bytes of the struct include its padding.
    friend void PrintTo(const note_case &c, std::ostream *os) { *os << c.name; }
};

// Stateless as well; it gives the notes their own parameter type, apart from the warning cases.
class OtherFamilyNoteTest : public testing::TestWithParam<note_case> {};

// Takes the message of a real refusal and hands it to other_family_note(), so the note is tested
// against the text the parser really gives.
TEST_P(OtherFamilyNoteTest, FollowsTheRefusal)
{
    const note_case &c = GetParam();
    const std::vector<std::string_view> words = {"--to-destination", c.destination};
    // Built with tcp so that a destination with ports is not refused for want of a protocol that
    // has them. Revision 2 of DNAT serves both families, so one call fits all rows.
    const fixture::built built = fixture::build("DNAT", c.family, 2, tcp,
                                                {"--to-destination", c.destination});
    // Fatal, since a note makes sense only after a refusal; an accepted destination means the row
    // itself is wrong.
    ASSERT_FALSE(built.result.ok);
    EXPECT_EQ(quarn_cli::other_family_note(c.family, words, built.result.message), c.note)
        << built.result.message;
}

INSTANTIATE_TEST_SUITE_P(Cases, OtherFamilyNoteTest, testing::Values(
    note_case{"Ipv4InIpv6", 10, "10.0.0.1",
              "10.0.0.1 is an IPv4 address, and -6 makes this an IPv6 rule: leave out -6 (or "
              "give -4) for IPv4"},
    note_case{"Ipv4RangeWithPortsInIpv6", 10, "10.0.0.1-10.0.0.9:80",
              "10.0.0.1 is an IPv4 address, and -6 makes this an IPv6 rule: leave out -6 (or "
              "give -4) for IPv4"},
    note_case{"Ipv6InIpv4", 2, "2001:db8::1",
              "2001:db8::1 is an IPv6 address, and this is an IPv4 rule: give -6 for IPv6"},
    note_case{"BracketedIpv6InIpv4", 2, "[2001:db8::1]:80",
              "2001:db8::1 is an IPv6 address, and this is an IPv4 rule: give -6 for IPv6"},
    note_case{"Ipv6UpperEndInIpv4", 2, "10.0.0.1-::1",
              "::1 is an IPv6 address, and this is an IPv4 rule: give -6 for IPv6"},
    // Close ones: the address is bad in both families, or is of the rule's
    // family and refused for another reason.
    note_case{"BadInBoth", 10, "10.0.0.x", ""},
    note_case{"BracketsInIpv4", 2, "[10.0.0.1]", ""},
    note_case{"PortError", 10, "[2001:db8::1]:90-80", ""}),
    [](const testing::TestParamInfo<note_case> &info) { return std::string(info.param.name); });

} // namespace
