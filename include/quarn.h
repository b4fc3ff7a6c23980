// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
/*
 * quarn.h - the interface between the quarn host library (libquarn.so.12)
 * and its target plug-ins.
 *
 * Every record here is laid out with natural C alignment and no packing.
 * Words that belong to the host are pointer-sized `reserved` slots: the
 * plug-in never reads them. Offsets are pinned below for 32-bit and LP64
 * builds alike. Valid C11 and C++, and complete in itself: it needs no
 * other header of quarn. Installed as include/quarn/quarn.h; plug-in
 * builds have include/quarn on their include path (CMake: quarn::plugin,
 * pkg-config: quarn-plugin). The host's operations serve one thread at a
 * time: the rule is stated in <quarn/host.h>.
 */
#ifndef QUARN_H
#define QUARN_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <assert.h>
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define QN_NORETURN __attribute__((noreturn))
#define QN_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#define QN_EXPORT __attribute__((visibility("default")))
#else
#define QN_NORETURN
#define QN_PRINTF(fmt, first)
#define QN_EXPORT
#endif

/* The name under which plug-ins require the host library: its SONAME (the
 * build checks that it is QUARN_SONAME of <quarn/version.h>). */
#define QUARN_VERSION_TEXT "libquarn.so.12"

/* Status passed to fatal_error for every user error. */
#define BAD_PARAMETER 2

/* option_entry.kind */
#define KIND_NONE 0  /* the option takes no argument */
#define KIND_TEXT 10 /* the option takes one text argument (option_call.arg_text) */

/* option_entry.flags: the host refuses a rule that lacks this option. */
#define OPTION_MANDATORY 2u

/* One row of a plug-in's option table. A table ends with an all-zero row. */
typedef struct option_entry {
    const char *name;        /* option name without the two dashes; NULL ends the table */
    unsigned int kind;       /* KIND_TEXT or KIND_NONE */
    unsigned int id;         /* plug-in's option id; also its bit in seen_options */
    unsigned int reserved0;  /* zero */
    unsigned int reserved1;  /* zero */
    unsigned int flags;      /* OPTION_MANDATORY or 0; read by the host only */
    unsigned int reserved2;  /* zero */
    unsigned int reserved3;  /* zero */
    unsigned int reserved4;  /* zero */
    unsigned int reserved5;  /* zero */
} option_entry;

/*
 * Handed to parse_fn, once per option the user gave. The host may embed it
 * at the start of a larger record of its own (slots 17 and later).
 */
typedef struct option_call {
    const char *arg_text;               /* the option's argument (KIND_TEXT only); valid after quarn_option_parse */
    void *reserved0;                    /* the host's; never read */
    const option_entry *matched_entry;  /* the table row the option matched; valid after quarn_option_parse */
    void *target_data;                  /* data_size bytes in the descriptor's layout; zero-filled before the first option */
    void *reserved1[12];                /* the host's; never read */
    const void *rule;                   /* the rule_entry being built (protocol at byte 80 or 128) */
} option_call;

/* Handed to final_check_fn once, after the last option. */
typedef struct final_check_call {
    void *reserved0;        /* the host's; never read */
    void *target_data;      /* the rule's target data */
    void *reserved1;        /* the host's; never read */
    uint32_t seen_options;  /* bit n set when the rule has an option with id n */
} final_check_call;

/*
 * A stored target: a 32-byte header owned by the host, then the target
 * data (data_size bytes) at byte 32. The host keeps every entry 8-byte
 * aligned, so the data is too.
 */
typedef struct target_entry {
    unsigned char header[32]; /* the host's; never read */
} target_entry;

/* Where the target data of an entry lies. */
static inline const void *target_entry_data(const target_entry *entry)
{
    return (const unsigned char *)entry + sizeof(target_entry);
}

/* The host's translation buffer; only qn_xlate_add writes it. */
typedef struct qn_xlate_buffer qn_xlate_buffer;

