// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The range formatter: the one place where stored addresses and ports
// become text. Every piece is written at the current end of range_text with
// the room that is left as its bound, so no append can run past the buffer
// even if its size were wrong; with 113 bytes no bound is ever reached.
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

// Where the next piece goes in range_text: the length written so far.
// Invariant: used < sizeof range_text and range_text[used] is the terminator.
struct range_text_cursor {
    std::size_t used;
};

std::size_t room(const range_text_cursor &cursor)
{
    return sizeof range_text - cursor.used;
}

// Appends a literal piece. A piece that does not fit is cut at the bound.
void append(range_text_cursor &cursor, const char *piece)
{
    std::size_t length = std::min(std::strlen(piece), room(cursor) - 1);
    std::memcpy(range_text + cursor.used, piece, length);
    cursor.used += length;
    range_text[cursor.used] = '\0';
}

// Appends the separator (':', '-' or '/') and a port stored in network byte
// order, in decimal without leading zeros; cut at the bound like a piece.
void append_port(range_text_cursor &cursor, char separator, uint16_t stored_port)
{
    char piece[1 + 5 + 1];
    piece[0] = separator;
    *std::to_chars(piece + 1, piece + 6, ntohs(stored_port)).ptr = '\0';
    append(cursor, piece);
}

// Appends an address field as text, as inet_ntop writes it (one field of
// ADDRESS_TEXT_SIZE bytes at most); family 2 converts bytes 0-3, family 10
// all sixteen. On a conversion that does not fit nothing is appended.
void append_address(range_text_cursor &cursor, int family, const uint8_t (&address)[16])
{
    std::size_t bound = std::min(ADDRESS_TEXT_SIZE, room(cursor));
    char *at = range_text + cursor.used;
    if (char *end = write_address(family, address, at, bound))
        cursor.used = static_cast<std::size_t>(end - range_text);
    else
        *at = '\0';
}

} // namespace

const char *format_range(const nat_range &range, int family)
{
    range_text_cursor cursor{0};
    range_text[0] = '\0';

    bool ports = (range.flags & RANGE_PORTS_SET) != 0;
    bool brackets = family == AF_INET6 && ports;

    if (range.flags & RANGE_MAP_ADDRS) {
        if (brackets)
            append(cursor, "[");
        append_address(cursor, family, range.min_addr);
        // All 16 bytes decide, whatever the family: IPv4 records keep 4-15 zero.
        if (std::memcmp(range.min_addr, range.max_addr, sizeof range.min_addr) != 0) {
            append(cursor, "-");
            append_address(cursor, family, range.max_addr);
        }
        if (brackets)
            append(cursor, "]");
    }

    if (ports) {
        bool shift = (range.flags & RANGE_PORT_SHIFT) != 0;
        append_port(cursor, ':', range.min_port);
        // A base port is only read back after a range, so a shifted map over
        // one port keeps its upper port: 80-80/100, never 80/100.
        if (range.max_port != range.min_port || shift)
            append_port(cursor, '-', range.max_port);
        if (shift)
            append_port(cursor, '/', range.base_port);
    }

    return range_text;
}
