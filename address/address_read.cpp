// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "address_read.h"

#include <cstring>

namespace {

// The value of each byte as a hex digit, -1 for a byte that is none.
constexpr auto hex_values = [] {
    struct table { signed char value[256]; } values{};
    for (int c = 0; c < 256; ++c)
        values.value[c] = -1;
    for (int c = '0'; c <= '9'; ++c)
        values.value[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        values.value[c] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        values.value[c] = static_cast<signed char>(c - 'A' + 10);
    return values;
}();

// The value of a decimal digit, or 10 or more for a byte that is none.
unsigned digit_value(char c)
{
    return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
}

// Dotted decimal from at to end, the whole of it, into 4 bytes at out
// (written only when the text is an address). Each number is one to three
// digits, read at once.
bool read_ipv4(const char *at, const char *end, uint8_t *out)
{
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && (at == end || *at++ != '.'))
            return false;
        const auto left = static_cast<std::size_t>(end - at);
        unsigned first = 0, second = 0, third = 0;
        if (left == 0 || (first = digit_value(at[0])) > 9)
            return false;
        unsigned value = first;
        if (left > 1 && (second = digit_value(at[1])) <= 9) {
            // A leading zero is refused: "0" alone is a number, "01" is not.
            if (first == 0)
                return false;
            if (left > 2 && (third = digit_value(at[2])) <= 9) {
                value = first * 100 + second * 10 + third;
                // A fourth digit is always too many.
                if (value > 255 || (left > 3 && digit_value(at[3]) <= 9))
                    return false;
                at += 3;
            } else {
                value = first * 10 + second;
                at += 2;
            }
        } else {
            at += 1;
        }
        bytes[i] = static_cast<uint8_t>(value);
    }
    if (at != end)
        return false;
    std::memcpy(out, bytes, sizeof bytes);
    return true;
}

// Groups of hex digits from at to end, the whole of it, into 16 bytes at
// out (written only when the text is an address).
bool read_ipv6(const char *at, const char *end, uint8_t *out)
{
    uint8_t bytes[16];
    std::size_t used = 0;        // bytes of groups read so far
    std::size_t gap = 16 + 1;    // where "::" stands among them; 17: none
    // A leading colon is only the first of "::".
    if (at != end && *at == ':' && (++at == end || *at != ':'))
        return false;
    const char *group = at;      // where the group being read began
    unsigned value = 0;
    int digits = 0;
    while (at != end) {
        const char c = *at++;
        if (const int digit = hex_values.value[static_cast<unsigned char>(c)]; digit >= 0) {
            if (digits == 4)
                return false;
            value = value << 4 | static_cast<unsigned>(digit);
            ++digits;
            continue;
        }
        if (c == ':') {
            group = at;
            if (digits == 0) {
                // The second colon of "::", which comes only once.
                if (gap <= 16)
                    return false;
                gap = used;
                continue;
            }
            // A colon after a group is followed by another group or colon.
            if (at == end || used + 2 > 16)
                return false;
            bytes[used++] = static_cast<uint8_t>(value >> 8);
            bytes[used++] = static_cast<uint8_t>(value);
            value = 0;
            digits = 0;
            continue;
        }
        // The last 32 bits in dotted decimal: the group begun is their
        // first number, and they end the text.
        if (c == '.' && used + 4 <= 16 && read_ipv4(group, end, bytes + used)) {
            used += 4;
            digits = 0;
            break;
        }
        return false;
    }
    if (digits > 0) {
        if (used + 2 > 16)
            return false;
        bytes[used++] = static_cast<uint8_t>(value >> 8);
        bytes[used++] = static_cast<uint8_t>(value);
    }
    if (gap > 16) {
        if (used != 16)
            return false;
        std::memcpy(out, bytes, sizeof bytes);
        return true;
    }
    // "::" stands for one zero group at least: the groups before it, the
    // zeros, then the groups after it.
    if (used == 16)
        return false;
    const std::size_t after = used - gap;
    uint8_t field[16] = {};
    std::memcpy(field, bytes, gap);
    std::memcpy(field + 16 - after, bytes + gap, after);
    std::memcpy(out, field, sizeof field);
    return true;
}

} // namespace

bool read_address(int family, const char *text, std::size_t length, uint8_t *field)
{
    if (family == 2)
        return read_ipv4(text, text + length, field);
    if (family == 10)
        return read_ipv6(text, text + length, field);
    return false;
}
