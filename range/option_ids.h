// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The ids of the NAT options, owned by the parser that acts on them; the
// plug-in's option tables give them to their rows.
#pragma once

// One id space for both targets: the parser and the final checks act on the
// id alone, whichever table the option came from. The id is also the option's
// bit number in final_check_call::seen_options.
enum : unsigned int {
    OPT_TO_DEST = 0,
    OPT_TO_PORTS = 1,
    OPT_RANDOM = 2,
    OPT_PERSISTENT = 3,
};
