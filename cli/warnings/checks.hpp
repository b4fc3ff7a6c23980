// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The checks that find the warnings on a rule (address_checks.cpp,
// port_checks.cpp, flag_checks.cpp, run in the catalogue's order) and the
// note after a refused address of the other family (other_family.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quarn/host.hpp>
#include "warnings/catalogue.hpp"

namespace quarn_cli {

// What the warnings look at.
struct rule_facts {
    quarn::registration target = nullptr;
    std::span<const unsigned char> data;  // target.data_size() bytes
    uint16_t protocol = 0;
    // The target's option words, for a rule built from options; empty for
    // a decoded record.
    std::span<const std::string_view> options;
};

// Appends the findings on facts to out, in the order of warning_kind.
// Nothing for data of a size that matches no layout.
void find_warnings(const rule_facts &facts, std::vector<warning> &out);

// Whether option NAME (without dashes) is among a target's option words
// ("--name" or "--name=value", the name whole or cut short as the host
// matches it; the argument word of an option that takes one is skipped,
// whatever it looks like).
bool option_given(quarn::registration target, std::span<const std::string_view> words,
                  std::string_view name);

// After a rule of target, family (2 or 10) and protocol was refused with
// option words words: when the target's registration of the other family
// (its highest revision) builds the same words into a record that maps
// addresses, the note to add (without "note: "), naming the record's first
// address; empty otherwise. The plug-in's own parser decides, not the
// text of its message.
std::string other_family_note(std::string_view target, uint16_t family, uint16_t protocol,
                              std::span<const std::string_view> words);

} // namespace quarn_cli
