// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Raising a user error from inside the plug-in. Internal to range/.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <type_traits>

#include "quarn.h"

namespace raise_detail {

// Reached only while a format is checked at compile time: calling it there
// makes the format's construction ill-formed.
void conversions_do_not_match_arguments();
void format_has_a_conversion_other_than_percent_s();

// A message format that can only be a string literal (its constructor runs
// at compile time), so user text can never become a format. It checks that
// the literal has exactly `arguments` conversions, each of them %s.
template <std::size_t arguments>
struct literal_format {
    const char *text;

    template <std::size_t length>
    consteval literal_format(const char (&literal)[length]) : text(literal)
    {
        std::size_t conversions = 0;
        for (std::size_t i = 0; i + 1 < length; ++i) {
            if (literal[i] != '%')
                continue;
            if (literal[i + 1] != 's')
                format_has_a_conversion_other_than_percent_s();
            ++conversions;
        }
        if (conversions != arguments)
            conversions_do_not_match_arguments();
    }
};

} // namespace raise_detail

// Ends the run through the host with BAD_PARAMETER. qn_params is read here,
// at the moment of the error. fatal_error never returns; the abort is only
// there for a host that breaks that promise. Nothing after a call runs, so a
// caller frees what it owns before it calls, or leaves it to the host.
template <typename... Texts>
[[noreturn]] void
raise_bad_parameter(std::type_identity_t<raise_detail::literal_format<sizeof...(Texts)>> format,
                    const Texts *...texts)
{
    static_assert((std::is_same_v<Texts, char> && ...), "message arguments are texts");
    // The format is not a literal here, but literal_format let only literals
    // with one %s per text through, which is what these warnings stand for.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    qn_params->fatal_error(BAD_PARAMETER, format.text, texts...);
#pragma GCC diagnostic pop
    std::abort();
}
