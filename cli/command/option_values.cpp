// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "command/option_values.hpp"

#include <quarn/host.hpp>
#include "nat/protocols.hpp"
#include "rule/output_formats.hpp"
#include "rule/rule_numbers.hpp"
#include "hints/suggestions.hpp"
#include "hints/warning_names.hpp"
#include "sys/diagnostics.hpp"
#include "sys/messages.hpp"

namespace quarn_cli {

namespace {

// Sets field to the number an option's value names, from least to most;
// false with "bad WHAT \"VALUE\" (RANGE)", and field as it was, when it
// names none of them.
template <typename Field>
bool set_number(std::string_view value, unsigned least, unsigned most, std::string_view what,
                std::string_view range, Field &field, std::string &error)
{
    unsigned number = 0;
    if (!parse_small_number(value, most, number) || number < least) {
        error = "bad " + std::string(what) + " " + quoted(value) + " (" + std::string(range) + ")";
        return false;
    }
    field = static_cast<Field>(number);
    return true;
}

} // namespace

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
    // The names -p takes, from the one protocol table.
    std::vector<std::string_view> names;
    error = "unknown protocol " + quoted(value) + " (";
    for (const protocol_entry &p : protocols())
        if (p.word) {
            names.push_back(p.name);
            error += std::string(p.name) + ", ";
        }
    error += "or a number from 0 to 255)";
    if (const std::string_view close = closest_of(names, value); !close.empty())
        error += did_you_mean(close);
    return false;
}

bool set_revision(std::string_view value, rule_request &request, std::string &error)
{
    return set_number(value, 0, 255, "revision", "a number from 0 to 255", request.revision, error);
}

bool set_format(std::string_view value, rule_request &request, std::string &error)
{
    request.format = find_output_format(value);
    if (request.format != nullptr)
        return true;
    error = "unknown output format " + quoted(value) + " (" + or_list(format_names(false, false)) +
            ")";
    std::vector<std::string_view> names;
    for (const output_format &format : output_formats())
        names.push_back(format.name);
    if (const std::string_view close = closest_of(names, value); !close.empty())
        error += did_you_mean(close);
    return false;
}

bool set_diagnostics(std::string_view value, rule_request &request, std::string &error)
{
    static constexpr std::string_view formats[] = {"text", "json", "sarif"};
    for (size_t i = 0; i < std::size(formats); ++i) {
        if (value == formats[i]) {
            request.diagnostics = static_cast<diagnostics_format>(i);
            // From here on, the messages are in this form.
            set_diagnostics_format(request.diagnostics);
            return true;
        }
    }
    error = "unknown diagnostics format " + quoted(value) + " (text, json or sarif)";
    if (const std::string_view close = closest_of(formats, value); !close.empty())
        error += did_you_mean(close);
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
    return set_number(value, 0, UINT_MAX, "--max-warnings", "a number; 0 reports every warning",
                      request.max_warnings, error);
}

void add_data_word(std::string_view word, rule_request &request)
{
    request.data_words.push_back(word);
}

bool set_max_errors(std::string_view value, rule_request &request, std::string &error)
{
    return set_number(value, 0, UINT_MAX, "--max-errors", "a number; 0 reports every bad line",
                      request.max_errors, error);
}

bool set_jobs(std::string_view value, rule_request &request, std::string &error)
{
    return set_number(value, 1, 1024, "--jobs", "a number from 1 to 1024", request.jobs, error);
}

bool set_time_budget(std::string_view value, rule_request &request, std::string &error)
{
    return set_number(value, 1, 3600, "--time-budget", "seconds, from 1 to 3600",
                      request.time_budget, error);
}

bool set_seed(std::string_view value, rule_request &request, std::string &error)
{
    return set_number(value, 0, UINT_MAX, "--seed", "a number from 0 to 4294967295",
                      request.seed, error);
}

} // namespace quarn_cli
