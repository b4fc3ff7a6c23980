// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Conversions between the three stored layouts (ipv4_range_set,
// nat_range_basic, nat_range) and the working nat_range. Internal to the
// plug-in; tests link the objects directly.
#pragma once

#include "nat_range.h"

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
