// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "sys/printable.hpp"

#include <cstddef>

namespace quarn_cli {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_hex(unsigned char byte, std::string &out)
{
    const char hex[4] = {'\\', 'x', hex_digits[byte >> 4], hex_digits[byte & 15]};
    out.append(hex, 4);
}

// The length of the well-formed UTF-8 sequence at the start of text (2 to
// 4 bytes: no overlong form, no surrogate, nothing past U+10FFFF) and its
// code point; 0 when the bytes there are not one.
std::size_t utf8_sequence(std::string_view text, char32_t &code)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    unsigned char low = 0x80, high = 0xbf;  // bounds of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0f;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
        code = code << 6 | (byte(i) & 0x3f);
    }
    return length;
}

// Characters that are well formed but not shown as themselves: the C1
// controls, and the invisible format characters and separators that can
// hide text, join it, break a line or turn its direction.
bool is_hidden(char32_t code)
{
    return (code >= 0x80 && code <= 0x9f) || code == 0xad || code == 0x61c || code == 0x180e
           || (code >= 0x200b && code <= 0x200f) || (code >= 0x2028 && code <= 0x202e)
           || (code >= 0x2060 && code <= 0x206f) || code == 0xfeff
           || (code >= 0xfff9 && code <= 0xfffb);
}

} // namespace

void append_printable(std::string_view text, std::string &out)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            char32_t code = 0;
            const std::size_t length = utf8_sequence(text.substr(i), code);
            if (length == 0 || is_hidden(code)) {
                // Every byte of it, so the message shows exactly what was there.
                const std::size_t bytes = length == 0 ? 1 : length;
                for (std::size_t k = 0; k < bytes; ++k)
                    append_hex(static_cast<unsigned char>(text[i + k]), out);
                i += bytes;
            } else {
                out.append(text, i, length);
                i += length;
            }
            continue;
        }
        if (c == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte != 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            append_hex(byte, out);
        }
        ++i;
    }
}

} // namespace quarn_cli
