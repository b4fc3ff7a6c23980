// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// TAG20, another author's sound target whose data happens to be 20 bytes,
// like the NAT plug-in's IPv4 range set: one option, --tag N, stored in
// the first four bytes. Built with QN_TAG_NAMED_BY_FILE, it names its
// target after its own file instead (libqn_NAME.so registers NAME), so that
// copies of one file register targets of their own.
#ifdef QN_TAG_NAMED_BY_FILE
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#endif
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quarn.h"

static const option_entry tag_options[] = {
    {.name = "tag", .kind = KIND_TEXT, .id = 0, .flags = OPTION_MANDATORY},
    {.name = NULL},
};

static uint32_t stored_tag(const target_entry *target)
{
    uint32_t tag;
    memcpy(&tag, target_entry_data(target), sizeof tag);
    return tag;
}

static void tag_help(void)
{
    puts("TAG20 target options:\n --tag N\tA number to tag packets with.");
}

static void tag_parse(option_call *call)
{
    quarn_option_parse(call);
    char *stop = NULL;
    unsigned int tag = 0;
    if (!quarn_strtoui(call->arg_text, &stop, &tag, 0, 4294967295u) || *stop != '\0') {
        qn_params->fatal_error(BAD_PARAMETER, "bad tag \"%s\"", call->arg_text);
        abort();
    }
    const uint32_t value = tag;
    memcpy(call->target_data, &value, sizeof value);
}

static void tag_final_check(final_check_call *call)
{
    (void)call;
}

static void tag_print(const void *rule, const target_entry *target, int numeric)
{
    (void)rule;
    (void)numeric;
    printf(" tag:%u", (unsigned)stored_tag(target));
}

static void tag_save(const void *rule, const target_entry *target)
{
    (void)rule;
    printf(" --tag %u", (unsigned)stored_tag(target));
}

static int tag_translate(qn_xlate_buffer *buffer, const xlate_params *params)
{
    qn_xlate_add(buffer, "meta mark set %u", (unsigned)stored_tag(params->target));
    return 1;
}

static target_descriptor tag_targets[] = {
    {.version_text = QUARN_VERSION_TEXT, .target_name = "TAG20", .family = 2, .data_size = 20,
     .second_size = 20, .help_fn = tag_help, .print_fn = tag_print, .save_fn = tag_save,
     .parse_fn = tag_parse, .final_check_fn = tag_final_check, .option_table = tag_options,
     .translate_fn = tag_translate},
};

__attribute__((constructor)) static void register_tag20(void)
{
#ifdef QN_TAG_NAMED_BY_FILE
    static char name[64];
    Dl_info self;
    if (dladdr(tag_targets, &self) != 0 && self.dli_fname != NULL) {
        const char *slash = strrchr(self.dli_fname, '/');
        const char *file = slash != NULL ? slash + 1 : self.dli_fname;
        const size_t length = strlen(file);
        // "libqn_" NAME ".so"
        if (length > 9 && length - 9 < sizeof name) {
            memcpy(name, file + 6, length - 9);
            tag_targets[0].target_name = name;
        }
    }
#endif
    quarn_register_targets(tag_targets, 1);
}
