// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// What a rule set says on standard error about its lines, in the order of
// the lines, in the form of GNU's FILE:LINE: messages:
//   quarn: FILE:LINE: MESSAGE                   an error
//   quarn: FILE:LINE: MESSAGE [name]            a warning that is an error
//   quarn: FILE:LINE: note: MESSAGE [name]      a note, after an error
//   quarn: FILE:LINE: warning: MESSAGE [name]   a warning
// An error makes its line bad (counted once; its messages shown while the
// bad lines are within --max-errors, then one line with their number); a
// note follows an error and is shown with it; warnings are shown while
// they are within --max-warnings, then one line with their number, counted
// by name. What becomes of a warning (shown, dropped, an error) is decided
// before it gets here (rule_line).
//
// One path for every way a rule set is read: one process reports its lines
// here as it reads them; a worker of --jobs formats the messages of its
// part whole, as standard error shows them (it knows the part's first line
// number before it reads a line), with their kind and name, and the parent
// copies them part by part, in file order, through the same rules, so that
// standard error is the same, byte for byte, however many processes read
// the file.
#pragma once

#include <array>
#include <span>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "warnings/catalogue.hpp"
#include "sys/diagnostics.hpp"

namespace quarn_cli {

class progress_line;

enum class line_message { error, note, warning };

// Where the messages on the lines of a rule set go.
class line_diagnostics {
public:
    virtual ~line_diagnostics() = default;
    // A message on line number line (1 for the first line read) about the
    // word at column (its first byte, from 1); the lines come in order,
    // every message of a line together. name: the kind of a warning or note
    // (also of a warning that is an error), which the message shows by its
    // stable name; none for every other error. notes: those that follow an
    // error, shown with it.
    void message(uint64_t line, line_message kind, std::string_view text,
                 std::optional<warning_kind> name = {}, uint64_t column = 1,
                 std::span<const diagnostic_note> notes = {})
    {
        if (admit(line, kind, name))
            say(line, kind, text, name, column, notes);
    }
    // message() in two steps, so that a text is made only when it is
    // shown: admit counts the message (a bad line, a warning by name) and
    // tells whether it is shown; if so, say() is called next with it.
    virtual bool admit(uint64_t line, line_message kind, std::optional<warning_kind> name) = 0;
    virtual void say(uint64_t line, line_message kind, std::string_view text,
                     std::optional<warning_kind> name, uint64_t column,
                     std::span<const diagnostic_note> notes) = 0;
    // Bad lines so far.
    virtual uint64_t bad_lines() const = 0;
    // A line that was good but whose render callback failed: an error.
    virtual void render_failed(uint64_t line, std::string_view text)
    {
        message(line, line_message::error, text);
    }
};

// Which messages count and which are shown: the same rules for standard
// error and for a worker's record.
class message_rules {
public:
    message_rules(uint64_t max_errors, uint64_t max_warnings)
        : max_errors_(max_errors), max_warnings_(max_warnings)
    {
    }
    // Whether the message is to be shown (or recorded); counts bad lines
    // and warnings.
    bool admit(uint64_t line, line_message kind, std::optional<warning_kind> name);
    uint64_t bad_lines() const { return bad_lines_; }
    uint64_t shown_bad_lines() const { return shown_bad_lines_; }
    void add_unshown(uint64_t count) { bad_lines_ += count; }
    uint64_t max_errors() const { return max_errors_; }

    // Warnings by kind: all that were admitted or added, and those of them
    // not shown.
    uint64_t warnings() const { return warnings_; }
    uint64_t max_warnings() const { return max_warnings_; }
    const std::array<uint64_t, warning_kind_count> &warning_counts() const { return counts_; }
    const std::array<uint64_t, warning_kind_count> &unshown_warnings() const { return unshown_; }
    void add_unshown_warnings(warning_kind kind, uint64_t count);

