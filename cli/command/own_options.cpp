// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "command/own_options.hpp"

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include "rule/registrations.hpp"
#include "warnings/catalogue.hpp"
#include <quarn/host.hpp>
#include "rule/output_formats.hpp"
#include "rule/rule_numbers.hpp"
#include "sys/messages.hpp"

namespace quarn_cli {

namespace {

// "a, b or c"
std::string or_list(const std::vector<std::string> &items)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += i + 1 == items.size() ? " or " : ", ";
        text += items[i];
    }
    return text;
}

// The names of the output formats, those a rule set may use or all of
// them, the default first when mark_default is given and marked so:
// "xlate (the default), data, list, save or json".
std::vector<std::string> format_names(bool rule_set, bool mark_default)
{
    const output_format &fallback = default_output_format(rule_set);
    std::vector<std::string> names;
    if (mark_default)
        names.push_back(std::string(fallback.name) + " (the default)");
    for (const output_format &format : output_formats())
        if ((!rule_set || format.in_rule_sets) && !(mark_default && &format == &fallback))
            names.emplace_back(format.name);
    return names;
}

std::string output_format_help()
{
    return or_list(format_names(false, true)) + ";\nwith -f: " + or_list(format_names(true, true)) +
           "\n(one JSON object a line)";
}

// "all data list save xlate json": the output format names, for completion.
std::string output_format_words()
{
    std::string words;
    for (const output_format &format : output_formats())
        words += (words.empty() ? "" : " ") + std::string(format.name);
    return words;
}

bool set_family(uint16_t family, rule_request &request, std::string &error)
{
    if (request.family_given) {
        error = "only one of -4 and -6 may be given";
        return false;
    }
    request.family_given = true;
    request.family = family;
    return true;
}

bool set_protocol(std::string_view value, rule_request &request, std::string &error)
{
    request.protocol_given = true;
    if (parse_protocol(value, request.protocol))
        return true;
    error = "unknown protocol " + quoted(value) +
            " (tcp, udp, icmp, dccp, sctp, all, or a number from 0 to 255)";
    return false;
}

bool set_revision(std::string_view value, rule_request &request, std::string &error)
{
    unsigned number = 0;
    if (!parse_small_number(value, 255, number)) {
        error = "bad revision " + quoted(value) + " (a number from 0 to 255)";
        return false;
    }
    request.revision = static_cast<int>(number);
    return true;
}

bool set_format(std::string_view value, rule_request &request, std::string &error)
{
    request.format = find_output_format(value);
    if (request.format != nullptr)
        return true;
    error = "unknown output format " + quoted(value) + " (" + or_list(format_names(false, false)) +
            ")";
    return false;
}

bool set_warnings(warning_mode mode, rule_request &request, std::string &error)
{
    if (request.warnings.mode != warning_mode::report && request.warnings.mode != mode) {
        error = "only one of -w (--no-warnings) and --fatal-warnings may be given";
        return false;
    }
    request.warnings.mode = mode;
    return true;
}

// "range-count redirect-addresses ...": the names that --no-warn takes
// (notes included), and those that --error takes.
std::string names_of(bool notes)
{
    std::string words;
    for (size_t i = 0; i < warning_kind_count; ++i) {
        const auto kind = static_cast<warning_kind>(i);
        if (notes || !is_note(kind))
            words += (words.empty() ? "" : " ") + std::string(warning_name(kind));
    }
    return words;
}

// --no-warn NAME and --error NAME: one bit each; a name in both is refused,
// whichever comes first.
bool add_warning_name(std::string_view value, bool as_error, rule_request &request,
                      std::string &error)
{
    const std::string_view option = as_error ? "--error" : "--no-warn";
    warning_kind kind{};
    if (!parse_warning_name(value, kind, error)) {
        error = std::string(option) + ": " + error;
        return false;
    }
    if (as_error && is_note(kind)) {
        error = "--error: " + quoted(value) + " is a note, which follows an error; only a warning "
                "can be made an error";
        return false;
    }
    uint64_t &mine = as_error ? request.warnings.errors : request.warnings.silenced;
    const uint64_t other = as_error ? request.warnings.silenced : request.warnings.errors;
    if ((other & kind_bit(kind)) != 0) {
        error = "warning " + quoted(value) +
                " cannot be both silenced (--no-warn) and an error (--error)";
        return false;
    }
    mine |= kind_bit(kind);
    return true;
}

