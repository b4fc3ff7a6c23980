// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
/*
 * quarn/host.h - the C interface of libquarn.so for host programs: load
 * target plug-ins, find a registration, build a rule's target data from
 * option words, and list, save and translate stored target data. Valid C11
 * and C++; it is the same library as the C++ API in quarn_host.hpp, which
 * these calls go through.
 *
 * Every call here runs plug-in callbacks with their fatal errors caught: a
 * user error comes back as status 2 with the exact message, a fault of the
 * host (out of memory, a plug-in misusing the interface) as status 1, and
 * the program goes on. Nothing is written to the program's standard output.
 *
 * Threads: the library serves one thread at a time, as the C++ API does
 * (its state, like the plug-in interface's, is process-wide). Threads may
 * take turns; a call made while another thread is inside the library is
 * refused with status 1 and the message "NAME: called while another
 * thread is inside the host (it serves one thread at a time)", and
 * quarn_find_target returns NULL with it. quarn_registration_count and
 * quarn_registration, which cannot report it, end the run with it.
 *
 * Memory: every text a call hands back (char **text, char **message) is
 * the caller's own heap copy, released with quarn_free; nothing it points
 * to changes afterwards. On success *message is NULL; on failure *text is
 * NULL. Passing NULL for message skips the message. Descriptors belong to
 * the plug-ins and stay valid as long as the program runs (plug-ins are
 * never unloaded). After a plug-in's caught error the host frees the one
 * block quarn.h says it does (the copy quarn_strdup made last during the
 * failed callback); the program has nothing to clean up.
 */
#ifndef QUARN_HOST_H
#define QUARN_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "quarn.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- version ---- */

/* The version of the library that runs, "MAJOR.MINOR.PATCH"; compare with
 * QUARN_VERSION_STRING, the version of the headers a program was built
 * with. Static text, never released. */
QN_EXPORT const char *quarn_version(void);

/* The same as a number: MAJOR * 10000 + MINOR * 100 + PATCH (QUARN_VERSION_NUMBER). */
QN_EXPORT int quarn_version_number(void);

/* ---- loading plug-ins ---- */

/* The directories searched by default, colon-separated: $QUARN_PLUGIN_PATH
 * when set and not empty, else quarn/ beside the loaded library when that
 * directory exists, else the installed plug-in directory. A heap copy
 * (quarn_free), or NULL when memory is exhausted. */
QN_EXPORT char *quarn_default_plugin_path(void);

/* Loads every libqn_*.so in the colon-separated directories (NULL: the
 * default path), in name order within a directory; a file name found in an
 * earlier directory hides the same name in later ones. 0 when at least one
 * target is registered; otherwise 2 and a message, e.g. "no plug-in found
 * in DIRECTORIES" or the loader's own text. */
QN_EXPORT int quarn_load_plugins(const char *directories, char **message);

/* ---- registrations ---- */

/* How many registrations there are, and the one at index (in registration
 * order; NULL past the end). */
QN_EXPORT size_t quarn_registration_count(void);
QN_EXPORT const target_descriptor *quarn_registration(size_t index);

/* The registration for name and family (2 IPv4, 10 IPv6) at revision, or at
 * the highest revision registered when revision < 0. NULL and a message
 * when there is none: unknown target "FOO"; target REDIRECT is not
 * available for IPv6; target DNAT has no revision 1 for IPv4 (revisions:
 * 0, 2). */
QN_EXPORT const target_descriptor *quarn_find_target(const char *name, uint16_t family,
                                                     int revision, char **message);

/* ---- building a rule ---- */

/* Builds one rule's target data from the target's option words (for
 * example "--to-destination", "10.0.0.1:80", "--random") on a rule of the
 * given protocol (6 TCP, 17 UDP, ...). 0: *data is a heap block of
 * target->data_size bytes (quarn_free). Otherwise the status, *data NULL
 * and the message, word for word the one the command prints after
 * "quarn: " (e.g. "Need TCP, UDP, SCTP or DCCP with port specification",
 * "unknown option \"--foo\" for target DNAT"). word_count 0 takes no words
 * (words may then be NULL); a NULL word is refused. */
QN_EXPORT int quarn_build_rule(const target_descriptor *target, uint16_t protocol,
                               const char *const *words, size_t word_count,
                               unsigned char **data, char **message);

/* ---- using stored target data (size must be target->data_size) ---- */

/* The listing words (print callback), e.g. " to:10.0.0.1:80". */
QN_EXPORT int quarn_list_rule(const target_descriptor *target, const void *data, size_t size,
                              int numeric, char **text, char **message);

/* The save words (save callback), e.g. " --to-destination 10.0.0.1:80";
 * building a rule from them gives the same data back. */
QN_EXPORT int quarn_save_rule(const target_descriptor *target, const void *data, size_t size,
                              char **text, char **message);

/* The translation: *translated is 1 and *text the words (e.g. "dnat to
 * 10.0.0.1:80"), or 0 and *text empty when the rule has no translation
 * (that is not a failure: the status is 0). */
QN_EXPORT int quarn_translate_rule(const target_descriptor *target, const void *data, size_t size,
                                   int *translated, char **text, char **message);

/* The target's help text (help callback), ending in a newline. */
QN_EXPORT int quarn_help_text(const target_descriptor *target, char **text, char **message);

/* ---- releasing ---- */

/* Releases a text or data block that a call above handed back; NULL is fine. */
QN_EXPORT void quarn_free(void *block);

#ifdef __cplusplus
}
#endif

#endif /* QUARN_HOST_H */
