// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The words of one listing, save or translate callback, gathered in a
// bounded local buffer so that they leave in one call (one write to stdout,
// one qn_xlate_add). Internal to render/.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

// Room for the widest words of every callback and the terminator; each
// callback's file checks its widest against it.
constexpr std::size_t WORD_BUFFER_SIZE = 160;

struct word_buffer {
    char text[WORD_BUFFER_SIZE];
    std::size_t used = 0;  // text[used] is the terminator; used < WORD_BUFFER_SIZE

    word_buffer() { text[0] = '\0'; }

    // Appends piece, cut at the bound (never reached with the widest words).
    void add(std::string_view piece)
    {
        const std::size_t length = std::min(piece.size(), sizeof text - 1 - used);
        std::memcpy(text + used, piece.data(), length);
        used += length;
        text[used] = '\0';
    }
};
