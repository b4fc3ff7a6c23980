// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The one protocol table of the command: the names a rule's -p takes and
// shows, and how the kernel reads a NAT record's port fields for each
// protocol. Not read from /etc/protocols, so that a rule means the same on
// every machine.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quarn_cli {

// How the kernel reads the port fields for a rule's protocol: as ports (the
// port protocols), as the ICMP query identifier, both (protocol 0 matches
// every protocol), or in no way known here.
enum class port_use { ports, icmp_identifier, both, unknown };

struct protocol_entry {
    uint16_t number;
    std::string_view name;
    port_use use;
    bool word;  // -p takes the name (in any case), and output shows it
};

// Every protocol of the table: first those whose names are words, in the
// order completion lists them (tcp udp icmp dccp sctp all).
std::span<const protocol_entry> protocols();

// The entry of protocol number; nullptr when the table has none.
const protocol_entry *find_protocol(uint16_t number);

// How the kernel reads the port fields for protocol.
inline port_use port_use_of(uint16_t protocol)
{
    const protocol_entry *p = find_protocol(protocol);
    return p != nullptr ? p->use : port_use::unknown;
}

} // namespace quarn_cli
