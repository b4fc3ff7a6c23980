// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// A worker's messages recorded for the parent, and their replay in order.
#include "rule_set/rule_set_diagnostics.hpp"

#include <cstring>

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

void recorded_diagnostics::say(uint64_t line, line_message kind, std::string_view text,
                               std::optional<warning_kind> name, uint64_t column,
                               std::span<const diagnostic_note> notes)
{
    record(kind_byte(kind), line, kind, text, name, column, notes);
}

void recorded_diagnostics::render_failed(uint64_t line, std::string_view text)
{
    if (admit(line, line_message::error, {}))
        record(RENDER_FAILED, line, line_message::error, text, {}, 1, {});
}

void recorded_diagnostics::record(char byte, uint64_t line, line_message kind,
                                  std::string_view text, std::optional<warning_kind> name,
                                  uint64_t column, std::span<const diagnostic_note> notes)
{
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
