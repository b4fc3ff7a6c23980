// The C++ side of libquarn.so.12: what a host program (the quarn command,
// the tests, the fuzzers, the benchmarks) uses to load target plug-ins,
// build rules through them, and render stored rules.
//
// Every call that drives a plug-in callback runs it with fatal_error caught
// when catch_fatal_errors(true) is in force: the callback's frames are left
// with siglongjmp (nothing unwinds through them), the quarn_strdup copies it
// made and did not release are freed, and the call reports the failure in
// its result. Otherwise (the default) fatal_error writes "quarn: MESSAGE"
// to standard error and exits with the status it was given.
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

// ---- fatal errors ----

// true: callbacks run by the calls below have fatal_error caught and
// reported in their results. false (default): fatal_error ends the program.
void catch_fatal_errors(bool on);

// The outcome of a call that drives a callback.
struct outcome {
    bool ok = true;       // false when the callback ended in fatal_error (or the host refused)
    int status = 0;       // fatal_error's status (2 for every user error)
    std::string message;  // the formatted message, without "quarn: " or newline
};

// Runs fn(context) as the calls below run a callback: fatal_error caught
// when catching is on, quarn_strdup copies recorded and freed on failure.
// For hosts and tests that call plug-in routines directly. Frames between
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
// when set and not empty, else the directory compiled in for this build.
std::string default_plugin_path();

// Loads every libqn_*.so found in the colon-separated directories, in name
// order. false with a message when a plug-in fails to load or when no
// target is registered at all ("no plug-in found in ...").
bool load_plugins(const std::string &directories, std::string &error);

// Every registration so far, in registration order.
std::span<const target_descriptor *const> registrations();

// The registration for name and family (2 or 10) at revision, or the highest
// revision registered for that name and family when revision < 0.
// nullptr with a message ("unknown target \"FOO\"", "target DNAT has no
// revision 1 for IPv4", ...) when there is none.
const target_descriptor *find_target(std::string_view name, uint16_t family, int revision,
                                     std::string &error);

// "IPv4" or "IPv6" (or the number) for a family code.
std::string family_name(uint16_t family);

// ---- building a rule ----

// Builds one rule's target data: zero-fills data_size bytes, matches each
// word of options against the descriptor's option table ("--name", then the
// argument for KIND_TEXT), calls parse_fn once per option with a rule entry
// carrying protocol (byte 80 for IPv4, 128 for IPv6) and the seen bits kept,
// then final_check_fn. Refused by the host itself, status 2: an unknown
// option, a missing argument, a repeated option, a missing mandatory option,
// a word that is not an option, an empty callback slot.
// On failure data is left as the caller gave it.
outcome build_rule(const target_descriptor &target, uint16_t protocol,
                   std::span<const std::string_view> options, std::vector<unsigned char> &data);

// ---- using a stored rule (data must hold data_size bytes) ----

// What print_fn / save_fn write to standard output.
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
// ports (host order). Used by the tests, so that no test depends on
// /etc/services.
void set_service_table(std::vector<std::pair<std::string, int>> table);
// Reads a table in services(5) form ("name port/proto [aliases]"; '#' comments).
bool load_service_file(const std::string &path, std::string &error);
// Back to the system's database.
void use_system_services();

// ---- translation buffers, for hosts that keep their own ----
qn_xlate_buffer *xlate_buffer_new();
void xlate_buffer_free(qn_xlate_buffer *buffer);
std::string_view xlate_buffer_text(const qn_xlate_buffer *buffer);
void xlate_buffer_clear(qn_xlate_buffer *buffer);

} // namespace quarn

#pragma GCC visibility pop
