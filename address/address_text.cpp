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

// The dotted text of 4 bytes at at, which has room for 16; returns its end
// (no terminator).
char *put_ipv4(const uint8_t *address, char *at)
{
    for (int i = 0; i < 4; ++i) {
        const byte_text &entry = byte_texts[address[i]];
        std::memcpy(at, entry.text, sizeof entry.text);
        at += entry.length;
        *at++ = '.';
    }
    return at - 1;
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
    char text[ADDRESS_TEXT_SIZE + 4];  // room for put_ipv4's last 4-byte copy
    char *end;
    if (family == 2)
        end = put_ipv4(address, text);
    else if (family == 10)
        end = put_ipv6(address, text);
    else
        return nullptr;
    const std::size_t length = static_cast<std::size_t>(end - text);
    if (length >= size)
        return nullptr;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return out + length;
}