/* Handed to translate_fn. */
typedef struct xlate_params {
    void *reserved0;             /* the host's; never read */
    const target_entry *target;  /* the rule's stored target */
} xlate_params;

/* Offsets of the protocol field (uint16_t, host byte order) in a rule_entry. */
#define RULE_PROTOCOL_OFFSET_IPV4 80
#define RULE_PROTOCOL_OFFSET_IPV6 128

/*
 * One registration. The plug-in fills it statically; the host reads it and
 * owns the reserved words.
 */
typedef struct target_descriptor {
    const char *version_text;  /* QUARN_VERSION_TEXT */
    void *reserved0;           /* zero */
    const char *target_name;   /* "DNAT", "REDIRECT", ... */
    void *reserved1;           /* zero */
    uint8_t revision;          /* revision of the target data */
    uint8_t reserved2;         /* zero */
    uint16_t family;           /* 2 (IPv4) or 10 (IPv6) */
    size_t data_size;          /* bytes of target data */
    size_t second_size;        /* equal to data_size */
    void (*help_fn)(void);     /* writes the usage text and one newline to stdout */
    void *reserved3[3];        /* zero */
    /* [reads target data] listing words to stdout; rule and numeric are never read */
    void (*print_fn)(const void *rule, const target_entry *target, int numeric);
    /* [reads target data] save words to stdout; rule is never read */
    void (*save_fn)(const void *rule, const target_entry *target);
    void *reserved4[2];        /* zero */
    /* [writes target data] one option of a rule */
    void (*parse_fn)(option_call *call);
    /* [writes target data] once after the last option */
    void (*final_check_fn)(final_check_call *call);
    const option_entry *option_table;  /* ends with an all-zero row */
    /* [reads target data] 1 when the words were appended, 0 (nothing appended) when untranslatable */
    int (*translate_fn)(qn_xlate_buffer *buffer, const xlate_params *params);
    void *reserved5[7];        /* zero */
} target_descriptor;

/*
 * The host's parameter record: a row of pointer-sized slots. Only slot 5 is
 * the plug-in's business.
 */
typedef struct qn_param_record {
    void *reserved[5];  /* the host's; never read */
    /*
     * Reports a user error and ends the run; never returns. The promise is
     * the host's, not the slot's type: a plug-in marks its own raisers as
     * never returning and ends them with abort(), so that a host breaking
     * the promise stops the run there instead of letting it run on.
     */
    QN_PRINTF(2, 3) void (*fatal_error)(int status, const char *format, ...);
} qn_param_record;

/* The host's parameters; read at the moment of each error, never at load. */
extern QN_EXPORT qn_param_record *qn_params;

/* Keeps the array and drives all later work through it. */
QN_EXPORT void quarn_register_targets(target_descriptor *descriptors, unsigned int count);

/* The host's generic handling of one option; called first by parse_fn. */
QN_EXPORT void quarn_option_parse(option_call *call);

/*
 * Reads a decimal number at the start of text: digits only, no sign, no
 * leading space. True when there is at least one digit and the value lies in
 * [min, max]: *value and *stop (first character after the number) are stored.
 * False otherwise, and neither is stored.
 */
QN_EXPORT bool quarn_strtoui(const char *text, char **stop, unsigned int *value,
                             unsigned int min, unsigned int max);

/* The port of a named service in host byte order, or -1 when unknown. */
QN_EXPORT int quarn_service_to_port(const char *name, const char *protocol);

/*
 * A heap copy, released with free(); when memory is exhausted it raises
 * the host's fatal error (status 1, "out of memory") and does not return.
 *
 * The copy rule: what the host frees after a caught fatal error. The host
 * cannot see free(), so it frees exactly one block: the copy that
 * quarn_strdup returned last during the callback that failed, if that
 * callback made one. Nothing else is freed: not a copy made outside a
 * callback, not one made by an earlier callback of the same host call that
 * returned, and no other memory. So, before a callback fails:
 *   - it still holds the last copy it made: once it has freed that one, it
 *     fails only after making another;
 *   - every other copy it made it frees itself first, or it is lost (a
 *     leak, never a block freed twice).
 * A callback that returns owns every copy it made and frees it itself.
 */
