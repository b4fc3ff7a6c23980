// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule_set/rule_line.hpp"

#include <cstdint>
#include <cstring>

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
    if (!parse_rule_words(words_, word_source::rule_line, target_option_arity, request_,
                          work_.error))
        return bad(work_.error);
    if (!request_.target_given)
        return bad("no target given (-j TARGET)");
    if (!quarn_cli::build(request_, work_)) {
        bad(work_.error);
        if (!work_.note.empty())
            diagnostics.message(line_number, line_message::note, work_.note);
        return verdict::bad;
    }
    for (const warning &w : work_.warnings)
        diagnostics.message(line_number, line_message::warning, w.message);
    return verdict::good;
}

bool rule_line::render(std::string_view line, std::string &out)
{
    const size_t mark = out.size();
    bool ok = true;
    switch (format_) {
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
