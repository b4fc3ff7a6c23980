// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The output formats of -o, in one table: the option parser, the usage
// text, the completion list, one rule (main.cpp) and the lines of a rule
// set all take them from it. A new format is one row there and its writer.
#pragma once

#include <span>
#include <string_view>

#include "rule/rule_work.hpp"

namespace quarn_cli {

// What a writer puts in place of a translation that cannot be made: prefix
// then text ("# " and the rule-set line; "" and untranslatable_text for
// one rule).
struct untranslated_line {
    std::string_view prefix;
    std::string_view text;
};

struct output_format {
    std::string_view name;  // as -o takes it
    bool in_rule_sets;      // -f may use it (one output line per rule)
    bool shows_warnings;    // its output holds the warnings, so -w does not stop the search
    unsigned texts;         // the rule_text_* it shows (made with the data in one host call)
    // Appends the output of a built rule, each line ending in a newline, to
    // out; sets translated to false when the output needed a translation
    // that cannot be made. false with work.error set when a callback fails
    // (out may then hold part of the output).
    bool (*write)(rule_work &work, untranslated_line untranslated, std::string &out,
                  bool &translated);
};

// Every format, in the order the usage text names them.
std::span<const output_format> output_formats();

// The row named name; nullptr when there is none.
const output_format *find_output_format(std::string_view name);

// The format without -o: all forms for one rule, the translation for a rule
// set.
const output_format &default_output_format(bool rule_set);

} // namespace quarn_cli
