// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The command's hex: the --data HEX forms that are read and refused, and
// the writer of -o data, which writes nothing when the room is short by
// even one byte.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "rule/hex_data.hpp"

namespace {

// Two table-driven tests hold the hex reader and writer to exact results. The first gives
// parse_hex_data a text and a byte count, then compares either the bytes, decoded by
// fixture::unhex, or the whole error message. The second checks hex_length, append_hex and
// write_hex against one expected text, so the three must agree on every length. In a reading case
// a null bytes pointer means refusal, while an empty string means success with no bytes.
struct hex_case {
    const char *text;
    size_t expected;
    const char *bytes;  // hex without blanks; nullptr when refused
    const char *error;
};

TEST(HexData, ReadsBytesWithOrWithoutBlanksAndRefusesTheRest)
{
    // Positions in the messages count from 1 and include blanks: in "0a 0g 00 01" the g is
    // character 5. A blank may not split a byte, so the lone 0 of "0a 0 000 01" is refused at
    // character 4.
    const hex_case cases[] = {
        {"0a 00 00 01", 4, "0a000001", ""},
        {"0a000001", 4, "0a000001", ""},
        {"  0A\t00 0001  ", 4, "0a000001", ""},
        // Every blank of a rule-set line separates bytes here too.
        {"0a\v00\f00\r01", 4, "0a000001", ""},
        {"", 0, "", ""},
        {"0a 00 00", 4, nullptr, "--data: 3 bytes; DNAT IPv4 revision 0 stores 4"},
        {"0a", 4, nullptr, "--data: 1 byte; DNAT IPv4 revision 0 stores 4"},
        {"0a 00 00 01 02", 4, nullptr, "--data: more than 4 bytes; DNAT IPv4 revision 0 stores 4"},
        {"0a 0g 00 01", 4, nullptr, "--data: \"g\" (character 5) is not a hex digit"},
        {"0x0a000001", 4, nullptr, "--data: \"x\" (character 2) is not a hex digit"},
        {"0a,00,00,01", 4, nullptr, "--data: \",\" (character 3) is not a hex digit"},
        {"0a 0 000 01", 4, nullptr, "--data: byte 2 has one hex digit, not two (character 4)"},
        {"0a00000", 4, nullptr, "--data: byte 4 has one hex digit, not two (character 7)"},
    };
    for (const hex_case &c : cases) {
        std::vector<unsigned char> bytes;
        std::string error;
        const bool ok =
            quarn_cli::parse_hex_data(c.text, c.expected, "DNAT IPv4 revision 0", bytes, error);
        EXPECT_EQ(ok, c.bytes != nullptr) << c.text;
        if (c.bytes != nullptr)
            EXPECT_EQ(bytes, fixture::unhex(c.bytes)) << c.text;
        else
            EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(HexData, WritesTwoDigitsABlankBetweenAndRefusesAShortRoom)
{
    const struct {
        std::vector<unsigned char> bytes;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{0x00}, "00"},
        {{0x0a, 0x00, 0x00, 0x01}, "0a 00 00 01"},
        {{0xff, 0x10, 0x9f, 0xa0}, "ff 10 9f a0"},
        {std::vector<unsigned char>(44, 0xab), ""},
    };
    for (const auto &c : cases) {
        std::string expected = c.text;
        // An empty text beside bytes marks the case whose text is built here: 44 bytes give 2 + 43
        // * 3 = 131 characters.
        if (expected.empty() && !c.bytes.empty()) {  // the widest record: 44 times ab
            expected = "ab";
            for (size_t i = 1; i < c.bytes.size(); ++i)
                expected += " ab";
        }
        SCOPED_TRACE(expected);
        ASSERT_EQ(quarn_cli::hex_length(c.bytes.size()), expected.size());
        // The leading x shows that append_hex adds to the string and does not replace it.
        std::string out = "x";
        quarn_cli::append_hex(c.bytes, out);
        EXPECT_EQ(out, "x" + expected);
        // Two spare characters past the stated size must stay "##", which catches an overrun or a
        // terminating zero.
        std::string room(expected.size() + 2, '#');
        const char *end = quarn_cli::write_hex(c.bytes, room.data(), expected.size());
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(room.substr(0, static_cast<size_t>(end - room.data())), expected);
        EXPECT_EQ(room.substr(expected.size()), "##");
        // With no bytes, size() - 1 would wrap round to a huge room, so the short-room check needs
        // a text.
        if (!expected.empty()) {
            std::string short_room(expected.size() + 2, '#');
            EXPECT_EQ(quarn_cli::write_hex(c.bytes, short_room.data(), expected.size() - 1), nullptr);
            EXPECT_EQ(short_room, std::string(expected.size() + 2, '#'));
        }
    }
}

} // namespace
