// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The C++ side of libquarn.so.12: what a host program (the quarn command,
// the tests, the fuzzers, the benchmarks) uses to load target plug-ins,
// build rules through them, and render stored rules.
//
// Every call that drives a plug-in callback (a guarded call: build_rule,
// list_rule, save_rule, translate_rule, help_text, run_guarded) runs it
// with fatal_error caught when catch_fatal_errors(true) is in force: the
// callback's frames are left with siglongjmp (nothing unwinds through them),
// the copy of the copy rule (below) is freed, and the call reports the
// failure in its result. Otherwise (the default) fatal_error writes
// "quarn: MESSAGE" to standard error and exits with the status it was given.
//
// What the host frees after a caught fatal_error: the copy rule of quarn.h,
// beside quarn_strdup.
//
// One thread at a time. The host keeps process-wide state (the guard and
// its copy, the rule entry, the capture of stdout, the registry, the
// service table) and the plug-in interface has process-wide state by
// design, so the host serves one thread at a time. Threads may take turns,
// but while one thread is inside a call of the host (these, or the C
// operations of quarn.h), a call from another thread is refused with
//   NAME: called while another thread is inside the host (it serves one thread at a time)
// status 1 in the outcome, or in the error text of load_plugins,
// find_target and load_service_file. A call that has no way to report it
// (catch_fatal_errors, registrations, use_system_services, and the C
// operations a plug-in calls) writes "quarn: " and that message to
// standard error and ends the run with status 1. The translation buffer calls work on the caller's own buffer
// and are not checked. A callback may not call the host again: from inside
// a callback, the calls above are refused with status 1 and
//   NAME: called from inside a plug-in callback (the host does not take calls from its callbacks)
// (the calls with no way to report it fail the call that runs the
// callback with it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quarn.h"

// The library is built with hidden visibility; this API is its public face.
#pragma GCC visibility push(default)

