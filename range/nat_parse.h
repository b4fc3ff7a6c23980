// SPDX-License-Identifier: MIT
// Range conversions, the port and option parsers, the revision adapters and
// the final checks. Internal to the plug-in; tests link the objects directly.
#pragma once

#include <cstdint>

#include "nat_range.h"
#include "quarn.h"

// ---- conversions between the stored layouts and the working nat_range ----

// All-zero start; flags (all 32 bits) and the ports are taken over, the IPv4
// addresses fill bytes 0-3 of each address field. range_count is not read.
nat_range widen_ipv4_range_set(const ipv4_range_set &stored);
// Bytes 0-39 copied; base_port and padding zero.
nat_range widen_nat_range_basic(const nat_range_basic &stored);
// Bytes 0-39 copied whatever they hold; base_port is dropped.
void narrow_nat_range_basic(const nat_range &range, nat_range_basic &stored);

// Field-group write-back into the 20-byte layout.
void write_back_addresses(const nat_range &range, ipv4_range_set &stored); // min_ip, max_ip
void write_back_ports(const nat_range &range, ipv4_range_set &stored);     // min_port, max_port
void merge_flags(const nat_range &range, ipv4_range_set &stored);          // stored.flags |= range.flags

// ---- parsers: return only on success; every error ends the run through fatal_error ----

// True for the protocols whose rules may carry ports: 1, 6, 17, 33 and 132.
bool port_spec_allowed(uint16_t protocol);

// Port text (port, service, P-U, P-U/B) into the port fields of range.
void parse_port_range(const char *text, bool ports_allowed, nat_range &range);

// One option of a DNAT or REDIRECT rule into range; family is 2 or 10.
void parse_nat_option(option_call *call, uint16_t protocol, nat_range &range, int family);

// ---- revision adapters (parse_fn) and final checks (final_check_fn) ----
void parse_ipv4_range_set(option_call *call);   // 20-byte layout
void parse_nat_range_basic(option_call *call);  // 40-byte layout
void parse_nat_range_v4(option_call *call);     // 44-byte layout, IPv4
void parse_nat_range_v6(option_call *call);     // 44-byte layout, IPv6

void check_ipv4_range_set(final_check_call *call);
void check_nat_range_basic(final_check_call *call);
void check_nat_range(final_check_call *call);

// Ends the run: the layout has no room for a base port.
[[noreturn]] void shift_unsupported();
