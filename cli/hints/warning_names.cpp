// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "hints/warning_names.hpp"

#include <array>

#include "hints/suggestions.hpp"

namespace quarn_cli {

namespace {

// Position i holds the name of the kind whose value is i, which lets parse_warning_name cast a
// found index straight back to a kind. The array is filled on the first call and lives until exit,
// so spans over it stay valid.
const std::array<std::string_view, warning_kind_count> &all_names()
{
    static const std::array<std::string_view, warning_kind_count> names = [] {
        std::array<std::string_view, warning_kind_count> known{};
        for (size_t i = 0; i < warning_kind_count; ++i)
            known[i] = warning_name(static_cast<warning_kind>(i));
        return known;
    }();
    return names;
}

} // namespace

bool parse_warning_name(std::string_view name, warning_kind &kind, std::string &error)
{
    const auto &known = all_names();
    const name_lookup lookup = look_up_name(known, name);
    // kind is written only on success and error only on failure; the other keeps what the caller
    // had in it.
    if (lookup.found) {
        kind = static_cast<warning_kind>(lookup.index);
        return true;
    }
    error = unknown_name_message("warning", name, known, lookup,
                                 " (the names are listed under WARNINGS in quarn(1))");
    return false;
}

} // namespace quarn_cli
