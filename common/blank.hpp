// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// What separates words: the one definition of a blank character.
#pragma once

#include <cstdint>

namespace quarn_common {

// Space, tab, CR, vertical tab and form feed, in one test (the command
// never sets a locale, so nothing else is a blank).
inline bool is_blank(char c)
{
    constexpr std::uint64_t blanks = std::uint64_t{1} << ' ' | std::uint64_t{1} << '\t' |
                                     std::uint64_t{1} << '\r' | std::uint64_t{1} << '\v' |
                                     std::uint64_t{1} << '\f';
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' && (blanks >> byte & 1) != 0;
}

} // namespace quarn_common
