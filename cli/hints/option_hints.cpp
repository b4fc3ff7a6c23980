// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "hints/option_hints.hpp"

#include "hints/suggestions.hpp"

namespace quarn_cli {

namespace {

// The name a word is written with: without its dashes (one or two) and
// without a value after "=".
std::string_view bare_name(std::string_view word)
{
    std::string_view name = word.substr(0, word.find('='));
    for (int dash = 0; dash < 2 && name.starts_with('-'); ++dash)
        name.remove_prefix(1);
    return name;
}

std::string long_hint(std::string_view name)
{
    return did_you_mean("--" + std::string(name));
}

} // namespace

std::string option_hint(std::string_view word, std::string_view target,
                        const option_candidates &candidates)
{
    const std::string_view name = bare_name(word);
    const bool one_dash = !word.starts_with("--");
    // "-x" is a letter, not a name cut short.
    if (name.size() < 2)
        return {};
    std::string hint;
    // A target's option that the word names, written with one dash or
    // before the target is given: only the dashes or the place are wrong.
    std::string_view theirs = candidates.target_option(target, name, false);
    if (one_dash) {
        const name_lookup ours = look_up_name(candidates.own, name);
        if (ours.found)
            return long_hint(candidates.own[ours.index]);
        if (!theirs.empty())
            hint = long_hint(theirs);
    }
    if (theirs.empty()) {
        if (const std::string_view ours = closest_of(candidates.own, name); !ours.empty())
            return long_hint(ours);
        theirs = candidates.target_option(target, name, true);
        if (!theirs.empty())
            hint = long_hint(theirs);
    }
    if (!theirs.empty() && target.empty())
        hint += " (target options follow -j TARGET)";
    return hint;
}

std::string unknown_option_message(std::string_view word, std::string_view target,
                                   const option_candidates &candidates)
{
    return "unknown option \"" + std::string(word) + "\"" + option_hint(word, target, candidates);
}

std::string own_option_slip(std::string_view word, std::string_view target,
                            const option_candidates &candidates)
{
    const std::string_view name = bare_name(word);
    if (!candidates.target_option(target, name, true).empty())
        return {};
    const std::string_view ours = closest_of(candidates.own, name);
    if (ours.empty())
        return {};
    return "unknown option \"" + std::string(word) + "\"" + long_hint(ours);
}

} // namespace quarn_cli