bool set_max_warnings(std::string_view value, rule_request &request, std::string &error)
{
    unsigned number = 0;
    if (!parse_small_number(value, UINT_MAX, number)) {
        error = "bad --max-warnings " + quoted(value) + " (a number; 0 reports every warning)";
        return false;
    }
    request.max_warnings = number;
    return true;
}

void add_data_word(std::string_view word, rule_request &request)
{
    request.data_words.push_back(word);
}

bool set_max_errors(std::string_view value, rule_request &request, std::string &error)
{
    unsigned number = 0;
    if (!parse_small_number(value, UINT_MAX, number)) {
        error = "bad --max-errors " + quoted(value) + " (a number; 0 reports every bad line)";
        return false;
    }
    request.max_errors = number;
    return true;
}

bool set_jobs(std::string_view value, rule_request &request, std::string &error)
{
    unsigned number = 0;
    if (!parse_small_number(value, 1024, number) || number == 0) {
        error = "bad --jobs " + quoted(value) + " (a number from 1 to 1024)";
        return false;
    }
    request.jobs = number;
    return true;
}

using use = option_use;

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
               [](std::string_view v, rule_request &r, std::string &) {
                   r.target = v;
                   r.target_given = true;
                   return true;
               },
               target_names,
               "the target; the words after it that begin with -- are\n"
               "its options (--OPTION VALUE or --OPTION=VALUE); every\n"
               "word after -- is the target's"},
    own_option{0, "data", "HEX", use::rule, false,
               [](std::string_view v, rule_request &r, std::string &) {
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
    own_option{'w', "no-warnings", "", use::output, false,
               [](std::string_view, rule_request &r, std::string &e) {
                   return set_warnings(warning_mode::silent, r, e);
               },
               nullptr, "no warnings on accepted rules that will not do what\n"
               "they seem to"},
    own_option{0, "fatal-warnings", "", use::output, false,
               [](std::string_view, rule_request &r, std::string &e) {
                   return set_warnings(warning_mode::fatal, r, e);
               },
               nullptr, "such warnings are errors: exit status 2, nothing on\n"
               "standard output (in a rule set, each a bad line)"},
    own_option{0, "no-warn", "NAME", use::output, true,
               [](std::string_view v, rule_request &r, std::string &e) {
                   return add_warning_name(v, false, r, e);
               },
               [] { return names_of(true); },
               "no warning (or note) NAME (repeatable; the names are\n"
               "in quarn(1), each shown after its message)"},
    own_option{0, "error", "NAME", use::output, true,
               [](std::string_view v, rule_request &r, std::string &e) {
                   return add_warning_name(v, true, r, e);
               },
               [] { return names_of(false); },
               "warning NAME is an error (repeatable); by name\n"
               "over -w and --fatal-warnings"},
    own_option{'f', "", "FILE", use::mode, false,
               [](std::string_view v, rule_request &r, std::string &) {
                   r.file = v;
                   r.file_given = true;
                   return true;
               },
               nullptr,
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
    own_option{0, "targets", "", use::mode, false,
               [](std::string_view, rule_request &r, std::string &) { return r.targets = true; },
               nullptr, "list the registered targets"},
    own_option{0, "list-options", "", use::mode, false,
               [](std::string_view, rule_request &r, std::string &) { return r.list_options = true; },
               nullptr,
               "list quarn's options, or after -j TARGET the target's\n"
               "and, after a line --, quarn's that go with them; one a\n"
               "line with their arguments (for shell completion)"},
    own_option{'h', "help", "", use::info, true,
               [](std::string_view, rule_request &r, std::string &) { return r.help = true; },
               nullptr, "show this help, or the target's help after -j TARGET"},
    own_option{0, "version", "", use::info, true,
               [](std::string_view, rule_request &r, std::string &) { return r.version = true; },
               nullptr, "show the version, the copyright and the licence"},
};
static_assert(own_option_table.size() <= 64, "rule_request::given has one bit per option");

bool given(const rule_request &request, const own_option &option)
{
    const auto row = static_cast<size_t>(&option - own_option_table.data());
    return (request.given >> row & 1) != 0;
}

// "-4, -6, -p, -r or -j": the options that describe a rule.
std::string rule_option_names()
{
    std::vector<std::string> names;
    for (const own_option &option : own_option_table)
        if (option.use == use::rule)
            names.push_back(option_label(option));
    return or_list(names);
}

bool has_help(const own_option &option)
{
    return !option.help.empty() || option.help_of != nullptr;
}

} // namespace

bool parse_warning_name(std::string_view name, warning_kind &kind, std::string &error)
{
    if (find_warning_kind(name, kind))
        return true;
    std::vector<std::string_view> known;
    for (size_t i = 0; i < warning_kind_count; ++i)
        known.push_back(warning_name(static_cast<warning_kind>(i)));
    const size_t close = quarn::closest_name(known, name);
    error = "unknown warning " + quoted(name) +
            (close == quarn::name_match::none
                 ? std::string(" (the names are listed under WARNINGS in quarn(1))")
                 : " (did you mean " + std::string(known[close]) + "?)");
    return false;
}

std::span<const own_option> own_options()
{
    return own_option_table;
}

const own_option *find_short_option(char c)
{
    if (c == 0)
        return nullptr;
    for (const own_option &option : own_option_table)
        if (option.short_name == c)
            return &option;
    return nullptr;
}

const own_option *find_long_option(std::string_view name)
{
    if (name.empty())
        return nullptr;
    for (const own_option &option : own_option_table)
        if (option.long_name == name)
            return &option;
    return nullptr;
}

std::string option_label(const own_option &option)
{
    if (option.short_name != 0)
        return std::string{'-', option.short_name};
    return "--" + std::string(option.long_name);
}

std::string options_usage()
{
    constexpr size_t label_width = 20;
    const std::string indent(2 + label_width + 1, ' ');
    std::string text;
    for (size_t i = 0; i < own_option_table.size(); ++i) {
        const own_option &option = own_option_table[i];
        std::string label;
        // Rows without help share the line of the row before them.
        for (size_t j = i; j < own_option_table.size(); ++j) {
            const own_option &o = own_option_table[j];
            if (j > i && has_help(o))
                break;
            if (j > i)
                label += ", ";
            if (o.short_name != 0)
                label += option_label(o);
            if (o.short_name != 0 && !o.long_name.empty())
                label += ", ";
            if (!o.long_name.empty())
                label += "--" + std::string(o.long_name);
            if (!o.argument.empty())
                label += " " + std::string(o.argument);
            i = j;
        }
        text += "  ";
        text += label;
        text += std::string(label.size() < label_width ? label_width - label.size() : 0, ' ');
        text += ' ';
        const std::string made = option.help_of != nullptr ? option.help_of() : std::string();
        std::string_view help = option.help_of != nullptr ? std::string_view(made) : option.help;
        for (size_t end; (end = help.find('\n')) != std::string_view::npos; help.remove_prefix(end + 1)) {
            text += help.substr(0, end);
            text += '\n';
            text += indent;
        }
        text += help;
        text += '\n';
    }
    return text;
}

bool follows_target(const own_option &option)
{
    // -j once; no mode but the listing of the target's options; and the
    // options of a rule set go with -f, which takes no -j.
    if (option.use == use::rule)
        return option.short_name != 'j';
    return option.use == use::output || option.use == use::info ||
           &option == find_long_option("list-options");
}

std::string option_list(bool after_target)
{
    std::string text;
    for (const own_option &option : own_option_table) {
        if (after_target && !follows_target(option))
            continue;
        std::string tail;
        if (!option.argument.empty()) {
            tail += ' ';
            tail += option.argument;
            if (option.values != nullptr) {
                const std::string values = option.values();
                if (!values.empty())
                    tail += ' ' + values;
            }
        }
        if (option.short_name != 0)
            text += option_label(option) + tail + '\n';
        if (!option.long_name.empty())
            text += "--" + std::string(option.long_name) + tail + '\n';
    }
    return text;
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
    if (mode == rule_set && request.format != nullptr && !request.format->in_rule_sets) {
        error = "-o " + std::string(request.format->name) + " cannot be used with -f (" +
                or_list(format_names(true, false)) + ")";
        return false;
    }
    return true;
}

} // namespace quarn_cli
