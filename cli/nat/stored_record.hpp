// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// A stored target record taken apart by its layout (20, 40 or 44 bytes),
// the way the kernel reads it: flags, the two addresses, the ports in host
// byte order, the range count of the 20-byte layout and the base port of
// the 44-byte one. Shared by the warnings and the JSON output.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <quarn/host.hpp>

#include "nat_range.h"

namespace quarn_cli {

enum class record_layout { range_set, basic, full };  // 20, 40 and 44 bytes

struct stored_record {
    record_layout layout = record_layout::full;
    uint16_t family = 2;           // how the address fields are read: 2 or 10
    uint32_t range_count = 0;      // the 20-byte layout only
    uint32_t flags = 0;
    unsigned char min_addr[16] = {};
    unsigned char max_addr[16] = {};
    uint16_t min_port = 0;         // host byte order
    uint16_t max_port = 0;
    uint16_t base_port = 0;        // the 44-byte layout only

    bool has(uint32_t flag) const { return (flags & flag) != 0; }
    // The addresses as the kernel compares them: the first 4 bytes of an
    // IPv4 field, all 16 of an IPv6 one.
    bool single_address() const;
    // Bytes 4-15 of an IPv4 address field, which the kernel does not read,
    // are not all zero.
    bool ipv4_rest_set(const unsigned char (&addr)[16]) const;
};

// Whether target is one of the NAT plug-in's own registrations: made by
// the file libqn_DNAT.so (whose name the plug-in path lets one file have),
// or by code linked into the program (a test or fuzzer that links the
// plug-in's objects). The NAT warnings and the JSON record apply to those
// only: another plug-in's 20-byte data is not a range set.
bool is_nat_registration(quarn::registration target);

// The layout of target's data. false when target is not the NAT plug-in's
// (is_nat_registration), when the registration's data size is none of the
// three layouts, or data is not of that size.
bool decode_record(quarn::registration target, std::span<const unsigned char> data,
                   stored_record &record);

// An address field as text in family 2 (its first 4 bytes) or 10.
std::string address_text(const unsigned char (&addr)[16], uint16_t family);

// The flag bits with a name, and the names the JSON output and the manual
// give them.
inline constexpr struct {
    uint32_t bit;
    const char *name;
} flag_names[] = {
    {RANGE_MAP_ADDRS, "map_addrs"},
    {RANGE_PORTS_SET, "ports_set"},
    {RANGE_RANDOM, "random"},
    {RANGE_PERSISTENT, "persistent"},
    {RANGE_PORT_SHIFT, "port_shift"},
};
inline constexpr uint32_t named_flags =
    RANGE_MAP_ADDRS | RANGE_PORTS_SET | RANGE_RANDOM | RANGE_PERSISTENT | RANGE_PORT_SHIFT;

} // namespace quarn_cli
