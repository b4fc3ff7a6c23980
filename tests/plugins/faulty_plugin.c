// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// A small target, FAULTY, built once sound (QN_FAULT_none) and once per
// fault: each build breaks one thing a plug-in author gets wrong, for the
// tests of the host's admission and containment and of the validator.
// FAULTY stores 8 bytes: a value (--value N, 0-65535) and flag bits (1:
// a value was given, 2: --flag).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "quarn.h"


// Implements one target whose descriptor table is handed to the host when the object is loaded;
// the host then works through the callbacks in that table. Parsing turns each matched option into
// a value and flag bits in the record, and the print, save and translate callbacks read that
// record back through one accessor. The flag bits alone decide which words are written, so the
// parser and the three writers must agree on them. Each QN_FAULT_ macro changes one part of this
// path at compile time.
typedef struct faulty_data {
    uint32_t value;
    uint32_t flags;
} faulty_data;

#if defined(QN_FAULT_option_id_40)
// This build also makes the option mandatory. faulty_parse tests only for ids 1 and 3, so 40 takes
// the same number-reading path as 0.
#define VALUE_ID 40
#define VALUE_FLAGS OPTION_MANDATORY
#else
#define VALUE_ID 0
#define VALUE_FLAGS 0
#endif

static const option_entry faulty_options[] = {
#if defined(QN_FAULT_unknown_kind)
    {.name = "value", .kind = 99, .id = VALUE_ID},
#elif defined(QN_FAULT_empty_option_name)
    {.name = "", .kind = KIND_TEXT, .id = VALUE_ID},
#else
    {.name = "value", .kind = KIND_TEXT, .id = VALUE_ID, .flags = VALUE_FLAGS},
#endif
    {.name = "flag", .kind = KIND_NONE, .id = 1},
#if defined(QN_FAULT_two_options_one_name)
    {.name = "flag", .kind = KIND_NONE, .id = 2},
#elif defined(QN_FAULT_own_option_name)
    {.name = "output", .kind = KIND_NONE, .id = 3},
#endif
    {.name = NULL},
};

static void faulty_help(void)
{
    puts("FAULTY target options:\n --value N\tA number, 0-65535.\n [--flag]");
}

// Callers go on as if the text was accepted, so this must not return: abort keeps the QN_NORETURN
// promise should fatal_error come back.
QN_NORETURN static void refuse(const char *format, const char *text)
{
#if defined(QN_FAULT_fatal_status_0)
    qn_params->fatal_error(0, format, text);
#else
    qn_params->fatal_error(BAD_PARAMETER, format, text);
#endif
    abort();
}

#if defined(QN_FAULT_state_between_parses)
static unsigned int flags_parsed;  // kept from one rule to the next
#endif

static void faulty_parse(option_call *call)
{
    quarn_option_parse(call);
    faulty_data *data = call->target_data;
#if defined(QN_FAULT_crash_in_parse)
    // Only --flag gets here, so a rule with --value alone still parses in this build.
    if (call->matched_entry->id == 1)
        *(volatile int *)NULL = 1;
#elif defined(QN_FAULT_exit_in_parse)
    exit(0);
#elif defined(QN_FAULT_hang)
    for (;;)
        pause();
#elif defined(QN_FAULT_writes_past_data)
    // Writes 72 bytes over an 8-byte record, which also clears whatever earlier options of the
    // same rule stored.
    memset(call->target_data, 0, sizeof(faulty_data) + 64);
#endif
    if (call->matched_entry->id == 3) {
        data->flags |= 4;
        return;
    }
    if (call->matched_entry->id == 1) {
        data->flags |= 2;
#if defined(QN_FAULT_state_between_parses)
        // The counter is read before it is raised: the first --flag sees 0 and leaves bit 8 clear,
        // the next sees 1 and sets it.
        if (flags_parsed++ > 0)
            data->flags |= 8;  /* shown nowhere: only a second rule differs */
#endif
        return;
    }
    char *stop = NULL;
    unsigned int value = 0;
    // Text left after the number is refused too, so "80x" fails although it starts with digits.
    if (!quarn_strtoui(call->arg_text, &stop, &value, 0, 65535) || *stop != '\0')
        refuse("bad value \"%s\"", call->arg_text);
    data->value = value;
    // Tells --value 0 apart from no --value at all, since the number is 0 in both.
    data->flags |= 1;
}

static void faulty_final_check(final_check_call *call)
{
    (void)call;
}

