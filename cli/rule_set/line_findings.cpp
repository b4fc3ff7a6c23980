// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The word of a line that a warning or a refusal points at.
#include "rule_set/rule_line.hpp"

#include <algorithm>

#include "nat/option_words.hpp"

namespace quarn_cli {

std::string_view rule_line::finding_word(const warning &w) const
{
    // A marker that silences nothing: the first marker of its name, which
    // the finding names (build).
    if (w.kind == warning_kind::unused_allow)
        return allowed_names_[w.which].word;
    const warning_kind kind = w.kind;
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

} // namespace quarn_cli
