// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Listing, save and translation of stored records, through the host and the
// real plug-in: each case is a record of one of the three layouts written as
// bytes, and the exact texts and translate result it must give.
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "descriptor_calls.hpp"

namespace {

// flags and range_count are in host byte order; the tables write them
// little-endian.
static_assert(std::endian::native == std::endian::little, "the tables hold little-endian flags");

// Address fields, 16 bytes each. IPv4 addresses fill bytes 0-3.
#define V4(a) a "000000000000000000000000"
#define ZERO16 "00000000000000000000000000000000"
#define DB8_1 "20010db8000000000000000000000001"
#define DB8_9 "20010db8000000000000000000000009"

struct render_case {
    const char *name;     // test name suffix
    const char *target;   // DNAT or REDIRECT
    uint16_t family;
    int revision;
    const char *record;   // stored target data, hex
    const char *listing;  // print_fn output
    const char *save;     // save_fn output
    const char *xlate;    // text appended by translate_fn
    int result;           // translate_fn result
};

void PrintTo(const render_case &c, std::ostream *out)
{
    *out << c.target << " family " << c.family << " revision " << c.revision << ": "
         << c.record;
}

class RenderTest : public testing::TestWithParam<render_case> {};

TEST_P(RenderTest, ListsSavesAndTranslates)
{
    const render_case &c = GetParam();
    const target_descriptor *target = fixture::descriptor(c.target, c.family, c.revision);
    ASSERT_NE(target, nullptr);
    std::vector<unsigned char> data = fixture::unhex(c.record);
    ASSERT_EQ(data.size(), target->data_size);

    std::string listing;
    ASSERT_TRUE(quarn::list_rule(*target, data, listing).ok);
    EXPECT_EQ(listing, c.listing);
    // The int the host passes is never read.
    std::string numeric_listing;
    ASSERT_TRUE(quarn::list_rule(*target, data, numeric_listing, 1).ok);
    EXPECT_EQ(numeric_listing, c.listing);

    std::string save;
    ASSERT_TRUE(quarn::save_rule(*target, data, save).ok);
    EXPECT_EQ(save, c.save);

    quarn::translation xlate;
    ASSERT_TRUE(quarn::translate_rule(*target, data, xlate).ok);
    EXPECT_EQ(xlate.text, c.xlate);
    EXPECT_EQ(xlate.result, c.result);
}

// 20 bytes: range_count, flags, min_ip, max_ip, min_port, max_port.
const render_case ipv4_range_set_cases[] = {
    {"DnatRangesAndBothFlags", "DNAT", 2, 0, "01000000 0f000000 0a000001 0a000009 0050 005a",
     " to:10.0.0.1-10.0.0.9:80-90 random persistent",
     " --to-destination 10.0.0.1-10.0.0.9:80-90 --random --persistent",
     "dnat to 10.0.0.1-10.0.0.9:80-90 random,persistent", 1},
    {"DnatSingleAddressAndPort", "DNAT", 2, 0, "01000000 03000000 0a000001 0a000001 0050 0050",
     " to:10.0.0.1:80", " --to-destination 10.0.0.1:80", "dnat to 10.0.0.1:80", 1},
    {"DnatAddressOnlyCountStillZero", "DNAT", 2, 0,
     "00000000 01000000 c0a80101 c0a801fe 0000 0000", " to:192.168.1.1-192.168.1.254",
     " --to-destination 192.168.1.1-192.168.1.254", "dnat to 192.168.1.1-192.168.1.254", 1},
    {"DnatPortsOnlyKeepsColon", "DNAT", 2, 0, "01000000 02000000 00000000 00000000 0050 0050",
     " to::80", " --to-destination :80", "dnat to :80", 1},
    // With neither address nor ports a DNAT rule has nothing to say after
    // "to": declined, whatever flags it has.
    {"DnatPersistentOnlyDeclines", "DNAT", 2, 0, "01000000 08000000 00000000 00000000 0000 0000",
     " persistent", " --persistent", "", 0},
    {"DnatAddressAndPersistent", "DNAT", 2, 0, "01000000 09000000 0a000001 0a000001 0000 0000",
     " to:10.0.0.1 persistent", " --to-destination 10.0.0.1 --persistent",
     "dnat to 10.0.0.1 persistent", 1},
    {"DnatRandomOnlyDeclines", "DNAT", 2, 0, "01000000 04000000 00000000 00000000 0000 0000",
     " random", " --random", "", 0},
    {"DnatEmptyDeclines", "DNAT", 2, 0, "01000000 00000000 00000000 00000000 0000 0000", "", "",
     "", 0},
    // Bits the plug-in does not know show nothing.
    {"DnatUnknownBitsDecline", "DNAT", 2, 0, "01000000 10ff0000 0a000001 0a000001 1f90 1f90", "",
     "", "", 0},
    {"DnatUnknownBitsIgnored", "DNAT", 2, 0, "01000000 03ff0000 0a000001 0a000001 1f90 1f90",
     " to:10.0.0.1:8080", " --to-destination 10.0.0.1:8080", "dnat to 10.0.0.1:8080", 1},
    // Fully random port choice has a word in the translation only, after
    // random and before persistent.
    {"DnatFullyRandom", "DNAT", 2, 0, "01000000 13000000 0a000001 0a000001 0050 0050",
     " to:10.0.0.1:80", " --to-destination 10.0.0.1:80", "dnat to 10.0.0.1:80 fully-random", 1},
    {"DnatAllFlagWords", "DNAT", 2, 0, "01000000 1f000000 0a000001 0a000009 0050 005a",
     " to:10.0.0.1-10.0.0.9:80-90 random persistent",
     " --to-destination 10.0.0.1-10.0.0.9:80-90 --random --persistent",
     "dnat to 10.0.0.1-10.0.0.9:80-90 random,fully-random,persistent", 1},
    // A range whose upper end is below its lower end has no size in the
    // language: declined. Equal ends are a range of one.
    {"DnatReversedAddressesDecline", "DNAT", 2, 0, "01000000 01000000 0a000009 0a000001 0000 0000",
     " to:10.0.0.9-10.0.0.1", " --to-destination 10.0.0.9-10.0.0.1", "", 0},
    {"DnatReversedPortsDecline", "DNAT", 2, 0, "01000000 03000000 0a000001 0a000001 005a 0050",
     " to:10.0.0.1:90-80", " --to-destination 10.0.0.1:90-80", "", 0},
    {"DnatPortsDifferInTheLowByte", "DNAT", 2, 0, "01000000 02000000 00000000 00000000 01ff 0200",
     " to::511-512", " --to-destination :511-512", "dnat to :511-512", 1},
    {"RedirectPortsAndRandom", "REDIRECT", 2, 0, "01000000 06000000 00000000 00000000 0050 005a",
     " redir ports 80-90 random", " --to-ports 80-90 --random", "redirect to :80-90 random", 1},
    {"RedirectSinglePort", "REDIRECT", 2, 0, "01000000 02000000 00000000 00000000 1f90 1f90",
     " redir ports 8080", " --to-ports 8080", "redirect to :8080", 1},
    {"RedirectEmpty", "REDIRECT", 2, 0, "01000000 00000000 00000000 00000000 0000 0000", "", "",
     "redirect", 1},
    {"RedirectRandomOnly", "REDIRECT", 2, 0, "01000000 04000000 00000000 00000000 0000 0000",
     " random", " --random", "redirect random", 1},
    // drop_colon drops only a leading colon: an address text is written
    // whole. The translation declines: REDIRECT takes no addresses.
    {"RedirectAddressIsNotCut", "REDIRECT", 2, 0,
     "01000000 03000000 0a000001 0a000001 0050 0050", " redir ports 10.0.0.1:80",
     " --to-ports 10.0.0.1:80", "", 0},
    // The translation of REDIRECT writes no persistent word.
    {"RedirectIgnoresPersistent", "REDIRECT", 2, 0,
     "01000000 0e000000 00000000 00000000 0050 005a", " redir ports 80-90 random persistent",
     " --to-ports 80-90 --random --persistent", "redirect to :80-90 random", 1},
    {"RedirectShiftDeclines", "REDIRECT", 2, 0, "01000000 2e000000 00000000 00000000 0050 005a",
     " redir ports 80-90/0 random persistent", " --to-ports 80-90/0 --random --persistent", "",
     0},
    {"RedirectFullyRandom", "REDIRECT", 2, 0, "01000000 16000000 00000000 00000000 0050 005a",
     " redir ports 80-90 random", " --to-ports 80-90 --random", "redirect to :80-90 random,fully-random",
     1},
    {"RedirectReversedPortsDecline", "REDIRECT", 2, 0,
     "01000000 02000000 00000000 00000000 005a 0050", " redir ports 90-80", " --to-ports 90-80",
     "", 0},
};
INSTANTIATE_TEST_SUITE_P(Ipv4RangeSet, RenderTest, testing::ValuesIn(ipv4_range_set_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// 40 bytes: flags, min_addr, max_addr, min_port, max_port.
const render_case nat_range_basic_cases[] = {
    {"DnatBracketsWithPorts", "DNAT", 10, 1, "03000000 " DB8_1 DB8_1 " 0050 0050",
     " to:[2001:db8::1]:80", " --to-destination [2001:db8::1]:80", "dnat to [2001:db8::1]:80",
     1},
    {"DnatBracketsEncloseTheRange", "DNAT", 10, 1, "07000000 " DB8_1 DB8_9 " 0050 005a",
     " to:[2001:db8::1-2001:db8::9]:80-90 random",
     " --to-destination [2001:db8::1-2001:db8::9]:80-90 --random",
     "dnat to [2001:db8::1]-[2001:db8::9]:80-90 random", 1},
    // Reversed as 128-bit numbers: declined; ordered ones translate, though
    // a later 32-bit word of the upper end is below the lower end's.
    {"DnatReversedIpv6Declines", "DNAT", 10, 1, "03000000 " DB8_9 DB8_1 " 0050 005a",
     " to:[2001:db8::9-2001:db8::1]:80-90", " --to-destination [2001:db8::9-2001:db8::1]:80-90",
     "", 0},
    {"DnatOrderedIpv6WithALowerWord", "DNAT", 10, 1,
     "01000000 20010db8000000010000000000000009 20010db8000000020000000000000001 0000 0000",
     " to:2001:db8:0:1::9-2001:db8:0:2::1", " --to-destination 2001:db8:0:1::9-2001:db8:0:2::1",
     "dnat to 2001:db8:0:1::9-2001:db8:0:2::1", 1},
    {"DnatNoBracketsWithoutPorts", "DNAT", 10, 1, "01000000 " DB8_1 DB8_9 " 0000 0000",
     " to:2001:db8::1-2001:db8::9", " --to-destination 2001:db8::1-2001:db8::9",
     "dnat to 2001:db8::1-2001:db8::9", 1},
    {"DnatNoBracketsWithoutAddress", "DNAT", 10, 1, "0a000000 " ZERO16 ZERO16 " 0050 0050",
     " to::80 persistent", " --to-destination :80 --persistent", "dnat to :80 persistent", 1},
    {"DnatMappedAddress", "DNAT", 10, 1,
     "03000000 00000000000000000000ffff0a000001 00000000000000000000ffff0a000001 0016 0016",
     " to:[::ffff:10.0.0.1]:22", " --to-destination [::ffff:10.0.0.1]:22",
     "dnat to [::ffff:10.0.0.1]:22", 1},
    // The layout has no base port: widening gives 0, and the flag alone
    // makes the translation decline.
    {"DnatShiftFlagDeclines", "DNAT", 10, 1, "23000000 " DB8_1 DB8_1 " 0050 005a",
     " to:[2001:db8::1]:80-90/0", " --to-destination [2001:db8::1]:80-90/0", "", 0},
    {"RedirectPortsAndRandom", "REDIRECT", 10, 0, "06000000 " ZERO16 ZERO16 " 0050 005a",
     " redir ports 80-90 random", " --to-ports 80-90 --random", "redirect to :80-90 random", 1},
    {"RedirectEmpty", "REDIRECT", 10, 0, "00000000 " ZERO16 ZERO16 " 0000 0000", "", "",
     "redirect", 1},
    // REDIRECT formats with family 2 on the IPv6 descriptor too.
    {"RedirectFormatsAsIpv4", "REDIRECT", 10, 0, "03000000 " DB8_1 DB8_1 " 0050 0050",
     " redir ports 32.1.13.184:80", " --to-ports 32.1.13.184:80", "", 0},
};
INSTANTIATE_TEST_SUITE_P(NatRangeBasic, RenderTest, testing::ValuesIn(nat_range_basic_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// 44 bytes: flags, min_addr, max_addr, min_port, max_port, base_port, padding.
const render_case nat_range_cases[] = {
    {"Ipv4ShiftedMapDeclines", "DNAT", 2, 2,
     "23000000 " V4("0a000001") V4("0a000001") " 0050 005a 0064 0000",
     " to:10.0.0.1:80-90/100", " --to-destination 10.0.0.1:80-90/100", "", 0},
    // A shifted map over one port keeps its upper port, or the save text
    // would not parse back (a base port needs a range).
    {"Ipv4ShiftedMapOverOnePort", "DNAT", 2, 2,
     "23000000 " V4("0a000001") V4("0a000001") " 0050 0050 0064 0000",
     " to:10.0.0.1:80-80/100", " --to-destination 10.0.0.1:80-80/100", "", 0},
    {"Ipv4ShiftedMapPortsOnly", "DNAT", 2, 2,
     "26000000 " ZERO16 ZERO16 " 0050 005a 0064 0000", " to::80-90/100 random",
     " --to-destination :80-90/100 --random", "", 0},
    // Without RANGE_PORTS_SET the base port shows nothing, yet the flag still
    // declines the translation.
    {"Ipv4ShiftWithoutPorts", "DNAT", 2, 2,
     "21000000 " V4("0a000001") V4("0a000001") " 0050 005a 0064 0000", " to:10.0.0.1",
     " --to-destination 10.0.0.1", "", 0},
    {"Ipv4NoShiftIgnoresBasePort", "DNAT", 2, 2,
     "03000000 " V4("0a000001") V4("0a000009") " 0050 005a 0064 0000",
     " to:10.0.0.1-10.0.0.9:80-90", " --to-destination 10.0.0.1-10.0.0.9:80-90",
     "dnat to 10.0.0.1-10.0.0.9:80-90", 1},
    {"Ipv4RandomAndPersistentDecline", "DNAT", 2, 2,
     "0c000000 " ZERO16 ZERO16 " 0000 0000 0000 0000", " random persistent",
     " --random --persistent", "", 0},
    // Only the first 4 bytes of an IPv4 field order a range.
    {"Ipv4ReversedInTheFirstFourBytes", "DNAT", 2, 2,
     "01000000 0a000009000000000000000000000000 0a000001ffffffffffffffffffffffff 0000 0000 0000 0000",
     " to:10.0.0.9-10.0.0.1", " --to-destination 10.0.0.9-10.0.0.1", "", 0},
    // The addresses differ only past byte 3: a range of two equal texts.
    {"Ipv4ComparesAllSixteenBytes", "DNAT", 2, 2,
     "01000000 " V4("0a000001") "0a000001000000000000000000000001 0000 0000 0000 0000",
     " to:10.0.0.1-10.0.0.1", " --to-destination 10.0.0.1-10.0.0.1",
     "dnat to 10.0.0.1-10.0.0.1", 1},
    {"Ipv4EmptyDeclines", "DNAT", 2, 2, "00000000 " ZERO16 ZERO16 " 0000 0000 0000 0000", "", "",
     "", 0},
    {"Ipv6ShiftedMapDeclines", "DNAT", 10, 2, "23000000 " DB8_1 DB8_9 " 0050 005a 0064 0000",
     " to:[2001:db8::1-2001:db8::9]:80-90/100",
     " --to-destination [2001:db8::1-2001:db8::9]:80-90/100", "", 0},
    {"Ipv6ShiftedMapOverOnePort", "DNAT", 10, 2, "2b000000 " DB8_1 DB8_1 " 0050 0050 ffff 0000",
     " to:[2001:db8::1]:80-80/65535 persistent",
     " --to-destination [2001:db8::1]:80-80/65535 --persistent", "", 0},
    {"Ipv6AddressAndPorts", "DNAT", 10, 2, "0f000000 " DB8_1 DB8_1 " 0000 ffff 0000 0000",
     " to:[2001:db8::1]:0-65535 random persistent",
     " --to-destination [2001:db8::1]:0-65535 --random --persistent",
     "dnat to [2001:db8::1]:0-65535 random,persistent", 1},
    {"Ipv6RangeWithPortsFullyRandom", "DNAT", 10, 2,
     "1b000000 20010db8000200000000000000000003 20010db8000200000000000000000005 1c20 1c22 0000 0000",
     " to:[2001:db8:2::3-2001:db8:2::5]:7200-7202 persistent",
     " --to-destination [2001:db8:2::3-2001:db8:2::5]:7200-7202 --persistent",
     "dnat to [2001:db8:2::3]-[2001:db8:2::5]:7200-7202 fully-random,persistent", 1},
    {"Ipv6ReversedDeclines", "DNAT", 10, 2,
     "01000000 20010db8000000020000000000000001 20010db8000000010000000000000009 0000 0000 0000 0000",
     " to:2001:db8:0:2::1-2001:db8:0:1::9", " --to-destination 2001:db8:0:2::1-2001:db8:0:1::9",
     "", 0},
    {"Ipv6AddressOnly", "DNAT", 10, 2, "01000000 " DB8_1 DB8_1 " 0000 0000 0000 0000",
     " to:2001:db8::1", " --to-destination 2001:db8::1", "dnat to 2001:db8::1", 1},
    {"Ipv6PortsOnly", "DNAT", 10, 2, "02000000 " ZERO16 ZERO16 " 0050 0050 0000 0000", " to::80",
     " --to-destination :80", "dnat to :80", 1},
    {"Ipv6AllZeroAddress", "DNAT", 10, 2, "03000000 " ZERO16 ZERO16 " 0035 0035 0000 0000",
     " to:[::]:53", " --to-destination [::]:53", "dnat to [::]:53", 1},
};
INSTANTIATE_TEST_SUITE_P(NatRange, RenderTest, testing::ValuesIn(nat_range_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// translate_fn appends to a buffer that may already hold text: after
// success the words follow it directly; after a refusal it is untouched.
TEST(Translate, AppendsAfterPriorTextOrLeavesItAlone)
{
    struct {
        const char *target;
        uint16_t family;
        int revision;
        const char *record;
        int result;
        const char *text;
    } cases[] = {
        {"DNAT", 2, 2, "23000000 " V4("0a000001") V4("0a000001") " 0050 005a 0064 0000", 0,
         "ip nat prerouting"},
        {"DNAT", 10, 2, "27000000 " DB8_1 DB8_1 " 0050 0050 0064 0000", 0, "ip nat prerouting"},
        {"DNAT", 10, 1, "22000000 " ZERO16 ZERO16 " 0050 005a", 0, "ip nat prerouting"},
        {"DNAT", 2, 0, "01000000 03000000 0a000001 0a000001 0050 0050", 1,
         "ip nat preroutingdnat to 10.0.0.1:80"},
        {"REDIRECT", 10, 0, "22000000 " ZERO16 ZERO16 " 0050 005a", 0, "ip nat prerouting"},
        {"REDIRECT", 10, 0, "02000000 " ZERO16 ZERO16 " 0050 005a", 1,
         "ip nat preroutingredirect to :80-90"},
        {"DNAT", 10, 1, "03000000 " DB8_1 DB8_9 " 0050 0050", 1,
         "ip nat preroutingdnat to [2001:db8::1]-[2001:db8::9]:80"},
        {"DNAT", 2, 2, "00000000 " ZERO16 ZERO16 " 0000 0000 0000 0000", 0, "ip nat prerouting"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " family " << c.family << " revision "
                                        << c.revision << ": " << c.record);
        const target_descriptor *target = fixture::descriptor(c.target, c.family, c.revision);
        ASSERT_NE(target, nullptr);
        std::vector<unsigned char> data = fixture::unhex(c.record);
        ASSERT_EQ(data.size(), target->data_size);

        // A stored entry as the host keeps it: 8-byte aligned, data at byte 32.
        alignas(8) unsigned char entry[sizeof(target_entry) + 44] = {};
        std::memset(entry, 0xa5, sizeof(target_entry));
        std::memcpy(entry + sizeof(target_entry), data.data(), data.size());
        std::vector<unsigned char> before(entry, entry + sizeof entry);
        xlate_params params{};
        params.target = reinterpret_cast<const target_entry *>(entry);

        qn_xlate_buffer *buffer = quarn::xlate_buffer_new();
        qn_xlate_add(buffer, "%s", "ip nat prerouting");
        EXPECT_EQ(target->translate_fn(buffer, &params), c.result);
        EXPECT_EQ(quarn::xlate_buffer_text(buffer), c.text);
        quarn::xlate_buffer_free(buffer);
        // The callbacks only read the stored entry.
        EXPECT_EQ(std::vector<unsigned char>(entry, entry + sizeof entry), before);
    }
}

} // namespace
