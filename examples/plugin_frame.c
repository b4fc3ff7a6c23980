// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
/*
 * The frame of a target plug-in in C11: one descriptor for an IPv4 target
 * EXAMPLE whose data is a nat_range, handed to the host library when the
 * plug-in is loaded. Built against an installed quarn with
 *   find_package(quarn CONFIG REQUIRED) + target_link_libraries(p quarn::plugin)
 * or pkg-config's quarn-plugin.
 */
#include <stdio.h>

#include <nat_range.h>
#include <quarn.h>

static void example_help(void)
{
    puts("EXAMPLE target options: none");
}

static void example_parse(option_call *call)
{
    quarn_option_parse(call);
}

static void example_final_check(final_check_call *call)
{
    (void)call;
}

static const option_entry example_options[] = {{0}};

static target_descriptor example_target = {
    .version_text = QUARN_VERSION_TEXT,
    .target_name = "EXAMPLE",
    .family = 2,
    .data_size = sizeof(nat_range),
    .second_size = sizeof(nat_range),
    .help_fn = example_help,
    .parse_fn = example_parse,
    .final_check_fn = example_final_check,
    .option_table = example_options,
};

QN_EXPORT __attribute__((constructor)) void libqn_EXAMPLE_init(void);
void libqn_EXAMPLE_init(void)
{
    quarn_register_targets(&example_target, 1);
}
