// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// What a rule is, as its words give it: the registration it names (-4 or
// -6, -r, -j), its protocol (-p), and either the target's options or the
// stored data (--data). The request of the command line holds one.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "nat/option_words.hpp"

namespace quarn_cli {

struct rule_spec {
    uint16_t family = 2;       // 2 (-4, the default) or 10 (-6)
    bool family_given = false;
    uint16_t protocol = 0;     // -p; 0 is "all"
    bool protocol_given = false;
    int revision = -1;         // -r; -1 means the highest registered
    std::string_view target;   // -j
    bool target_given = false;
    std::vector<std::string_view> options;  // the target's words, in order
    // The target's options among options, as option_uses() finds them, when
    // the words were sorted by a path that found them on the way
    // (option_uses_given); else they are found when they are needed.
    std::vector<target_option_use> option_uses;
    bool option_uses_given = false;
    // The registration of target, family and revision, when the words'
    // sorting found it on the way; else build looks it up.
    quarn::registration found_target = nullptr;
    // --data HEX: the stored data instead of target options; the HEX may
    // take several words (the bytes with blanks between them).
    std::vector<std::string_view> data_words;
    bool data_given = false;
};

} // namespace quarn_cli
