// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "address_text.h"

#include <array>
#include <bit>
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
// (no terminator). The first three bytes are copied 4 bytes at a time, each
// copy's spare bytes written over by what follows, the last one byte by
// byte: at most the byte just after the text, where its terminator goes,
// is written past it ("1.2.3.4"), and never one past the 15.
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

// The two lowercase hex digits of each byte value.
constexpr std::array<std::array<char, 2>, 256> hex_pairs = [] {
    constexpr char digits[] = "0123456789abcdef";
    std::array<std::array<char, 2>, 256> table{};
    for (unsigned value = 0; value < 256; ++value)
        table[value] = {digits[value >> 4], digits[value & 15]};
    return table;
}();

// The 16-bit group of bytes high and low in lowercase hex without leading
// zeros.
char *put_group(uint8_t high, uint8_t low, char *at)
{
    if (high != 0) {
        if (high >= 0x10)
            *at++ = hex_pairs[high][0];
        *at++ = hex_pairs[high][1];
        std::memcpy(at, hex_pairs[low].data(), 2);
        return at + 2;
    }
    if (low >= 0x10)
        *at++ = hex_pairs[low][0];
    *at++ = hex_pairs[low][1];
    return at;
}

// Groups [first, last) of address, with a colon between them.
char *put_groups(const uint8_t *address, int first, int last, char *at)
{
    for (int i = first; i < last; ++i) {
        if (i != first)
            *at++ = ':';
        at = put_group(address[2 * i], address[2 * i + 1], at);
    }
    return at;
}

// The text of 16 bytes at at, which has room for ADDRESS_TEXT_SIZE; returns
// its end (no terminator).
char *put_ipv6(const uint8_t *address, char *at)
{
    // Bit i for each zero group i.
    unsigned zeros = 0;
    for (int i = 0; i < 8; ++i)
        if ((address[2 * i] | address[2 * i + 1]) == 0)
            zeros |= 1u << i;

    // The longest run of zero groups; the first of equally long ones. After
    // k rounds, bit i is set where groups i to i + k are all zero: the last
    // round that leaves a bit has them at the starts of the longest runs.
    int best = 0, best_length = 0;
    for (unsigned runs = zeros; runs != 0; runs &= runs >> 1) {
        best = std::countr_zero(runs);
        ++best_length;
    }
    if (best_length < 2)
        return put_groups(address, 0, 8, at);

    at = put_groups(address, 0, best, at);
    *at++ = ':';
    *at++ = ':';
    // IPv4-compatible (six zero groups, the seventh not zero) or
    // IPv4-mapped (five zero groups, then ffff).
    if (best == 0 && best_length == 6)
        return put_ipv4(address + 12, at);
    if (best == 0 && best_length == 5 && address[10] == 0xff && address[11] == 0xff) {
        std::memcpy(at, "ffff:", 5);
        return put_ipv4(address + 12, at + 5);
    }
    return put_groups(address, best + best_length, 8, at);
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
