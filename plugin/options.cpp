// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Option tables. Constant data; each ends with an all-zero row.
#include "nat_targets.h"

// Only name, kind, id and flags are set; every other word stays zero.
const option_entry dnat_options[] = {
    {.name = "to-destination", .kind = KIND_TEXT, .id = OPT_TO_DEST, .flags = OPTION_MANDATORY},
    {.name = "random", .kind = KIND_NONE, .id = OPT_RANDOM},
    {.name = "persistent", .kind = KIND_NONE, .id = OPT_PERSISTENT},
    {},
};

const option_entry redirect_options[] = {
    {.name = "to-ports", .kind = KIND_TEXT, .id = OPT_TO_PORTS},
    {.name = "random", .kind = KIND_NONE, .id = OPT_RANDOM},
    {},
};
