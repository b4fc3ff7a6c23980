// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Numbers and protocols as the words of a rule spell them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarn_cli {

// Decimal digits only (no sign, no blanks), at most max.
bool parse_small_number(std::string_view text, unsigned max, unsigned &value);

// "tcp" 6, "udp" 17, "icmp" 1, "dccp" 33, "sctp" 132, "all" 0 (any case), or
// a decimal number from 0 to 255.
bool parse_protocol(std::string_view text, uint16_t &protocol);
// The name of a protocol in that table, or its number.
std::string protocol_text(uint16_t protocol);
// The name of a protocol in that table, or empty.
std::string_view protocol_name(uint16_t protocol);

// "tcp udp icmp dccp sctp all": the protocol names, for completion.
std::string protocol_words();

} // namespace quarn_cli
