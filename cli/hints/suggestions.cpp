// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "hints/suggestions.hpp"

#include <quarn/host.hpp>

namespace quarn_cli {

std::string did_you_mean(std::string_view spelling)
{
    std::string text = "; did you mean \"";
    text += spelling;
    text += "\"?";
    return text;
}

// The result is a copy of one view in known, so it may outlive the array behind the span, as when
// close_target_name passes a temporary vector, but not the characters of the name.
std::string_view closest_of(std::span<const std::string_view> known, std::string_view name)
{
    const quarn::word_view names(known.data(), known.size());
    const std::size_t closest = quarn::closest_name(names, name);
    return closest != quarn::name_match::none ? known[closest] : std::string_view();
}

name_lookup look_up_name(std::span<const std::string_view> known, std::string_view name)
{
    name_lookup lookup;
    // Whole names go first, so a name that also begins a longer one is found as itself and not
    // taken for a shared beginning.
    for (size_t i = 0; i < known.size(); ++i) {
        if (known[i] == name) {
            lookup.found = true;
            lookup.index = i;
            return lookup;
        }
    }
    // An empty word begins every name; returning with shared empty makes the refusal say unknown
    // instead of listing them all as ambiguous.
    if (name.empty())
        return lookup;
    const quarn::name_match match = quarn::match_name(quarn::word_view(known.data(), known.size()), name);
    if (match.index != quarn::name_match::none) {
        lookup.found = true;
        lookup.index = match.index;
        return lookup;
    }
    lookup.shared = match.ambiguous;
    return lookup;
}

std::string unknown_name_message(std::string_view what, std::string_view name,
                                 std::span<const std::string_view> known,
                                 const name_lookup &lookup, std::string_view otherwise,
                                 std::string_view prefix)
{
    const auto quote = [&](std::string_view word) {
        std::string text = "\"";
        text += prefix;
        text += word;
        text += '"';
        return text;
    };
    // The indexes in shared count into the list given to look_up_name, so known must be that same
    // list here.
    if (!lookup.shared.empty()) {
        std::string text = std::string(what) + " " + quote(name) + " is ambiguous:";
        for (size_t i = 0; i < lookup.shared.size(); ++i)
            text += (i == 0 ? " " : ", ") + quote(known[lookup.shared[i]]);
        return text;
    }
    std::string text = "unknown " + std::string(what) + " " + quote(name);
    const std::string_view close = closest_of(known, name);
    // did_you_mean adds its own quotes, so the prefix is joined by hand: "--" and "random" give
    // "--random", where quote would double the quotes.
    if (!close.empty())
        return text + did_you_mean(std::string(prefix) + std::string(close));
    return text + std::string(otherwise);
}

} // namespace quarn_cli