namespace quarn {

// ---- version ----

// The version of the library that runs, "MAJOR.MINOR.PATCH" (the headers'
// own is QUARN_VERSION_STRING).
std::string_view library_version();

// ---- fatal errors ----

// true: callbacks run by the calls below have fatal_error caught and
// reported in their results. false (default): fatal_error ends the program.
// Returns the setting it replaces.
bool catch_fatal_errors(bool on);

// The outcome of a call that drives a callback.
struct outcome {
    bool ok = true;       // false when the callback ended in fatal_error (or the host refused)
    int status = 0;       // fatal_error's status: 2 for every user error, 1 for the
                          // host's own faults ("out of memory", a plug-in misusing
                          // quarn_option_parse, quarn_strdup or qn_xlate_add)
    std::string message;  // the formatted message, without "quarn: " or newline
};

// Runs fn(context) as the calls below run a callback: fatal_error caught
// when catching is on, and after a caught one the last quarn_strdup copy
// of fn freed (the copy rule of quarn.h). For hosts and tests that call plug-in
// routines directly. Frames between
// this call and fatal_error are left without unwinding: fn must hold no
// object with a destructor across code that may fail.
outcome run_guarded(void (*fn)(void *context), void *context);

// The same, for a lambda or other callable (same rule for its body).
template <typename Function>
outcome run_guarded(Function &&function)
{
    return run_guarded(
        [](void *context) { (*static_cast<std::remove_reference_t<Function> *>(context))(); },
        const_cast<void *>(static_cast<const void *>(&function)));
}

// ---- loading ----

// The directories searched by default: $QUARN_PLUGIN_PATH (colon-separated)
// when set and not empty, else quarn/ beside the loaded libquarn.so.12 when
// that directory exists (the build tree mirrors the installed tree), else
// the installed plug-in directory compiled in.
std::string default_plugin_path();

// Loads every libqn_*.so found in the colon-separated directories, in name
// order within a directory; a file name found in an earlier directory hides
// the same name in later ones, and a plug-in loaded before is not loaded
// again. Empty or unreadable directories are skipped. false with a message:
//   the dlerror() text when a plug-in fails to load;
//   "PATH: target NAME was built for \"TEXT\", not libquarn.so.12" when a
//     descriptor carries another version_text (it is not registered);
//   "PATH: target descriptor 2 of 6 has no name" when a descriptor's
//     target_name is null (it is not registered);
//   "no plug-in found in DIRECTORIES" when no libqn_*.so was found;
//   "no target registered by the plug-ins in DIRECTORIES".
bool load_plugins(const std::string &directories, std::string &error);

// Every registration so far, in registration order. Each has a target
// name: a descriptor without one is refused when it registers.
std::span<const target_descriptor *const> registrations();

// The registration for name and family (2 or 10) at revision, or the highest
// revision registered for that name and family when revision < 0 (the first
// registration wins when two plug-ins register the same one). nullptr with
// one of these messages when there is none:
//   unknown target "FOO"
//   target REDIRECT is not available for IPv6
//   target DNAT has no revision 1 for IPv4 (revisions: 0, 2)
const target_descriptor *find_target(std::string_view name, uint16_t family, int revision,
                                     std::string &error);

// "IPv4" or "IPv6" (or the number) for a family code.
std::string family_name(uint16_t family);

// ---- matching option names ----
// How build_rule matches the name of a word "--NAME" to a descriptor's
// option table, offered to hosts for their own options too, so that every
// option is matched alike: a name written whole wins, even when it begins
// a longer one; else a word that begins exactly one name names it; a word
// that begins several is ambiguous. A name listed twice counts once; an
// empty word names nothing.
struct name_match {
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t index = none;            // the name matched, or none
    std::vector<std::size_t> ambiguous;  // when ambiguous: the names it begins, in order
};
name_match match_name(std::span<const std::string_view> names, std::string_view word);
// The same over target's option table (indexes are its rows).
name_match match_option(const target_descriptor &target, std::string_view name);

// The first of names closest to word (none when no name is close), for a
// "did you mean" hint: letter case does not count, and one letter left
// out, added, or swapped with its neighbour is close; on names of six
// letters or more, two such slips or one wrong letter are close too. A
// wrong letter on a short name often makes another name, so it is no hint
// there. A name written whole is the closest.
std::size_t closest_name(std::span<const std::string_view> names, std::string_view word);

// ---- building a rule ----

// Builds one rule's target data: zero-fills data_size bytes, matches each
// word of options against the descriptor's option table ("--name", matched
// as match_option matches it, then the next word as the argument for
// KIND_TEXT, whatever it looks like),
// calls parse_fn once per option, in order, with a rule entry carrying
// protocol (byte 80 for family 2, 128 for family 10) and the seen bits kept,
// checks the mandatory options (flags OPTION_MANDATORY), then calls
// final_check_fn with seen_options. On success data holds data_size bytes;
// on failure data is left as the caller gave it.
// Refused by the host itself, status 2, with these messages (DNAT and the
// words standing for the target's name and the user's words):
//   target DNAT (IPv4, revision 0) has no parse callback
//   target DNAT (IPv4, revision 0) has no final check callback
//   unexpected argument "foo"                  a word that is not an option
//   unknown option "--foo" for target DNAT     also "-x", "--", "--name=value"
//   unknown option "--randm" for target DNAT; did you mean "--random"?
//                                               (closest_name of the name)
//   option "--to" for target X is ambiguous: "--to-a", "--to-b"
//   option "--to-destination" needs an argument
//   option "--random" given twice
//   target DNAT needs option "--to-destination"
// Words are checked as they come: an error in a word is reported after the
// parse_fn calls of the options before it, and a callback's own error ends
// the rule at that option.
outcome build_rule(const target_descriptor &target, uint16_t protocol,
                   std::span<const std::string_view> options, std::vector<unsigned char> &data);

// ---- using a stored rule (data must hold data_size bytes) ----
// The callbacks get a fresh 8-byte aligned target_entry (zero header, the
// data at byte 32); stdout is pointed at the host's own stream for the
// call, so only C stdio output (printf, puts, ...) is seen. Refusals, status 2:
//   target DNAT (IPv4, revision 0) has no print callback   (save, translate, help)
//   stored data of target DNAT (IPv4, revision 0) has 19 bytes, not 20

// What print_fn / save_fn write to standard output (empty on failure).
outcome list_rule(const target_descriptor &target, std::span<const unsigned char> data,
                  std::string &text, int numeric = 0);
outcome save_rule(const target_descriptor &target, std::span<const unsigned char> data,
                  std::string &text);

// translate_fn's result (1 or 0) and the text it appended to a fresh buffer.
struct translation {
    int result = 0;
    std::string text;
};
outcome translate_rule(const target_descriptor &target, std::span<const unsigned char> data,
                       translation &out);

// What help_fn writes to standard output.
outcome help_text(const target_descriptor &target, std::string &text);

// ---- the service database behind quarn_service_to_port ----

// Replaces the system's database (getservbyname) with a table of names and
// ports (host order), good for every protocol. Used by the tests, so that no
// test depends on /etc/services.
// Status 1 "out of memory" when the table cannot be made (the table in use
// is kept).
outcome set_service_table(std::vector<std::pair<std::string, int>> table);
// Reads a table in services(5) form ("name port/proto [aliases]"; '#'
// comments) and puts it in place of the current one; a name is looked up
// in constant time however large the table. false, the current table kept,
// with "cannot read PATH: REASON" or, for the first bad line,
//   PATH:LINE: not a service entry (name port/protocol [aliases])
//   PATH:LINE: line holds a NUL byte
//   PATH:LINE: line is longer than 65536 bytes
bool load_service_file(const std::string &path, std::string &error);
// Back to the system's database.
void use_system_services();

// ---- translation buffers, for hosts that keep their own ----
// qn_xlate_add appends to one; the text is kept whole, never cut.
// xlate_buffer_new gives nullptr when memory is exhausted.
qn_xlate_buffer *xlate_buffer_new();
void xlate_buffer_free(qn_xlate_buffer *buffer);
std::string_view xlate_buffer_text(const qn_xlate_buffer *buffer);
void xlate_buffer_clear(qn_xlate_buffer *buffer);

} // namespace quarn

#pragma GCC visibility pop
