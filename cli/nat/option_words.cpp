// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "nat/option_words.hpp"

namespace quarn_cli {

// Walks a rule's words once, pairs each option it recognises with its argument, and separately
// cuts the port text out of an address value. Both option_uses overloads share one loop; this one
// only supplies the vector. The values found are views into the caller's words, so those
// characters must outlive the results.
std::vector<target_option_use> option_uses(quarn::registration target,
                                           std::span<const std::string_view> words)
{
    std::vector<target_option_use> uses;
    option_uses(target, words, uses);
    return uses;
}

void option_uses(quarn::registration target, std::span<const std::string_view> words,
                 std::vector<target_option_use> &uses)
{
    uses.clear();
    for (size_t i = 0; i < words.size(); ++i) {
        std::string_view word = words[i];
        if (!word.starts_with("--"))
            continue;
        word.remove_prefix(2);
        const size_t equals = word.find('=');
        target_option_use use;
        use.word = i;
        use.inline_value = equals != std::string_view::npos;
        if (use.inline_value)
            word = word.substr(0, equals);
        const quarn::name_match match = quarn::match_option(target, word);
        if (match.index == match.none)
            continue;
        use.option = target.option(match.index);
        if (use.option.takes_argument) {
            if (use.inline_value) {
                use.has_value = true;
                use.value_word = i;
                // The offset counts from the full word, since word has lost its dashes and tail:
                // in "--to-ports=80" equals is 8, so the value starts at 2 + 8 + 1 = 11.
                use.value = words[i].substr(2 + equals + 1);
            } else if (i + 1 < words.size()) {
                use.has_value = true;
                use.value_word = ++i;
                use.value = words[i];
            }
        }
        // An option whose argument is missing is still listed, with has_value false.
        uses.push_back(use);
    }
}

// One option at a time: no list of them is made.
bool has_option(quarn::registration target, std::string_view name)
{
    for (size_t i = 0;; ++i) {
        const quarn::option_info o = target.option(i);
        // An empty name ends the table; testing it before the comparison makes a search for an
        // empty name give false.
        if (o.name.empty())
            return false;
        if (name == o.name)
            return true;
    }
}

port_part port_part_of(std::string_view option, std::string_view value, uint16_t family)
{
    port_part part;
    size_t at = std::string_view::npos;
    if (option == "to-ports") {
        at = 0;
    } else if (option == "to-destination") {
        if (value.starts_with('[')) {
            // Looking for "]:" passes over the colons inside the address: "[::1]:80" gives close 4
            // and at 6.
            const size_t close = value.find("]:");
            if (close != std::string_view::npos)
                at = close + 2;
        } else if (family == 2) {
            const size_t colon = value.find(':');
            if (colon != std::string_view::npos)
                at = colon + 1;
        }
    }
    if (at == std::string_view::npos)
        return part;
    part.found = true;
    part.at = at;
    part.text = value.substr(at);
    return part;
}

} // namespace quarn_cli
