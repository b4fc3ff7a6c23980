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

// A record is a row of entries: kind (one byte), then for a message its
// line in the file (8 bytes), the warning kind of its name (one byte,
// NO_NAME for none), the formatted text's length (4 bytes) and the text.
// Only the program that wrote it reads it back, so the integers are in
// host order.
constexpr char UNSHOWN = 'u';           // bad lines not recorded: their count (8 bytes)
constexpr char UNSHOWN_WARNINGS = 'v';  // warnings of a kind not recorded: their count
                                        // (8 bytes), then the kind (one byte)
constexpr char RENDER_FAILED = 'r';     // an error shown only after no bad line
constexpr size_t FLUSH_AT = 64 * 1024;
constexpr uint8_t NO_NAME = 0xff;
static_assert(warning_kind_count < NO_NAME);

uint8_t name_byte(std::optional<warning_kind> name)
{
    return name ? static_cast<uint8_t>(*name) : NO_NAME;
}

bool name_of(uint8_t byte, std::optional<warning_kind> &name)
{
    if (byte == NO_NAME) {
        name.reset();
        return true;
    }
    if (byte >= warning_kind_count)
        return false;
    name = static_cast<warning_kind>(byte);
    return true;
}

char kind_byte(line_message kind)
{
    switch (kind) {
    case line_message::error:
        return 'e';
    case line_message::note:
        return 'n';
    case line_message::warning:
        break;
    }
    return 'w';
}

bool kind_of(char byte, line_message &kind)
{
    for (line_message k : {line_message::error, line_message::note, line_message::warning})
        if (kind_byte(k) == byte) {
            kind = k;
            return true;
        }
    return false;
}

template <typename Number>
void put(std::string &out, Number value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

void put_text(std::string &out, std::string_view text)
{
    put(out, static_cast<uint32_t>(text.size()));
    out.append(text);
}

template <typename Number>
bool take(std::string_view &in, Number &value)
{
    if (in.size() < sizeof value)
        return false;
    std::memcpy(&value, in.data(), sizeof value);
    in.remove_prefix(sizeof value);
    return true;
}

bool take_text(std::string_view &in, std::string_view &text)
{
    uint32_t length = 0;
    if (!take(in, length) || in.size() < length)
        return false;
    text = in.substr(0, length);
    in.remove_prefix(length);
    return true;
}

} // namespace

bool message_rules::admit(uint64_t line, line_message kind, std::optional<warning_kind> name)
{
    if (kind == line_message::warning) {
        // Every warning has a kind of the catalogue.
        ++warnings_;
        if (name)
            ++counts_[static_cast<size_t>(*name)];
        if (max_warnings_ == 0 || shown_warnings_ < max_warnings_) {
            ++shown_warnings_;
            return true;
        }
        if (name)
            ++unshown_[static_cast<size_t>(*name)];
        return false;
    }
    if (line != line_) {
        line_ = line;
        line_bad_ = false;
        line_shown_ = false;
    }
    if (kind == line_message::error && !line_bad_) {
        line_bad_ = true;
        line_shown_ = max_errors_ == 0 || bad_lines_ < max_errors_;
        ++bad_lines_;
        if (line_shown_)
            ++shown_bad_lines_;
    }
    return line_shown_;
}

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
    d.level = kind == line_message::note      ? severity::note
              : kind == line_message::warning ? severity::warning
                                              : severity::error;
    if (name)
        d.name = warning_name(*name);
    d.message = text;
    d.notes = notes;
    format_diagnostic(d, out);
}

void rule_set_diagnostics::message(uint64_t line, line_message kind, std::string_view text,
                                   std::optional<warning_kind> name, uint64_t column,
                                   std::span<const diagnostic_note> notes)
{
    if (!rules_.admit(line, kind, name))
        return;
    format_line_message(name_, line, kind, text, name, column, notes, pending_);
    if (pending_.size() >= FLUSH_AT)
        flush();
}

void rule_set_diagnostics::copy(uint64_t line, line_message kind, std::optional<warning_kind> name,
                                std::string_view formatted)
{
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
    flush();
    const uint64_t max_errors = rules_.max_errors();
    const uint64_t max_warnings = rules_.max_warnings();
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
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto &counts = rules_.warning_counts();
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return counts[a] > counts[b]; });
    std::string text = std::to_string(rules_.warnings()) + " warnings (the first " +
                       std::to_string(max_warnings) + " shown):";
    const char *separator = " ";
    for (size_t i : order) {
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

void recorded_diagnostics::message(uint64_t line, line_message kind, std::string_view text,
                                   std::optional<warning_kind> name, uint64_t column,
                                   std::span<const diagnostic_note> notes)
{
    record(kind_byte(kind), line, kind, text, name, column, notes);
}

void recorded_diagnostics::render_failed(uint64_t line, std::string_view text)
{
    record(RENDER_FAILED, line, line_message::error, text, {}, 1, {});
}

void recorded_diagnostics::record(char byte, uint64_t line, line_message kind,
                                  std::string_view text, std::optional<warning_kind> name,
                                  uint64_t column, std::span<const diagnostic_note> notes)
{
    // What a part finds past max_errors or max_warnings cannot be shown,
    // whatever came before the part: only its number is kept.
    if (!rules_.admit(line, kind, name))
        return;
    formatted_.clear();
    format_line_message(file_, line, kind, text, name, column, notes, formatted_);
    bytes_ += byte;
    put(bytes_, line);
    put(bytes_, name_byte(name));
    put_text(bytes_, formatted_);
}

const std::string &recorded_diagnostics::seal()
{
    if (rules_.bad_lines() > rules_.shown_bad_lines()) {
        bytes_ += UNSHOWN;
        put(bytes_, rules_.bad_lines() - rules_.shown_bad_lines());
    }
    const auto &unshown = rules_.unshown_warnings();
    for (size_t i = 0; i < unshown.size(); ++i) {
        if (unshown[i] == 0)
            continue;
        bytes_ += UNSHOWN_WARNINGS;
        put(bytes_, unshown[i]);
        put(bytes_, name_byte(static_cast<warning_kind>(i)));
    }
    return bytes_;
}

void recorded_diagnostics::clear()
{
    rules_.clear();
    bytes_.clear();
}

bool recorded_diagnostics::replay(std::string_view bytes, rule_set_diagnostics &to)
{
    while (!bytes.empty()) {
        const char byte = bytes.front();
        bytes.remove_prefix(1);
        uint64_t number = 0;  // the line, or a count
        if (!take(bytes, number))
            return false;
        if (byte == UNSHOWN) {
            to.add_unshown(number);
            continue;
        }
        uint8_t name_number = NO_NAME;
        std::optional<warning_kind> name;
        if (!take(bytes, name_number) || !name_of(name_number, name))
            return false;
        if (byte == UNSHOWN_WARNINGS) {
            if (!name)
                return false;
            to.add_unshown_warnings(*name, number);
            continue;
        }
        std::string_view text;
        line_message kind = line_message::error;
        const bool render_failure = byte == RENDER_FAILED;
        if ((!render_failure && !kind_of(byte, kind)) || !take_text(bytes, text))
            return false;
        if (!render_failure || to.bad_lines() == 0)
            to.copy(number, kind, name, text);
    }
    return true;
}

} // namespace quarn_cli
