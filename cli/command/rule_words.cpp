// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "command/rule_words.hpp"

#include <algorithm>

#include "command/option_match.hpp"
#include "command/own_options.hpp"
#include "command/plugins.hpp"
#include "sys/messages.hpp"

namespace quarn_cli {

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

enum class taken { no, yes, failed };

// words[i], "--name" or "--name=value" before "--": quarn's own when it has
// one so named; after -j TARGET the target's, when it has one that the name
// names (arity says what it is then); else quarn's own that the name
// begins. taken::no leaves it to the target.
taken take_long_option(std::span<const std::string_view> words, size_t &i, word_source source,
                       option_kind_lookup lookup, rule_request &request, option_arity &arity,
                       std::string &error)
{
    const std::string_view word = words[i];
    const size_t equals = word.find('=');
    const std::string_view spelling = word.substr(0, equals);
    const std::string_view name = spelling.substr(2);
    const own_option *option = find_long_option(name);
    // After -j, an option of the target named whole like one of quarn's
    // own is the target's: quarn's own stays reachable before -j.
    if (option != nullptr && request.target_given) {
        if (!lookup(request.target, name, arity, error))
            return taken::failed;
        if ((arity == option_arity::none || arity == option_arity::one)
            && target_option_name(request.target, name, false) == name)
            return taken::no;
        arity = option_arity::unknown;
    }
    if (option == nullptr && request.target_given && !lookup(request.target, name, arity, error))
        return taken::failed;
    if (option == nullptr && arity == option_arity::unknown &&
        !match_long_option(name, option, error))
        return taken::failed;
    if (option != nullptr) {
        const bool has_attached = equals != std::string_view::npos;
        const std::string_view attached = has_attached ? word.substr(equals + 1) : std::string_view();
        bool value_refused = false;
        return use_own_option(*option, words, i, spelling, attached, has_attached, source, request,
                              error, value_refused)
                   ? taken::yes
                   : taken::failed;
    }
    if (!request.target_given) {
        error = unknown_option_message(word, {});
        return taken::failed;
    }
    if (arity == option_arity::unknown && !check_unknown_target_word(word, request.target, error))
        return taken::failed;
    return taken::no;
}

// words[i], a word after -j TARGET that is not one of quarn's own: the
// target's. A target option is matched by the host against the table; when
// it takes an argument, that is the text after "=", or else the next word,
// whatever it looks like. asked: the lookup has given arity already.
bool take_target_word(std::span<const std::string_view> words, size_t &i,
                      option_kind_lookup lookup, bool asked, option_arity arity,
                      rule_request &request, std::string &error)
{
    const std::string_view word = words[i];
    if (!word.starts_with("--") || word.size() == 2) {
        // Not an option at all: the host refuses it in its own words.
        request.options.push_back(word);
        return true;
    }
    const size_t equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    if (!asked && !lookup(request.target, name.substr(2), arity, error))
        return false;
    if (equals != std::string_view::npos && arity == option_arity::none) {
        error = "option " + quoted(name) + " takes no argument";
        return false;
    }
    if (equals != std::string_view::npos && arity == option_arity::one) {
        request.options.push_back(name);
        request.options.push_back(word.substr(equals + 1));
        return true;
    }
    request.options.push_back(word);
    if (arity == option_arity::one && i + 1 < words.size())
        request.options.push_back(words[++i]);
    return true;
}

} // namespace

bool parse_rule_words(std::span<const std::string_view> words, word_source source,
                      option_kind_lookup lookup, rule_request &request, std::string &error)
{
    request.clear();
    // The word that was refused, for the column of the message.
    const auto refuse = [&](size_t i) {
        request.refused_word = words[std::min(i, words.size() - 1)];
        return false;
    };
    bool own_options_ended = false;  // after "--"
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        option_arity arity = option_arity::unknown;
        if (!own_options_ended) {
            if (word == "--") {
                own_options_ended = true;
                continue;
            }
            if (word.starts_with("--")) {
                const taken own =
                    take_long_option(words, i, source, lookup, request, arity, error);
                if (own == taken::failed)
                    return refuse(i);
                if (own == taken::yes)
                    continue;
            } else if (word.starts_with("-")) {
                if (!use_short_options(words, i, source, request, error))
                    return refuse(i);
                continue;
            }
        }
        if (!request.target_given) {
            error = "unexpected argument " + quoted(word);
            return refuse(i);
        }
        if (!take_target_word(words, i, lookup, !own_options_ended, arity, request, error))
            return refuse(i);
    }
    if (request.data_given && !request.options.empty()) {
        error = "--data takes the stored data instead of target options: give one or the other";
        request.refused_word = request.options.front();
        return false;
    }
    return true;
}

} // namespace quarn_cli
