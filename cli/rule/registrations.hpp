// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The plug-ins, loaded once, and the registrations a rule names, as the
// host finds them, each looked up once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <quarn/host.hpp>

namespace quarn_cli {

// Loads the plug-ins of quarn::default_plugin_path() once; later calls
// answer what the first one found.
bool ensure_plugins(std::string &error);

// The registration for target, family and revision (the highest when
// revision < 0), as quarn::find_target finds it, or a null one with its
// message in error. Each one found is kept: the registrations do not change
// once the plug-ins are loaded, and a rule set asks on every line, mostly
// for the same few, so the host is asked once for each.
quarn::registration find_registration(std::string_view target, uint16_t family, int revision,
                                      std::string &error);

// "DNAT REDIRECT": the registered target names, each once, in registration
// order (empty when the plug-ins cannot be loaded).
std::string target_names();

// The first bytes of a word, up to 8, as one number (zeros after a short
// word): with its length, what tells two words apart at once.
inline uint64_t word_head(std::string_view word)
{
    uint64_t head = 0;
    if (word.size() >= sizeof head) {
        std::memcpy(&head, word.data(), sizeof head);
        return head;
    }
    // Two words are compared only when their lengths agree, so a short
    // word's bytes may go in another order than a long one's.
    for (std::size_t i = 0; i < word.size(); ++i)
        head = head << 8 | static_cast<unsigned char>(word[i]);
    return head;
}

// Whether a and b (with their word_head) are the same word.
inline bool same_word(std::string_view a, uint64_t a_head, std::string_view b, uint64_t b_head)
{
    return a.size() == b.size() && a_head == b_head &&
           (a.size() <= sizeof a_head ||
            std::memcmp(a.data() + sizeof a_head, b.data() + sizeof a_head,
                        a.size() - sizeof a_head) == 0);
}

} // namespace quarn_cli
