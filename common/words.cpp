// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "words.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "blank.hpp"

namespace quarn_common {

namespace {

constexpr uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;

// The bytes of block below 0x21 (a blank, or another control byte that
// is_blank then decides on), each as the high bit of its byte. A byte from
// 0x80 up never counts; a borrow can only flag a byte above (later in
// memory, on a little-endian machine) one that is flagged rightly, so the
// first flagged byte is always right.
uint64_t blanks_or_controls(uint64_t block)
{
    return (block - 0x21 * ones) & ~block & highs;
}

// The end of the word that starts at at: the first blank at or after it.
const char *word_end(const char *at, const char *const end)
{
    // Eight bytes at a time; on a little-endian machine straight to the
    // first flagged byte of a block, then byte by byte.
    while (end - at >= 8) {
        uint64_t block;
        std::memcpy(&block, at, sizeof block);
        const uint64_t flagged = blanks_or_controls(block);
        if (flagged == 0) {
            at += 8;
            continue;
        }
        if constexpr (std::endian::native != std::endian::little)
            break;
        at += std::countr_zero(flagged) / 8;
        if (is_blank(*at))
            return at;
        ++at;  // a control byte that is not a blank: part of the word
    }
    while (at != end && !is_blank(*at))
        ++at;
    return at;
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
        at = word_end(at, end);
        if (at != start)
            words.emplace_back(start, static_cast<size_t>(at - start));
    }
}

} // namespace quarn_common
