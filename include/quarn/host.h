// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
/*
 * quarn/host.h - the interface of libquarn.so.12 for host programs: load
 * target plug-ins, look at their registrations, build a rule's target data
 * from option words, and list, save and translate stored target data.
 * Valid C11 and C++; it needs nothing of the plug-in interface (quarn.h).
 * <quarn/host.hpp> is a header-only C++ layer over it.
 *
 * Statuses. Every call that can fail returns a quarn_status, and only one
 * of these: QUARN_OK, QUARN_BAD_INPUT for a user error (the plug-in's
 * message or the host's refusal, word for word what the command prints
 * after "quarn: "), or QUARN_HOST_FAULT for a fault of the host (out of
 * memory, a plug-in or a program misusing the interface). Plug-in
 * callbacks run with their fatal errors caught: the program goes on. A
 * plug-in's fatal error with BAD_PARAMETER (2) is QUARN_BAD_INPUT; any
 * other status it passes (0, 1, 3, 42, -1, ...) is QUARN_HOST_FAULT, with
 * the plug-in's message kept. A translate callback that returns anything
 * but 0 or 1 is a host fault:
 *   the translate callback of target X (IPv4, revision 0) returned 2, not 0 or 1
 * Nothing is written to the program's standard output.
 *
 * Out of memory. The calls of 12.0 report it as QUARN_HOST_FAULT with the
 * message "out of memory", as they always did; tell it apart with
 * quarn_failed_for_memory() right after the call failed (as errno is
 * read), never by the message. Calls added later may return
 * QUARN_NO_MEMORY instead, where their comment says so.
 *
 * Memory: every text or data block a call hands back (char **text,
 * char **message, unsigned char **data) is the caller's own heap block,
 * released with quarn_free; nothing it points to changes afterwards. On
 * success *message is NULL; on failure *text and *data are NULL. Passing
 * NULL for message skips the message. Registrations belong to the plug-ins
 * and stay valid as long as the program runs (plug-ins are never
 * unloaded). What the host frees after a plug-in's caught error is said
 * beside quarn_strdup in quarn.h; a host program has nothing to clean up.
 *
 * Threads. Every call may be made from any thread. The host keeps
 * process-wide state (the service table, the guard of the running
 * callback, the capture of its output), and the plug-in interface has
 * process-wide state by design, so the calls that run a plug-in callback
 * or touch that state take turns: while one thread is inside such a call
 * (these, or the operations of quarn.h that plug-ins call), a call from
 * another thread waits until it leaves, then runs. Nothing is refused or
 * ended for being concurrent. What runs side by side, without waiting:
 * the registration accessors (quarn_registration_count, _at, quarn_registrations
 * and the quarn_registration_* fields; registrations are only ever
 * appended, and one already handed out never moves or changes),
 * quarn_find_target when it finds the registration (one that fails waits,
 * as its message may name a refused plug-in), quarn_match_name,
 * quarn_match_option, quarn_closest_name, quarn_status_text, quarn_family_name, quarn_version, quarn_version_number,
 * quarn_default_plugin_path, quarn_free and the translation-buffer calls on
 * a buffer of the caller's own. A call made from inside a plug-in callback
 * (or from a plug-in's constructor) is refused with QUARN_HOST_FAULT and
 *   NAME: called from inside a plug-in callback (the host does not take calls from its callbacks)
 * (it would change the state the running callback uses); the registration
 * accessors answer there too. A plug-in callback must not wait for another
 * thread that calls the host, or that writes to stdout through stdio while
 * a listing, save or help callback runs: that thread waits for the
 * callback.
 *
 * Standard output while a callback runs. The listing, save and help calls
 * capture what the callback writes to stdout: for the length of the
 * callback, stdout points at a stream of the host's. What the callback's
 * thread writes there is the call's text; what any other thread writes to
 * stdout meanwhile, through stdio or through write(fileno(stdout), ...),
 * reaches the program's standard output in full and in order (a stdio call
 * of another thread on that stream waits until the callback has returned,
 * as for a stream another thread has locked with flockfile, and its output
 * is then passed on and flushed), and fileno(stdout) and
 * isatty(fileno(stdout)) answer for the program's standard output as
 * before. What cannot be kept: a callback's own writes
 * to the descriptor (write(fileno(stdout), ...) from inside the callback)
 * go to the program's standard output, not into the text; and another
 * thread that changes stdout itself while a callback runs (freopen, fclose,
 * setvbuf, fwide or wide-character output, ftell or fseek on stdout) acts
 * on the host's stream, not on the program's.
 *
 * fork. A child forked while another thread is inside the host gets the
 * host free, with the program's own standard output: that thread does not
 * exist in the child, so its call is dropped there. A callback that forks
 * goes on in both processes; the child is still inside the callback.
 *
 * Every other header of quarn points here for this rule.
 */
