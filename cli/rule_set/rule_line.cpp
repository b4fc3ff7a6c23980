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

namespace {

// Whether text (a comment's words after its "#") is meant as a marker: it
// begins with the word quarn, in any case, with or without its colon.
bool looks_like_marker(std::string_view text)
{
    const std::string_view first = text.substr(0, std::min(text.size(), size_t{6}));
    std::string lower(first);
    for (char &c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.starts_with("quarn") && (lower.size() == 5 || lower[5] == ':');
}

} // namespace

uint64_t rule_line::column_of(std::string_view word) const
{
    const char *begin = line_.data(), *at = word.data();
    if (at == nullptr || at < begin || at > begin + line_.size())
        return 1;
    return static_cast<uint64_t>(at - begin) + 1;
}

// A comment begins with the first word that begins with "#" after a blank
// and runs to the end of the line; each "#" in it begins a part, and a
// part that begins with the word "quarn" is a marker: "quarn:" then
// "allow" (with or without a blank after the colon) and one or more names,
// separated by commas or blanks.
bool rule_line::take_comment(std::string_view line)
{
    allowed_ = 0;
    allowed_names_.clear();
    comment_ = {};
    size_t at = 1;
    while (at < words_.size() && !words_[at].starts_with('#'))
        ++at;
    if (at >= words_.size())
        return true;
    // The comment's text, without the blanks and line ending after it.
    const size_t from = static_cast<size_t>(words_[at].data() - line.data());
    const std::string_view last = words_.back();
    comment_ = line.substr(from, static_cast<size_t>(last.data() + last.size() - line.data()) - from);

    static constexpr std::string_view form = "a \"# quarn:\" comment takes \"allow NAME[,NAME...]\"";
    static constexpr std::string_view shown =
        "a marker is written \"# quarn: allow NAME[,NAME...]\" at the end of the rule's line, "
        "for example \"# quarn: allow port-zero\"";
    const auto refuse = [&](std::string_view word) {
        work_.error = form;
        refused_at_ = word;
        note_ = shown;
        return false;
    };
    for (size_t i = at; i < words_.size();) {
        // One part: the words from its "#" to the next word that begins with one.
        size_t end = i + 1;
        while (end < words_.size() && !words_[end].starts_with('#'))
            ++end;
        // The part's words after the "#", the first word's rest included.
        std::vector<std::string_view> part;
        if (words_[i].size() > 1)
            part.push_back(words_[i].substr(1));
        for (size_t k = i + 1; k < end; ++k)
            part.push_back(words_[k]);
        const std::string_view marker_word = words_[i];
        i = end;
        if (part.empty() || !looks_like_marker(part.front()))
            continue;
        // "quarn:" and "allow" as two words or as one.
        std::string_view head = part.front();
        size_t next = 1;
        if (!head.starts_with("quarn:"))
            return refuse(marker_word);
        head.remove_prefix(6);
        if (head.empty()) {
            if (next >= part.size())
                return refuse(marker_word);
            head = part[next++];
        }
        if (!head.starts_with("allow"))
            return refuse(head);
        head.remove_prefix(5);
        std::vector<std::string_view> names;
        if (!head.empty())
            names.push_back(head);
        names.insert(names.end(), part.begin() + static_cast<long>(next), part.end());
        const size_t before = allowed_names_.size();
        for (std::string_view rest : names) {
            while (!rest.empty()) {
                const size_t comma = rest.find(',');
                const std::string_view name = rest.substr(0, comma);
                rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
                if (name.empty())
                    continue;
                warning_kind kind{};
                if (!parse_warning_name(name, kind, work_.error)) {
                    work_.error = "\"# quarn: allow\": " + work_.error;
                    refused_at_ = name;
                    return false;
                }
                allowed_ |= kind_bit(kind);
                allowed_names_.push_back({kind, name});
            }
        }
        if (allowed_names_.size() == before)
            return refuse(marker_word);
    }
    words_.resize(at);
    return true;
}

std::string_view rule_line::finding_word(warning_kind kind) const
{
    if (request_.data_given && !request_.data_words.empty())
        return request_.data_words.front();
    if (work_.target != nullptr) {
        const std::vector<target_option_use> uses = option_uses(work_.target, request_.options);
        const std::string_view about = kind == warning_kind::random_unused ||
                                               kind == warning_kind::random_without_ports
                                           ? "random"
                                       : kind == warning_kind::persistent_unused ? "persistent"
                                                                                 : "";
        for (const target_option_use &use : uses)
            if (!about.empty() && use.option.name == about)
                return request_.options[use.word];
        for (const target_option_use &use : uses)
            if (use.has_value)
                return use.value;
    }
    return request_.options.empty() ? request_.target : request_.options.front();
}

std::string_view rule_line::refused_word() const
{
    if (work_.target == nullptr)
        return request_.target;
    if (request_.data_given && !request_.data_words.empty())
        return request_.data_words.front();
    // The first option (with its value) whose words, after those before
    // them, the target refuses as it refuses them all; else the last value.
    const std::span<const std::string_view> words = request_.options;
    const std::vector<target_option_use> uses = option_uses(work_.target, words);
    std::vector<unsigned char> data;
    std::string_view last = words.empty() ? request_.target : words.front();
    size_t next_use = 0;
    for (size_t i = 0; i < words.size();) {
        // An option with its value, or a word that names none, alone.
        std::string_view about = words[i];
        size_t end = i + 1;
        if (next_use < uses.size() && uses[next_use].word == i) {
            const target_option_use &use = uses[next_use++];
            end = std::max(use.word, use.value_word) + 1;
            if (use.has_value)
                about = use.value;
        }
        // Refused here for what refuses the whole (not for an option that
        // a later word gives).
        const quarn::outcome result =
            quarn::build_rule(work_.target, request_.protocol, words.first(end), data);
        if (!result.ok && result.message == work_.error)
            return about;
        last = about;
        i = end;
    }
    return last;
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
