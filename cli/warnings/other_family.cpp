// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The note after a refused address of the other family (the plug-in's own
// parser, asked with the other family's registration, decides).
#include "warnings/other_family.hpp"

#include "nat/stored_record.hpp"
#include "nat_range.h"

namespace quarn_cli {

std::string other_family_note(std::string_view target, uint16_t family, uint16_t protocol,
                              std::span<const std::string_view> words)
{
    const uint16_t other = family == 10 ? 2 : 10;
    std::string error;
    const quarn::registration registration = quarn::find_target(target, other, -1, error);
    if (registration == nullptr)
        return {};
    std::vector<unsigned char> data;
    stored_record r;
    if (!quarn::build_rule(registration, protocol, words, data).ok ||
        !decode_record(registration, data, r) || !r.has(RANGE_MAP_ADDRS))
        return {};
    const std::string address = address_text(r.min_addr, r.family);
    if (family == 10)
        return address + " is an IPv4 address, and -6 makes this an IPv6 rule: leave out -6 (or "
                         "give -4) for IPv4";
    return address + " is an IPv6 address, and this is an IPv4 rule: give -6 for IPv6";
}

} // namespace quarn_cli
