// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The command's --data HEX reader and its JSON writer: the HEX forms that
// are read and refused, and the JSON of a record of each layout, parsed
// back with the same JSON library and compared as a whole.
#include <bit>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture.hpp"
#include "rule/hex_data.hpp"
#include "rule/rule_json.hpp"

namespace {

static_assert(std::endian::native == std::endian::little, "the cases hold little-endian flags");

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

#define V4(a) a "000000000000000000000000"
#define DB8_1 "20010db8000000000000000000000001"
#define DB8_9 "20010db8000000000000000000000009"

struct json_case {
    const char *name;
    const char *target;
    uint16_t family;
    int revision;
    const char *data;
    const char *record;  // the expected "record" member

    // By name: the bytes of the struct include its padding.
    friend void PrintTo(const json_case &c, std::ostream *os) { *os << c.name; }
};

class JsonRecordTest : public testing::TestWithParam<json_case> {};

TEST_P(JsonRecordTest, ParsesBackToTheRecordAndTheTexts)
{
    const json_case &c = GetParam();
    const target_descriptor *target = fixture::descriptor(c.target, c.family, c.revision);
    ASSERT_NE(target, nullptr);
    const std::vector<unsigned char> data = fixture::unhex(c.data);
    const std::string xlate = "dnat to 10.0.0.1";
    const quarn_cli::warning warnings[] = {{quarn_cli::warning_kind::port_zero, "a \"quoted\"\tone"}};

    for (const bool translated : {true, false}) {
        quarn_cli::json_rule rule;
        rule.target = target;
        rule.data = data;
        rule.protocol = 6;
        rule.list = "DNAT to:10.0.0.1";
        rule.save = "-p tcp -j DNAT --to-destination 10.0.0.1";
        rule.xlate = translated ? &xlate : nullptr;
        rule.warnings = warnings;
        std::string text = "prefix ";
        quarn_cli::append_json(rule, text);
        ASSERT_TRUE(text.starts_with("prefix {"));
        EXPECT_EQ(text.find('\n'), std::string::npos);

        const nlohmann::json got = nlohmann::json::parse(text.substr(7));
        nlohmann::json want = {
            {"target", c.target},
            {"family", c.family == 2 ? "IPv4" : "IPv6"},
            {"revision", c.revision},
            {"size", data.size()},
            {"protocol", 6},
            {"data", fixture::hex(data)},
            {"record", nlohmann::json::parse(c.record)},
            {"list", "DNAT to:10.0.0.1"},
            {"save", "-p tcp -j DNAT --to-destination 10.0.0.1"},
            {"xlate", translated ? nlohmann::json(xlate) : nlohmann::json(nullptr)},
            {"warnings", {"a \"quoted\"\tone"}},
        };
        EXPECT_EQ(got, want) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, JsonRecordTest, testing::Values(
    json_case{"Layout20", "DNAT", 2, 0, "01000000" "07000000" "0a000001" "0a000009" "0050005a",
              R"({"layout": "ipv4_range_set", "range_count": 1,
                  "flags": ["map_addrs", "ports_set", "random"], "other_flags": 0,
                  "min_addr": "10.0.0.1", "max_addr": "10.0.0.9", "min_port": 80, "max_port": 90})"},
    json_case{"Layout40Redirect", "REDIRECT", 10, 0, "42000000" DB8_1 DB8_9 "1f901f9a",
              R"({"layout": "nat_range_basic", "flags": ["ports_set"], "other_flags": 64,
                  "min_addr": "2001:db8::1", "max_addr": "2001:db8::9",
                  "min_port": 8080, "max_port": 8090})"},
    json_case{"Layout44Ipv6", "DNAT", 10, 2, "2b000000" DB8_1 DB8_1 "0050005a" "0064" "0000",
              R"({"layout": "nat_range", "flags": ["map_addrs", "ports_set", "persistent",
                  "port_shift"], "other_flags": 0, "min_addr": "2001:db8::1",
                  "max_addr": "2001:db8::1", "min_port": 80, "max_port": 90, "base_port": 100})"},
    json_case{"Layout44Ipv4Rest", "DNAT", 2, 2,
              "11000000" "0a000001" "0000000000000000000000ff" V4("0a000002") "00000000" "0000" "0000",
              R"({"layout": "nat_range", "flags": ["map_addrs"], "other_flags": 16,
                  "min_addr": "10.0.0.1", "max_addr": "10.0.0.2",
                  "min_addr_rest": "00 00 00 00 00 00 00 00 00 00 00 ff",
                  "min_port": 0, "max_port": 0, "base_port": 0})"}),
    [](const testing::TestParamInfo<json_case> &info) { return std::string(info.param.name); });

} // namespace