#ifndef QUARN_HOST_H
#define QUARN_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "version.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define QUARN_API __attribute__((visibility("default")))
#else
#define QUARN_API
#endif

/* ---- statuses and names ---- */

typedef enum quarn_status {
    QUARN_OK = 0,         /* done */
    QUARN_HOST_FAULT = 1, /* the host's own fault: out of memory, a misused interface */
    QUARN_BAD_INPUT = 2,  /* a user error, refused with its message */
    QUARN_NO_MEMORY = 3   /* out of memory: only from calls whose comment says so (12.1) */
} quarn_status;

/* "ok", "host fault", "bad input", "out of memory", or "unknown status".
 * Static text. */
QUARN_API const char *quarn_status_text(int status);

/* 1 when the last call of this interface made by this thread failed for
 * lack of memory, else 0 (a call that succeeded, or failed for another
 * reason). Each thread has its own answer; every call that can fail sets
 * it, the registration accessors and quarn_free leave it. Since 12.1
 * (version node QUARN_12.1). */
QUARN_API int quarn_failed_for_memory(void);

/* Address families of registrations, the socket address-family numbers. */
enum quarn_family { QUARN_FAMILY_IPV4 = 2, QUARN_FAMILY_IPV6 = 10 };

/* "IPv4" or "IPv6", or NULL for another number. Static text. */
QUARN_API const char *quarn_family_name(uint16_t family);

/* ---- version ---- */

/* The version of the library that runs, "MAJOR.MINOR.PATCH"; compare with
 * QUARN_VERSION_STRING, the version of the headers a program was built
 * with. Static text. */
QUARN_API const char *quarn_version(void);

/* The same as a number: MAJOR * 10000 + MINOR * 100 + PATCH (QUARN_VERSION_NUMBER). */
QUARN_API int quarn_version_number(void);

/* ---- releasing ---- */

/* Releases a text or data block that a call here handed back; NULL is fine. */
QUARN_API void quarn_free(void *block);

/* ---- loading plug-ins ---- */

/* The directories searched by default, colon-separated: $QUARN_PLUGIN_PATH
 * when set and not empty (and the program is not set-user-ID or
 * set-group-ID), else those of quarn-12/ (the folder of this ABI) and
 * quarn/ (that of earlier releases) beside the loaded library that exist,
 * in that order, else both installed folders. A heap block, or NULL when
 * memory is exhausted. */
QUARN_API char *quarn_default_plugin_path(void);

