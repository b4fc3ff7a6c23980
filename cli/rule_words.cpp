// SPDX-License-Identifier: MIT
#include "rule_words.hpp"

#include <array>
#include <strings.h>

#include "quarn.h"

namespace quarn_cli {

namespace {

// One row of the table below, read both ways: parse_protocol goes from name to number,
// protocol_text from number to name. Each number appears once, so the way back is unambiguous.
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
    // The views need not end in a NUL, so the length bounds the comparison. Checking the sizes
    // first also keeps a mere prefix such as "tc" from matching "tcp".
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Decimal digits only, value within [0, max]; no sign, no blanks. The host's
// parser reads a C string, so the word is copied into one first.
bool parse_small_number(std::string_view text, unsigned max, unsigned &value)
{
    const std::string word(text);
    char *stop = nullptr;
    unsigned v = 0;
    // The whole word must be consumed: stop is compared with the end by the word's own size, so a
    // word with trailing text or an embedded NUL is refused.
    if (!quarn_strtoui(word.c_str(), &stop, &v, 0, max) || stop != word.c_str() + word.size())
        return false;
    value = v;
    return true;
}

// Copies text unchanged between the quotes; inner quotes and control bytes are not escaped here.
std::string quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

// Words that only the command line accepts.
bool command_line_only(std::string_view word)
{
    return word == "-o" || word == "-f" || word == "-h" || word == "--help" ||
           word == "--version" || word == "--targets";
}

} // namespace

// Puts back every default, so that one request object can be reused without an option from an
// earlier rule leaking into the next.
void rule_request::clear()
{
    family = 2;
    family_given = false;
    protocol = 0;
    protocol_given = false;
    // -1 stands for "no -r given"; there is no separate flag, and parse_rule_words tests for a
    // value of 0 or more.
    revision = -1;
    target = {};
    target_given = false;
    options.clear();
    format = output_format::all;
    format_given = false;
    file = {};
    file_given = false;
    help = false;
    version = false;
    targets = false;
}

// Names are tried first, in any case, then a number from 0 to 255: "TCP" gives 6 and "47" gives
// 47. On failure protocol keeps its old value.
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

// The reverse of parse_protocol: 6 gives "tcp", 0 gives "all", and a number outside the table,
// such as 47, gives its digits.
std::string protocol_text(uint16_t protocol)
{
    for (const protocol_name &p : protocol_names)
        if (p.number == protocol)
            return std::string(p.name);
    return std::to_string(protocol);
}

// Unlike protocol names, format names must match exactly, so "Save" is refused. On failure format
// is left as it was.
bool parse_output_format(std::string_view text, output_format &format)
{
    static constexpr std::array<std::pair<std::string_view, output_format>, 5> names{{
        {"all", output_format::all},
        {"data", output_format::data},
        {"list", output_format::list},
        {"save", output_format::save},
        {"xlate", output_format::xlate},
    }};
    for (const auto &[name, value] : names) {
        if (text == name) {
            format = value;
            return true;
        }
    }
    return false;
}

// Walks the words once, left to right, and stops at the first bad one with false, leaving request
// partly filled. The target and file in request are views into the caller's words, whose text must
// outlive them.
bool parse_rule_words(std::span<const std::string_view> words, word_source source,
                      option_kind_lookup lookup, rule_request &request, std::string &error)
{
    request.clear();
    const size_t count = words.size();
    for (size_t i = 0; i < count; ++i) {
        const std::string_view word = words[i];

        // The argument of one of quarn's own options, or a message.
        auto argument = [&](std::string_view &value) {
            if (i + 1 >= count) {
                error = "option " + quoted(word) + " needs an argument";
                return false;
            }
            // Moving i on makes the loop skip the argument. It is taken whatever it looks like:
            // "-j -p" makes "-p" the target.
            value = words[++i];
            return true;
        };
        // Called before argument() in each condition below, so a repeated option is reported as
        // such even when its argument is missing too, as in "-p tcp -p".
        auto once = [&](bool &given) {
            if (given) {
                error = "option " + quoted(word) + " given twice";
                return false;
            }
            given = true;
            return true;
        };

        // Tested ahead of the branches, but only for words in option position; a word already
        // consumed as an argument never gets here.
        if (source == word_source::rule_line && command_line_only(word)) {
            error = "option " + quoted(word) + " cannot be used in a rule-set line";
            return false;
        }

        if (word == "-4" || word == "-6") {
            // Both options share one flag, so "-4 -4" is refused as well as "-4 -6".
            if (request.family_given) {
                error = "only one of -4 and -6 may be given";
                return false;
            }
            request.family_given = true;
            // -4 stores the same value clear() sets, so only family_given tells an explicit -4
            // from the default.
            request.family = word == "-4" ? 2 : 10;
        } else if (word == "-p") {
            std::string_view value;
            if (!once(request.protocol_given) || !argument(value))
                return false;
            if (!parse_protocol(value, request.protocol)) {
                error = "unknown protocol " + quoted(value) +
                        " (tcp, udp, icmp, dccp, sctp, all, or a number from 0 to 255)";
                return false;
            }
        } else if (word == "-r") {
            std::string_view value;
            bool given = request.revision >= 0;
            if (!once(given) || !argument(value))
                return false;
            unsigned number = 0;
            if (!parse_small_number(value, 255, number)) {
                error = "bad revision " + quoted(value) + " (a number from 0 to 255)";
                return false;
            }
            request.revision = static_cast<int>(number);
        } else if (word == "-j") {
            if (!once(request.target_given) || !argument(request.target))
                return false;
        } else if (word == "-o") {
            std::string_view value;
            if (!once(request.format_given) || !argument(value))
                return false;
            if (!parse_output_format(value, request.format)) {
                error = "unknown output format " + quoted(value) +
                        " (all, data, list, save or xlate)";
                return false;
            }
        } else if (word == "-f") {
            if (!once(request.file_given) || !argument(request.file))
                return false;
        } else if (word == "-h" || word == "--help") {
            // These three flags may be repeated, and parsing goes on after them, so a bad word
            // later in the line still fails.
            request.help = true;
        } else if (word == "--version") {
            request.version = true;
        } else if (word == "--targets") {
            // A bare "--" is too short for this branch and ends up as an unknown option further
            // down.
            request.targets = true;
        } else if (word.starts_with("--") && word.size() > 2) {
            // The lookup needs the target's name, hence the fixed order: -j must come before the
            // first target option.
            if (!request.target_given) {
                error = "unknown option " + quoted(word) + " (target options follow -j TARGET)";
                return false;
            }
            // A target option: the host matches it against the table. When
            // it takes an argument, the next word is that argument, whatever
            // it looks like.
            bool takes_argument = false;
            // The lookup gets the name without its dashes, while options keeps the word as
            // written. When it fails, the message is whatever it left in error.
            if (!lookup(request.target, word.substr(2), takes_argument, error))
                return false;
            request.options.push_back(word);
            // An option whose argument is missing at the end of the line is no error here; it is
            // passed on alone in options.
            if (takes_argument && i + 1 < count)
                request.options.push_back(words[++i]);
        } else if (word.starts_with("-")) {
            // Also reached after -j: a word such as "-1" is accepted only where an option before
            // it takes it as its argument.
            error = "unknown option " + quoted(word);
            return false;
        } else if (request.target_given) {
            // Not an option at all: the host refuses it in its own words.
            request.options.push_back(word);
        } else {
            error = "unexpected argument " + quoted(word);
            return false;
        }
    }
    // An empty list of words succeeds too, with the defaults; whether a target was given is not
    // checked here, only recorded in target_given.
    return true;
}

} // namespace quarn_cli
