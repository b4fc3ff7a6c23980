// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// What the words of a command line (or of a rule-set line) ask for: the
// rule, and on the command line what to do with it. One field per option
// of quarn's own table (own_options.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "command/request_kinds.hpp"
#include "rule/rule_spec.hpp"
#include "sys/diagnostics.hpp"

namespace quarn_cli {

struct output_format;

struct rule_request : rule_spec {
    // Command line only.
    const output_format *format = nullptr;  // -o, --output; nullptr: not given
    std::string_view file;     // -f
    bool file_given = false;
    uint64_t max_errors = 100; // --max-errors; 0 reports every bad line
    uint64_t max_warnings = 100; // --max-warnings; 0 reports every warning
    unsigned jobs = 0;         // --jobs; 0 lets the rule set choose
    bool help = false;         // -h, --help
    bool version = false;      // --version
    bool targets = false;      // --targets
    bool list_options = false; // --list-options
    std::string check_plugin;  // --check-plugin FILE
    bool check_plugin_given = false;
    double time_budget = 10;   // --time-budget N (seconds)
    uint64_t seed = 1;         // --seed N
    diagnostics_format diagnostics = diagnostics_format::text;  // --diagnostics-format
    // -w, --no-warnings, --fatal-warnings, --no-warn NAME, --error NAME.
    warning_policy warnings;

    uint64_t given = 0;        // bit i: row i of own_options() was given
    // After parse_rule_words refused the words: the word it refused (a
    // view into them).
    std::string_view refused_word;

    // Back to a default-constructed request, keeping only the storage of
    // the word lists, so that nothing carries over from one rule-set line
    // to the next.
    void clear();
};

} // namespace quarn_cli
