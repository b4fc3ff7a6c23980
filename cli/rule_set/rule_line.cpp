// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule_set/rule_line.hpp"

#include "blank.hpp"
#include "command/own_options.hpp"
#include "command/plugins.hpp"
#include "command/rule_words.hpp"
#include "rule/rule_build.hpp"

namespace quarn_cli {

namespace {

using quarn_common::is_blank;

void split_words(std::string_view line, std::vector<std::string_view> &words)
{
    words.clear();
    const char *at = line.data();
    const char *const end = at + line.size();
    while (at != end) {
        while (at != end && is_blank(*at))
            ++at;
        const char *start = at;
        while (at != end && !is_blank(*at))
            ++at;
        if (at != start)
            words.emplace_back(start, static_cast<size_t>(at - start));
    }
}

} // namespace

std::string rule_set_name(const rule_request &command)
{
    return command.file == "-" ? std::string("stdin") : std::string(command.file);
}

rule_line::rule_line(const rule_request &command, bool warnings)
    : command_(command), name_(rule_set_name(command))
{
    work_.want_warnings = warnings;
    work_.file = name_;
}

// The marker: "#" and "quarn:" (or "#quarn:") after the rule's words, then
// "allow" and one or more names, separated by commas or blanks. Any other
// "#" word is left to the rule, as before.
bool rule_line::take_marker()
{
    allowed_ = 0;
    size_t at = 1;
    size_t names = 0;
    for (; at < words_.size(); ++at) {
        if (words_[at] == "#quarn:") {
            names = at + 1;
            break;
        }
        if (words_[at] == "#" && at + 1 < words_.size() && words_[at + 1] == "quarn:") {
            names = at + 2;
            break;
        }
    }
    if (at >= words_.size())
        return true;
    const std::string_view form = "a \"# quarn:\" comment takes \"allow NAME[,NAME...]\"";
    if (names >= words_.size() || words_[names] != "allow" || names + 1 >= words_.size()) {
        work_.error = form;
        return false;
    }
    for (size_t i = names + 1; i < words_.size(); ++i) {
        std::string_view rest = words_[i];
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            const std::string_view name = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            if (name.empty())
                continue;
            warning_kind kind{};
            if (!parse_warning_name(name, kind, work_.error)) {
                work_.error = "\"# quarn: allow\": " + work_.error;
                return false;
            }
            allowed_ |= kind_bit(kind);
        }
    }
    if (allowed_ == 0) {
        work_.error = form;
        return false;
    }
    words_.resize(at);
    return true;
}

rule_line::verdict rule_line::build(line_reader::result got, std::string_view line,
                                    uint64_t line_number, line_diagnostics &diagnostics)
{
    auto bad = [&](std::string_view message) {
        diagnostics.message(line_number, line_message::error, message);
        return verdict::bad;
    };
    if (const std::string fault = quarn_common::line_fault(got, line); !fault.empty())
        return bad(fault);
    split_words(line, words_);
    if (words_.empty() || words_.front().front() == '#')
        return verdict::skipped;
    if (!take_marker())
        return bad(work_.error);
    if (!parse_rule_words(words_, word_source::rule_line, target_option_arity, request_,
                          work_.error))
        return bad(work_.error);
    if (!request_.target_given)
        return bad("no target given (-j TARGET)");
    if (!quarn_cli::build(request_, work_)) {
        bad(work_.error);
        constexpr warning_kind note = warning_kind::other_family;
        if (!work_.note.empty() && action_for(command_, note, allowed_) != warning_action::drop)
            diagnostics.message(line_number, line_message::note, work_.note, warning_name(note));
        return verdict::bad;
    }
    drop_silenced(command_, allowed_, work_.warnings);
    verdict result = verdict::good;
    for (const warning &w : work_.warnings) {
        const warning_action action = action_for(command_, w.kind, allowed_);
        if (action == warning_action::drop)
            continue;
        if (action == warning_action::error)
            result = verdict::bad;
        diagnostics.message(line_number,
                            action == warning_action::error ? line_message::error
                                                            : line_message::warning,
                            w.message, warning_name(w.kind));
    }
    return result;
}

bool rule_line::render(std::string_view line, uint64_t line_number, std::string &out)
{
    const size_t mark = out.size();
    work_.line = line_number;
    // A rule without a translation gives "# " and its line, CR aside.
    std::string_view input = line;
    if (!input.empty() && input.back() == '\r')
        input.remove_suffix(1);
    bool translated = true;
    if (!command_.format->write(work_, {"# ", input}, out, translated)) {
        out.resize(mark);
        return false;
    }
    untranslatable_ = untranslatable_ || !translated;
    return true;
}

} // namespace quarn_cli
