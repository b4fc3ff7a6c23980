// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// A plug-in for the tests of option matching: PROBE, whose option names
// begin one another ("to" begins "to-a" and "to-b"), and a registration
// whose name holds a control sequence. PROBE stores one byte: the bits of
// the options given.
#include <stddef.h>

#include "quarn.h"

static const option_entry probe_options[] = {
    {.name = "to", .kind = KIND_TEXT, .id = 0},
    {.name = "to-a", .kind = KIND_TEXT, .id = 1},
    {.name = "to-b", .kind = KIND_NONE, .id = 2},
    {.name = "flag", .kind = KIND_NONE, .id = 3},
    {.name = NULL},
};

static void probe_parse(option_call *call)
{
    quarn_option_parse(call);
    *(unsigned char *)call->target_data |= (unsigned char)(1u << call->matched_entry->id);
}

static void probe_final_check(final_check_call *call)
{
    (void)call;
}

static target_descriptor descriptors[] = {
    {.version_text = QUARN_VERSION_TEXT, .target_name = "PROBE", .family = 2, .data_size = 1,
     .second_size = 1, .parse_fn = probe_parse, .final_check_fn = probe_final_check,
     .option_table = probe_options},
    {.version_text = QUARN_VERSION_TEXT, .target_name = "ODD\x1b[31m", .family = 2, .data_size = 1,
     .second_size = 1},
};

__attribute__((constructor)) static void register_probe(void)
{
    quarn_register_targets(descriptors, 2);
}
