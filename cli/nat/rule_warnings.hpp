// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// What a rule will do that its writer probably did not mean: findings on a
// built or decoded record that the plug-in accepts, each a short message
// saying what the kernel will do, and the note after an address of the
// other family was refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn.h"

namespace quarn_cli {

enum class warning_kind {
    reversed_addresses,    // an address range whose upper end is below its lower end
    wrapping_word,         // IPv6: ordered, but a 32-bit word of the upper end is below the lower's
    below_lower_end,       // IPv6: the lower end has bits after the first word where the ends differ
    random_unused,         // --random with neither --to-destination nor --to-ports
    persistent_unused,     // persistent without an address range
    icmp_ports,            // ports with protocol icmp
    loopback_destination,  // 127.0.0.0/8 or ::1
    unspecified_destination,
    multicast_destination,
    broadcast_destination,
    mapped_destination,    // ::ffff:a.b.c.d in an IPv6 rule
    port_zero,             // port 0 at either end of the ports
    shift_out_of_reach,    // base + (upper - lower) above 65535
    // Only in decoded records: the parser never makes these.
    range_count,           // a 20-byte record whose count is not 1
    reversed_ports,
    ipv4_rest,             // bytes 4-15 of an IPv4 address field not zero
    redirect_addresses,    // REDIRECT with addresses
    shift_without_base,    // a shifted port map in a layout without a base port
};

struct warning {
    warning_kind kind;
    std::string message;
};

// What the warnings look at.
struct rule_facts {
    const target_descriptor *target = nullptr;
    std::span<const unsigned char> data;  // target->data_size bytes
    uint16_t protocol = 0;
    // The target's option words, for a rule built from options; empty for
    // a decoded record.
    std::span<const std::string_view> options;
};

// Appends the findings on facts to out, in a fixed order. Nothing for data
// of a size that matches no layout.
void find_warnings(const rule_facts &facts, std::vector<warning> &out);

// Whether option NAME (without dashes) is among a target's option words
// ("--name" or "--name=value", the name whole or cut short as the host
// matches it; the argument word of an option that takes one is skipped,
// whatever it looks like).
bool option_given(const target_descriptor &target, std::span<const std::string_view> words,
                  std::string_view name);

// After a rule of family (2 or 10) was refused with error: when the error
// is about an address and an address in the option words is one of the
// other family, the note to add (without "note: "); empty otherwise.
std::string other_family_note(uint16_t family, std::span<const std::string_view> words,
                              std::string_view error);

} // namespace quarn_cli
