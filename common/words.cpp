// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "words.hpp"

#include <cstdint>
#include <cstring>

#include "blank.hpp"

namespace quarn_common {

namespace {

// Whether one of the 8 bytes of block is below 0x21: a blank, or another
// control byte that is_blank then decides on. (A byte from 0x80 up never
// counts; a borrow can only flag a byte when a lower one is flagged too.)
bool has_blank_or_control(uint64_t block)
{
    constexpr uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    return ((block - 0x21 * ones) & ~block & highs) != 0;
}

} // namespace

void split_words(std::string_view line, std::vector<std::string_view> &words)
{
    words.clear();
    const char *at = line.data();
    const char *const end = at + line.size();
    while (at != end) {
        while (at != end && is_blank(*at))
            ++at;
        const char *start = at;
        // Eight bytes at a time through a word, then byte by byte.
        for (uint64_t block; end - at >= 8; at += 8) {
            std::memcpy(&block, at, sizeof block);
            if (has_blank_or_control(block))
                break;
        }
        while (at != end && !is_blank(*at))
            ++at;
        if (at != start)
            words.emplace_back(start, static_cast<size_t>(at - start));
    }
}

} // namespace quarn_common
