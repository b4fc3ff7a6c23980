// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// A line's comment and its markers ("quarn: allow NAME"), and a word's column.
#include "rule_set/rule_line.hpp"

#include <algorithm>

#include "hints/warning_names.hpp"

namespace quarn_cli {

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
        // "allow" a word of its own, or joined to the names' first comma.
        if (!head.starts_with("allow") || (head.size() > 5 && head[5] != ','))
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

} // namespace quarn_cli
