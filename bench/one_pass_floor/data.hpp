// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The floor of -o data: one rule line of the mix as its stored record.
#pragma once

#include "line_words.hpp"
#include "text.hpp"

namespace quarn_floor {

// One rule line of the mix as its stored record (-o data).
inline void convert_data(char **words, std::size_t count, std::string_view line)
{
    // sort_line_words ends the run when the line has no argument word, so argument is never null
    // below; the revision word may be.
    const line_words sorted = sort_line_words(words, count, line);
    const bool six = sorted.six, dnat = sorted.dnat, random = sorted.random,
               persistent = sorted.persistent;
    // -1 stands for a line without a revision word and is replaced further down, by 0 for REDIRECT
    // or 2 for DNAT.
    int revision = sorted.revision != nullptr ? std::atoi(sorted.revision) : -1;
    char *const argument = sorted.argument;

    // RANGE_MAP_ADDRS 1, RANGE_PORTS_SET 2, RANGE_RANDOM 4, RANGE_PERSISTENT 8.
    uint32_t flags = (random ? 4u : 0u) | (persistent ? 8u : 0u);
    // Zeroed because the record takes these bytes even when the rule names no address, and because
    // an IPv4 address fills just the first 4 of 16.
    unsigned char low[16] = {}, high[16] = {};
    unsigned low_port = 0, high_port = 0;
    char *ports = argument;
    if (dnat) {
        const int family = six ? AF_INET6 : AF_INET;
        char *addresses = argument;
        ports = nullptr;
        // In "[A-B]:P" the brackets separate the colons of the addresses from the one before the
        // ports.
        if (*argument == '[') {
            addresses = argument + 1;
            char *close = std::strchr(addresses, ']');
            if (close == nullptr || close[1] != ':')
                die("address outside the generated mix", line);
            *close = '\0';
            ports = close + 2;
        } else if (!six) {
            ports = std::strchr(argument, ':');
            if (ports != nullptr)
                *ports++ = '\0';
        } else if (*argument == ':') {
            // ":80" has ports alone; the cut leaves addresses empty, so the address step and its
            // flag are skipped.
            ports = argument + 1;
            *argument = '\0';
        }
        if (*addresses != '\0') {
            char *dash = std::strchr(addresses, '-');
            if (dash != nullptr)
                *dash = '\0';
            if (inet_pton(family, addresses, low) != 1 ||
                (dash != nullptr && inet_pton(family, dash + 1, high) != 1))
                die("address outside the generated mix", line);
            // A single address is stored as a range from itself to itself.
            if (dash == nullptr)
                std::memcpy(high, low, sizeof high);
            flags |= 1;
        }
    }
    if (ports != nullptr) {
        read_ports(ports, low_port, high_port, line);
        flags |= 2;
    }
    // The registration's layout: 20 bytes for IPv4 at revision 0, 40 for
    // IPv6 at revision 0 (REDIRECT) or 1 (DNAT), 44 for DNAT at revision 2,
    // the highest and the default.
    if (!dnat)
        revision = 0;
    else if (revision < 0)
        revision = 2;
    // Sized for the largest layout: 4 bytes of flags, two addresses of 16, two ports of 2 and 4
    // closing bytes make 44.
    char record[44];
    char *r = record;
    std::size_t size = 0;
    if (revision == 0 && !six) {
        r = put_u32(r, 1);  // range count
        r = put_u32(r, flags);
        r = put(r, std::string_view(reinterpret_cast<char *>(low), 4));
        r = put(r, std::string_view(reinterpret_cast<char *>(high), 4));
        r = put_port(put_port(r, low_port), high_port);
        size = 20;
    } else if (revision <= 1 && six) {
        r = put_u32(r, flags);
        r = put(r, std::string_view(reinterpret_cast<char *>(low), 16));
        r = put(r, std::string_view(reinterpret_cast<char *>(high), 16));
        r = put_port(put_port(r, low_port), high_port);
        size = 40;
    } else if (revision == 2 && dnat) {
        // Both families use this layout; an IPv4 address is followed by 12 zero bytes.
        r = put_u32(r, flags);
        r = put(r, std::string_view(reinterpret_cast<char *>(low), 16));
        r = put(r, std::string_view(reinterpret_cast<char *>(high), 16));
        r = put_port(put_port(r, low_port), high_port);
        r = put_u32(r, 0);  // no base port, and the padding
        size = 44;
    } else {
        // Reached by DNAT for IPv4 at revision 1 and by DNAT at a revision above 2, so the single
        // digit written below is enough.
        die("registration outside the generated mix", line);
    }

    char *at = out.line();
    at = put(at, dnat ? "DNAT " : "REDIRECT ");
    at = put(at, six ? "IPv6 revision " : "IPv4 revision ");
    *at++ = static_cast<char>('0' + revision);
    at = put(at, size == 20 ? " (20 bytes): " : size == 40 ? " (40 bytes): " : " (44 bytes): ");
    // 44 bytes become 131 characters, two digits each and 43 blanks.
    at = put_hex(at, reinterpret_cast<unsigned char *>(record), size);
    *at++ = '\n';
    // line() hands out room without counting it; the text joins the output only here.
    out.used = static_cast<std::size_t>(at - out.text);
}

} // namespace quarn_floor