/* Loads every libqn_*.so in the colon-separated directories (NULL: the
 * default path), in name order within a directory; a file name found in an
 * earlier directory hides the same name in later ones, and a plug-in loaded
 * before is not loaded again. Empty or unreadable directories are skipped.
 * A plug-in is loaded whole or not at all: one that the loader cannot open
 * (a file too short, an undefined symbol) or one of whose descriptors the
 * host refuses registers nothing, and the others load all the same; each
 * such plug-in is a load problem (quarn_load_problem_at), and loading it
 * again gives the same refusal. A descriptor is refused, with a message
 * naming the file, the descriptor's index and name and the fault, when it
 * was built for another library, has no name or one that is not one word
 * of letters, digits, '_' and '-', a family other than IPv4 and IPv6, a
 * data size of 0 or over 65536 bytes or a second_size other than its data
 * size, lacks one of the six callbacks, repeats the name, family and
 * revision of an earlier descriptor of the plug-in, or has an option
 * table with an empty, malformed or repeated name, a kind other than
 * KIND_NONE and KIND_TEXT, or an id of 32 or more:
 *   PATH: target descriptor 2 of 6 has no name
 *   PATH: target descriptor 1 of 1 (X, IPv4, revision 0) has no parse callback
 *   PATH: target descriptor 1 of 1 (X, IPv4, revision 0) was built for "TEXT", not libquarn.so.12
 * QUARN_OK when at least one target is registered; otherwise
 * QUARN_BAD_INPUT and the first refusal of the load, or
 *   no plug-in found in DIRECTORIES
 *   no target registered by the plug-ins in DIRECTORIES */
QUARN_API int quarn_load_plugins(const char *directories, char **message);

/* Loads the one plug-in file at path, whatever its name, as
 * quarn_load_plugins loads each file (since 12.1). QUARN_BAD_INPUT with
 * the loader's text, the refusal, or "PATH: registers no target". */
QUARN_API int quarn_load_plugin_file(const char *path, char **message);

/* What the loads so far found wrong with plug-ins, in the order found
 * (since 12.1): a plug-in refused (*refused 1; "PATH: target descriptor
 * ..." or the loader's text), or, *refused 0, a registration of a later
 * plug-in that clashes with an earlier one's:
 *   PATH: target DNAT (IPv4, revision 0) is registered by PATH already; the first registration is used
 *   PATH: target DNAT (IPv4, revision 3) shares its name with the registrations of PATH at other revisions; ...
 * NULL past the end (refused may be NULL). The text stays valid as long as
 * the program runs. A program reports each of them once. */
QUARN_API size_t quarn_load_problem_count(void);
QUARN_API const char *quarn_load_problem_at(size_t index, int *refused);

/* ---- registrations ---- */

/* One registration of a plug-in: a target name, an address family, a
 * revision of its target data, the data's size and an option table. */
typedef struct quarn_registration quarn_registration;

/* How many registrations there are, and the one at index in registration
 * order (NULL past the end). */
QUARN_API size_t quarn_registration_count(void);
QUARN_API const quarn_registration *quarn_registration_at(size_t index);

/* All of them at once: the first room registrations, in order, stored at
 * out (NULL when room is 0); returns how many there are. */
QUARN_API size_t quarn_registrations(const quarn_registration **out, size_t room);

/* What a registration is. Each has a target name: a descriptor without one
 * is refused when it registers. */
QUARN_API const char *quarn_registration_name(const quarn_registration *target);
QUARN_API uint16_t quarn_registration_family(const quarn_registration *target);
QUARN_API unsigned int quarn_registration_revision(const quarn_registration *target);
QUARN_API size_t quarn_registration_data_size(const quarn_registration *target);

/* The plug-in file that registered target, as it was loaded (a path of
 * the plug-in path, or the path given to quarn_load_plugin_file), or NULL
 * for one registered by code linked into the program (since 12.1). Two
 * registrations come from one plug-in when the texts are equal. */
QUARN_API const char *quarn_registration_plugin(const quarn_registration *target);

/* quarn_registration_option's flags */
#define QUARN_OPTION_ARGUMENT 1u /* the option takes the next word as its argument */
#define QUARN_OPTION_REQUIRED 2u /* a rule for the target must give the option */

/* The name of the target's option at index (without the two dashes), and
 * its QUARN_OPTION_* flags in *flags (may be NULL); NULL past the last
 * option, *flags then 0. */
