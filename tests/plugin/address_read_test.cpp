// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The address reader against the C library's inet_pton: the same answer and
// the same bytes, in both families, on a table of edge cases and on seeded
// random texts built from the pieces addresses are made of. The reader is
// given the text without a terminator after it, as the plug-in gives it a
// part of a longer argument.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "address_read.h"

namespace {

// What inet_pton gives for text, or "(refused)"; the field is 16 bytes of
// 0x5a first, so the bytes it leaves alone are compared too.
std::string c_library_bytes(int family, const std::string &text)
{
    unsigned char field[16];
    std::memset(field, 0x5a, sizeof field);
    if (inet_pton(family == 2 ? AF_INET : AF_INET6, text.c_str(), field) != 1)
        return "(refused)";
    return std::string(reinterpret_cast<const char *>(field), sizeof field);
}

// The reader's, the same way, from a copy of the text followed by a digit
// and a colon: it must stop at the length it is given. A refusal writes
// nothing.
std::string our_bytes(int family, std::string_view text)
{
    std::string longer(text);
    longer += "1:";
    unsigned char field[16];
    std::memset(field, 0x5a, sizeof field);
    if (!read_address(family, longer.data(), text.size(), field)) {
        for (unsigned char byte : field)
            EXPECT_EQ(byte, 0x5a) << "written on a refusal";
        return "(refused)";
    }
    return std::string(reinterpret_cast<const char *>(field), sizeof field);
}

void expect_like_c_library(const std::string &text)
{
    for (int family : {2, 10}) {
        SCOPED_TRACE(testing::Message() << "family " << family << ", \"" << text << '"');
        EXPECT_EQ(our_bytes(family, text), c_library_bytes(family, text));
    }
}

class AddressRead : public ::testing::TestWithParam<const char *> {};

TEST_P(AddressRead, AcceptsAndRefusesWhatInetPtonDoes)
{
    expect_like_c_library(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Ipv4, AddressRead, testing::Values(
    "0.0.0.0", "10.0.0.1", "255.255.255.255", "1.2.3.4", "192.168.100.200",
    // refused: leading zeros, out of range, parts missing or extra, stray text
    "01.2.3.4", "1.2.3.04", "00.0.0.0", "1.2.3.00", "256.0.0.1", "1.2.3.256", "1.2.3.1000",
    "4294967296.0.0.0", "1.2.3", "1.2.3.4.5", "1.2.3.", ".1.2.3", "1..2.3", "1.2.3.4.",
    "", ".", "...", "1", "-1.2.3.4", "+1.2.3.4", " 1.2.3.4", "1.2.3.4 ", "1.2.3.4x", "0x1.2.3.4",
    "1.2.3.4/24", "a.b.c.d"));

INSTANTIATE_TEST_SUITE_P(Ipv6, AddressRead, testing::Values(
    "::", "::1", "1::", "2001:db8::1", "fe80::1:2", "1:2:3:4:5:6:7:8", "FFFF:ffff:AbCd::",
    "0000:0000:0000:0000:0000:0000:0000:0001", "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8",
    "1::8", "1:2:3::6:7:8", "::ffff:1.2.3.4", "::1.2.3.4", "1:2:3:4:5:6:1.2.3.4",
    "1::5:6:1.2.3.4", "64:ff9b::192.0.2.33",
    // refused: too many or too few groups, "::" twice or for no group,
    // a group of five digits, a single colon at either end, bad dotted
    // parts, stray text
    "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8::", "::1:2:3:4:5:6:7:8",
    "1:2:3:4::5:6:7:8", "1::2::3", ":::", "1:::2", "::1::", "12345::", "::12345", "1:2:3:4:5:6:7:12345",
    ":1::", "1::2:", ":", "1:", ":1", "1:2:3:4:5:6:7:1.2.3.4", "1:2:3:4:5:6:7:8:1.2.3.4",
    "::1.2.3", "::1.2.3.4.5", "::01.2.3.4", "::256.1.1.1", "::1.2.3.4:1", "::1.2.3.4::",
    "::a.2.3.4", "::1a.2.3.4", "1.2.3.4::", "::ffff:1.2.3.4x", "1.2.3.4", "::g", "[::1]",
    "::1 ", " ::1", "::1%eth0", "::1/64", "fe80::1-fe80::2", "2001:db8:::1", "::-"));

// Texts made of the pieces of addresses and of the mistakes they are
// written with, so that most of them come close to being one.
std::string random_text(std::mt19937_64 &random)
{
    static const char *const pieces[] = {
        "0", "1", "9", "00", "01", "10", "99", "100", "255", "256", "999", "0255", "1000",
        "a", "F", "ff", "fFfF", "0000", "12345", "db8", "g", ":", ":", "::", ":::", ".", ".",
        "..", "-", " ", "x", "1.2.3.4", "255.255.255.255", "::ffff:",
    };
    std::string text;
    const std::size_t count = random() % 14;
    for (std::size_t i = 0; i < count; ++i) {
        text += pieces[random() % std::size(pieces)];
        // Between pieces, most often the separator of one family or the other.
        switch (random() % 4) {
        case 0:
            text += ':';
            break;
        case 1:
            text += '.';
            break;
        default:
            break;
        }
    }
    return text;
}

TEST(AddressRead, SeededRandomTextsAsInetPton)
{
    std::mt19937_64 random(20260101);
    for (int i = 0; i < 100000; ++i) {
        expect_like_c_library(random_text(random));
        if (HasFailure())
            return;
    }
}

TEST(AddressRead, EveryTextOfAnIpv4AddressReadsBack)
{
    // Every byte value in every place (each address of the form b.b.b.b,
    // b.0.0.b and so on): the text inet_ntop writes comes back as its bytes.
    for (unsigned value = 0; value < 256; ++value) {
        for (unsigned place = 0; place < 16; ++place) {
            const unsigned char address[4] = {
                static_cast<unsigned char>(place & 1 ? value : 0),
                static_cast<unsigned char>(place & 2 ? value : 255 - value),
                static_cast<unsigned char>(place & 4 ? value : 0),
                static_cast<unsigned char>(place & 8 ? value : 1)};
            char text[INET_ADDRSTRLEN];
            ASSERT_NE(inet_ntop(AF_INET, address, text, sizeof text), nullptr);
            unsigned char field[4] = {};
            ASSERT_TRUE(read_address(2, text, std::strlen(text), field)) << text;
            EXPECT_EQ(std::memcmp(field, address, sizeof field), 0) << text;
        }
    }
}

TEST(AddressRead, RefusesAnotherFamily)
{
    unsigned char field[16] = {};
    EXPECT_FALSE(read_address(0, "1.2.3.4", 7, field));
    EXPECT_FALSE(read_address(AF_INET6 + 1, "::1", 3, field));
}

} // namespace
