// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// A plug-in for the tests of option matching: PROBE, whose option names
// begin one another ("to" begins "to-a" and "to-b"). PROBE stores one
// byte: the bits of the options given.
#include <stddef.h>
#include <stdio.h>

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

static void probe_help(void)
{
    puts("PROBE target options: --to X, --to-a X, --to-b, --flag");
}

static void probe_print(const void *rule, const target_entry *target, int numeric)
{
    (void)rule;
    (void)numeric;
    printf(" probe:%u", *(const unsigned char *)target_entry_data(target));
}

static void probe_save(const void *rule, const target_entry *target)
{
    (void)rule;
    (void)target;
}

static int probe_translate(qn_xlate_buffer *buffer, const xlate_params *params)
{
    (void)buffer;
    (void)params;
    return 0;
}

static target_descriptor descriptors[] = {
    {.version_text = QUARN_VERSION_TEXT, .target_name = "PROBE", .family = 2, .data_size = 1,
     .second_size = 1, .help_fn = probe_help, .print_fn = probe_print, .save_fn = probe_save,
     .parse_fn = probe_parse, .final_check_fn = probe_final_check,
     .option_table = probe_options, .translate_fn = probe_translate},
};

__attribute__((constructor)) static void register_probe(void)
{
    quarn_register_targets(descriptors, 1);
}