static const faulty_data *stored(const target_entry *target)
{
    return target_entry_data(target);
}

// The build without print_fn has no reference to this function; the attribute keeps that from
// raising a warning.
__attribute__((unused)) static void faulty_print(const void *rule, const target_entry *target, int numeric)
{
    (void)rule;
    (void)numeric;
    const faulty_data *data = stored(target);
#if defined(QN_FAULT_listing_without_blank)
    if (data->flags & 1)
        printf("value:%u", (unsigned)data->value);
#elif defined(QN_FAULT_stdout_closed)
    fclose(stdout);
    return;
#else
    // Each piece brings its own leading blank, so any combination of bits joins up without a
    // separator.
    if (data->flags & 1)
        printf(" value:%u", (unsigned)data->value);
#endif
    if (data->flags & 2)
        printf(" flag");
    if (data->flags & 4)
        printf(" output");
}

static void faulty_save(const void *rule, const target_entry *target)
{
    (void)rule;
    const faulty_data *data = stored(target);
#if defined(QN_FAULT_save_not_parsing)
    if (data->flags & 1)
        printf(" --value=%u", (unsigned)data->value);
#elif defined(QN_FAULT_save_other_bytes)
    // A stored 5 is saved as 6, and 65535 as 65536, which faulty_parse refuses.
    if (data->flags & 1)
        printf(" --value %u", (unsigned)data->value + 1);
#elif defined(QN_FAULT_multi_line_save)
    if (data->flags & 1)
        printf(" --value %u\n-j DNAT --to-destination 6.6.6.6", (unsigned)data->value);
#else
    if (data->flags & 1)
        printf(" --value %u", (unsigned)data->value);
#endif
    if (data->flags & 2)
        printf(" --flag");
    if (data->flags & 4)
        printf(" --output");
}

static int faulty_translate(qn_xlate_buffer *buffer, const xlate_params *params)
{
    const faulty_data *data = stored(params->target);
#if defined(QN_FAULT_translate_prints)
    // Goes to stdout, not to the buffer, so the translated text stays the same as in the sound
    // build.
    printf("faulty\n");
#endif
    qn_xlate_add(buffer, "faulty");
    if (data->flags & 1)
        qn_xlate_add(buffer, " value %u", (unsigned)data->value);
    if (data->flags & 2)
        qn_xlate_add(buffer, " flag");
    // Success is reported even for a record with no bits set, which translates to the bare word
    // "faulty".
    return 1;
}

// Fields left out are zero: revision is 0 except in the QN_FAULT_revision_1 build, and print_fn is
// null when its line is compiled out.
static target_descriptor faulty_targets[] = {
    {
        .version_text = QUARN_VERSION_TEXT,
#if defined(QN_FAULT_no_name)
        .target_name = NULL,
#elif defined(QN_FAULT_empty_name)
        .target_name = "",
#elif defined(QN_FAULT_spaced_name)
        .target_name = "FAU LTY",
#else
        .target_name = "FAULTY",
#endif
#if defined(QN_FAULT_family_7)
        .family = 7,
#else
        .family = 2,
#endif
#if defined(QN_FAULT_revision_1)
        .revision = 1,
#endif
        .data_size = sizeof(faulty_data),
#if defined(QN_FAULT_second_size)
        .second_size = sizeof(faulty_data) + 4,
#else
        .second_size = sizeof(faulty_data),
#endif
        .help_fn = faulty_help,
#if !defined(QN_FAULT_missing_callback)
        .print_fn = faulty_print,
#endif
        .save_fn = faulty_save,
        .parse_fn = faulty_parse,
        .final_check_fn = faulty_final_check,
        .option_table = faulty_options,
        .translate_fn = faulty_translate,
    },
#if defined(QN_FAULT_second_of_two_refused)
    {
        .version_text = QUARN_VERSION_TEXT, .target_name = "FAULTY", .family = 10,
        .data_size = sizeof(faulty_data), .second_size = sizeof(faulty_data) + 4,
        .help_fn = faulty_help, .print_fn = faulty_print, .save_fn = faulty_save,
        .parse_fn = faulty_parse, .final_check_fn = faulty_final_check,
        .option_table = faulty_options, .translate_fn = faulty_translate,
    },
#endif
};

// Runs at load time, before the host can look the target up. The count comes from the array, so a
// build with a second descriptor registers both in one call.
__attribute__((constructor)) static void register_faulty(void)
{
    quarn_register_targets(faulty_targets, sizeof faulty_targets / sizeof faulty_targets[0]);
}