QUARN_API const char *quarn_registration_option(const quarn_registration *target, size_t index,
                                                unsigned int *flags);

/* The registration for name and family at revision, or at the highest
 * revision registered when revision < 0 (the first registration wins when
 * two plug-ins register the same one). NULL and a message when there is
 * none:
 *   unknown target "FOO"
 *   unknown target "FOO" (its plug-in was refused: PATH: target descriptor ...)
 *   target REDIRECT is not available for IPv6
 *   target DNAT has no revision 1 for IPv4 (revisions: 0, 2) */
QUARN_API const quarn_registration *quarn_find_target(const char *name, uint16_t family,
                                                      int revision, char **message);

/* A word that need not end in a NUL: length bytes at text. */
typedef struct quarn_word {
    const char *text;
    size_t length;
} quarn_word;

/* ---- matching option names ---- */
/* How the host matches the name in a word "--NAME" to a target's options,
 * offered for a program's own options too, so that every option is matched
 * alike: a name written whole wins, even when it begins a longer one; else
 * a word that begins exactly one name names it; a word that begins several
 * is ambiguous. A name listed twice counts once; an empty word names
 * nothing. */

/* What the calls below store in *index when no name is matched. */
#define QUARN_NO_NAME ((size_t)-1)

/* The name of names[0, count) that word (length bytes, no dashes) names, in
 * *index, or QUARN_NO_NAME. When it is ambiguous, *ambiguous_count (may be
 * NULL) is the number of names it begins and the first room of their
 * indexes, in order, are stored at ambiguous (NULL when room is 0);
 * otherwise *ambiguous_count is 0. QUARN_HOST_FAULT when memory is
 * exhausted or a pointer is missing. */
QUARN_API int quarn_match_name(const quarn_word *names, size_t count, const char *word,
                               size_t length, size_t *index, size_t *ambiguous, size_t room,
                               size_t *ambiguous_count);

/* The same over the target's options (indexes as quarn_registration_option's). */
QUARN_API int quarn_match_option(const quarn_registration *target, const char *word,
                                 size_t length, size_t *index, size_t *ambiguous, size_t room,
                                 size_t *ambiguous_count);

/* The first of names closest to word, for a "did you mean" hint, in *index
 * (QUARN_NO_NAME when none is close): letter case does not count, and one
 * letter left out, added, or swapped with its neighbour is close; on names
 * of six letters or more, two such slips or one wrong letter are close
 * too. A name written whole is the closest. */
QUARN_API int quarn_closest_name(const quarn_word *names, size_t count, const char *word,
                                 size_t length, size_t *index);

/* ---- building a rule ---- */

/* Builds one rule's target data from the target's option words (for
 * example "--to-destination", "10.0.0.1:80", "--random") on a rule of the
 * given protocol (6 TCP, 17 UDP, ...): the data is zero-filled, each word
 * is matched against the option table ("--name" exactly, then the next
 * word as the argument of an option that takes one, whatever it looks
 * like; a name is matched as quarn_match_option matches it), the plug-in parses each option in order, the required options are
 * checked, and the plug-in's final check runs. QUARN_OK: *data is a heap
 * block of quarn_registration_data_size(target) bytes (at least one).
 * Otherwise the status and message; besides the plug-in's own messages the
 * host refuses, with QUARN_BAD_INPUT:
 *   unexpected argument "foo"                  a word that is not an option
 *   unknown option "--foo" for target DNAT     also "-x", "--", "--name=value"
 *   unknown option "--randm" for target DNAT; did you mean "--random"?
 *                                               (quarn_closest_name of the name)
 *   option "--to" for target X is ambiguous: "--to-a", "--to-b"
 *   option "--to-destination" needs an argument
 *   option "--random" given twice
 *   target DNAT needs option "--to-destination"
 *   target DNAT (IPv4, revision 0) has no parse callback   (no final check callback)
 * word_count 0 takes no words (words may then be NULL); a NULL word is a
 * host fault. */
