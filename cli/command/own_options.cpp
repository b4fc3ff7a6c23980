// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "command/own_options.hpp"

#include "command/option_values.hpp"

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include "hints/suggestions.hpp"
#include "hints/warning_names.hpp"
#include "rule/registrations.hpp"
#include "warnings/catalogue.hpp"
#include <quarn/host.hpp>
#include "rule/output_formats.hpp"
#include "rule/rule_numbers.hpp"
#include "sys/diagnostics.hpp"
#include "sys/messages.hpp"

namespace quarn_cli {

namespace {

using use = option_use;

// The setters of the rows that differ only in the field they set: an
// option's text and its given flag, an option without an argument, a
// warning mode, a warning name silenced or made an error.
template <auto Text, auto Given>
bool set_text(std::string_view value, rule_request &r, std::string &)
{
    r.*Text = value;
    return r.*Given = true;
}

template <auto Flag>
bool set_flag(std::string_view, rule_request &r, std::string &)
{
    return r.*Flag = true;
}

template <warning_mode Mode>
bool set_warning_mode(std::string_view, rule_request &r, std::string &error)
{
    return set_warnings(Mode, r, error);
}

template <bool AsError>
bool add_warning(std::string_view value, rule_request &r, std::string &error)
{
    return add_warning_name(value, AsError, r, error);
}

// In the order of the usage text. The rule options come first, in the
// order of the -f refusal ("no -4, -6, -p, -r or -j with it").
constexpr std::array own_option_table{
    own_option{'4', "", "", use::rule, false,
               [](std::string_view, rule_request &r, std::string &e) { return set_family(2, r, e); },
               nullptr, "address family: IPv4 (the default) or IPv6"},
    own_option{'6', "", "", use::rule, false,
               [](std::string_view, rule_request &r, std::string &e) { return set_family(10, r, e); },
               nullptr, ""},
    own_option{'p', "", "PROTOCOL", use::rule, false, set_protocol, protocol_words,
               "the rule's protocol: tcp, udp, icmp, dccp, sctp, all\n"
               "(the default) or a number from 0 to 255"},
    own_option{'r', "", "REVISION", use::rule, false, set_revision, nullptr,
               "target revision (default: the highest registered)"},
    own_option{'j', "", "TARGET", use::rule, false,
               set_text<&rule_request::target, &rule_request::target_given>, target_names,
               "the target; the words after it that begin with -- are\n"
               "its options (--OPTION VALUE or --OPTION=VALUE); every\n"
               "word after -- is the target's"},
    own_option{0, "data", "HEX", use::rule, false,
               [](std::string_view v, rule_request &r, std::string &) {
                   // The flag is set here and not in add_data_word, so it is the option itself
                   // that marks data as given, not the words after it.
                   r.data_given = true;
                   add_data_word(v, r);
                   return true;
               },
               nullptr,
               "the stored target data instead of target options: two\n"
               "hex digits a byte, blanks between bytes or not (as -o\n"
               "data prints it; the words up to the next option)",
               add_data_word},
    own_option{'o', "output", "FORMAT", use::output, false, set_format, output_format_words, "",
               nullptr, output_format_help},
    own_option{'w', "no-warnings", "", use::output, false, set_warning_mode<warning_mode::silent>,
               nullptr, "no warnings on accepted rules that will not do what\n"
               "they seem to"},
    own_option{0, "fatal-warnings", "", use::output, false, set_warning_mode<warning_mode::fatal>,
               nullptr, "such warnings are errors: exit status 2, nothing on\n"
               "standard output (in a rule set, each a bad line)"},
    own_option{0, "no-warn", "NAME", use::output, true, add_warning<false>,
               [] { return names_of(true); },
               "no warning (or note) NAME (repeatable; the names are\n"
               "in quarn(1), each shown after its message; a unique\n"
               "beginning of one will do)"},
    own_option{0, "error", "NAME", use::output, true, add_warning<true>,
               [] { return names_of(false); },
               "warning NAME is an error (repeatable); by name\n"
               "over -w and --fatal-warnings"},
    own_option{0, "diagnostics-format", "FORMAT", use::output, false, set_diagnostics,
               [] { return std::string("text json sarif"); },
               "messages on standard error as text (the default),\n"
               "json (one object a line) or sarif (one SARIF 2.1.0\n"
               "document)"},
    own_option{'f', "", "FILE", use::mode, false,
               set_text<&rule_request::file, &rule_request::file_given>, nullptr,
               "one rule per line from FILE (- for standard input);\n"
               "blank lines and lines starting with # are skipped"},
    own_option{0, "max-errors", "N", use::rule_set, false, set_max_errors, nullptr,
               "with -f: report the first N bad lines (default 100;\n"
               "0: all), then how many there were"},
    own_option{0, "max-warnings", "N", use::rule_set, false, set_max_warnings, nullptr,
               "with -f: report the first N warnings (default 100;\n"
               "0: all), then their number by name"},
    own_option{0, "jobs", "N", use::rule_set, false, set_jobs, nullptr,
               "with -f FILE: convert in N processes (default: one per\n"
               "online core for a file of 4 MiB or more, else 1)"},
    own_option{0, "targets", "", use::mode, false, set_flag<&rule_request::targets>,
               nullptr, "list the registered targets"},
    own_option{0, "check-plugin", "FILE", use::mode, false,
               set_text<&rule_request::check_plugin, &rule_request::check_plugin_given>, nullptr,
               "check the target plug-in FILE (loaded alone): one line\n"
               "per check and registration; exit status 1 when one\n"
               "fails (-o json for a report that CI reads)"},
    own_option{0, "time-budget", "N", use::check, false, set_time_budget, nullptr,
               "with --check-plugin: about N seconds for the checks\n"
               "(default 10)"},
    own_option{0, "seed", "N", use::check, false, set_seed, nullptr,
               "with --check-plugin: the seed of the random data (default\n"
               "1; the report shows it)"},
    own_option{0, "list-options", "", use::mode, false, set_flag<&rule_request::list_options>,
               nullptr,
               "list quarn's options, or after -j TARGET the target's\n"
               "and, after a line --, quarn's that go with them; one a\n"
               "line with their arguments (for shell completion)"},
    own_option{'h', "help", "", use::info, true, set_flag<&rule_request::help>,
               nullptr, "show this help, or the target's help after -j TARGET"},
    own_option{0, "version", "", use::info, true, set_flag<&rule_request::version>,
               nullptr, "show the version, the copyright and the licence"},
};
// Row numbers double as bit numbers, so moving a row changes its bit, and the code that sets the
// bits has to count rows in this same order.
static_assert(own_option_table.size() <= 64, "rule_request::given has one bit per option");

// The option must be an element of own_option_table, not a copy, because its row is the distance
// from the start of the table. For -p, the third row, that is 2, so the bit of value 4 is tested.
bool given(const rule_request &request, const own_option &option)
{
    const auto row = static_cast<size_t>(&option - own_option_table.data());
    return (request.given >> row & 1) != 0;
}

// "-4, -6, -p, -r or -j": the options that describe a rule.
std::string rule_option_names()
{
    // Taken from the table, so a new rule option shows up in the refusal by itself. With the
    // present rows the text is "-4, -6, -p, -r, -j or --data".
    std::vector<std::string> names;
    for (const own_option &option : own_option_table)
        if (option.use == use::rule)
            names.push_back(option_label(option));
    return or_list(names);
}

} // namespace

// The table is constant and lives as long as the program, so pointers to its rows stay valid.
// given() and the comparisons by address in this file need those very rows.
std::span<const own_option> own_options()
{
    return own_option_table;
}

const own_option *find_short_option(char c)
{
    // Rows without a letter hold 0, so without this test a zero character would find --data, the
    // first of them.
    if (c == 0)
        return nullptr;
    for (const own_option &option : own_option_table)
        if (option.short_name == c)
            return &option;
    return nullptr;
}

const own_option *find_long_option(std::string_view name)
{
    // Rows without a long name hold an empty one, so without this test an empty name would find
    // -4, the first row.
    if (name.empty())
        return nullptr;
    for (const own_option &option : own_option_table)
        if (option.long_name == name)
            return &option;
    return nullptr;
}

std::string option_label(const own_option &option)
{
    // The letter wins where a row has both names: -o, not --output. The braces build a string of
    // two characters; parentheses would pick the constructor that repeats a character.
    if (option.short_name != 0)
        return std::string{'-', option.short_name};
    return "--" + std::string(option.long_name);
}

// Decides what option_list offers once a target is named. -4, -6, -p, -r and --data stay, as do
// the output and info options; -f, --targets and the options of a rule set drop out.
bool follows_target(const own_option &option)
{
    // -j once; no mode but the listing of the target's options; and the
    // options of a rule set go with -f, which takes no -j.
    if (option.use == use::rule)
        return option.short_name != 'j';
    // Compares addresses, so option has to be a row of the table here too.
    return option.use == use::output || option.use == use::info ||
           &option == find_long_option("list-options");
}

bool check_modes(const rule_request &request, std::string &error)
{
    // At most one mode.
    const own_option *mode = nullptr;
    for (const own_option &option : own_option_table) {
        if (option.use != use::mode || !given(request, option))
            continue;
        if (mode != nullptr) {
            error = option_label(*mode) + " and " + option_label(option) +
                    " cannot be used together";
            return false;
        }
        mode = &option;
    }

    const own_option *const rule_set = find_short_option('f');
    const own_option *const check = find_long_option("check-plugin");
    const own_option *const targets = find_long_option("targets");
    const own_option *const list = find_long_option("list-options");
    for (const own_option &option : own_option_table) {
        if (!given(request, option) || &option == mode || option.use == use::info)
            continue;
        const std::string label = quoted(option_label(option));
        if (mode == nullptr && option.use == use::rule_set) {
            error = "option " + label + " applies only to a rule set (-f FILE)";
            return false;
        }
        if (mode != check && option.use == use::check) {
            error = "option " + label + " applies only to --check-plugin FILE";
            return false;
        }
        if (mode == check && option.use != use::check && option_label(option) != "-o") {
            error = "option " + label + " cannot be used with --check-plugin";
            return false;
        }
        if (mode == targets ||
            (mode == list && (option.use == use::output || option.use == use::rule_set))) {
            error = "option " + label + " cannot be used with " + option_label(*mode);
            return false;
        }
        if (mode == rule_set && option.use == use::rule) {
            error = "-f takes the rules from the file: no " + rule_option_names() + " with it";
            return false;
        }
    }
    if (mode == list && !request.options.empty()) {
        error = "--list-options takes no target options";
        return false;
    }
    if (mode == check && request.format != nullptr && request.format->name != "json") {
        error = "-o " + std::string(request.format->name) + " cannot be used with --check-plugin (json)";
        return false;
    }
    if (mode == rule_set && request.format != nullptr && !request.format->in_rule_sets) {
        error = "-o " + std::string(request.format->name) + " cannot be used with -f (" +
                or_list(format_names(true, false)) + ")";
        return false;
    }
    return true;
}

} // namespace quarn_cli
