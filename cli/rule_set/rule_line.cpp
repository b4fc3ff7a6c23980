// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule_set/rule_line.hpp"

#include <algorithm>
#include <cstring>

#include "words.hpp"
#include "command/common_words.hpp"
#include "command/plugins.hpp"
#include "command/rule_words.hpp"
#include "hints/refusal_notes.hpp"
#include "hints/warning_names.hpp"
#include "rule/rule_build.hpp"

namespace quarn_cli {

using quarn_common::split_words;

std::string rule_set_name(const rule_request &command)
{
    return command.file == "-" ? std::string("stdin") : std::string(command.file);
}

rule_line::rule_line(const rule_request &command, bool warnings)
    : command_(command), name_(rule_set_name(command))
{
    work_.want_warnings = warnings;
    work_.texts_wanted = command.format->texts;
    work_.file = name_;
}

rule_line::verdict rule_line::build(line_reader::result got, std::string_view line,
                                    uint64_t line_number, line_diagnostics &diagnostics)
{
    line_ = line;
    auto bad = [&](std::string_view message, std::string_view word = {},
                   std::span<const diagnostic_note> notes = {}) {
        diagnostics.message(line_number, line_message::error, message, {}, column_of(word), notes);
        return verdict::bad;
    };
    if (const std::string fault = quarn_common::line_fault(got, line); !fault.empty()) {
        const size_t nul = line.find('\0');
        return bad(fault, nul == std::string_view::npos ? std::string_view() : line.substr(nul));
    }
    split_words(line, words_);
    if (words_.empty() || words_.front().front() == '#')
        return verdict::skipped;
    refused_at_ = {};
    note_.clear();
    if (!take_comment(line)) {
        const diagnostic_note notes[] = {{note_, {}}};
        return bad(work_.error, refused_at_, std::span(notes, note_.empty() ? 0 : 1));
    }
    if (!sort_common_words(words_, request_) &&
        !parse_rule_words(words_, word_source::rule_line, target_option_arity, request_,
                          work_.error))
        return bad(work_.error, request_.refused_word);
    if (!request_.target_given)
        return bad("no target given (-j TARGET)");
    if (!quarn_cli::build(request_, work_)) {
        add_refusal_notes(request_, work_);
        const std::vector<diagnostic_note> notes = notes_to_say(command_.warnings, work_.notes, allowed_);
        return bad(work_.error, refused_word(), notes);
    }
    // A marker that silences nothing: none of the line's findings has its name.
    uint64_t raised = 0;
    for (const warning &w : work_.warnings)
        raised |= kind_bit(w.kind);
    if (work_.want_warnings)
        for (const allowed_name &a : allowed_names_)
            if ((raised & kind_bit(a.kind)) == 0 && a.kind != warning_kind::unused_allow)
                work_.warnings.push_back(
                    {warning_kind::unused_allow,
                     "\"# quarn: allow " + std::string(warning_name(a.kind)) +
                         "\" silences nothing: the line raises no " +
                         std::string(warning_name(a.kind)) + " warning"});
    command_.warnings.drop_silenced(allowed_, work_.warnings);
    verdict result = verdict::good;
    for (const warning &w : work_.warnings) {
        const warning_action action = command_.warnings.action(w.kind, allowed_);
        if (action == warning_action::drop)
            continue;
        if (action == warning_action::error)
            result = verdict::bad;
        std::string_view word = finding_word(w.kind);
        if (w.kind == warning_kind::unused_allow)
            for (const allowed_name &a : allowed_names_)
                if (w.message.find(" " + std::string(warning_name(a.kind)) + "\"") != std::string::npos) {
                    word = a.word;
                    break;
                }
        diagnostics.message(line_number,
                            action == warning_action::error ? line_message::error
                                                            : line_message::warning,
                            w.message, w.kind, column_of(word));
    }
    return result;
}

rule_line::verdict rule_line::pass(line_reader::result got, std::string_view line,
                                   uint64_t line_number, line_diagnostics &diagnostics,
                                   bool render_it, std::string &out)
{
    const verdict result = build(got, line, line_number, diagnostics);
    if (result != verdict::good || !render_it || diagnostics.bad_lines() > 0 ||
        render(line_number, out))
        return result;
    diagnostics.render_failed(line_number, work_.error);
    return verdict::bad;
}

bool rule_line::render(uint64_t line_number, std::string &out)
{
    const size_t mark = out.size();
    work_.line = line_number;
    // A rule without a translation gives "# " and its line, CR aside.
    std::string_view input = line_;
    if (!input.empty() && input.back() == '\r')
        input.remove_suffix(1);
    bool translated = true;
    if (!command_.format->write(work_, {"# ", input}, out, translated)) {
        out.resize(mark);
        return false;
    }
    // The save form keeps the line's comment, markers and all, so that a
    // saved rule set says what the file said.
    if (!comment_.empty() && command_.format->name == "save" && out.size() > mark &&
        out.back() == '\n') {
        out.back() = ' ';
        out += comment_;
        out += '\n';
    }
    untranslatable_ = untranslatable_ || !translated;
    return true;
}

} // namespace quarn_cli
