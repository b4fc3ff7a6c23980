// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "command/option_match.hpp"

#include <vector>

#include <quarn/host.hpp>

#include "command/plugins.hpp"

namespace quarn_cli {

namespace {

// The long names of quarn's own options, in table order; a row without
// one holds an empty name, which nothing matches.
std::vector<std::string_view> long_names()
{
    std::vector<std::string_view> names;
    for (const own_option &option : own_options())
        names.push_back(option.long_name);
    return names;
}

// The name a word is written with: without its dashes (one or two) and
// without a value after "=".
std::string_view bare_name(std::string_view word)
{
    std::string_view name = word.substr(0, word.find('='));
    for (int dash = 0; dash < 2 && name.starts_with('-'); ++dash)
        name.remove_prefix(1);
    return name;
}

std::string_view closest_long_name(std::string_view name)
{
    const std::vector<std::string_view> names = long_names();
    const std::size_t closest = quarn::closest_name(names, name);
    return closest != quarn::name_match::none ? names[closest] : std::string_view();
}

std::string did_you_mean(std::string_view name)
{
    return "; did you mean \"--" + std::string(name) + "\"?";
}

} // namespace

bool match_long_option(std::string_view name, const own_option *&option, std::string &error)
{
    option = find_long_option(name);
    if (option != nullptr)
        return true;
    const std::vector<std::string_view> names = long_names();
    const quarn::name_match match = quarn::match_name(names, name);
    if (match.index != match.none)
        option = &own_options()[match.index];
    if (match.ambiguous.empty())
        return true;
    error = "option \"--" + std::string(name) + "\" is ambiguous:";
    for (std::size_t i = 0; i < match.ambiguous.size(); ++i)
        error += (i == 0 ? " \"--" : ", \"--") + std::string(names[match.ambiguous[i]]) + '"';
    return false;
}

bool is_long_option_name(std::string_view text)
{
    return find_long_option(text) != nullptr;
}

std::string option_hint(std::string_view word, std::string_view target)
{
    const std::string_view name = bare_name(word);
    const bool one_dash = !word.starts_with("--");
    // "-x" is a letter, not a name cut short.
    if (name.size() < 2)
        return {};
    std::string hint;
    // A target's option that the word names, written with one dash or
    // before the target is given: only the dashes or the place are wrong.
    std::string_view theirs = target_option_name(target, name, false);
    if (one_dash) {
        const std::vector<std::string_view> names = long_names();
        const quarn::name_match ours = quarn::match_name(names, name);
        if (ours.index != ours.none)
            return did_you_mean(names[ours.index]);
        if (!theirs.empty())
            hint = did_you_mean(theirs);
    }
    if (theirs.empty()) {
        if (const std::string_view ours = closest_long_name(name); !ours.empty())
            return did_you_mean(ours);
        theirs = target_option_name(target, name, true);
        if (!theirs.empty())
            hint = did_you_mean(theirs);
    }
    if (!theirs.empty() && target.empty())
        hint += " (target options follow -j TARGET)";
    return hint;
}

std::string unknown_option_message(std::string_view word, std::string_view target)
{
    return "unknown option \"" + std::string(word) + "\"" + option_hint(word, target);
}

bool check_unknown_target_word(std::string_view word, std::string_view target, std::string &error)
{
    const std::string_view name = bare_name(word);
    if (!target_option_name(target, name, true).empty())
        return true;
    const std::string_view ours = closest_long_name(name);
    if (ours.empty())
        return true;
    error = "unknown option \"" + std::string(word) + "\"" + did_you_mean(ours);
    return false;
}

} // namespace quarn_cli