QUARN_API int quarn_build_rule(const quarn_registration *target, uint16_t protocol,
                               const char *const *words, size_t word_count,
                               unsigned char **data, char **message);

/* The same into the caller's own block of size bytes, which must be
 * quarn_registration_data_size(target): written only on success. */
QUARN_API int quarn_build_rule_into(const quarn_registration *target, uint16_t protocol,
                                    const quarn_word *words, size_t word_count, void *data,
                                    size_t size, char **message);

/* ---- using stored target data ---- */
/* size must be quarn_registration_data_size(target), else QUARN_BAD_INPUT:
 *   stored data of target DNAT (IPv4, revision 0) has 19 bytes, not 20
 * and a target without the callback is refused the same way:
 *   target DNAT (IPv4, revision 0) has no print callback   (save, translate, help) */

/* The listing words, e.g. " to:10.0.0.1:80" (numeric is handed to the
 * plug-in). */
QUARN_API int quarn_list_rule(const quarn_registration *target, const void *data, size_t size,
                              int numeric, char **text, char **message);

/* The save words, e.g. " --to-destination 10.0.0.1:80"; building a rule
 * from them gives the same data back. */
QUARN_API int quarn_save_rule(const quarn_registration *target, const void *data, size_t size,
                              char **text, char **message);

/* The translation: *translated is 1 and *text the words (e.g. "dnat to
 * 10.0.0.1:80"), or 0 and *text empty when the rule has no translation
 * (that is not a failure). translated may be NULL. */
QUARN_API int quarn_translate_rule(const quarn_registration *target, const void *data,
                                   size_t size, int *translated, char **text, char **message);

/* ---- into the caller's memory (since 12.1) ---- */
/* The same texts written into the caller's buffers, so that a program that
 * handles many rules pays for no copy and no allocation of its own: each
 * call enters the host once, and a listing, save text or translation into
 * a buffer that is big enough allocates nothing.
 *
 * A buffer is size bytes at text (text may be NULL when size is 0). The
 * call sets length to the whole text's length, without its NUL, always;
 * it writes at most size bytes, as snprintf does: the text and a NUL when
 * length < size, else the first size - 1 bytes and a NUL (nothing when
 * size is 0). A buffer that is too short is no failure: length >= size
 * says so, and a second call with length + 1 bytes gets the whole text.
 * On failure nothing is written to any buffer or data block, length is 0,
 * and the status and message are those of the calls above, but that out
 * of memory is QUARN_NO_MEMORY. A NULL buffer where one is needed is a
 * host fault. */
typedef struct quarn_text_buffer {
    char *text;     /* the caller's room */
    size_t size;    /* its bytes */
    size_t length;  /* set by the call: the text's length */
} quarn_text_buffer;

/* quarn_list_rule, quarn_save_rule and quarn_translate_rule into buffers.
 * A rule without a translation is *translated 0 and the empty text (no
 * failure); translated may be NULL. */
QUARN_API int quarn_list_rule_to(const quarn_registration *target, const void *data,
                                 size_t size, int numeric, quarn_text_buffer *text,
                                 char **message);
QUARN_API int quarn_save_rule_to(const quarn_registration *target, const void *data,
                                 size_t size, quarn_text_buffer *text, char **message);
QUARN_API int quarn_translate_rule_to(const quarn_registration *target, const void *data,
                                      size_t size, int *translated, quarn_text_buffer *text,
                                      char **message);

/* One rule in one call: built from words as quarn_build_rule_into builds
 * it, into data (size bytes, the target's data size), then rendered into
 * each of list, save and xlate that is not NULL (numeric for the listing,
 * *translated as quarn_translate_rule_to sets it; translated may be NULL).
 * All of it or nothing: when the build or any of the texts fails, nothing
 * is written to data or to any buffer, and the message is the first
 * failure's. A short buffer fails nothing: its length says so, and the
 * data are written, so the text can be asked for again from them. */
