// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// One line of a rule set: its words split once, the rule built through the
// host, and its output line. The same steps in one process and in every
// worker of --jobs, so that a line is good or bad, and says why, the same
// way however the file is read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "line_reader.hpp"
#include "command/rule_request.hpp"
#include "warnings/catalogue.hpp"
#include "rule/output_formats.hpp"
#include "rule/rule_work.hpp"
#include "rule_set/rule_set_diagnostics.hpp"
#include "sys/diagnostics.hpp"

namespace quarn_cli {

using quarn_common::line_reader;

// Whether rules look for warnings, by the command line's policy and
// whether its output format shows them. command.format is set.
inline bool wants_warnings(const rule_request &command)
{
    return command.warnings.looks_for_warnings(command.format->shows_warnings);
}

class rule_line {
public:
    // command: the command line, for the output format, what becomes of
    // warnings, and the rule set's name in -o json; warnings: whether the
    // warnings on accepted rules are looked for (not when they would be
    // dropped).
    rule_line(const rule_request &command, bool warnings);
    // Its work keeps a view of its own name.
    rule_line(const rule_line &) = delete;
    rule_line &operator=(const rule_line &) = delete;

    enum class verdict {
        skipped,  // blank, or a comment
        good,     // a rule, built (and rendered, when asked)
        bad,      // an error (or a warning that is one), reported
    };
    // The whole pass of one line, the same in one process and in every
    // worker of --jobs: what the reader gave as line number line_number of
    // the file (a line, or the news of one too long) split into words, its
    // "# quarn: allow NAME,..." comment read, the rule built through the
    // host and checked. Its messages (the error and the note after it, or
    // the warnings on the rule) go to diagnostics, each with its name; a
    // warning that is an error makes the line bad. When render is true and
    // no line so far is bad in diagnostics, a good line's output line and a
    // newline are appended to out; a failed callback then makes the line
    // bad (diagnostics.render_failed) and leaves out as it was.
    verdict pass(line_reader::result got, std::string_view line, uint64_t line_number,
                 line_diagnostics &diagnostics, bool render, std::string &out);

    // Whether a rule rendered so far could not be translated.
    bool untranslatable() const { return untranslatable_; }

private:
    verdict build(line_reader::result got, std::string_view line, uint64_t line_number,
                  line_diagnostics &diagnostics);
    // The output of the line that build last read (line_).
    bool render(uint64_t line_number, std::string &out);

    // Cuts the comment (from the first word that begins with "#") off
    // words_, keeps its text for the save form, and reads its markers
    // ("# quarn: allow NAME,...") into allowed_. false with work_.error
    // (and refused_at_, note_) when a marker is not of that form.
    bool take_comment(std::string_view line);
    // The column of a view into line (its first byte, from 1); 1 for a view
    // of anything else.
    uint64_t column_of(std::string_view word) const;
    // Makes the messages of the findings that have none yet.
    void say_warnings(std::span<warning> found);
    // The word a finding is about.
    std::string_view finding_word(const warning &w) const;
    // The word the host or the plug-in refused.
    std::string_view refused_word() const;

    const rule_request &command_;
    std::string name_;  // the rule set as messages name it
    std::vector<std::string_view> words_;
    rule_request request_;
    rule_work work_;
    uint64_t allowed_ = 0;
    // The names of the markers, each the kind it names and its word.
    struct allowed_name {
        warning_kind kind;
        std::string_view word;
    };
    std::vector<allowed_name> allowed_names_;
    std::string_view line_;     // the line being read
    std::string_view comment_;  // its comment, for the save form; empty when none
    std::string_view refused_at_;
    std::string note_;
    bool untranslatable_ = false;
};

// The rule set of command (-f FILE) as messages name it: FILE, or "stdin"
// for "-".
std::string rule_set_name(const rule_request &command);

} // namespace quarn_cli
