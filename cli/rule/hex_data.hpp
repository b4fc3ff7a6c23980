// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The HEX of --data: a stored record as two hex digits per byte, with or
// without blanks between the bytes (what -o data prints can be pasted back).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn_cli {

// The value of one hex digit (either case), or -1 for any other character.
int hex_digit_value(char c);

// The length of the hex text of count bytes: 3 count - 1 (0 for none);
// 2 count without the blanks.
constexpr size_t hex_length(size_t count, bool blanks = true)
{
    return !blanks ? 2 * count : count == 0 ? 0 : 3 * count - 1;
}

// Writes bytes as "0a 00 00 01" (two lower-case digits each, one blank
// between bytes; "0a000001" without the blanks; no terminator) to out when
// it fits in size bytes; returns the end of the text, or nullptr with
// nothing written.
char *write_hex(std::span<const unsigned char> bytes, char *out, size_t size, bool blanks = true);

// Appends the same text to out.
void append_hex(std::span<const unsigned char> bytes, std::string &out, bool blanks = true);

// Reads text into bytes, which must come to exactly expected bytes. false
// with a one-line message (naming what, e.g. "DNAT IPv4 revision 2") on a
// character that is not a hex digit or a blank, a byte cut by a blank or
// by the end, or a wrong number of bytes; bytes is then unspecified.
bool parse_hex_data(std::string_view text, size_t expected, std::string_view what,
                    std::vector<unsigned char> &bytes, std::string &error);

} // namespace quarn_cli
