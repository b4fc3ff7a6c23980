// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The command's JSON writer: the JSON of a record of each layout, parsed
// back with the same JSON library and compared as a whole.
#include <bit>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture.hpp"
#include "rule/rule_json.hpp"

namespace {

// The tests pass rules to append_json and read the text back with nlohmann::json. One compares the
// whole object for a record of each layout, one compares escaped texts with the library's own, and
// one checks the names and order of the keys. The first and last build their rule through json_of,
// which fixes the protocol, texts and warnings; the text test fills a rule itself because its list
// text varies. Target descriptors come from fixture::descriptor, by target name, family and
// revision.
static_assert(std::endian::native == std::endian::little, "the cases hold little-endian flags");

// Pads a four-byte IPv4 address with twelve zero bytes to the sixteen bytes of an address in the
// 40- and 44-byte layouts. It joins adjacent literals, so the argument must be a string literal.
#define V4(a) a "000000000000000000000000"
#define DB8_1 "20010db8000000000000000000000001"
#define DB8_9 "20010db8000000000000000000000009"

struct json_case {
    const char *name;
    const char *target;
    uint16_t family;
    int revision;
    // Also the expected "data" member, character for character, so write it in lower case without
    // blanks.
    const char *data;
    // Compared after parsing, so line breaks and key order in this text do not matter.
    const char *record;  // the expected "record" member

    // By name: the bytes of the struct include its padding.
    friend void PrintTo(const json_case &c, std::ostream *os) { *os << c.name; }
};

class JsonRecordTest : public testing::TestWithParam<json_case> {};

// The object of a rule whose record is data, as the writer gives it.
std::string json_of(const target_descriptor &target, std::span<const unsigned char> data,
                    bool translated, std::string_view file, uint64_t line)
{
    static const std::string xlate = "dnat to 10.0.0.1";
    static const quarn_cli::warning warnings[] = {
        {quarn_cli::warning_kind::port_zero, "a \"quoted\"\tone"},
        {quarn_cli::warning_kind::loopback_destination, "another"}};
    quarn_cli::json_rule rule;
    rule.file = file;
    rule.line = line;
    rule.target = quarn::registration_of(target);
    rule.data = data;
    rule.protocol = 6;
    rule.list = "DNAT to:10.0.0.1";
    rule.save = "-p tcp -j DNAT --to-destination 10.0.0.1";
    rule.xlate = translated ? &xlate : nullptr;
    rule.warnings = warnings;
    std::string text;
    quarn_cli::append_json(rule, text);
    return text;
}

TEST_P(JsonRecordTest, ParsesBackToTheRecordAndTheTexts)
{
    const json_case &c = GetParam();
    const target_descriptor *target = fixture::descriptor(c.target, c.family, c.revision);
    ASSERT_NE(target, nullptr);
    const std::vector<unsigned char> data = fixture::unhex(c.data);

    for (const bool in_a_file : {false, true}) {
        const std::string text = json_of(*target, data, !in_a_file, in_a_file ? "rules.txt" : "",
                                         in_a_file ? 12 : 0);
        // The object must stay on one line, even though a warning message holds a tab and quotes.
        EXPECT_EQ(text.find('\n'), std::string::npos);
        const nlohmann::json got = nlohmann::json::parse(text);
        // Equality here ignores key order, which EveryLayoutHasTheSameKeysInTheSameOrder checks,
        // but a missing or extra key fails.
        const nlohmann::json want = {
            {"schema_version", 1},
            {"file", in_a_file ? nlohmann::json("rules.txt") : nlohmann::json(nullptr)},
            {"line", in_a_file ? nlohmann::json(12) : nlohmann::json(nullptr)},
            {"target", c.target},
            {"family", c.family},
            {"family_name", c.family == 2 ? "IPv4" : "IPv6"},
            {"revision", c.revision},
            {"size", data.size()},
            {"protocol", 6},
            {"protocol_name", "tcp"},
            {"data", c.data},
            {"record", nlohmann::json::parse(c.record)},
            {"list", "DNAT to:10.0.0.1"},
            {"save", "-p tcp -j DNAT --to-destination 10.0.0.1"},
            {"xlate", in_a_file ? nlohmann::json(nullptr) : nlohmann::json("dnat to 10.0.0.1")},
            {"warnings",
             {{{"name", "port-zero"}, {"message", "a \"quoted\"\tone"}},
              {{"name", "loopback-destination"}, {"message", "another"}}}},
        };
        EXPECT_EQ(got, want) << text;
    }
}

// Flags are little-endian, while addresses and ports are in network order: 2b000000 is 0x2b = 1 +
// 2 + 8 + 32, giving four names, and 0050005a is ports 80 to 90. Bits without a name go to
// other_flags, so 0x42 gives ports_set and 64. A field the layout lacks is null, but one it has is
// written even when zero, as base_port is in the last case. There the ff after the minimum address
// makes both rest members appear, the all-zero one too.
INSTANTIATE_TEST_SUITE_P(Layouts, JsonRecordTest, testing::Values(
    json_case{"Layout20", "DNAT", 2, 0, "01000000" "07000000" "0a000001" "0a000009" "0050005a",
              R"({"layout": "ipv4_range_set", "range_count": 1,
                  "flags": ["map_addrs", "ports_set", "random"], "other_flags": 0,
                  "min_addr": "10.0.0.1", "max_addr": "10.0.0.9", "min_addr_rest": null,
                  "max_addr_rest": null, "min_port": 80, "max_port": 90, "base_port": null})"},
    json_case{"Layout40Redirect", "REDIRECT", 10, 0, "42000000" DB8_1 DB8_9 "1f901f9a",
              R"({"layout": "nat_range_basic", "range_count": null, "flags": ["ports_set"],
                  "other_flags": 64, "min_addr": "2001:db8::1", "max_addr": "2001:db8::9",
                  "min_addr_rest": null, "max_addr_rest": null,
                  "min_port": 8080, "max_port": 8090, "base_port": null})"},
    json_case{"Layout44Ipv6", "DNAT", 10, 2, "2b000000" DB8_1 DB8_1 "0050005a" "0064" "0000",
              R"({"layout": "nat_range", "range_count": null, "flags": ["map_addrs", "ports_set",
                  "persistent", "port_shift"], "other_flags": 0, "min_addr": "2001:db8::1",
                  "max_addr": "2001:db8::1", "min_addr_rest": null, "max_addr_rest": null,
                  "min_port": 80, "max_port": 90, "base_port": 100})"},
    json_case{"Layout44Ipv4Rest", "DNAT", 2, 2,
              "11000000" "0a000001" "0000000000000000000000ff" V4("0a000002") "00000000" "0000" "0000",
              R"({"layout": "nat_range", "range_count": null, "flags": ["map_addrs"],
                  "other_flags": 16, "min_addr": "10.0.0.1", "max_addr": "10.0.0.2",
                  "min_addr_rest": "0000000000000000000000ff",
                  "max_addr_rest": "000000000000000000000000",
                  "min_port": 0, "max_port": 0, "base_port": 0})"}),
    [](const testing::TestParamInfo<json_case> &info) { return std::string(info.param.name); });

