// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "nat/protocols.hpp"

namespace quarn_cli {

namespace {

// Keeps the protocol table in static storage and searches it by linear scan, so the span and entry
// pointers handed out stay valid for the whole run.
constexpr protocol_entry table[] = {
    {6, "tcp", port_use::ports, true},
    {17, "udp", port_use::ports, true},
    {1, "icmp", port_use::icmp_identifier, true},
    {33, "dccp", port_use::ports, true},
    {132, "sctp", port_use::ports, true},
    {0, "all", port_use::both, true},
    {136, "udplite", port_use::ports, false},
    {58, "icmpv6", port_use::icmp_identifier, false},
};

} // namespace

std::span<const protocol_entry> protocols()
{
    return table;
}

const protocol_entry *find_protocol(uint16_t number)
{
    // Number 0 has a row of its own, so it finds "all", not nullptr.
    for (const protocol_entry &p : table)
        if (p.number == number)
            return &p;
    return nullptr;
}

} // namespace quarn_cli