QUARN_API int quarn_build_and_render(const quarn_registration *target, uint16_t protocol,
                                     const quarn_word *words, size_t word_count, void *data,
                                     size_t size, int numeric, quarn_text_buffer *list,
                                     quarn_text_buffer *save, quarn_text_buffer *xlate,
                                     int *translated, char **message);

/* The target's help text, ending in a newline. */
QUARN_API int quarn_help_text(const quarn_registration *target, char **text, char **message);

/* ---- plug-in routines called by the program itself ---- */

/* Runs fn(context) the way the calls above run a plug-in callback: a fatal
 * error raised inside comes back as its status and message, and the host
 * frees what quarn.h says it frees. For programs and tests that call a
 * plug-in's routines directly. Frames between this call and the fatal
 * error are left without unwinding: fn holds nothing that needs cleaning
 * up (no C++ object with a destructor) across code that may fail. Outside
 * such a run a plug-in's fatal error writes "quarn: MESSAGE" to standard
 * error and ends the program with its status. */
QUARN_API int quarn_run_guarded(void (*fn)(void *context), void *context, char **message);

/* ---- the service database behind the plug-ins' port names ---- */

/* One service name and its port (host byte order). */
typedef struct quarn_service {
    const char *name;
    int port;
} quarn_service;

/* Replaces the system's database (getservbyname) with count names and
 * ports, good for every protocol; count 0 leaves no name known. The first
 * entry of a name is kept; more than 200000 names are refused (QUARN_BAD_INPUT). */
QUARN_API int quarn_set_service_table(const quarn_service *services, size_t count,
                                      char **message);

/* Reads a table in services(5) form ("name port/proto [aliases]"; '#'
 * comments) and puts it in place of the current one; a name is looked up in
 * constant time however large the table. The first entry of a name and
 * protocol is kept; at most 200000 entries are (each name or alias with its
 * protocol is one), so the table stays small whatever the file holds.
 * QUARN_BAD_INPUT, the current table kept, with "cannot read PATH: REASON"
 * or, for the first bad line (the reading stops there, also in a file
 * without newlines),
 *   PATH:LINE: not a service entry (name port/protocol [aliases])
 *   PATH:LINE: line holds a NUL byte
 *   PATH:LINE: line is longer than 65536 bytes
 *   PATH:LINE: more than 200000 service entries (no services table holds that many) */
QUARN_API int quarn_load_service_file(const char *path, char **message);

/* Back to the system's database. */
QUARN_API int quarn_use_system_services(char **message);

/* The port (host byte order) of the service name for protocol ("tcp",
 * "udp", ...; NULL: any) in the table in use, as the plug-ins' port names
 * are looked up, in *port; -1 there when the table has none. */
QUARN_API int quarn_service_port(const char *name, const char *protocol, int *port,
                                 char **message);

/* ---- translation buffers, for programs that call translate callbacks ---- */

/* The buffer a plug-in's translate callback appends to (qn_xlate_add); the
 * same incomplete type as in quarn.h. The text is kept whole, never cut. */
typedef struct qn_xlate_buffer qn_xlate_buffer;

/* A new, empty buffer, or NULL when memory is exhausted. */
QUARN_API qn_xlate_buffer *quarn_xlate_buffer_new(void);
/* Releases one; NULL is fine. */
QUARN_API void quarn_xlate_buffer_free(qn_xlate_buffer *buffer);
/* Its text so far, NUL-terminated, valid until the buffer changes; its
 * length in *length (may be NULL). */
QUARN_API const char *quarn_xlate_buffer_text(const qn_xlate_buffer *buffer, size_t *length);
/* Empties it, keeping its room. */
QUARN_API void quarn_xlate_buffer_clear(qn_xlate_buffer *buffer);

#ifdef __cplusplus
}
#endif

#endif /* QUARN_HOST_H */