// The streaming writer escapes as the JSON library's own dump does: texts
// with quotes, backslashes, every control character and multi-byte UTF-8
// parse back unchanged, and bytes that are not UTF-8 come back as the
// library's replacement of them.
TEST(JsonText, TextsParseBackAsTheLibraryWritesThem)
{
    const target_descriptor *target = fixture::descriptor("DNAT", 2, 2);
    ASSERT_NE(target, nullptr);
    // A zeroed record of the right size is enough, as only the list member is compared.
    const std::vector<unsigned char> data(target->data_size, 0);
    std::string controls;
    for (int c = 1; c < 0x20; ++c)
        controls += static_cast<char>(c);
    // The last text holds a stray byte, cut sequences, an overlong form, a surrogate and a code
    // point above U+10FFFF.
    const std::string texts[] = {
        "plain", "", "a \"quoted\" \\ back\\slash", controls + "\x7f",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",         // two, three and four bytes
        "bad \xff \xc3 cut \xe2\x82 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 end",  // not UTF-8
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        quarn_cli::json_rule rule;
        rule.target = quarn::registration_of(*target);
        rule.data = data;
        rule.list = text;
        std::string out;
        quarn_cli::append_json(rule, out);
        const nlohmann::json got = nlohmann::json::parse(out);
        // The expected value makes the same round trip through text, so invalid bytes become the
        // library's replacement character on this side too. The replace handler is needed because
        // the default one throws on such bytes.
        const nlohmann::json expected = nlohmann::json::parse(
            nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        EXPECT_EQ(got["list"], expected) << out;
    }
}

// The keys, in their order, are the same whatever the layout, the family
// or the protocol: a reader never meets a key that comes and goes.
TEST(JsonSchema, EveryLayoutHasTheSameKeysInTheSameOrder)
{
    // These two lists fix the order as well as the names, so a key added to the writer must be
    // added here at the same place.
    const std::vector<std::string> top = {
        "schema_version", "file", "line", "target", "family", "family_name", "revision", "size",
        "protocol", "protocol_name", "data", "record", "list", "save", "xlate", "warnings"};
    const std::vector<std::string> record = {
        "layout",        "range_count",   "flags",    "other_flags", "min_addr", "max_addr",
        "min_addr_rest", "max_addr_rest", "min_port", "max_port",    "base_port"};
    const struct {
        const char *target;
        uint16_t family;
        int revision;
    } registrations[] = {{"DNAT", 2, 0}, {"REDIRECT", 2, 0}, {"DNAT", 10, 1},
                         {"REDIRECT", 10, 0}, {"DNAT", 2, 2}, {"DNAT", 10, 2}};
    for (const auto &r : registrations) {
        SCOPED_TRACE(std::string(r.target) + " " + std::to_string(r.family) + " " +
                     std::to_string(r.revision));
        const target_descriptor *target = fixture::descriptor(r.target, r.family, r.revision);
        ASSERT_NE(target, nullptr);
        // With a zeroed record, no file and no line, many members have nothing to report, yet
        // their keys must still be written.
        const std::vector<unsigned char> data(target->data_size, 0);
        // ordered_json keeps the order of the text.
        const auto got = nlohmann::ordered_json::parse(json_of(*target, data, true, "", 0));
        // Comparing whole vectors catches a missing, extra, repeated or moved key. The keys inside
        // record are collected apart, since items() walks only one level.
        std::vector<std::string> keys, record_keys;
        for (const auto &[key, value] : got.items())
            keys.push_back(key);
        for (const auto &[key, value] : got.at("record").items())
            record_keys.push_back(key);
        EXPECT_EQ(keys, top);
        EXPECT_EQ(record_keys, record);
    }
}

} // namespace
