// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The command's --data HEX reader: the HEX forms that are read and refused.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "rule/hex_data.hpp"

namespace {

struct hex_case {
    const char *text;
    size_t expected;
    const char *bytes;  // hex without blanks; nullptr when refused
    const char *error;
};

TEST(HexData, ReadsBytesWithOrWithoutBlanksAndRefusesTheRest)
{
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

} // namespace
