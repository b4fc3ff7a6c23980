// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The fast path for a rule-set line's common words against the general
// parser: wherever the fast path sorts a line, the request is the one
// parse_rule_words makes; the forms the generated rule sets use take the
// fast path; everything else is left to the general path.
#include <gtest/gtest.h>

#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "command/rule_words.hpp"
#include "command/common_words.hpp"

namespace {

using quarn_cli::option_arity;

// The options of the targets of these tests, as the plug-ins' tables give
// them, matched as the host matches: a whole name, or a beginning of one
// name only (a beginning of several is ambiguous).
option_arity arity_of(std::string_view target, std::string_view name)
{
    struct option {
        std::string_view name;
        option_arity arity;
    };
    static constexpr option dnat[] = {{"to-destination", option_arity::one},
                                      {"random", option_arity::none},
                                      {"persistent", option_arity::none}};
    static constexpr option redirect[] = {{"to-ports", option_arity::one},
                                          {"random", option_arity::none}};
    const std::span<const option> table = target == "DNAT" ? std::span<const option>(dnat)
                                          : target == "REDIRECT" ? std::span<const option>(redirect)
                                                                 : std::span<const option>();
    option_arity found = option_arity::unknown;
    int begun = 0;
    for (const option &o : table) {
        if (o.name == name)
            return o.arity;
        if (!name.empty() && o.name.starts_with(name)) {
            found = o.arity;
            ++begun;
        }
    }
    return begun > 1 ? option_arity::ambiguous : found;
}

bool general_lookup(std::string_view target, std::string_view name, option_arity &arity,
                    std::string &)
{
    arity = arity_of(target, name);
    return true;
}

std::vector<std::string_view> words_of(const std::string &line, std::vector<std::string> &storage)
{
    storage.clear();
    std::istringstream in(line);
    for (std::string w; in >> w;)
        storage.push_back(w);
    return {storage.begin(), storage.end()};
}

TEST(RuleLineWords, TheFastPathSortsAsTheGeneralParserDoes)
{
    const quarn_cli::common_option_lookup fast_lookup = [](std::string_view target,
                                                           std::string_view word) {
        return arity_of(target, word.substr(2));
    };
    const struct {
        const char *line;
        bool fast;  // whether the fast path must take it
    } cases[] = {
        {"-p tcp -j DNAT --to-destination 10.0.0.1:80", true},
        {"-6 -p udp -r 1 -j DNAT --to-destination [2001:db8::1]:53 --random --persistent", true},
        {"-4 -j REDIRECT --to-ports 8080 --random", true},
        {"-j DNAT", true},
        {"-r 0 -p 17 -j DNAT --to-destination 10.1.2.3-10.1.2.9", true},
        {"-p TCP -j DNAT --to-destination 10.0.0.1", true},
        // Every protocol name and numbers, read at once or by the general reader.
        {"-p udp -j DNAT", true}, {"-p icmp -j DNAT", true}, {"-p dccp -j DNAT", true},
        {"-p sctp -j DNAT", true}, {"-p all -j DNAT", true}, {"-p Sctp -j DNAT", true},
        {"-p 0 -j DNAT", true}, {"-p 255 -j DNAT", true}, {"-p 007 -j DNAT", true},
        {"-p 256 -j DNAT", false}, {"-p 6x -j DNAT", false}, {"-p tcpx -j DNAT", false},
        {"-p tc -j DNAT", false},
        // Left to the general path, which sorts or refuses them itself.
        {"-ptcp -j DNAT --to-destination 10.0.0.1", false},
        {"--protocol tcp -j DNAT --to-destination 10.0.0.1", false},
        {"-j DNAT --to-destination=10.0.0.1", false},
        {"-4 -6 -j DNAT", false},
        {"-p tcp -p udp -j DNAT", false},
        {"-r 0 -r 1 -j DNAT", false},
        {"-r 256 -j DNAT", false},
        {"-p nope -j DNAT", false},
        {"-j DNAT --to-destination", false},
        {"-j DNAT --unknown 1", false},
        {"-j DNAT -- --to-destination 10.0.0.1", false},
        {"-j DNAT --to-destination 10.0.0.1 -4", false},
        {"-j DNAT stray", false},
        {"-j DNAT -j REDIRECT", false},
        {"-p", false},
        {"-x -j DNAT", false},
        {"stray -j DNAT", false},
        {"-j DNAT --data 00", false},
        {"-j DNAT --to-destination 10.0.0.1 --to-destination 10.0.0.2", true},
        // Target options by a beginning of their names, as the host takes them.
        {"-p tcp -j DNAT --to 10.0.0.1 --rand --pers", true},
        {"-p tcp -j REDIRECT --to 80 --r", true},
        {"-j DNAT --to", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> storage;
        const std::vector<std::string_view> words = words_of(c.line, storage);
        quarn_cli::rule_request fast, general;
        std::string error;
        const bool sorted = quarn_cli::sort_common_words(words, fast_lookup, fast);
        EXPECT_EQ(sorted, c.fast);
        if (!sorted)
            continue;
        ASSERT_TRUE(quarn_cli::parse_rule_words(words, quarn_cli::word_source::rule_line,
                                                general_lookup, general, error))
            << error;
        EXPECT_EQ(fast.family, general.family);
        EXPECT_EQ(fast.family_given, general.family_given);
        EXPECT_EQ(fast.protocol, general.protocol);
        EXPECT_EQ(fast.protocol_given, general.protocol_given);
        EXPECT_EQ(fast.revision, general.revision);
        EXPECT_EQ(fast.target, general.target);
        EXPECT_EQ(fast.target_given, general.target_given);
        EXPECT_EQ(fast.options, general.options);
        EXPECT_EQ(fast.data_given, general.data_given);
        EXPECT_EQ(fast.given, general.given);
    }
}

// What sorting a line's words sets in a request, field by field.
auto sorted_fields(const quarn_cli::rule_request &r)
{
    return std::tuple(r.family, r.family_given, r.protocol, r.protocol_given, r.revision, r.target,
                      r.target_given, r.options, r.data_words, r.data_given, r.option_uses_given,
                      r.found_target, r.given);
}

// A rule set sorts every line into one request, cleared for each line:
// nothing of a line may carry over to the next, by either path, and the
// word list keeps its storage.
TEST(RuleLineWords, ARequestUsedAgainHoldsOnlyTheNewLine)
{
    const quarn_cli::common_option_lookup fast_lookup = [](std::string_view target,
                                                           std::string_view word) {
        return arity_of(target, word.substr(2));
    };
    const char *const lines[] = {
        "-6 -p udp -r 1 -j DNAT --to-destination [2001:db8::1]:53 --random --persistent",
        "-j REDIRECT",
        "-4 -p tcp -r 2 -j DNAT --to-destination 10.0.0.1 --random",
        "-j DNAT --data 00 01",
        "-p 17 -j DNAT --to-destination 10.1.2.3-10.1.2.9",
        "-j DNAT",
    };
    quarn_cli::rule_request fast_again, general_again;
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        std::vector<std::string> storage;
        const std::vector<std::string_view> words = words_of(line, storage);
        quarn_cli::rule_request fresh;
        std::string error;
        ASSERT_TRUE(quarn_cli::parse_rule_words(words, quarn_cli::word_source::rule_line,
                                                general_lookup, fresh, error))
            << error;
        ASSERT_TRUE(quarn_cli::parse_rule_words(words, quarn_cli::word_source::rule_line,
                                                general_lookup, general_again, error))
            << error;
        const bool fast = quarn_cli::sort_common_words(words, fast_lookup, fast_again);
        const std::size_t room = general_again.options.capacity();
        for (const quarn_cli::rule_request *again : {&general_again, fast ? &fast_again : nullptr}) {
            if (again == nullptr)
                continue;
            EXPECT_EQ(sorted_fields(*again), sorted_fields(fresh));
        }
        general_again.clear();
        EXPECT_TRUE(general_again.options.empty());
        EXPECT_EQ(general_again.options.capacity(), room) << "the word list's storage is kept";
    }
}

} // namespace