    void clear() { *this = message_rules(max_errors_, max_warnings_); }

private:
    uint64_t max_errors_;
    uint64_t max_warnings_;
    uint64_t bad_lines_ = 0;
    uint64_t shown_bad_lines_ = 0;
    uint64_t line_ = 0;        // the line of the last message
    bool line_bad_ = false;    // that line had an error
    bool line_shown_ = false;  // and its messages are shown
    uint64_t warnings_ = 0;
    uint64_t shown_warnings_ = 0;
    std::array<uint64_t, warning_kind_count> counts_{};
    std::array<uint64_t, warning_kind_count> unshown_{};
};

// Appends a message on line number line as standard error shows it,
// newline included; file: the file as messages show it.
void format_line_message(std::string_view file, uint64_t line, line_message kind,
                         std::string_view text, std::optional<warning_kind> name, uint64_t column,
                         std::span<const diagnostic_note> notes, std::string &out);

// The diagnostics written to standard error. They are gathered and written
// in large pieces: at the latest by flush(), finish() or the destructor.
class rule_set_diagnostics final : public line_diagnostics {
public:
    // name: the file as messages show it; max_errors 0 shows every bad
    // line, max_warnings 0 every warning; the progress line, when there is
    // one, is cleared before a message.
    rule_set_diagnostics(std::string name, uint64_t max_errors, uint64_t max_warnings,
                         progress_line *progress);
    ~rule_set_diagnostics() override { flush(); }

    bool admit(uint64_t line, line_message kind, std::optional<warning_kind> name) override
    {
        return rules_.admit(line, kind, name);
    }
    void say(uint64_t line, line_message kind, std::string_view text,
             std::optional<warning_kind> name, uint64_t column,
             std::span<const diagnostic_note> notes) override;
    uint64_t bad_lines() const override { return rules_.bad_lines(); }

    // A message a worker formatted (formatted: the whole text, newline
    // included), through the same rules as message().
    void copy(uint64_t line, line_message kind, std::optional<warning_kind> name,
              std::string_view formatted);

    // Counts what one worker's part found but did not record, which could
    // not have been shown: its bad lines past max_errors, its warnings of
    // a kind past max_warnings.
    void add_unshown(uint64_t count) { rules_.add_unshown(count); }
    void add_unshown_warnings(warning_kind kind, uint64_t count)
    {
        rules_.add_unshown_warnings(kind, count);
    }

    // The closing lines, once every line is read: when more bad lines were
    // found than shown, their number; when more warnings, their number and
    // how many of each name, the most frequent first:
    //   quarn: FILE: 241389 warnings (the first 100 shown): 200000 port-zero, 41389 ...
    void finish();

    // Writes what is gathered: before any other message of the run.
    void flush();

private:
    void put(std::string_view formatted);

    std::string name_;
    message_rules rules_;
    progress_line *progress_;
    std::string pending_;
};

// A worker's messages on its part, formatted, kept as bytes for the parent.
class recorded_diagnostics final : public line_diagnostics {
public:
    // file: the file as messages show it.
    recorded_diagnostics(std::string file, uint64_t max_errors, uint64_t max_warnings)
        : file_(std::move(file)), rules_(max_errors, max_warnings)
    {
    }

    bool admit(uint64_t line, line_message kind, std::optional<warning_kind> name) override
    {
        return rules_.admit(line, kind, name);
    }
    void say(uint64_t line, line_message kind, std::string_view text,
             std::optional<warning_kind> name, uint64_t column,
             std::span<const diagnostic_note> notes) override;
    uint64_t bad_lines() const override { return rules_.bad_lines(); }

    // A line that was good but whose render callback failed: an error,
    // shown only when no line before it in the file was bad (as one
    // process, which renders no line after a bad one, shows it).
    void render_failed(uint64_t line, std::string_view text) override;

    // The record, closed by the numbers of bad lines and of warnings not
    // recorded; once per part, then clear().
    const std::string &seal();
    void clear();

    // Copies what a record holds to to. false when the bytes are not a
    // record.
    static bool replay(std::string_view bytes, rule_set_diagnostics &to);

private:
    // What a part finds past max_errors or max_warnings cannot be shown,
    // whatever came before the part: only its number is kept (admit()).
    void record(char kind_byte, uint64_t line, line_message kind, std::string_view text,
                std::optional<warning_kind> name, uint64_t column,
                std::span<const diagnostic_note> notes);

    std::string file_;
    message_rules rules_;
    std::string formatted_;
    std::string bytes_;
};

} // namespace quarn_cli
