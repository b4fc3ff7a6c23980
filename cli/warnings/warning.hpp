// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// A warning from its check to the output: its kind (which gives its stable
// name) and its message, and what the checks look at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <quarn/host.hpp>

#include "nat/option_words.hpp"

namespace quarn_cli {

// In the order in which a rule's findings are reported. The catalogue in
// catalogue.cpp has one row per kind, with its name and its check.
enum class warning_kind : uint8_t {
    range_count,           // a 20-byte record whose count is not 1
    redirect_addresses,    // REDIRECT with the map-addresses flag
    reversed_addresses,    // an address range whose upper end is below its lower end
    wrapping_word,         // IPv6: ordered, but a 32-bit word of the upper end is below the lower's
    below_lower_end,       // IPv6: the lower end has bits after the first word where the ends differ
    loopback_destination,  // 127.0.0.0/8 or ::1
    unspecified_destination,
    multicast_destination,
    broadcast_destination,
    mapped_destination,    // ::ffff:a.b.c.d in an IPv6 rule
    ipv4_rest,             // bytes 4-15 of an IPv4 address field not zero
    icmp_ports,            // ports with protocol icmp
    reversed_ports,        // a port range whose upper end is below its lower end
    port_zero,             // port 0 at either end of the ports
    shift_without_base,    // a shifted port map in a layout without a base port
    shift_out_of_reach,    // base + (upper - lower) above 65535
    base_port_zero,        // a shifted port map with base port 0, whose save text does not read back
    random_unused,         // --random with neither --to-destination nor --to-ports
    random_without_ports,  // random stored on a destination rewrite without ports
    persistent_unused,     // persistent without an address range
    flags_not_shown,       // stored flag bits that the listing and the save form do not show
    unbracketed_port,      // IPv6 without brackets whose last group reads as a port
    service_protocol,      // a service name defined only for another protocol
    unused_allow,          // a rule-set line's "# quarn: allow" names what the line does not raise
    other_family,          // the note: an address of the other family was refused
};
inline constexpr size_t warning_kind_count = static_cast<size_t>(warning_kind::other_family) + 1;
static_assert(warning_kind_count <= 64, "sets of kinds are 64-bit masks");

// The kind's bit in a set of kinds.
constexpr uint64_t kind_bit(warning_kind kind)
{
    return uint64_t{1} << static_cast<unsigned>(kind);
}

// A finding. Its message is made only when it is said (say_warnings,
// catalogue.hpp): a rule set counts every warning by name but shows only
// the first --max-warnings of them.
struct warning {
    warning_kind kind;
    std::string message;  // empty until said
    // Which of the rule's findings of its kind it is (an end of the address
    // range, an option word; for unused-allow, the line's marker), so that
    // its message can be made later.
    uint32_t which = 0;
};

// What the warnings look at.
struct rule_facts {
    quarn::registration target = nullptr;
    std::span<const unsigned char> data;  // target.data_size() bytes
    uint16_t protocol = 0;
    // The target's option words, for a rule built from options; empty for
    // a decoded record.
    std::span<const std::string_view> options;
    // The target's options among them (option_uses), when they are known
    // (uses_given); else the checks find them.
    std::span<const target_option_use> uses;
    bool uses_given = false;
};

} // namespace quarn_cli
