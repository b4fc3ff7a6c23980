// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The range formatter: the one place where stored addresses and ports
// become text. Every piece is written at the current end of the text with
// the room that is left as its bound, so no write can run past the buffer
// even if its size were wrong; with RANGE_TEXT_SIZE bytes no bound is ever
// reached.
#include "nat_render.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include "address_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

// The family codes of the target records are the socket address families.
static_assert(AF_INET == 2 && AF_INET6 == 10, "family codes are the socket families");

// Widest text: "[" 45-char address "-" 45-char address "]" ":65535-65535/65535".
static_assert(1 + 45 + 1 + 45 + 1 + 3 * 6 + 1 == RANGE_TEXT_SIZE - 1,
              "range_text holds the widest text and its terminator, with a byte to spare");

char range_text[RANGE_TEXT_SIZE];

namespace {

// Where the next piece goes: at, with last the buffer's last byte, which
// only the terminator may take. Invariant: at <= last.
struct range_cursor {
    char *at;
    char *last;

    std::size_t room() const { return static_cast<std::size_t>(last - at); }

    // One byte, dropped at the bound.
    void put(char c)
    {
        if (at != last)
            *at++ = c;
    }

    // The separator (':', '-' or '/') and a port stored in network byte
    // order, in decimal without leading zeros; cut at the bound.
    void put_port(char separator, uint16_t stored_port)
    {
        constexpr std::size_t widest = 1 + 5;
        if (room() >= widest) {
            *at = separator;
            at = std::to_chars(at + 1, at + widest, ntohs(stored_port)).ptr;
            return;
        }
        char piece[widest];
        piece[0] = separator;
        const char *end = std::to_chars(piece + 1, piece + widest, ntohs(stored_port)).ptr;
        const std::size_t length = std::min(static_cast<std::size_t>(end - piece), room());
        std::memcpy(at, piece, length);
        at += length;
    }

    // An address field as text, as inet_ntop writes it (one field of
    // ADDRESS_TEXT_SIZE bytes at most); family 2 converts bytes 0-3, family
    // 10 all sixteen. A conversion that does not fit adds nothing.
    void put_address(int family, const uint8_t (&address)[16])
    {
        const std::size_t bound = std::min(ADDRESS_TEXT_SIZE, room() + 1);
        if (char *end = write_address(family, address, at, bound))
            at = end;
    }
};

} // namespace

char *write_range(const nat_range &range, int family, char *out, std::size_t size)
{
    range_cursor cursor{out, out + size - 1};

    const bool ports = (range.flags & RANGE_PORTS_SET) != 0;
    const bool brackets = family == AF_INET6 && ports;

    if (range.flags & RANGE_MAP_ADDRS) {
        if (brackets)
            cursor.put('[');
        cursor.put_address(family, range.min_addr);
        // All 16 bytes decide, whatever the family: IPv4 records keep 4-15 zero.
        if (std::memcmp(range.min_addr, range.max_addr, sizeof range.min_addr) != 0) {
            cursor.put('-');
            cursor.put_address(family, range.max_addr);
        }
        if (brackets)
            cursor.put(']');
    }

    if (ports) {
        const bool shift = (range.flags & RANGE_PORT_SHIFT) != 0;
        cursor.put_port(':', range.min_port);
        // A base port is only read back after a range, so a shifted map over
        // one port keeps its upper port: 80-80/100, never 80/100.
        if (range.max_port != range.min_port || shift)
            cursor.put_port('-', range.max_port);
        if (shift)
            cursor.put_port('/', range.base_port);
    }

    *cursor.at = '\0';
    return cursor.at;
}

const char *format_range(const nat_range &range, int family)
{
    write_range(range, family, range_text, sizeof range_text);
    return range_text;
}
