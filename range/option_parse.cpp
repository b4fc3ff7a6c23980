// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// One option of a DNAT or REDIRECT rule into the working nat_range. The one
// parse routine behind all six descriptors; the adapters fit it to each layout.
#include <sys/socket.h>

#include <cstddef>
#include <cstring>

#include "address_read.h"
#include "nat_parse.h"
#include "option_ids.h"
#include "raise_bad_parameter.h"

// The families are those of the address reader.
static_assert(AF_INET == 2 && AF_INET6 == 10, "family codes are the socket address families");

// Ends the run with "Bad IP address", quoting text[begin, end): made into a
// C string only now, in a copy that the host frees with the failed call
// (the last quarn_strdup of this callback).
[[noreturn]] static void bad_address(const char *text, std::size_t begin, std::size_t end)
{
    char *quoted = quarn_strdup(text);
    quoted[end] = '\0';
    raise_bad_parameter("Bad IP address \"%s\"", quoted + begin);
}

// The address part text[begin, end): ADDR or ADDR-ADDR. A bad address is
// quoted as the text from the start of the option's argument (the bracket
// included) to the address's end, or to the dash for the first of a range;
// a bad second address of a range is quoted alone.
static void parse_address(const char *text, std::size_t begin, std::size_t end, int family,
                          nat_range &range)
{
    range.flags |= RANGE_MAP_ADDRS;
    const char *address = text + begin;
    const auto *dash = static_cast<const char *>(std::memchr(address, '-', end - begin));
    if (dash == nullptr) {
        if (!read_address(family, address, end - begin, range.min_addr))
            bad_address(text, 0, end);
        std::memcpy(range.max_addr, range.min_addr, sizeof range.max_addr);
        return;
    }
    // The two ends are not compared: a reversed range is kept as given.
    const auto dash_at = static_cast<std::size_t>(dash - text);
    if (!read_address(family, address, dash_at - begin, range.min_addr))
        bad_address(text, 0, dash_at);
    if (!read_address(family, dash + 1, end - dash_at - 1, range.max_addr))
        bad_address(text, dash_at + 1, end);
}

// --to-destination: [ADDR[-ADDR]][:PORTS], with the address in brackets when
// an IPv6 address is followed by ports. Ports are parsed before the address,
// so a port error is reported first. The text is read where it is: the
// address is a part of it, the ports its tail.
static void parse_destination(const char *text, bool ports_allowed, nat_range &range, int family)
{
    std::size_t begin = 0;        // the address part, text[begin, end)
    std::size_t end = 0;
    const char *colon = nullptr;  // the colon before the ports
    bool empty_address = false;
    // Text before the opening bracket, which would otherwise be dropped.
    bool before_brackets = false;

    if (const char *open = std::strchr(text, '['); open != nullptr) {
        const char *close = std::strchr(open + 1, ']');
        if (close == nullptr || family == AF_INET)
            raise_bad_parameter("Invalid address format");
        // The brackets end at the colon before the ports or at the end of
        // the text: anything else after them ("]80", "]/64", "]x:80") would
        // be dropped, so the form is refused as an unclosed one is.
        if (close[1] != ':' && close[1] != '\0')
            raise_bad_parameter("Invalid address format");
        begin = static_cast<std::size_t>(open + 1 - text);
        end = static_cast<std::size_t>(close - text);
        before_brackets = open != text;
        // Colons inside the brackets belong to the address.
        colon = close[1] == ':' ? close + 1 : nullptr;
        // The colon can be the third character only in []:PORTS.
        empty_address = colon == text + 2;
    } else if ((colon = std::strchr(text, ':')) != nullptr) {
        // Two colons or more without brackets: an IPv6 address (or range)
        // and no ports.
        if (std::strchr(colon + 1, ':') != nullptr)
            colon = nullptr;
        // Only :PORTS has no address. Whatever stands before a later colon
        // is an address and must convert: db:80 is refused, not taken for
        // a ports-only rule that would keep the original destination.
        empty_address = colon == text;
        end = colon != nullptr ? static_cast<std::size_t>(colon - text) : std::strlen(text);
    } else {
        end = std::strlen(text);
    }

    if (colon != nullptr) {
        parse_port_range(colon + 1, ports_allowed, range);
        if (empty_address)
            return;
    }
    // Text before the brackets is refused as a bad address is, quoted from
    // the start ("evil[2001:db8::1"), after the ports.
    if (before_brackets)
        bad_address(text, 0, end);
    parse_address(text, begin, end, family, range);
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
