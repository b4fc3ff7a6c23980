// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The host's own C++ interface, inside libquarn.so.12 only: what the C
// interface for host programs (c_host_api.cpp, <quarn/host.h>) is made of.
// Nothing here is exported; the rules the calls keep (threads, the copies
// freed after a caught error) are those of <quarn/host.h> and quarn.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn.h"

namespace quarn::detail {

// ---- version ----

// The version of the library that runs, "MAJOR.MINOR.PATCH".
std::string_view library_version();

// ---- fatal errors ----
// A callback run by the calls below has its fatal_error caught and reported
// in their results; outside them fatal_error ends the program.

// The outcome of a call that drives a callback.
struct outcome {
    bool ok = true;       // false when the callback ended in fatal_error (or the host refused)
    int status = 0;       // fatal_error's status: 2 for every user error, 1 for the
                          // host's own faults
    std::string message;  // the formatted message, without "quarn: " or newline
};

// Runs fn(context) as the calls below run a callback: fatal_error caught,
// and after a caught one the copy that quarn.h names freed.
outcome run_guarded(void (*fn)(void *context), void *context);

// ---- loading ----

// The directories searched by default (see quarn_default_plugin_path).
std::string default_plugin_path();

// Loads every libqn_*.so found in the colon-separated directories (see
// quarn_load_plugins for the order and the messages).
bool load_plugins(const std::string &directories, std::string &error);

// Loads the one plug-in file at path, whatever its name; false with the
// refusal when nothing of it is registered.
bool load_plugin_file(const std::string &path, std::string &error);

// Every registration so far, in registration order: registry() of
// registry_store.hpp, read without the lock.

// The registration for name and family at revision, or the highest when
// revision < 0; nullptr and the message when there is none.
const target_descriptor *find_target(std::string_view name, uint16_t family, int revision,
                                     std::string &error);

// "IPv4" or "IPv6" (or the number) for a family code.
std::string family_name(uint16_t family);

// ---- matching option names (quarn_match_name and the others) ----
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
// The row that name names whole, matched by length and first bytes before
// any comparison of text (the first such row, as match_option finds it), or
// name_match::none for any other name: match_option then decides.
std::size_t exact_option(const target_descriptor &target, std::string_view name);

// The first of names closest to word (none when no name is close), for a
// "did you mean" hint: letter case does not count, and one letter left
// out, added, or swapped with its neighbour is close; on names of six
// letters or more, two such slips or one wrong letter are close too. A
// wrong letter on a short name often makes another name, so it is no hint
// there. A name written whole is the closest.
std::size_t closest_name(std::span<const std::string_view> names, std::string_view word);

// ---- building a rule ----

// Builds one rule's target data (see quarn_build_rule). On success data
// holds data_size bytes; on failure data is left as the caller gave it.
// Words are checked as they come: an error in a word is reported after the
// parse_fn calls of the options before it, and a callback's own error ends
// the rule at that option.
outcome build_rule(const target_descriptor &target, uint16_t protocol,
                   std::span<const std::string_view> options, std::vector<unsigned char> &data);

// ---- using a stored rule (data must hold data_size bytes) ----
// The callbacks get a fresh 8-byte aligned target_entry (zero header, the
// data at byte 32); only their C stdio output to stdout is seen.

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

// Status 1 "out of memory" when the table cannot be made (the table in use
// is kept).
outcome set_service_table(std::vector<std::pair<std::string, int>> table);
bool load_service_file(const std::string &path, std::string &error);
void use_system_services();
// The port of service name for protocol (nullptr: any) in the table in
// use, or -1: the look-up of quarn_service_to_port.
int service_port(const char *name, const char *protocol);

// ---- translation buffers, for hosts that keep their own ----
// xlate_buffer_new gives nullptr when memory is exhausted.
qn_xlate_buffer *xlate_buffer_new();
void xlate_buffer_free(qn_xlate_buffer *buffer);
std::string_view xlate_buffer_text(const qn_xlate_buffer *buffer);
void xlate_buffer_clear(qn_xlate_buffer *buffer);

} // namespace quarn::detail
