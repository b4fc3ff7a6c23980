// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The address formatter against the C library's inet_ntop: the same text,
// and the same refusal for a field too small, on a table of edge cases
// and on seeded random addresses shaped to hold runs of zero groups.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <random>
#include <string>

#include "address_text.h"

namespace {

// inet_ntop's text of address in a field of size bytes; "(refused)" when
// it refuses.
std::string c_library_text(int family, const uint8_t *address, size_t size)
{
    char text[ADDRESS_TEXT_SIZE + 8];
    const char *done = inet_ntop(family == 2 ? AF_INET : AF_INET6, address, text,
                                 static_cast<socklen_t>(size));
    return done != nullptr ? std::string(text) : "(refused)";
}

// The formatter's, the same way; the bytes after the terminator must stay
// as they were, and a refusal writes nothing.
std::string our_text(int family, const uint8_t *address, size_t size)
{
    char text[ADDRESS_TEXT_SIZE + 8];
    std::memset(text, '#', sizeof text);
    const char *end = write_address(family, address, text, size);
    if (end == nullptr) {
        for (char c : text)
            EXPECT_EQ(c, '#');
        return "(refused)";
    }
    EXPECT_EQ(end, text + std::strlen(text));
    for (const char *after = end + 1; after < text + sizeof text; ++after)
        EXPECT_EQ(*after, '#');
    return text;
}

void expect_like_c_library(int family, const uint8_t *address)
{
    EXPECT_EQ(our_text(family, address, ADDRESS_TEXT_SIZE),
              c_library_text(family, address, ADDRESS_TEXT_SIZE));
}

struct edge {
    const char *text;  // an address as inet_pton reads it (IPv6 when it holds ':')
};

class AddressText : public ::testing::TestWithParam<edge> {};

TEST_P(AddressText, WritesWhatInetNtopWrites)
{
    const std::string text = GetParam().text;
    const int family = text.find(':') != std::string::npos ? 10 : 2;
    uint8_t address[16] = {};
    ASSERT_EQ(inet_pton(family == 2 ? AF_INET : AF_INET6, text.c_str(), address), 1) << text;
    SCOPED_TRACE(text);
    expect_like_c_library(family, address);
    // Every field size, from none to more than enough: the same text, or
    // the same refusal.
    for (size_t size = 0; size <= ADDRESS_TEXT_SIZE + 2; ++size)
        EXPECT_EQ(our_text(family, address, size), c_library_text(family, address, size))
            << "field of " << size << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, AddressText,
    ::testing::Values(
        // IPv4: every width of a byte, the ends of the range.
        edge{"0.0.0.0"}, edge{"255.255.255.255"}, edge{"10.0.0.1"}, edge{"1.22.133.9"},
        edge{"100.10.1.0"}, edge{"199.200.249.250"},
        // The unspecified and loopback addresses, and their neighbours.
        edge{"::"}, edge{"::1"}, edge{"::2"}, edge{"1::"}, edge{"::1:0"}, edge{"::ffff"},
        // IPv4-compatible: six zero groups and a seventh that is not zero;
        // with the seventh zero the run is seven long and there is no IPv4 form.
        edge{"::1.2.3.4"}, edge{"::0.1.0.0"}, edge{"::255.255.255.255"}, edge{"::0.0.0.2"},
        edge{"::0.0.1.0"},
        // IPv4-mapped, and the near misses: ffff elsewhere, fffe, a non-zero
        // group before it.
        edge{"::ffff:1.2.3.4"}, edge{"::ffff:0.0.0.0"}, edge{"::ffff:0.0.0.1"}, edge{"::fffe:1.2.3.4"},
        edge{"1::ffff:1.2.3.4"}, edge{"::ffff:0:1.2.3.4"}, edge{"0:0:0:0:ffff:ffff:1.2.3.4"},
        edge{"64:ff9b::1.2.3.4"},
        // Runs: a single zero group is written as 0; the longest run wins;
        // of equal runs the first; a run at either end.
        edge{"2001:db8:0:1:1:1:1:1"}, edge{"2001:db8::1"}, edge{"2001:0:0:1:0:0:0:1"},
        edge{"2001:db8:0:0:1:0:0:1"}, edge{"1:0:0:2:0:0:3:4"}, edge{"0:0:1:0:0:1:0:0"},
        edge{"1:2:3:4:5:6:7:0"}, edge{"0:1:2:3:4:5:6:7"}, edge{"1:0:0:0:0:0:0:0"},
        edge{"1:2:3:4:5:6:0:0"}, edge{"0:0:1:2:3:4:5:6"},
        // Group widths, and no zero at all: the widest text.
        edge{"1:12:123:1234:abcd:ef01:a:f"}, edge{"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        edge{"fe80::1:2:3:4"}, edge{"1234:5678:9abc:def0:1234:5678:9abc:def0"}));

// Seeded random addresses: groups drawn zero half the time, so that runs
// of every length and place come up, and the IPv4 forms with them.
TEST(AddressTextRandom, SeededAddressesMatchInetNtop)
{
    std::mt19937 random(20261221);
    for (int round = 0; round < 200000; ++round) {
        uint8_t address[16];
        for (int g = 0; g < 8; ++g) {
            const uint32_t draw = random();
            const unsigned kind = draw & 7;
            uint16_t group = static_cast<uint16_t>(draw >> 16);
            if (kind < 4)
                group = 0;
            else if (kind == 4)
                group = 0xffff;
            else if (kind == 5)
                group &= 0xf;
            address[2 * g] = static_cast<uint8_t>(group >> 8);
            address[2 * g + 1] = static_cast<uint8_t>(group);
        }
        const int family = round % 4 == 0 ? 2 : 10;
        SCOPED_TRACE(round);
        expect_like_c_library(family, address);
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace
