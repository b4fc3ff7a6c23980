// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The floor of -o xlate: one rule line of the mix as its translation (or,
// with --data, its stored record).
#pragma once

#include "data.hpp"
#include "line_words.hpp"
#include "text.hpp"

namespace quarn_floor {

// One rule line; words point into the line, each NUL-terminated in place.
// false for a rule that has no translation (nothing written).
inline bool convert(char **words, std::size_t count, std::string_view line)
{
    if (data_mode) {
        convert_data(words, count, line);
        return true;
    }
    const line_words sorted = sort_line_words(words, count, line);
    const bool six = sorted.six, dnat = sorted.dnat, random = sorted.random,
               persistent = sorted.persistent;
    char *const argument = sorted.argument;

    char *at = out.line();
    unsigned low, high;
    if (!dnat) {
        at = put(at, "redirect to ");
        read_ports(argument, low, high, line);
        at = put_ports(at, low, high);
        if (random)
            at = put(at, " random");
    } else {
        at = put(at, "dnat to ");
        const int family = six ? AF_INET6 : AF_INET;
        char *ports = nullptr;
        char *addresses = argument;
        if (*argument == '[') {
            addresses = argument + 1;
            char *close = std::strchr(addresses, ']');
            if (close == nullptr || close[1] != ':')
                die("address outside the generated mix", line);
            cuts.cut(close);
            ports = close + 2;
        } else if (!six) {
            ports = std::strchr(argument, ':');
            if (ports != nullptr)
                ports = cuts.cut(ports);
        } else if (*argument == ':') {
            ports = argument + 1;
            cuts.cut(argument);
        }
        if (*addresses != '\0') {
            at = put_addresses(at, family, addresses, six && ports != nullptr, line);
            if (at == nullptr)
                return false;
        }
        if (ports != nullptr) {
            read_ports(ports, low, high, line);
            at = put_ports(at, low, high);
        }
        if (random)
            at = put(at, " random");
        if (persistent)
            at = put(at, random ? ",persistent" : " persistent");
    }
    *at++ = '\n';
    out.used = static_cast<std::size_t>(at - out.text);
    return true;
}

} // namespace quarn_floor
