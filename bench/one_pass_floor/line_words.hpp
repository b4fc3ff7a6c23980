// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The words of one rule line of the mix, sorted once for every output of
// the floor.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "text.hpp"

namespace quarn_floor {

struct line_words {
    bool six = false, dnat = false, random = false, persistent = false;
    const char *revision = nullptr;  // -r's word, when it has one
    char *argument = nullptr;        // --to-destination's or --to-ports'
};

// The words of a line (each NUL-terminated in place); a word or a line
// outside the generated mix ends the run.
inline line_words sort_line_words(char **words, std::size_t count, std::string_view line)
{
    line_words sorted;
    for (std::size_t i = 0; i < count; ++i) {
        const char *w = words[i];
        if (w[0] != '-')
            die("word outside the generated mix", line);
        if (w[1] == '6')
            sorted.six = true;
        else if (w[1] == 'p')
            ++i;  // the protocol shows in no output of the floor
        else if (w[1] == 'r')
            sorted.revision = ++i < count ? words[i] : nullptr;
        else if (w[1] == 'j')
            sorted.dnat = ++i < count && words[i][0] == 'D';
        else if (std::strcmp(w, "--to-destination") == 0 || std::strcmp(w, "--to-ports") == 0)
            sorted.argument = ++i < count ? words[i] : nullptr;
        else if (std::strcmp(w, "--random") == 0)
            sorted.random = true;
        else if (std::strcmp(w, "--persistent") == 0)
            sorted.persistent = true;
        else
            die("word outside the generated mix", line);
    }
    if (sorted.argument == nullptr)
        die("line outside the generated mix", line);
    return sorted;
}

} // namespace quarn_floor
