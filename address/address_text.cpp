// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "address_text.h"

#include <array>
#include <cstring>

namespace {

// The decimal text of each byte value, in a field of 4 (for 4-byte copies).
struct byte_text {
    char text[4];
    uint8_t length;
};

constexpr std::array<byte_text, 256> byte_texts = [] {
    std::array<byte_text, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        byte_text &entry = table[value];
        if (value >= 100)
            entry.text[entry.length++] = static_cast<char>('0' + value / 100);
        if (value >= 10)
            entry.text[entry.length++] = static_cast<char>('0' + value / 10 % 10);
        entry.text[entry.length++] = static_cast<char>('0' + value % 10);
    }
    return table;
}();

// The dotted text of 4 bytes at at, which has room for 15; returns its end
// (no terminator). Nothing past the text is written: the first three bytes
// are copied 4 bytes at a time, each copy's spare bytes written over by
// what follows, the last one byte by byte.
char *put_ipv4(const uint8_t *address, char *at)
{
    for (int i = 0; i < 3; ++i) {
        const byte_text &entry = byte_texts[address[i]];
        std::memcpy(at, entry.text, sizeof entry.text);
        at += entry.length;
        *at++ = '.';
    }
    const byte_text &last = byte_texts[address[3]];
    for (uint8_t i = 0; i < last.length; ++i)
        *at++ = last.text[i];
    return at;
}

// A 16-bit group in lowercase hex without leading zeros.
char *put_group(unsigned group, char *at)
{
    static constexpr char digits[] = "0123456789abcdef";
    int shift = group >= 0x1000 ? 12 : group >= 0x100 ? 8 : group >= 0x10 ? 4 : 0;
    for (; shift >= 0; shift -= 4)
        *at++ = digits[group >> shift & 0xf];
    return at;
}

// The text of 16 bytes at at, which has room for ADDRESS_TEXT_SIZE; returns
// its end (no terminator).
char *put_ipv6(const uint8_t *address, char *at)
{
    unsigned groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = static_cast<unsigned>(address[2 * i]) << 8 | address[2 * i + 1];

    // The longest run of zero groups; the first of equally long ones.
    int best = -1, best_length = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int end = i;
        while (end < 8 && groups[end] == 0)
            ++end;
        if (end - i > best_length) {
            best = i;
            best_length = end - i;
        }
        i = end;
    }
    if (best_length < 2)
        best = -1;

    for (int i = 0; i < 8; ++i) {
        if (best >= 0 && i >= best && i < best + best_length) {
            if (i == best)
                *at++ = ':';
            continue;
        }
        if (i != 0)
            *at++ = ':';
        // IPv4-compatible (six zero groups, the seventh not zero) or
        // IPv4-mapped (five zero groups, then ffff).
        if (i == 6 && best == 0 && (best_length == 6 || (best_length == 5 && groups[5] == 0xffff)))
            return put_ipv4(address + 12, at);
        at = put_group(groups[i], at);
    }
    if (best >= 0 && best + best_length == 8)
        *at++ = ':';
    return at;
}

} // namespace

char *write_address(int family, const uint8_t *address, char *out, std::size_t size)
{
    if (family != 2 && family != 10)
        return nullptr;
    // Room for the widest text: written in place.
    if (size >= ADDRESS_TEXT_SIZE) {
        char *end = family == 2 ? put_ipv4(address, out) : put_ipv6(address, out);
        *end = '\0';
        return end;
    }
    char text[ADDRESS_TEXT_SIZE];
    char *end = family == 2 ? put_ipv4(address, text) : put_ipv6(address, text);
    const std::size_t length = static_cast<std::size_t>(end - text);
    if (length >= size)
        return nullptr;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return out + length;
}
