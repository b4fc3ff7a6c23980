// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule_set/rule_line.hpp"

#include <cstdint>
#include <cstring>

#include "command/own_options.hpp"
#include "command/plugins.hpp"

namespace quarn_cli {

namespace {

// Space, tab, CR, vertical tab and form feed, in one test.
bool is_blank(char c)
{
    constexpr uint64_t blanks = uint64_t{1} << ' ' | uint64_t{1} << '\t' | uint64_t{1} << '\r' |
                                uint64_t{1} << '\v' | uint64_t{1} << '\f';
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' && (blanks >> byte & 1) != 0;
}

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
    if (got == line_reader::result::too_long)
        return bad("line is longer than 65536 bytes");
    if (std::memchr(line.data(), '\0', line.size()) != nullptr)
        return bad("line holds a NUL byte");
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
    bool ok = true;
    work_.line = line_number;
    switch (command_.format) {
    case output_format::data:
        append_data(work_, out);
        break;
    case output_format::list:
        ok = append_list(work_, out);
        break;
    case output_format::save:
        ok = append_save(work_, out);
        break;
    case output_format::json: {
        bool translated = false;
        ok = append_json(work_, out, translated);
        untranslatable_ = untranslatable_ || (ok && !translated);
        break;
    }
    case output_format::all:
    case output_format::xlate: {
        bool translated = false;
        ok = append_xlate(work_, out, translated);
        if (ok && !translated) {
            untranslatable_ = true;
            std::string_view input = line;
            if (!input.empty() && input.back() == '\r')
                input.remove_suffix(1);
            out += "# ";
            out += input;
        }
        break;
    }
    }
    if (!ok) {
        out.resize(mark);
        return false;
    }
    out += '\n';
    return true;
}

} // namespace quarn_cli
