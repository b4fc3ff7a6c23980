// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The note after a refused address of the other family.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <quarn/host.hpp>

namespace quarn_cli {

// After a rule of target, family (2 or 10) and protocol was refused with
// option words words: when the target's registration of the other family
// (its highest revision) builds the same words into a record that maps
// addresses, the note to add (without "note: "), naming the record's first
// address; empty otherwise. The plug-in's own parser decides, not the
// text of its message.
std::string other_family_note(std::string_view target, uint16_t family, uint16_t protocol,
                              std::span<const std::string_view> words);

} // namespace quarn_cli
