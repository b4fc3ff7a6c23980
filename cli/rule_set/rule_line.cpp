// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule_set/rule_line.hpp"

#include <algorithm>
#include <cstring>

#include "words.hpp"
#include "command/own_options.hpp"
#include "command/plugins.hpp"
#include "command/rule_words.hpp"
#include "hints/refusal_notes.hpp"
#include "hints/warning_names.hpp"
#include "nat/option_words.hpp"
#include "rule/rule_build.hpp"
#include "nat/protocols.hpp"
#include "rule/rule_numbers.hpp"

namespace quarn_cli {

namespace {

using quarn_common::split_words;

// The bit of request.given that own option c sets.
uint64_t given_bit(char c)
{
    return uint64_t{1} << (find_short_option(c) - own_options().data());
}

} // namespace

option_arity rule_line::common_option_arity(std::string_view word)
{
    // Only a whole "--name" of the registration's table that is none of
    // quarn's own; anything else is the general path's to sort.
    if (!line_target_found_) {
        std::string ignored;
        line_target_ = find_registration(request_.target, request_.family, request_.revision, ignored);
        line_target_found_ = true;
    }
    const quarn::registration target = line_target_;
    known_option option;
    if (target == nullptr || !find_known_option(target, word, option) || option.own_name)
        return option_arity::unknown;
    return option.takes_argument ? option_arity::one : option_arity::none;
}

namespace {

// -p's protocol: a number, or a name in lower case, read at once; any
// other text by the general reader (which takes names in any case).
bool common_protocol(std::string_view text, uint16_t &protocol)
{
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
        unsigned number = 0;
        if (!parse_small_number(text, 255, number))
            return false;
        protocol = static_cast<uint16_t>(number);
        return true;
    }
    for (const protocol_entry &p : protocols())
        if (p.word && p.name == text) {
            protocol = p.number;
            return true;
        }
    return parse_protocol(text, protocol);
}

// sort_common_words with any callable lookup, so that the line's own
// lookup is called without a std::function.
template <typename Lookup>
bool sort_words(std::span<const std::string_view> words, const Lookup &lookup, rule_request &r)
{
    static const uint64_t ipv4 = given_bit('4'), ipv6 = given_bit('6'), protocol = given_bit('p'),
                          revision = given_bit('r'), target = given_bit('j');
    r.clear();
    const size_t count = words.size();
    for (size_t i = 0; i < count; ++i) {
        const std::string_view word = words[i];
        if (r.target_given) {
            if (word.size() < 3 || word[0] != '-' || word[1] != '-')
                return false;
            const option_arity arity = lookup(r.target, word);
            // Not a word the target's table names, or one that several of its
            // options begin: the general path decides.
            if ((arity != option_arity::one && arity != option_arity::none) ||
                (arity == option_arity::one && i + 1 == count))
                return false;
            r.options.push_back(word);
            if (arity == option_arity::one)
                r.options.push_back(words[++i]);
            continue;
        }
        if (word.size() != 2 || word[0] != '-')
            return false;
        uint64_t bit = 0;
        switch (word[1]) {
        case '4':
        case '6':
            if (r.family_given)
                return false;
            bit = word[1] == '4' ? ipv4 : ipv6;
            r.family_given = true;
            r.family = word[1] == '4' ? 2 : 10;
            break;
        case 'p':
            if (r.protocol_given || i + 1 == count || !common_protocol(words[i + 1], r.protocol))
                return false;
            bit = protocol;
            r.protocol_given = true;
            ++i;
            break;
        case 'r': {
            unsigned number = 0;
            if ((r.given & revision) != 0 || i + 1 == count ||
                !parse_small_number(words[i + 1], 255, number))
                return false;
            bit = revision;
            r.revision = static_cast<int>(number);
            ++i;
            break;
        }
        case 'j':
            if (i + 1 == count)
                return false;
            bit = target;
            r.target = words[++i];
            r.target_given = true;
            break;
        default:
            return false;
        }
        r.given |= bit;
    }
    return true;
}

} // namespace

bool sort_common_words(std::span<const std::string_view> words, const common_option_lookup &lookup,
                       rule_request &request)
{
    return sort_words(words, lookup, request);
}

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
    line_target_found_ = false;
    const auto lookup = [this](std::string_view, std::string_view word) {
        return common_option_arity(word);
    };
    if (!sort_words(words_, lookup, request_) &&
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
        render(line, line_number, out))
        return result;
    diagnostics.render_failed(line_number, work_.error);
    return verdict::bad;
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
