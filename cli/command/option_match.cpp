// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "command/option_match.hpp"

#include <vector>

#include "command/plugins.hpp"
#include "hints/option_hints.hpp"
#include "hints/suggestions.hpp"

namespace quarn_cli {

namespace {

// The long names of quarn's own options, in table order; a row without
// one holds an empty name, which nothing matches.
const std::vector<std::string_view> &long_names()
{
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        for (const own_option &option : own_options())
            all.push_back(option.long_name);
        return all;
    }();
    return names;
}

option_candidates candidates()
{
    return {long_names(), target_option_name};
}

} // namespace

bool match_long_option(std::string_view name, const own_option *&option, std::string &error)
{
    option = find_long_option(name);
    if (option != nullptr)
        return true;
    const name_lookup match = look_up_name(long_names(), name);
    if (match.found)
        option = &own_options()[match.index];
    if (match.shared.empty())
        return true;
    error = unknown_name_message("option", name, long_names(), match, {}, "--");
    return false;
}

bool is_long_option_name(std::string_view text)
{
    return find_long_option(text) != nullptr;
}

std::string option_hint(std::string_view word, std::string_view target)
{
    return quarn_cli::option_hint(word, target, candidates());
}

std::string unknown_option_message(std::string_view word, std::string_view target)
{
    return quarn_cli::unknown_option_message(word, target, candidates());
}

bool check_unknown_target_word(std::string_view word, std::string_view target, std::string &error)
{
    std::string slip = own_option_slip(word, target, candidates());
    if (slip.empty())
        return true;
    error = std::move(slip);
    return false;
}

} // namespace quarn_cli
