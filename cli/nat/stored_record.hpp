// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// A stored target record taken apart by its layout (20, 40 or 44 bytes),
// the way the kernel reads it: flags, the two addresses, the ports in host
// byte order, the range count of the 20-byte layout and the base port of
// the 44-byte one. Shared by the warnings and the JSON output.
#pragma once

#include <cstdint>
#include <cstring>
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
    bool single_address() const
    {
        uint64_t min[2], max[2];
        std::memcpy(min, min_addr, 16);
        std::memcpy(max, max_addr, 16);
        if (family == 10)
            return ((min[0] ^ max[0]) | (min[1] ^ max[1])) == 0;
        uint32_t min4, max4;
        std::memcpy(&min4, min_addr, 4);
        std::memcpy(&max4, max_addr, 4);
        return min4 == max4;
    }
    // Bytes 4-15 of an IPv4 address field, which the kernel does not read,
    // are not all zero.
    bool ipv4_rest_set(const unsigned char (&addr)[16]) const
    {
        uint32_t word;
        uint64_t rest;
        std::memcpy(&word, addr + 4, 4);
        std::memcpy(&rest, addr + 8, 8);
        return family == 2 && (word | rest) != 0;
    }
};

// What the records of a registration are read with, asked of the host and
// its option table once a registration: the answers for the last few are
// kept (a rule set's lines name a few in turn, and registrations never
// change once loaded).
struct record_reading {
    quarn::registration target = nullptr;
    // One of the NAT plug-in's own registrations: made by the file
    // libqn_DNAT.so (whose name the plug-in path lets one file have), or by
    // code linked into the program (a test or fuzzer that links the
    // plug-in's objects). The NAT warnings and the JSON record apply to
    // those only: another plug-in's 20-byte data is not a range set.
    bool nat = false;
    size_t data_size = 0;
    uint16_t family = 0;
    // Its option table has --to-destination: the target rewrites the
    // destination, as against one that takes ports only (--to-ports).
    bool takes_destination = false;
};
// The answers for target, until the next call with another registration.
const record_reading &reading_of(quarn::registration target);

// The layout of target's data. false when target is not the NAT plug-in's
// (record_reading::nat), when the registration's data size is none of the
// three layouts, or data is not of that size.
bool decode_record(quarn::registration target, std::span<const unsigned char> data,
                   stored_record &record);
// The same with target's answers (reading_of).
bool decode_record(const record_reading &reading, std::span<const unsigned char> data,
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
