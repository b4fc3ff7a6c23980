// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The port and option parsers, working on a nat_range. Internal to the
// plug-in; tests link the objects directly.
#pragma once

#include <cstdint>

#include "nat_range.h"
#include "quarn.h"

// ---- parsers: return only on success; every error ends the run through fatal_error ----

// True for the protocols whose rules may carry ports: 1, 6, 17, 33 and 132.
bool port_spec_allowed(uint16_t protocol);

// Port text (port, service, P-U, P-U/B) into the port fields of range.
void parse_port_range(const char *text, bool ports_allowed, nat_range &range);

// One option of a DNAT or REDIRECT rule into range; family is 2 or 10.
void parse_nat_option(option_call *call, uint16_t protocol, nat_range &range, int family);
