// SPDX-License-Identifier: MIT
// One line of a rule set: its words split once, the rule built through the
// host, and its output line. The same steps in one process and in every
// worker of --jobs, so that a line is good or bad, and says why, the same
// way however the file is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "line_reader.hpp"
#include "rule_output.hpp"
#include "rule_set_diagnostics.hpp"
#include "rule_words.hpp"

namespace quarn_cli {

class rule_line {
public:
    explicit rule_line(output_format format) : format_(format) {}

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
