// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The revision adapters (parse_fn) and final checks (final_check_fn) of the
// six descriptors: each fits the one parser to a stored layout. Internal to
// the plug-in; tests link the objects directly.
#pragma once

#include "quarn.h"

void parse_ipv4_range_set(option_call *call);   // 20-byte layout
void parse_nat_range_basic(option_call *call);  // 40-byte layout
void parse_nat_range_v4(option_call *call);     // 44-byte layout, IPv4
void parse_nat_range_v6(option_call *call);     // 44-byte layout, IPv6

void check_ipv4_range_set(final_check_call *call);
void check_nat_range_basic(final_check_call *call);
void check_nat_range(final_check_call *call);
