// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// How the host matches option names: a name written whole, a unique
// beginning, an ambiguous beginning, and the closest name as a hint, for
// any list of names and through build_rule for a descriptor's table.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "fixture.hpp"
#include "descriptor_calls.hpp"

namespace {

constexpr std::size_t none = quarn::name_match::none;

// "to" begins "to-a" and "to-b"; "random" is listed twice, as when two
// tables are read as one.
const std::vector<std::string_view> names = {"to", "to-a", "to-b", "random", "persistent",
                                             "random", ""};

TEST(OptionMatch, WholeNamesBeginningsAndAmbiguity)
{
    const struct {
        std::string_view word;
        std::size_t index;
        std::vector<std::size_t> ambiguous;
    } cases[] = {
        {"to", 0, {}},            // whole, though it begins two others
        {"to-a", 1, {}},
        {"to-", none, {1, 2}},    // begins two: ambiguous, in list order
        {"t", none, {0, 1, 2}},
        {"to-b", 2, {}},
        {"r", 3, {}},             // listed twice, still one name
        {"rand", 3, {}},
        {"random", 3, {}},
        {"p", 4, {}},
        {"persistentx", none, {}},  // longer than every name
        {"x", none, {}},
        {"", none, {}},           // nothing, not every name
        {"TO", none, {}},         // letter case counts
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        const quarn::name_match match = quarn::match_name(names, c.word);
        EXPECT_EQ(match.index, c.index);
        EXPECT_EQ(match.ambiguous, c.ambiguous);
    }
}

TEST(OptionMatch, ClosestNameIsASlipOrTwoAway)
{
    const std::vector<std::string_view> options = {"output", "version", "jobs", "data",
                                                   "to-destination", "random", "help"};
    const struct {
        std::string_view word;
        std::string_view closest;  // empty: no hint
    } cases[] = {
        {"versoin", "version"},               // swapped neighbours
        {"to-destinaton", "to-destination"},  // a letter left out
        {"outputt", "output"},                // one added
        {"otpt", "output"},                   // two left out of a name of six
        {"ouptut", "output"},
        {"rendom", "random"},                 // one wrong letter on a long name
        {"dada", ""},                         // but not on a short one
        {"jbos", "jobs"},
        {"RANDOM", "random"},                 // letter case aside
        {"random", "random"},                 // a name written whole is the closest
        {"foo", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        const std::size_t closest = quarn::closest_name(options, c.word);
        EXPECT_EQ(closest == none ? std::string_view() : options[closest], c.closest);
    }
}

void probe_parse(option_call *call)
{
    quarn_option_parse(call);
    *static_cast<unsigned char *>(call->target_data) |=
        static_cast<unsigned char>(1u << call->matched_entry->id);
}

void probe_check(final_check_call *) {}

option_entry entry(const char *name, unsigned kind, unsigned id)
{
    option_entry e{};
    e.name = name;
    e.kind = kind;
    e.id = id;
    return e;
}

// build_rule matches the words to the table as match_name does, with the
// hint or the candidates in its refusals.
TEST(OptionMatch, BuildRuleMatchesBeginningsAndNamesTheCandidates)
{
    ASSERT_NE(fixture::descriptor("DNAT", 2, 0), nullptr);  // the fixture host, errors caught
    const option_entry table[] = {entry("to", KIND_TEXT, 0), entry("to-a", KIND_TEXT, 1),
                                  entry("to-b", KIND_NONE, 2), entry("random", KIND_NONE, 3),
                                  option_entry{}};
    target_descriptor target{};
    target.version_text = QUARN_VERSION_TEXT;
    target.target_name = "PROBE";
    target.family = 2;
    target.data_size = 1;
    target.second_size = 1;
    target.parse_fn = probe_parse;
    target.final_check_fn = probe_check;
    target.option_table = table;

    const struct {
        std::vector<std::string_view> words;
        int data;             // the option bits stored, or -1 when refused
        std::string message;  // the refusal
    } cases[] = {
        {{"--to", "x"}, 0x01, ""},
        {{"--to-a", "x", "--to-b"}, 0x06, ""},
        {{"--to-b", "--r"}, 0x0c, ""},
        {{"--ran", "--to", "x"}, 0x09, ""},
        {{"--to-", "x"}, -1, "option \"--to-\" for target PROBE is ambiguous: \"--to-a\", \"--to-b\""},
        {{"--t"}, -1, "option \"--t\" for target PROBE is ambiguous: \"--to\", \"--to-a\", \"--to-b\""},
        {{"--r", "--random"}, -1, "option \"--random\" given twice"},
        {{"--randon"}, -1, "unknown option \"--randon\" for target PROBE; did you mean \"--random\"?"},
        {{"-random"}, -1, "unknown option \"-random\" for target PROBE; did you mean \"--random\"?"},
        {{"--rnadom=1"}, -1,
         "unknown option \"--rnadom=1\" for target PROBE; did you mean \"--random\"?"},
        // A right name with "=" is refused for the "=", so no hint.
        {{"--random=1"}, -1, "unknown option \"--random=1\" for target PROBE"},
        {{"--x"}, -1, "unknown option \"--x\" for target PROBE"},
        {{"-"}, -1, "unknown option \"-\" for target PROBE"},
        {{"--"}, -1, "unknown option \"--\" for target PROBE"},
        {{"--to-a"}, -1, "option \"--to-a\" needs an argument"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words.front());
        std::vector<unsigned char> data;
        const quarn::outcome result = quarn::build_rule(target, 0, c.words, data);
        EXPECT_EQ(result.message, c.message);
        if (c.data >= 0)
            EXPECT_EQ(data, std::vector<unsigned char>{static_cast<unsigned char>(c.data)});
        else
            EXPECT_EQ(result.status, BAD_PARAMETER);
    }
}

} // namespace
