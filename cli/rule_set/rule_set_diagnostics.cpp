// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule_set/rule_set_diagnostics.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "rule_set/output_files.hpp"
#include "rule_set/progress_line.hpp"
#include "sys/messages.hpp"
#include "rule_set/progress_line.hpp"

namespace quarn_cli {

namespace {

// Checked after a message has been appended, so pending_ can pass this size by up to one message
// before it is written.
constexpr size_t FLUSH_AT = 64 * 1024;

} // namespace

// Relies on the messages of a line coming together. Only the last line's state is kept, so an
// error on a line returned to after another would count that line as bad twice. A warning returns
// before that state is touched, and so neither makes a line bad nor changes whether its errors are
// shown.
bool message_rules::admit(uint64_t line, line_message kind, std::optional<warning_kind> name)
{
    if (kind == line_message::warning) {
        // Every warning has a kind of the catalogue.
        ++warnings_;
        if (name)
            ++counts_[static_cast<size_t>(*name)];
        // With max_warnings_ 2, the third warning is still added to warnings_ and counts_, but
        // goes to unshown_ and gives false.
        if (max_warnings_ == 0 || shown_warnings_ < max_warnings_) {
            ++shown_warnings_;
            return true;
        }
        if (name)
            ++unshown_[static_cast<size_t>(*name)];
        return false;
    }
    // line_ starts at 0 and lines are numbered from 1, so the first error or note starts with
    // fresh state. A note on a line without an error finds line_shown_ false and is dropped.
    if (line != line_) {
        line_ = line;
        line_bad_ = false;
        line_shown_ = false;
    }
    if (kind == line_message::error && !line_bad_) {
        line_bad_ = true;
        // Decided before the count goes up: with max_errors_ 2, the third bad line compares 2 < 2
        // and is hidden. Further errors on the same line skip this block and share its answer.
        line_shown_ = max_errors_ == 0 || bad_lines_ < max_errors_;
        ++bad_lines_;
        if (line_shown_)
            ++shown_bad_lines_;
    }
    return line_shown_;
}

// Leaves shown_warnings_ alone, so warnings added here use up none of the max_warnings_ allowance
// that admit() checks.
void message_rules::add_unshown_warnings(warning_kind kind, uint64_t count)
{
    counts_[static_cast<size_t>(kind)] += count;
    unshown_[static_cast<size_t>(kind)] += count;
    warnings_ += count;
}

rule_set_diagnostics::rule_set_diagnostics(std::string name, uint64_t max_errors,
                                           uint64_t max_warnings, progress_line *progress)
    : name_(std::move(name)), rules_(max_errors, max_warnings), progress_(progress)
{
}

void format_line_message(std::string_view file, uint64_t line, line_message kind,
                         std::string_view text, std::optional<warning_kind> name, uint64_t column,
                         std::span<const diagnostic_note> notes, std::string &out)
{
    diagnostic d;
    d.file = file;
    d.line = line;
    d.column = column;
    // A warning that is an error comes with kind error and a name, so the level follows kind alone
    // and the name is still passed on.
    d.level = kind == line_message::note      ? severity::note
              : kind == line_message::warning ? severity::warning
                                              : severity::error;
    if (name)
        d.name = warning_name(*name);
    d.message = text;
    d.notes = notes;
    format_diagnostic(d, out);
}

// Counts nothing: admit() must have returned true for this message first, or finish() would give
// totals that leave it out.
void rule_set_diagnostics::say(uint64_t line, line_message kind, std::string_view text,
                               std::optional<warning_kind> name, uint64_t column,
                               std::span<const diagnostic_note> notes)
{
    format_line_message(name_, line, kind, text, name, column, notes, pending_);
    if (pending_.size() >= FLUSH_AT)
        flush();
}

void rule_set_diagnostics::copy(uint64_t line, line_message kind, std::optional<warning_kind> name,
                                std::string_view formatted)
{
    // Called even for text that will be dropped, since the totals in finish() need it counted.
    if (rules_.admit(line, kind, name))
        put(formatted);
}

void rule_set_diagnostics::put(std::string_view formatted)
{
    pending_.append(formatted);
    if (pending_.size() >= FLUSH_AT)
        flush();
}

void rule_set_diagnostics::flush()
{
    if (pending_.empty())
        return;
    if (progress_ != nullptr)
        progress_->clear();
    // Standard error that cannot be written loses its messages, as report's do.
    emit_diagnostics(pending_);
    pending_.clear();
}

void rule_set_diagnostics::finish()
{
    // The closing lines go through report() and not pending_, so the gathered messages have to be
    // written first to stay ahead of them.
    flush();
    const uint64_t max_errors = rules_.max_errors();
    const uint64_t max_warnings = rules_.max_warnings();
    // Exactly max_errors bad lines were all shown, so only a larger number needs a closing line.
    const bool errors_cut = max_errors != 0 && rules_.bad_lines() > max_errors;
    const bool warnings_cut = max_warnings != 0 && rules_.warnings() > max_warnings;
    if ((errors_cut || warnings_cut) && progress_ != nullptr)
        progress_->clear();
    if (errors_cut)
        report(name_, std::to_string(rules_.bad_lines()) + " bad lines (the first " +
                                 std::to_string(max_errors) + " shown)");
    if (!warnings_cut)
        return;
    // The most frequent name first; equal counts in the order of the kinds.
    std::array<size_t, warning_kind_count> order;
    // Kind indexes are sorted in place of the counts, so that each count can still be matched to
    // its name.
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto &counts = rules_.warning_counts();
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return counts[a] > counts[b]; });
    std::string text = std::to_string(rules_.warnings()) + " warnings (the first " +
                       std::to_string(max_warnings) + " shown):";
    const char *separator = " ";
    for (size_t i : order) {
        // The counts descend, so every kind from the first zero on has none.
        if (counts[i] == 0)
            break;
        text += separator;
        text += std::to_string(counts[i]);
        text += ' ';
        text += warning_name(static_cast<warning_kind>(i));
        separator = ", ";
    }
    report(name_, text);
}

} // namespace quarn_cli
