// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Whole rules on each of the six descriptors: what the revision adapters
// write back, and what the final checks add or refuse (range count, random
// flag, shifted port maps). Then the layout conversions on their own.
//
// 20 bytes: range_count flags min_ip max_ip min_port max_port
// 40 bytes: flags min_addr max_addr min_port max_port
// 44 bytes: flags min_addr max_addr min_port max_port base_port padding
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layout_conversions.h"
#include "range_case.hpp"

namespace {

using namespace range_case;

#define DB8_1 "20010db8000000000000000000000001"
#define DB8_9 "20010db8000000000000000000000009"

constexpr std::string_view shift_refused = "Shifted portmap ranges not supported with this kernel";

class NatRuleTest : public testing::TestWithParam<rule> {};

TEST_P(NatRuleTest, StoresOrRefuses)
{
    expect_rule(GetParam());
}

TEST_P(NatRuleTest, LeavesNoCopyBehind)
{
    SKIP_UNLESS_THE_HEAP_IS_COUNTED();
    expect_rule_leaves_no_copy(GetParam());
}

// --random adds RANGE_RANDOM only beside --to-destination or --to-ports,
// whatever the order; alone it changes nothing and is not refused.
INSTANTIATE_TEST_SUITE_P(Random, NatRuleTest, testing::Values(
    rule{dnat4_r0, tcp, {"--to-destination", "10.0.0.1", "--random"}, stored("01000000 05000000 0a000001 0a000001 0000 0000")},
    rule{dnat4_r0, tcp, {"--random", "--to-destination", "10.0.0.1"}, stored("01000000 05000000 0a000001 0a000001 0000 0000")},
    rule{redirect4, tcp, {"--to-ports", "80-90", "--random"}, stored("01000000 06000000 00000000 00000000 0050 005a")},
    rule{redirect4, tcp, {"--random", "--to-ports", "80-90"}, stored("01000000 06000000 00000000 00000000 0050 005a")},
    rule{redirect4, tcp, {"--random"}, stored("01000000 00000000 00000000 00000000 0000 0000")},
    // No option at all: the 20-byte layout still gets its range count.
    rule{redirect4, tcp, {}, stored("01000000 00000000 00000000 00000000 0000 0000")},
    rule{redirect6, tcp, {}, stored("00000000" NO_ADDR NO_ADDR "0000 0000")},
    rule{redirect6, tcp, {"--random"}, stored("00000000" NO_ADDR NO_ADDR "0000 0000")},
    rule{redirect6, udp, {"--random", "--to-ports", "53"}, stored("06000000" NO_ADDR NO_ADDR "0035 0035")},
    rule{dnat6_r1, tcp, {"--random", "--to-destination", "[2001:db8::1]:80"}, stored("07000000" DB8_1 DB8_1 "0050 0050")},
    rule{dnat4_r2, tcp, {"--to-destination", ":80", "--random"}, stored("06000000" NO_ADDR NO_ADDR "0050 0050 0000 0000")},
    rule{dnat6_r2, tcp, {"--to-destination", "2001:db8::1", "--random"}, stored("05000000" DB8_1 DB8_1 "0000 0000 0000 0000")}));

// --persistent adds only its own bit, before or after the destination; on
// the 20-byte layout a later option never clears what an earlier one stored.
INSTANTIATE_TEST_SUITE_P(Persistent, NatRuleTest, testing::Values(
    rule{dnat4_r0, tcp, {"--to-destination", "10.0.0.1", "--persistent"}, stored("01000000 09000000 0a000001 0a000001 0000 0000")},
    rule{dnat4_r0, tcp, {"--persistent", "--to-destination", ":80"}, stored("01000000 0a000000 00000000 00000000 0050 0050")},
    rule{dnat4_r0, tcp, {"--to-destination", "10.0.0.1:80", "--persistent", "--random"}, stored("01000000 0f000000 0a000001 0a000001 0050 0050")},
    rule{dnat6_r1, tcp, {"--persistent", "--to-destination", "[2001:db8::1]:80"}, stored("0b000000" DB8_1 DB8_1 "0050 0050")},
    rule{dnat4_r2, tcp, {"--to-destination", "10.0.0.1", "--persistent"}, stored("09000000" ADDR4("0a000001") ADDR4("0a000001") "0000 0000 0000 0000")},
    rule{dnat6_r2, tcp, {"--persistent", "--random", "--to-destination", "[2001:db8::1]:80-90/100"}, stored("2f000000" DB8_1 DB8_1 "0050 005a 0064 0000")}));

// A shifted port map fits only the 44-byte layout; the older layouts keep
// the flag through write-back and their final check ends the run.
INSTANTIATE_TEST_SUITE_P(ShiftedPortMap, NatRuleTest, testing::Values(
    rule{dnat4_r0, tcp, {"--to-destination", "10.0.0.1:80-90/100"}, refused(shift_refused)},
    rule{redirect4, tcp, {"--to-ports", "80-90/100"}, refused(shift_refused)},
    rule{redirect4, tcp, {"--random", "--to-ports", "80-90/ssh"}, refused(shift_refused)},
    rule{dnat6_r1, tcp, {"--to-destination", "[2001:db8::1]:80-90/100"}, refused(shift_refused)},
    rule{dnat6_r1, tcp, {"--to-destination", ":80-90/3com-tsmux"}, refused(shift_refused)},
    rule{redirect6, tcp, {"--to-ports", "80-90/100"}, refused(shift_refused)},
    rule{dnat4_r2, tcp, {"--to-destination", "10.0.0.1:80-90/100"}, stored("23000000" ADDR4("0a000001") ADDR4("0a000001") "0050 005a 0064 0000")},
    rule{dnat4_r2, tcp, {"--to-destination", "10.0.0.1:80-90/100", "--random"}, stored("27000000" ADDR4("0a000001") ADDR4("0a000001") "0050 005a 0064 0000")},
    // A bad base port is a port error, on every layout, before any check.
    rule{redirect4, tcp, {"--to-ports", "80-90/100abc"}, refused("Port `100abc' not valid")}));

// ---- the callbacks driven by hand, for what the host never hands over ----
// (a DNAT rule without --to-destination, an option twice, target data that
// is not zero before the first option, a rule entry with two protocols)

struct hand_option {
    const char *name;  // option name without the dashes
    const char *text;  // argument, or nullptr
};

struct hand_rule {
    layout where;
    uint16_t protocol_at_80;   // protocol field of an IPv4 rule entry
    uint16_t protocol_at_128;  // protocol field of an IPv6 rule entry
    const char *preset;        // target data before the first option (hex), or "" for zeros
    std::vector<hand_option> options;
    expectation expect;
};

void PrintTo(const hand_rule &c, std::ostream *out)
{
    *out << c.where.target << " family " << c.where.family << " revision " << c.where.revision
         << ", protocol " << c.protocol_at_80 << " at 80, " << c.protocol_at_128 << " at 128:";
    for (const hand_option &o : c.options)
        *out << " --" << o.name << (o.text != nullptr ? " " : "") << (o.text != nullptr ? o.text : "");
}

const option_entry *table_entry(const target_descriptor &target, const char *name)
{
    for (const option_entry *entry = target.option_table; entry->name != nullptr; ++entry)
        if (std::strcmp(entry->name, name) == 0)
            return entry;
    return nullptr;
}

// Every option through parse_fn, then final_check_fn, each under the host's
// guard, as build_rule does but without its refusals.
quarn::outcome drive(const target_descriptor &target, const hand_rule &c,
                     std::vector<unsigned char> &data)
{
    alignas(16) static unsigned char rule_entry[256];
    std::memset(rule_entry, 0, sizeof rule_entry);
    std::memcpy(rule_entry + RULE_PROTOCOL_OFFSET_IPV4, &c.protocol_at_80, sizeof(uint16_t));
    std::memcpy(rule_entry + RULE_PROTOCOL_OFFSET_IPV6, &c.protocol_at_128, sizeof(uint16_t));
    data = *c.preset != '\0' ? fixture::unhex(c.preset) : std::vector<unsigned char>(target.data_size);
    if (data.size() != target.data_size)
        return {false, 0, "preset has the wrong size"};

    uint32_t seen = 0;
    for (const hand_option &o : c.options) {
        const option_entry *entry = table_entry(target, o.name);
        if (entry == nullptr)
            return {false, 0, std::string("no option ") + o.name};
        option_call call{};
        call.arg_text = o.text;
        call.matched_entry = entry;
        call.target_data = data.data();
        call.rule = rule_entry;
        if (quarn::outcome result = quarn::run_guarded([&] { target.parse_fn(&call); }); !result.ok)
            return result;
        seen |= 1u << entry->id;
    }
    final_check_call check{};
    check.target_data = data.data();
    check.seen_options = seen;
    return quarn::run_guarded([&] { target.final_check_fn(&check); });
}

class NatHandDrivenTest : public testing::TestWithParam<hand_rule> {};

TEST_P(NatHandDrivenTest, StoresOrRefuses)
{
    const hand_rule &c = GetParam();
    const target_descriptor *target = fixture::descriptor(c.where.target, c.where.family,
                                                          c.where.revision);
    ASSERT_NE(target, nullptr);
    std::vector<unsigned char> data;
    const quarn::outcome result = drive(*target, c, data);
    expect_result(result, data, c.expect);
}

TEST_P(NatHandDrivenTest, LeavesNoCopyBehind)
{
    SKIP_UNLESS_THE_HEAP_IS_COUNTED();
    const hand_rule &c = GetParam();
    const target_descriptor *target = fixture::descriptor(c.where.target, c.where.family,
                                                          c.where.revision);
    ASSERT_NE(target, nullptr);
    expect_heap_steady([&] {
        std::vector<unsigned char> again;
        (void)drive(*target, c, again);
    });
}

// --persistent alone adds only its own bit, on every layout; --random alone
// nothing. The 20-byte count becomes 1 whatever it held.
INSTANTIATE_TEST_SUITE_P(AloneOrNone, NatHandDrivenTest, testing::Values(
    hand_rule{dnat4_r0, tcp, 0, "", {{"persistent", nullptr}}, stored("01000000 08000000 00000000 00000000 0000 0000")},
    hand_rule{dnat6_r1, 0, tcp, "", {{"persistent", nullptr}}, stored("08000000" NO_ADDR NO_ADDR "0000 0000")},
    hand_rule{dnat4_r2, tcp, 0, "", {{"persistent", nullptr}}, stored("08000000" NO_ADDR NO_ADDR "0000 0000 0000 0000")},
    hand_rule{dnat6_r2, 0, tcp, "", {{"persistent", nullptr}}, stored("08000000" NO_ADDR NO_ADDR "0000 0000 0000 0000")},
    hand_rule{dnat4_r0, tcp, 0, "", {{"random", nullptr}}, stored("01000000 00000000 00000000 00000000 0000 0000")},
    hand_rule{dnat6_r1, 0, tcp, "", {{"random", nullptr}}, stored("00000000" NO_ADDR NO_ADDR "0000 0000")},
    hand_rule{dnat4_r2, tcp, 0, "", {{"random", nullptr}, {"persistent", nullptr}}, stored("08000000" NO_ADDR NO_ADDR "0000 0000 0000 0000")},
    hand_rule{dnat4_r0, tcp, 0, "", {}, stored("01000000 00000000 00000000 00000000 0000 0000")},
    hand_rule{dnat4_r0, tcp, 0, "07000000 00000000 00000000 00000000 0000 0000", {{"persistent", nullptr}}, stored("01000000 08000000 00000000 00000000 0000 0000")}));

// --to-destination twice: the 20-byte adapter writes the address and port
// groups of the second text whole, zeros where it gave none; the 40- and
// 44-byte ones change only the fields the second text gives. The flags of
// both stay.
INSTANTIATE_TEST_SUITE_P(DestinationTwice, NatHandDrivenTest, testing::Values(
    hand_rule{dnat4_r0, tcp, 0, "", {{"to-destination", "10.0.0.1:80-90"}, {"to-destination", "10.0.0.9"}}, stored("01000000 03000000 0a000009 0a000009 0000 0000")},
    hand_rule{dnat4_r0, tcp, 0, "", {{"to-destination", "10.0.0.1"}, {"to-destination", ":80"}}, stored("01000000 03000000 00000000 00000000 0050 0050")},
    hand_rule{dnat6_r1, 0, tcp, "", {{"to-destination", "[2001:db8::1]:80-90"}, {"to-destination", "[2001:db8::9]"}}, stored("03000000" DB8_9 DB8_9 "0050 005a")},
    hand_rule{dnat4_r2, tcp, 0, "", {{"to-destination", "10.0.0.1:80-90/100"}, {"to-destination", ":1-2"}}, stored("23000000" ADDR4("0a000001") ADDR4("0a000001") "0001 0002 0064 0000")},
    hand_rule{dnat6_r2, 0, tcp, "", {{"to-destination", "2001:db8::1-2001:db8::9"}, {"to-destination", "[]:80"}}, stored("03000000" DB8_1 DB8_9 "0050 0050 0000 0000")}));

// Each adapter reads the protocol of its own family's rule entry.
INSTANTIATE_TEST_SUITE_P(ProtocolField, NatHandDrivenTest, testing::Values(
    hand_rule{redirect4, tcp, any, "", {{"to-ports", "80"}}, stored("01000000 02000000 00000000 00000000 0050 0050")},
    hand_rule{redirect4, any, tcp, "", {{"to-ports", "80"}}, refused(ports_refused)},
    hand_rule{redirect6, any, tcp, "", {{"to-ports", "80"}}, stored("02000000" NO_ADDR NO_ADDR "0050 0050")},
    hand_rule{redirect6, tcp, any, "", {{"to-ports", "80"}}, refused(ports_refused)},
    hand_rule{dnat4_r2, tcp, any, "", {{"to-destination", ":80"}}, stored("02000000" NO_ADDR NO_ADDR "0050 0050 0000 0000")},
    hand_rule{dnat4_r2, any, tcp, "", {{"to-destination", ":80"}}, refused(ports_refused)},
    hand_rule{dnat6_r2, any, tcp, "", {{"to-destination", "[]:80"}}, stored("02000000" NO_ADDR NO_ADDR "0050 0050 0000 0000")},
    hand_rule{dnat6_r2, tcp, any, "", {{"to-destination", "[]:80"}}, refused(ports_refused)}));

// Bits outside the five named ones, already stored, survive every adapter
// and final check. A RANGE_PORT_SHIFT already stored in the 40-byte layout
// is refused although the last option carried no base port.
INSTANTIATE_TEST_SUITE_P(ForeignBits, NatHandDrivenTest, testing::Values(
    hand_rule{redirect4, tcp, 0, "00000000 10000080 00000000 00000000 0000 0000", {{"to-ports", "80"}, {"random", nullptr}}, stored("01000000 16000080 00000000 00000000 0050 0050")},
    hand_rule{dnat4_r0, tcp, 0, "00000000 10000080 00000000 00000000 0000 0000", {{"persistent", nullptr}}, stored("01000000 18000080 00000000 00000000 0000 0000")},
    hand_rule{redirect6, 0, tcp, "10000080" NO_ADDR NO_ADDR "0000 0000", {{"to-ports", "80"}}, stored("12000080" NO_ADDR NO_ADDR "0050 0050")},
    hand_rule{dnat6_r1, 0, tcp, "10000080" NO_ADDR NO_ADDR "0000 0000", {{"random", nullptr}}, stored("10000080" NO_ADDR NO_ADDR "0000 0000")},
    hand_rule{dnat6_r2, 0, tcp, "10000080" NO_ADDR NO_ADDR "0000 0000 0000 0000", {{"to-destination", "[2001:db8::1]"}, {"random", nullptr}}, stored("15000080" DB8_1 DB8_1 "0000 0000 0000 0000")},
    hand_rule{dnat6_r1, 0, tcp, "30000000" NO_ADDR NO_ADDR "0000 0000", {{"to-destination", "[2001:db8::1]"}}, refused(shift_refused)}));

// ---- the conversions, on records written by hand ----

// A bit outside the five named ones, and one above them.
constexpr uint32_t foreign_bits = 0x10u | 0x80000000u;

template <typename Record>
std::string hex_of(const Record &record)
{
    return fixture::hex({reinterpret_cast<const unsigned char *>(&record), sizeof record});
}

template <typename Record>
Record from_hex(std::string_view text)
{
    const std::vector<unsigned char> bytes = fixture::unhex(text);
    Record record{};
    EXPECT_EQ(bytes.size(), sizeof record);
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    return record;
}

TEST(RangeConversion, WidenIpv4RangeSetIgnoresTheCountAndZeroFillsTheAddressTails)
{
    const nat_range expect = from_hex<nat_range>(
        "33000080" ADDR4("0a000001") ADDR4("0a000001") "0050 005a 0000 0000");
    for (const char *count : {"00000000", "01000000", "ffffffff"}) {
        SCOPED_TRACE(count);
        const ipv4_range_set stored = from_hex<ipv4_range_set>(
            std::string(count) + "33000080 0a000001 0a000001 0050 005a");
        EXPECT_EQ(hex_of(widen_ipv4_range_set(stored)), hex_of(expect));
    }
}

TEST(RangeConversion, WidenNatRangeBasicCopiesFortyBytesAndLeavesNoBasePort)
{
    const nat_range_basic stored = from_hex<nat_range_basic>("32000080" DB8_1 "ffffffffffffffffffffffffffffffff 0050 005a");
    const nat_range range = widen_nat_range_basic(stored);
    EXPECT_EQ(hex_of(range), fixture::hex(fixture::unhex(
        "32000080" DB8_1 "ffffffffffffffffffffffffffffffff 0050 005a 0000 0000")));
    EXPECT_EQ(range.flags & foreign_bits, foreign_bits);
}

TEST(RangeConversion, NarrowKeepsTheShiftFlagAndForeignBitsAndDropsTheBasePort)
{
    const nat_range range = from_hex<nat_range>("32000080" DB8_1 DB8_1 "0050 005a 0064 0000");
    nat_range_basic stored = from_hex<nat_range_basic>("ff" "ffffff" NO_ADDR NO_ADDR "ffff ffff");
    narrow_nat_range_basic(range, stored);
    EXPECT_EQ(hex_of(stored), fixture::hex(fixture::unhex("32000080" DB8_1 DB8_1 "0050 005a")));
}

TEST(RangeConversion, WriteBackFlagMergeOnlyAddsBits)
{
    ipv4_range_set stored = from_hex<ipv4_range_set>("00000000 18000080 0a000001 0a000001 0050 0050");
    const nat_range range = from_hex<nat_range>("03000000" ADDR4("0a000009") ADDR4("0a00000a") "0001 0002 0000 0000");
    merge_flags(range, stored);
    EXPECT_EQ(hex_of(stored), fixture::hex(fixture::unhex("00000000 1b000080 0a000001 0a000001 0050 0050")));
}

TEST(RangeConversion, WriteBackGroupsWriteOnlyTheirOwnFields)
{
    const nat_range range = from_hex<nat_range>("23000000" ADDR4("0a000009") ADDR4("0a00000a") "0001 0002 0064 0000");
    ipv4_range_set stored = from_hex<ipv4_range_set>("00000000 10000000 0a000001 0a000001 0050 0050");
    write_back_addresses(range, stored);
    EXPECT_EQ(hex_of(stored), fixture::hex(fixture::unhex("00000000 10000000 0a000009 0a00000a 0050 0050")));
    write_back_ports(range, stored);
    EXPECT_EQ(hex_of(stored), fixture::hex(fixture::unhex("00000000 10000000 0a000009 0a00000a 0001 0002")));
}

} // namespace
