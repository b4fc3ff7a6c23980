// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The plug-in's own declarations: option tables, help callbacks and the
// descriptor array. Internal to libqn_DNAT.so (hidden visibility).
#pragma once

#include "option_ids.h"
#include "quarn.h"

extern const option_entry dnat_options[];      // to-destination, random, persistent, end row
extern const option_entry redirect_options[];  // to-ports, random, end row

void dnat_help();     // DNAT revisions 0 and 1
void dnat_help_v2();  // DNAT revision 2: adds the base port of a shifted port map
void redirect_help(); // REDIRECT revision 0

// The six registrations, in registration order.
extern target_descriptor nat_targets[6];
