// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// One option of a DNAT or REDIRECT rule into the working nat_range. The one
// parse routine behind all six descriptors; the adapters fit it to each layout.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "nat_parse.h"
#include "option_ids.h"
#include "raise_bad_parameter.h"

// The family is handed to inet_pton as it is.
static_assert(AF_INET == 2 && AF_INET6 == 10, "family codes are the socket address families");

// One address into a 16-byte field: 4 bytes for IPv4, 16 for IPv6; the rest
// of the field keeps what it held.
static bool convert_address(int family, const char *text, uint8_t (&field)[16])
{
    return inet_pton(family, text, field) == 1;
}

// The address part, cut out of the working copy: ADDR or ADDR-ADDR. The
// copy is only quoted here, never freed: an error ends the run first.
static void parse_address(char *copy, char *address, int family, nat_range &range)
{
    range.flags |= RANGE_MAP_ADDRS;
    char *dash = std::strchr(address, '-');
    if (dash == nullptr) {
        if (!convert_address(family, address, range.min_addr))
            raise_bad_parameter("Bad IP address \"%s\"", copy);
        std::memcpy(range.max_addr, range.min_addr, sizeof range.max_addr);
        return;
    }
    // The two ends are not compared: a reversed range is kept as given.
    *dash = '\0';
    if (!convert_address(family, address, range.min_addr))
        raise_bad_parameter("Bad IP address \"%s\"", copy);
    if (!convert_address(family, dash + 1, range.max_addr))
        raise_bad_parameter("Bad IP address \"%s\"", dash + 1);
}

// --to-destination: [ADDR[-ADDR]][:PORTS], with the address in brackets when
// an IPv6 address is followed by ports. Ports are parsed before the address,
// so a port error is reported first.
//
// The text is cut on a heap copy; every path that returns frees it, and a
// failure leaves it to the host (nothing runs after fatal_error).
static void parse_destination(const char *text, bool ports_allowed, nat_range &range, int family)
{
    char *copy = quarn_strdup(text);
    char *address = copy;
    char *colon = nullptr;
    bool empty_address = false;
    // Text before the opening bracket, which would otherwise be dropped.
    bool before_brackets = false;

    if (char *open = std::strchr(copy, '['); open != nullptr) {
        char *close = std::strchr(open + 1, ']');
        if (close == nullptr || family == AF_INET)
            raise_bad_parameter("Invalid address format");
        // The brackets end at the colon before the ports or at the end of
        // the text: anything else after them ("]80", "]/64", "]x:80") would
        // be dropped, so the form is refused as an unclosed one is.
        if (close[1] != ':' && close[1] != '\0')
            raise_bad_parameter("Invalid address format");
        *close = '\0';
        address = open + 1;
        before_brackets = open != copy;
        // Colons inside the brackets belong to the address.
        colon = close[1] == ':' ? close + 1 : nullptr;
        // The colon can be the third character only in []:PORTS.
        empty_address = colon == copy + 2;
    } else if ((colon = std::strchr(copy, ':')) != nullptr) {
        // Two colons or more without brackets: an IPv6 address (or range)
        // and no ports.
        if (std::strchr(colon + 1, ':') != nullptr)
            colon = nullptr;
        // Only :PORTS has no address. Whatever stands before a later colon
        // is an address and must convert: db:80 is refused, not taken for
        // a ports-only rule that would keep the original destination.
        empty_address = colon == copy;
    }

    if (colon != nullptr) {
        parse_port_range(colon + 1, ports_allowed, range);
        if (empty_address) {
            std::free(copy);
            return;
        }
        *colon = '\0';
    }
    // Text before the brackets is refused as a bad address is, quoted with
    // the copy from its start ("evil[2001:db8::1"), after the ports.
    if (before_brackets)
        raise_bad_parameter("Bad IP address \"%s\"", copy);
    parse_address(copy, address, family, range);
    std::free(copy);
}

void parse_nat_option(option_call *call, uint16_t protocol, nat_range &range, int family)
{
    const bool ports_allowed = port_spec_allowed(protocol);
    quarn_option_parse(call);
    // arg_text and matched_entry are valid only once the host has had its turn.
    switch (call->matched_entry->id) {
    case OPT_TO_PORTS:
        parse_port_range(call->arg_text, ports_allowed, range);
        return;
    case OPT_PERSISTENT:
        range.flags |= RANGE_PERSISTENT;
        return;
    case OPT_TO_DEST:
        parse_destination(call->arg_text, ports_allowed, range, family);
        return;
    default:
        // --random: the final check turns it into RANGE_RANDOM.
        return;
    }
}
