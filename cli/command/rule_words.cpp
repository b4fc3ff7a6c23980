// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "command/rule_words.hpp"

#include <array>
#include <strings.h>

#include "quarn.h"

#include "command/option_match.hpp"
#include "command/own_options.hpp"

namespace quarn_cli {

namespace {

struct protocol_name {
    std::string_view name;
    uint16_t number;
};

// The protocols known by name; not read from /etc/protocols, so that a
// rule means the same on every machine.
constexpr std::array<protocol_name, 6> protocol_names{{
    {"tcp", 6},
    {"udp", 17},
    {"icmp", 1},
    {"dccp", 33},
    {"sctp", 132},
    {"all", 0},
}};

// The command never sets a locale, so only ASCII letters fold.
bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

} // namespace

void rule_request::clear()
{
    family = 2;
    family_given = false;
    protocol = 0;
    protocol_given = false;
    revision = -1;
    target = {};
    target_given = false;
    options.clear();
    format = output_format::all;
    format_given = false;
    file = {};
    file_given = false;
    max_errors = 100;
    max_warnings = 100;
    jobs = 0;
    help = false;
    version = false;
    targets = false;
    list_options = false;
    warnings = warning_mode::report;
    silenced_names = 0;
    error_names = 0;
    data_words.clear();
    data_given = false;
    given = 0;
}

// The host's parser reads a C string, so the word is copied into one first.
bool parse_small_number(std::string_view text, unsigned max, unsigned &value)
{
    const std::string word(text);
    char *stop = nullptr;
    unsigned v = 0;
    if (!quarn_strtoui(word.c_str(), &stop, &v, 0, max) || stop != word.c_str() + word.size())
        return false;
    value = v;
    return true;
}

bool parse_protocol(std::string_view text, uint16_t &protocol)
{
    for (const protocol_name &p : protocol_names) {
        if (equal_ignoring_case(text, p.name)) {
            protocol = p.number;
            return true;
        }
    }
    unsigned value = 0;
    if (!parse_small_number(text, 255, value))
        return false;
    protocol = static_cast<uint16_t>(value);
    return true;
}

std::string protocol_text(uint16_t protocol)
{
    for (const protocol_name &p : protocol_names)
        if (p.number == protocol)
            return std::string(p.name);
    return std::to_string(protocol);
}

std::string protocol_words()
{
    std::string words;
    for (const protocol_name &p : protocol_names)
        words += (words.empty() ? "" : " ") + std::string(p.name);
    return words;
}

namespace {

constexpr std::array<std::pair<std::string_view, output_format>, 6> format_names{{
    {"all", output_format::all},
    {"data", output_format::data},
    {"list", output_format::list},
    {"save", output_format::save},
    {"xlate", output_format::xlate},
    {"json", output_format::json},
}};

} // namespace

bool parse_output_format(std::string_view text, output_format &format)
{
    for (const auto &[name, value] : format_names) {
        if (text == name) {
            format = value;
            return true;
        }
    }
    return false;
}

std::string output_format_words()
{
    std::string words;
    for (const auto &[name, value] : format_names)
        words += (words.empty() ? "" : " ") + std::string(name);
    return words;
}

namespace {

// One of quarn's own options at words[i], with its argument (the rest of
// the word after -o or --output=, or the next word). false with a message.
// value_refused tells that the option's own check refused the argument.
bool use_own_option(const own_option &option, std::span<const std::string_view> words, size_t &i,
                    std::string_view spelling, std::string_view attached, bool has_attached,
                    word_source source, rule_request &request, std::string &error,
                    bool &value_refused)
{
    if (source == word_source::rule_line && option.use != option_use::rule) {
        error = "option " + quoted(spelling) + " cannot be used in a rule-set line";
        return false;
    }
    const uint64_t bit = uint64_t{1} << (&option - own_options().data());
    if ((request.given & bit) != 0 && !option.repeatable) {
        error = "option " + quoted(spelling) + " given twice";
        return false;
    }
    request.given |= bit;
    std::string_view value = attached;
    if (option.argument.empty()) {
        if (has_attached) {
            error = "option " + quoted(spelling) + " takes no argument";
            return false;
        }
    } else if (!has_attached) {
        if (i + 1 >= words.size()) {
            error = "option " + quoted(spelling) + " needs an argument";
            return false;
        }
        // An argument that may go on over several words never begins with
        // a dash: an option there means the argument was left out.
        if (option.more_words != nullptr && words[i + 1].starts_with("-")) {
            error = "option " + quoted(spelling) + " is missing its " +
                    std::string(option.argument) + ": " + quoted(words[i + 1]) + " is an option";
            return false;
        }
        value = words[++i];
    }
    if (!option.apply(value, request, error)) {
        value_refused = true;
        return false;
    }
    // An argument that may go on over the next words: those up to the next
    // word that begins with a dash (the bytes of --data, blanks and all).
    if (option.more_words != nullptr)
        while (i + 1 < words.size() && !words[i + 1].starts_with("-"))
            option.more_words(words[++i], request);
    return true;
}

// A word of short options: -x, a bundle of flags (-6w), and one option
// that takes an argument, last, with its argument after it in the word
// (-ptcp, -6r0) or as the next word. A word that is one of the long names
// (-jobs), or that cannot be read so and is close to one (-random, which
// would be -r andom), is refused with a hint.
bool use_short_options(std::span<const std::string_view> words, size_t &i, word_source source,
                       rule_request &request, std::string &error)
{
    const std::string_view word = words[i];
    const std::string_view target = request.target_given ? request.target : std::string_view();
    if (word.size() < 2 || is_long_option_name(word.substr(1))) {
        error = unknown_option_message(word, target);
        return false;
    }
    for (size_t at = 1; at < word.size(); ++at) {
        const own_option *option = find_short_option(word[at]);
        if (option == nullptr) {
            error = unknown_option_message(word, target);
            return false;
        }
        const std::string spelling{'-', word[at]};
        const bool attached = !option->argument.empty() && at + 1 < word.size();
        bool value_refused = false;
        if (!use_own_option(*option, words, i, spelling, attached ? word.substr(at + 1) : "",
                            attached, source, request, error, value_refused)) {
            if (value_refused && attached && word.size() > 2)
                if (std::string hint = option_hint(word, target); !hint.empty())
                    error = "unknown option " + quoted(word) + hint;
            return false;
        }
        if (!option->argument.empty())
            break;
    }
    return true;
}

} // namespace

bool parse_rule_words(std::span<const std::string_view> words, word_source source,
                      option_kind_lookup lookup, rule_request &request, std::string &error)
{
    request.clear();
    const size_t count = words.size();
    bool own_options_ended = false;  // after "--"
    for (size_t i = 0; i < count; ++i) {
        const std::string_view word = words[i];

        if (!own_options_ended && word == "--") {
            own_options_ended = true;
            continue;
        }
        option_arity arity = option_arity::unknown;
        if (!own_options_ended && word.starts_with("--")) {
            // --name or --name=value: quarn's own when it has one so named;
            // after -j TARGET the target's, when it has one that the name
            // names; else quarn's own that the name begins.
            const size_t equals = word.find('=');
            const std::string_view spelling = word.substr(0, equals);
            const std::string_view name = spelling.substr(2);
            const own_option *option = find_long_option(name);
            if (option == nullptr && request.target_given &&
                !lookup(request.target, name, arity, error))
                return false;
            if (option == nullptr && arity == option_arity::unknown &&
                !match_long_option(name, option, error))
                return false;
            if (option != nullptr) {
                bool value_refused = false;
                if (!use_own_option(*option, words, i, spelling,
                                    equals == std::string_view::npos ? std::string_view()
                                                                     : word.substr(equals + 1),
                                    equals != std::string_view::npos, source, request, error,
                                    value_refused))
                    return false;
                continue;
            }
            if (!request.target_given) {
                error = unknown_option_message(word, {});
                return false;
            }
            if (arity == option_arity::unknown &&
                !check_unknown_target_word(word, request.target, error))
                return false;
        } else if (!own_options_ended && word.starts_with("-")) {
            if (!use_short_options(words, i, source, request, error))
                return false;
            continue;
        }

        if (!request.target_given) {
            error = "unexpected argument " + quoted(word);
            return false;
        }
        if (!word.starts_with("--") || word.size() == 2) {
            // Not an option at all: the host refuses it in its own words.
            request.options.push_back(word);
            continue;
        }
        // A target option: the host matches it against the table. When it
        // takes an argument, that is the text after "=", or else the next
        // word, whatever it looks like.
        const size_t equals = word.find('=');
        const std::string_view name = word.substr(0, equals);
        if (own_options_ended && !lookup(request.target, name.substr(2), arity, error))
            return false;
        if (equals != std::string_view::npos && arity == option_arity::none) {
            error = "option " + quoted(name) + " takes no argument";
            return false;
        }
        if (equals != std::string_view::npos && arity == option_arity::one) {
            request.options.push_back(name);
            request.options.push_back(word.substr(equals + 1));
            continue;
        }
        request.options.push_back(word);
        if (arity == option_arity::one && i + 1 < count)
            request.options.push_back(words[++i]);
    }
    if (request.data_given && !request.options.empty()) {
        error = "--data takes the stored data instead of target options: give one or the other";
        return false;
    }
    return true;
}

} // namespace quarn_cli
