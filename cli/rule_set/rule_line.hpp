// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// One line of a rule set: its words split once, the rule built through the
// host, and its output line. The same steps in one process and in every
// worker of --jobs, so that a line is good or bad, and says why, the same
// way however the file is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rule_set/line_reader.hpp"
#include "rule/rule_output.hpp"
#include "rule_set/rule_set_diagnostics.hpp"
#include "command/rule_words.hpp"

namespace quarn_cli {

// Whether a rule set's lines look for warnings: not when -w drops them,
// unless -o json shows them in its objects.
inline bool wants_warnings(const rule_request &command)
{
    return command.warnings != warning_mode::silent || command.format == output_format::json;
}

class rule_line {
public:
    // warnings: whether the warnings on accepted rules are looked for (not
    // when they would be dropped).
    rule_line(output_format format, bool warnings) : format_(format) { work_.want_warnings = warnings; }

    enum class verdict {
        skipped,  // blank, or a comment
        good,     // a rule, built; render() gives its output line
        bad,      // an error, reported
    };
    // Checks what the reader gave as line number line_number (a line, or
    // the news of one too long): splits it into words and builds the rule.
    // Its messages (the error and the note after it, or the warnings on the
    // rule) go to diagnostics; a rule with a warning that counts as an error
    // is good here, and bad by the count of diagnostics.
    verdict build(line_reader::result got, std::string_view line, uint64_t line_number,
                  line_diagnostics &diagnostics);

    // After a good build of line: appends its output line and a newline to
    // out. false with message() set when a callback fails; out is then as
    // it was.
    bool render(std::string_view line, std::string &out);

    // Whether a rule rendered so far could not be translated.
    bool untranslatable() const { return untranslatable_; }

    const std::string &message() const { return work_.error; }

private:
    output_format format_;
    std::vector<std::string_view> words_;
    rule_request request_;
    rule_work work_;
    bool untranslatable_ = false;
};

} // namespace quarn_cli