QN_EXPORT char *quarn_strdup(const char *text);

/* Appends printf-style formatted text to the translation buffer. */
QN_EXPORT QN_PRINTF(2, 3) void qn_xlate_add(qn_xlate_buffer *buffer, const char *format, ...);

/* ---- layout checks: the 32-bit and the LP64 column ---- */
/* The first value on ILP32 targets, the second on LP64 ones. */
#define QN_ILP32_OR_LP64(off32, off64) (sizeof(void *) == 8 ? (off64) : (off32))

static_assert(sizeof(option_entry) == QN_ILP32_OR_LP64(40, 48), "option_entry size");
static_assert(offsetof(option_entry, kind) == QN_ILP32_OR_LP64(4, 8), "option_entry.kind");
static_assert(offsetof(option_entry, id) == QN_ILP32_OR_LP64(8, 12), "option_entry.id");
static_assert(offsetof(option_entry, flags) == QN_ILP32_OR_LP64(20, 24), "option_entry.flags");

static_assert(offsetof(option_call, arg_text) == 0, "option_call.arg_text");
static_assert(offsetof(option_call, matched_entry) == QN_ILP32_OR_LP64(8, 16), "option_call.matched_entry");
static_assert(offsetof(option_call, target_data) == QN_ILP32_OR_LP64(12, 24), "option_call.target_data");
static_assert(offsetof(option_call, rule) == QN_ILP32_OR_LP64(64, 128), "option_call.rule");

static_assert(offsetof(final_check_call, target_data) == QN_ILP32_OR_LP64(4, 8), "final_check_call.target_data");
static_assert(offsetof(final_check_call, seen_options) == QN_ILP32_OR_LP64(12, 24), "final_check_call.seen_options");

static_assert(sizeof(target_entry) == 32, "target_entry header");
static_assert(offsetof(xlate_params, target) == QN_ILP32_OR_LP64(4, 8), "xlate_params.target");

static_assert(sizeof(target_descriptor) == QN_ILP32_OR_LP64(104, 208), "target_descriptor size");
static_assert(offsetof(target_descriptor, version_text) == 0, "version_text");
static_assert(offsetof(target_descriptor, target_name) == QN_ILP32_OR_LP64(8, 16), "target_name");
static_assert(offsetof(target_descriptor, revision) == QN_ILP32_OR_LP64(16, 32), "revision");
static_assert(offsetof(target_descriptor, family) == QN_ILP32_OR_LP64(18, 34), "family");
static_assert(offsetof(target_descriptor, data_size) == QN_ILP32_OR_LP64(20, 40), "data_size");
static_assert(offsetof(target_descriptor, second_size) == QN_ILP32_OR_LP64(24, 48), "second_size");
static_assert(offsetof(target_descriptor, help_fn) == QN_ILP32_OR_LP64(28, 56), "help_fn");
static_assert(offsetof(target_descriptor, print_fn) == QN_ILP32_OR_LP64(44, 88), "print_fn");
static_assert(offsetof(target_descriptor, save_fn) == QN_ILP32_OR_LP64(48, 96), "save_fn");
static_assert(offsetof(target_descriptor, parse_fn) == QN_ILP32_OR_LP64(60, 120), "parse_fn");
static_assert(offsetof(target_descriptor, final_check_fn) == QN_ILP32_OR_LP64(64, 128), "final_check_fn");
static_assert(offsetof(target_descriptor, option_table) == QN_ILP32_OR_LP64(68, 136), "option_table");
static_assert(offsetof(target_descriptor, translate_fn) == QN_ILP32_OR_LP64(72, 144), "translate_fn");

static_assert(offsetof(qn_param_record, fatal_error) == QN_ILP32_OR_LP64(20, 40), "qn_params fatal_error slot");

#ifdef __cplusplus
}
#endif

#endif /* QUARN_H */
