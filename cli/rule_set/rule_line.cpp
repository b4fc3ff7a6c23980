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
    // With the warnings on, the fast path hands on the options it found
    // (request_.option_uses), so that the checks do not match them again.
    if (!sort_common_words(words_, request_, work_.want_warnings) &&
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
    // A marker that silences nothing: none of the line's findings has its
    // name (which: the marker's name among allowed_names_). One warning for
    // each such name, at its first word, however often the line gives it.
    uint64_t raised = 0;
    for (const warning &w : work_.warnings)
        raised |= kind_bit(w.kind);
    if (work_.want_warnings)
        for (size_t i = 0; i < allowed_names_.size(); ++i) {
            const warning_kind kind = allowed_names_[i].kind;
            if ((raised & kind_bit(kind)) != 0 || kind == warning_kind::unused_allow)
                continue;
            raised |= kind_bit(kind);  // said once
            work_.warnings.push_back({warning_kind::unused_allow, {}, static_cast<uint32_t>(i)});
        }
    command_.warnings.drop_silenced(allowed_, work_.warnings);
    verdict result = verdict::good;
    // Every finding is counted; its message and the word it points at are
    // made only when it is shown.
    for (warning &w : work_.warnings) {
        const warning_action action = command_.warnings.action(w.kind, allowed_);
        if (action == warning_action::drop)
            continue;
        if (action == warning_action::error)
            result = verdict::bad;
        const line_message kind =
            action == warning_action::error ? line_message::error : line_message::warning;
        if (!diagnostics.admit(line_number, kind, w.kind))
            continue;
        say_warnings(std::span(&w, 1));
        diagnostics.say(line_number, kind, w.message, w.kind, column_of(finding_word(w)), {});
    }
    return result;
}

void rule_line::say_warnings(std::span<warning> found)
{
    for (warning &w : found)
        if (w.kind == warning_kind::unused_allow && w.message.empty()) {
            const std::string name(warning_name(allowed_names_[w.which].kind));
            w.message = "\"# quarn: allow " + name + "\" silences nothing: the line raises no " +
                        name + " warning";
        }
    quarn_cli::say_warnings(facts_of(work_), found);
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
    // An output that holds the warnings holds every message, not only
    // those shown on standard error.
    if (command_.format->shows_warnings)
        say_warnings(work_.warnings);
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
