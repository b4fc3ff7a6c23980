// SPDX-License-Identifier: MIT
// The plug-in's own declarations: option ids, option tables, help callbacks
// and the descriptor array. Internal to libqn_DNAT.so (hidden visibility).
#pragma once

#include "quarn.h"

// One id space for both targets: the parser and the final checks act on the
// id alone, whichever table the option came from. The id is also the option's
// bit number in final_check_call::seen_options.
enum : unsigned int {
    OPT_TO_DEST = 0,
    OPT_TO_PORTS = 1,
    OPT_RANDOM = 2,
    OPT_PERSISTENT = 3,
};

extern const option_entry dnat_options[];      // to-destination, random, persistent, end row
extern const option_entry redirect_options[];  // to-ports, random, end row

void dnat_help();     // DNAT revisions 0 and 1
void dnat_help_v2();  // DNAT revision 2: adds the base port of a shifted port map
void redirect_help(); // REDIRECT revision 0

// The six registrations, in registration order.
extern target_descriptor nat_targets[6];
