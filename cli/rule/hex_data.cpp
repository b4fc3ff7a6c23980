// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule/hex_data.hpp"

#include <array>
#include <cstring>


#include "blank.hpp"

namespace quarn_cli {

using quarn_common::is_blank;

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

namespace {

// The two digits of each byte.
constexpr std::array<std::array<char, 2>, 256> byte_digits = [] {
    constexpr char digits[] = "0123456789abcdef";
    std::array<std::array<char, 2>, 256> table{};
    // The high four bits pick the first digit and the low four the second: 0x2f gives digits[2]
    // and digits[15], "2f".
    for (size_t b = 0; b < table.size(); ++b)
        table[b] = {digits[b >> 4], digits[b & 15]};
    return table;
}();

} // namespace

char *write_hex(std::span<const unsigned char> bytes, char *out, size_t size, bool blanks)
{
    // The whole length is compared before the first write, so a refusal leaves out untouched.
    // Three bytes with blanks need 8 characters.
    if (hex_length(bytes.size(), blanks) > size)
        return nullptr;
    if (!blanks) {
        for (const unsigned char b : bytes) {
            std::memcpy(out, byte_digits[b].data(), 2);
            out += 2;
        }
        return out;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The blank goes before each byte but the first, which leaves none at the end and agrees
        // with hex_length.
        if (i != 0)
            *out++ = ' ';
        std::memcpy(out, byte_digits[bytes[i]].data(), 2);
        out += 2;
    }
    return out;
}

void append_hex(std::span<const unsigned char> bytes, std::string &out, bool blanks)
{
    // The old end is kept as an offset, since resize may move the buffer. The room made is exactly
    // hex_length, so write_hex has no reason to refuse.
    const size_t at = out.size(), length = hex_length(bytes.size(), blanks);
    out.resize(at + length);
    write_hex(bytes, out.data() + at, length, blanks);
}

bool parse_hex_data(std::string_view text, size_t expected, std::string_view what,
                    std::vector<unsigned char> &bytes, std::string &error)
{
    bytes.clear();
    size_t i = 0;
    while (i < text.size()) {
        if (is_blank(text[i])) {
            ++i;
            continue;
        }
        const int high = hex_digit_value(text[i]);
        // Here -1 means either the end of the text or a character that is no digit; the next test
        // tells them apart.
        const int low = i + 1 < text.size() ? hex_digit_value(text[i + 1]) : -1;
        // "g0" is refused at its first character and "0g" at its second, while "0 " and a lone "0"
        // at the end pass on to the message about a missing digit.
        if (high < 0 || (low < 0 && i + 1 < text.size() && !is_blank(text[i + 1]))) {
            const size_t bad = high < 0 ? i : i + 1;
            error = "--data: \"";
            error += text[bad];
            error += "\" (character " + std::to_string(bad + 1) + ") is not a hex digit";
            return false;
        }
        if (low < 0) {
            error = "--data: byte " + std::to_string(bytes.size() + 1) +
                    " has one hex digit, not two (character " + std::to_string(i + 1) + ")";
            return false;
        }
        // Tested before the push, so bytes never grows past expected however long the text is.
        if (bytes.size() == expected) {
            error = "--data: more than " + std::to_string(expected) + " bytes; " +
                    std::string(what) + " stores " + std::to_string(expected);
            return false;
        }
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
        // No blank is required after a pair, so "0a00" reads as two bytes.
        i += 2;
    }
    // Only too few bytes can get here, as the loop has refused any excess. Empty text passes only
    // when expected is 0.
    if (bytes.size() != expected) {
        error = "--data: " + std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes") +
                "; " + std::string(what) + " stores " + std::to_string(expected);
        return false;
    }
    return true;
}

} // namespace quarn_cli
