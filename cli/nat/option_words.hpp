// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// A NAT rule's option words as the host reads them: each option of the
// target's table with its value, and the port part of an address text.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <quarn/host.hpp>

namespace quarn_cli {

// One option of the target's table among the words.
struct target_option_use {
    size_t word = 0;            // the "--name" word
    quarn::option_info option;  // the option it names, whole or cut short
    bool has_value = false;     // it takes an argument, and one is there
    bool inline_value = false;  // "--name=value"
    size_t value_word = 0;      // the argument's word (word itself when inline)
    std::string_view value;
};

// The options among words, in order, as the host matches them ("--name"
// or "--name=value", whole or by a unique beginning; the argument word of
// an option that takes one is skipped, whatever it looks like). Words that
// name no option are left out.
void option_uses(quarn::registration target, std::span<const std::string_view> words,
                 std::vector<target_option_use> &uses);
std::vector<target_option_use> option_uses(quarn::registration target,
                                           std::span<const std::string_view> words);

// Whether the registration's option table has an option of that name.
bool has_option(quarn::registration target, std::string_view name);

// Where the ports of value lie, as the plug-in cuts them: the whole text
// of --to-ports; of --to-destination the text after "]:" of a bracketed
// address, or for IPv4 after the first colon. empty, with found false,
// when value has no port part.
struct port_part {
    bool found = false;
    size_t at = 0;  // its first byte in value
    std::string_view text;
};
port_part port_part_of(std::string_view option, std::string_view value, uint16_t family);

} // namespace quarn_cli
