// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// quarn's own options, in one table: the parser, the usage text, the
// conflict checks and the list that shell completion reads (quarn
// --list-options) all come from it, so a new option is one row there and
// one field in rule_request.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "command/rule_request.hpp"
#include "command/option_values.hpp"
#include "warnings/catalogue.hpp"

namespace quarn_cli {

// What an option is for, which says where it may be used.
enum class option_use {
    rule,      // describes a rule: on the command line and on rule-set lines (-4, -p, -j)
    output,    // how rules are shown: one rule or a rule set (-o)
    rule_set,  // only with -f (--max-errors)
    mode,      // picks what quarn does instead of building a rule (-f, --targets)
    info,      // --help, --version: answered before anything else is checked
    check,     // only with --check-plugin (--time-budget)
};

struct own_option {
    char short_name;             // 'o' for -o; 0 when there is none
    std::string_view long_name;  // "output" for --output; empty when there is none
    std::string_view argument;   // what the argument is ("FORMAT"); empty: takes none
    option_use use;
    bool repeatable;             // may be given more than once (else "given twice")
    // Stores the option in request; value is the argument ("" when it takes
    // none). false with a one-line message.
    bool (*apply)(std::string_view value, rule_request &request, std::string &error);
    // The words the argument can be, separated by spaces, for completion;
    // nullptr when it is free text. May load the plug-ins.
    std::string (*values)();
    // The usage text; lines after the first are continued under it. Empty:
    // the option is shown on the line of the one before it ("-4, -6").
    std::string_view help;
    // For an argument that goes on over the words after it (--data): takes
    // each of them. nullptr for every other option.
    void (*more_words)(std::string_view word, rule_request &request) = nullptr;
    // A usage text made from a table (-o names the output formats); used
    // instead of help when not nullptr.
    std::string (*help_of)() = nullptr;
};

std::span<const own_option> own_options();

// The row of -c, or of --name (without dashes); nullptr when quarn has no
// such option.
const own_option *find_short_option(char c);
const own_option *find_long_option(std::string_view name);

// How the option is written in messages: "-o", or "--output" when it has no
// short name.
std::string option_label(const own_option &option);

// The option lines of the usage text, from the table.
std::string options_usage();

// Whether the option may be given with -j TARGET (-o may, -f may not).
bool follows_target(const own_option &option);

// One line per spelling of every option (quarn --list-options), or of
// those that follow_target:
//   NAME [ARGUMENT [VALUE...]]
// e.g. "-o FORMAT all data list save xlate json", "--targets".
std::string option_list(bool after_target = false);

// After a command line is parsed: false with a message when it asks for
// things that cannot go together (two modes, an option that the chosen
// mode does not use).
bool check_modes(const rule_request &request, std::string &error);

} // namespace quarn_cli
