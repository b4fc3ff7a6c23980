// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
/*
 * A small working target plug-in in C11: EXAMPLE, for IPv4, with every
 * callback the host calls. A rule takes --mark N (0-65535, required) and
 * --log; its data is the 8-byte example_data below. It passes
 *   quarn --check-plugin libqn_EXAMPLE.so
 * and is built against an installed quarn with
 *   find_package(quarn CONFIG REQUIRED) + target_link_libraries(p quarn::plugin)
 * or pkg-config's quarn-plugin. docs/plugin-guide.md walks through it.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <quarn.h>

enum { OPT_MARK = 0, OPT_LOG = 1 };

#define EXAMPLE_LOG 1u

/* The target data: what the host stores for a rule and hands back. */
typedef struct example_data {
    uint32_t mark;
    uint32_t flags;
} example_data;

static const option_entry example_options[] = {
    {.name = "mark", .kind = KIND_TEXT, .id = OPT_MARK, .flags = OPTION_MANDATORY},
    {.name = "log", .kind = KIND_NONE, .id = OPT_LOG},
    {.name = NULL}, /* the end row */
};

/* Help: the usage text and one newline (puts adds it). */
static void example_help(void)
{
    puts("EXAMPLE target options:\n --mark N\tmark packets with N (0-65535)\n [--log]\tlog them too");
}

/* A user error ends the callback through the host; it never returns. */
QN_NORETURN static void refuse(const char *format, const char *text)
{
    qn_params->fatal_error(BAD_PARAMETER, format, text);
    abort();
}

/* Parse: once per option, into the zero-filled data. No state is kept. */
static void example_parse(option_call *call)
{
    quarn_option_parse(call);
    example_data *data = call->target_data;
    switch (call->matched_entry->id) {
    case OPT_MARK: {
        char *stop = NULL;
        unsigned int mark = 0;
        if (!quarn_strtoui(call->arg_text, &stop, &mark, 0, 65535) || *stop != '\0')
            refuse("EXAMPLE: bad mark \"%s\" (a number from 0 to 65535)", call->arg_text);
        data->mark = mark;
        break;
    }
    case OPT_LOG:
        data->flags |= EXAMPLE_LOG;
        break;
    }
}

/* The final check: after the last option (the host has already refused a
 * rule without --mark, which is marked mandatory). */
static void example_final_check(final_check_call *call)
{
    (void)call;
}

static const example_data *stored(const target_entry *target)
{
    return target_entry_data(target);
}

/* Listing and save words: each begins with a blank, all on one line. */
static void example_print(const void *rule, const target_entry *target, int numeric)
{
    (void)rule;
    (void)numeric;
    printf(" mark:%u", (unsigned)stored(target)->mark);
    if (stored(target)->flags & EXAMPLE_LOG)
        printf(" log");
}

/* Save words read back to the same bytes: quarn -j EXAMPLE $(save text). */
static void example_save(const void *rule, const target_entry *target)
{
    (void)rule;
    printf(" --mark %u", (unsigned)stored(target)->mark);
    if (stored(target)->flags & EXAMPLE_LOG)
        printf(" --log");
}

/* Translation: appended to the host's buffer, never printed; 1 when done. */
static int example_translate(qn_xlate_buffer *buffer, const xlate_params *params)
{
    const example_data *data = stored(params->target);
    if (data->flags & EXAMPLE_LOG)
        qn_xlate_add(buffer, "log ");
    qn_xlate_add(buffer, "meta mark set %u", (unsigned)data->mark);
    return 1;
}

static target_descriptor example_target = {
    .version_text = QUARN_VERSION_TEXT,
    .target_name = "EXAMPLE",
    .family = 2,
    .data_size = sizeof(example_data),
    .second_size = sizeof(example_data),
    .help_fn = example_help,
    .print_fn = example_print,
    .save_fn = example_save,
    .parse_fn = example_parse,
    .final_check_fn = example_final_check,
    .option_table = example_options,
    .translate_fn = example_translate,
};

/* The one exported name: the constructor, run when the host loads the file. */
QN_EXPORT __attribute__((constructor)) void libqn_EXAMPLE_init(void);
void libqn_EXAMPLE_init(void)
{
    quarn_register_targets(&example_target, 1);
}
