// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule_set/rule_set_diagnostics.hpp"

#include <cstring>

#include "sys/messages.hpp"
#include "rule_set/progress_line.hpp"

namespace quarn_cli {

namespace {

// A record is a row of entries: kind (one byte), line (8 bytes), then for a
// message its length (4 bytes) and text. Only the program that wrote it
// reads it back, through a pipe, so the integers are in host order.
constexpr char UNSHOWN = 'u';  // bad lines not recorded; their count in the line field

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

template <typename Number>
bool take(std::string_view &in, Number &value)
{
    if (in.size() < sizeof value)
        return false;
    std::memcpy(&value, in.data(), sizeof value);
    in.remove_prefix(sizeof value);
    return true;
}

} // namespace

bool message_rules::admit(uint64_t line, line_message kind)
{
    if (kind == line_message::warning && warnings_ == warning_mode::silent)
        return false;
    if (line != line_) {
        line_ = line;
        line_bad_ = false;
        line_shown_ = false;
    }
    const bool error = is_error(kind);
    if (error && !line_bad_) {
        line_bad_ = true;
        line_shown_ = max_errors_ == 0 || bad_lines_ < max_errors_;
        ++bad_lines_;
        if (line_shown_)
            ++shown_bad_lines_;
    }
    return !((error || kind == line_message::note) && !line_shown_);
}

rule_set_diagnostics::rule_set_diagnostics(std::string name, uint64_t max_errors,
                                           warning_mode warnings, progress_line *progress)
    : name_(std::move(name)), rules_(max_errors, warnings), progress_(progress)
{
}

void rule_set_diagnostics::message(uint64_t line, line_message kind, std::string_view text)
{
    if (!rules_.admit(line, kind))
        return;
    if (progress_ != nullptr)
        progress_->clear();
    // A warning that counts as an error is shown as one.
    where_ = kind == line_message::note ? "note: " : rules_.is_error(kind) ? "" : "warning: ";
    where_ += name_;
    where_ += ':';
    where_ += std::to_string(line);
    where_ += ": ";
    report(where_, text);
}

void rule_set_diagnostics::finish()
{
    const uint64_t max_errors = rules_.max_errors();
    if (max_errors != 0 && rules_.bad_lines() > max_errors) {
        if (progress_ != nullptr)
            progress_->clear();
        report(name_ + ": ", std::to_string(rules_.bad_lines()) + " bad lines (the first " +
                                 std::to_string(max_errors) + " shown)");
    }
}

void recorded_diagnostics::message(uint64_t line, line_message kind, std::string_view text)
{
    // A part's bad lines past max_errors cannot be shown, whatever came
    // before the part: only their number is kept.
    if (!rules_.admit(line, kind))
        return;
    bytes_ += kind_byte(kind);
    put(bytes_, line);
    put(bytes_, static_cast<uint32_t>(text.size()));
    bytes_.append(text);
}

const std::string &recorded_diagnostics::seal()
{
    if (rules_.bad_lines() > rules_.shown_bad_lines()) {
        bytes_ += UNSHOWN;
        put(bytes_, rules_.bad_lines() - rules_.shown_bad_lines());
    }
    return bytes_;
}

void recorded_diagnostics::clear()
{
    rules_.clear();
    bytes_.clear();
}

bool recorded_diagnostics::replay(std::string_view bytes, uint64_t first_line,
                                  rule_set_diagnostics &to)
{
    while (!bytes.empty()) {
        const char byte = bytes.front();
        bytes.remove_prefix(1);
        uint64_t line = 0;
        if (!take(bytes, line))
            return false;
        if (byte == UNSHOWN) {
            to.add_unshown(line);
            continue;
        }
        line_message kind;
        uint32_t length = 0;
        if (!kind_of(byte, kind) || !take(bytes, length) || bytes.size() < length)
            return false;
        to.message(first_line - 1 + line, kind, bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return true;
}

} // namespace quarn_cli
