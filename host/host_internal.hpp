// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// What the host's files share: running a callback under the host's guard,
// the option call being driven, the rule entry and stored entries handed to
// callbacks, the capture of standard output and the translation buffer.
#pragma once

#include <cstddef>
#include <deque>
#include <new>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn_host.hpp"

namespace quarn::detail {

// Status of the host's own faults (out of memory, a plug-in that misuses
// the interface, a call from a callback refused by host_lock.cpp); user
// errors are BAD_PARAMETER.
inline constexpr int HOST_FAULT = 1;

// The one text of the host's out-of-memory failures, whatever their
// status; short, so that keeping it needs no memory of its own.
inline constexpr char out_of_memory_message[] = "out of memory";

// "out of memory", status 1: what a host call reports when an allocation
// of its own fails (std::bad_alloc, std::length_error). It also notes the
// lack of memory for quarn_failed_for_memory().
outcome out_of_memory();

// What quarn_failed_for_memory() answers on this thread: cleared when a
// call of <quarn/host.h> begins, noted wherever the host runs out of memory
// (also inside a callback, in the operations that plug-ins call).
void note_no_memory() noexcept;
void clear_no_memory() noexcept;
bool failed_for_memory() noexcept;

// Runs body(), which returns an outcome, with the exhaustion of memory
// turned into out_of_memory(): no std::bad_alloc or std::length_error
// leaves a host call.
template <typename Body>
outcome memory_checked(Body &&body)
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return out_of_memory();
    } catch (const std::length_error &) {
        return out_of_memory();
    }
}

// The same for a call that reports through a bool and an error text:
// false with "out of memory" in error (short enough to need no memory).
template <typename Body>
bool memory_checked(std::string &error, Body &&body)
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    note_no_memory();
    error = out_of_memory_message;
    return false;
}

// A function that makes one plug-in callback, its arguments packed in
// context.
using callback_runner = void (*)(void *context);

// The host's lock and the rule of no calls from callbacks are stated, and
// kept, in host_lock.cpp.

// Held by every operation a plug-in calls (quarn_strdup,
// quarn_option_parse, qn_xlate_add, quarn_service_to_port,
// quarn_register_targets, fatal_error) for the length of the call: waits
// until no other thread is inside the host. A thread inside already
// enters again; the outermost entry gives the host back.
class thread_entry {
public:
    thread_entry();
    ~thread_entry();
    thread_entry(const thread_entry &) = delete;
    thread_entry &operator=(const thread_entry &) = delete;

    static bool owned_by_this_thread();

private:
    bool claimed_;  // this entry took the host and gives it back
};

// Held by every call of the host's own: a thread_entry that also refuses
// a call made from inside a plug-in callback.
class host_call {
public:
    explicit host_call(const char *operation);
    host_call(const host_call &) = delete;
    host_call &operator=(const host_call &) = delete;

    bool admitted() const { return !from_callback_; }
    // Why the call is refused (status 1), for a call that reports it.
    std::string message() const;
    outcome refusal() const;
    // For a call that reports through a bool and an error text: false, with
    // the message (or "out of memory") in error.
    bool refuse_into(std::string &error) const;
    // For a call with no way to report: the refusal as the host's fatal
    // error, status 1 (caught by the guard of the callback that made the
    // call, or the end of the run).
    [[noreturn]] void fault() const;

private:
    thread_entry entry_;
    const char *operation_;
    bool from_callback_;
};

// "OPERATION: called from inside a plug-in callback (the host does not
// take calls from its callbacks)".
std::string reentry_message(const char *operation);
// The same as the host's fatal error, status 1.
[[noreturn]] void reentry_fault(const char *operation);

// Runs fn(context) as a plug-in callback. true when it returned; false
// when it ended in a caught fatal_error (or a C++ exception), whose status
// and message caught_outcome() then reports, and after which the copy
// rule of quarn.h (beside quarn_strdup) has been applied.
bool call_guarded(callback_runner fn, void *context);
// Names the callback that the next guarded calls make (callback: "parse",
// "print", ...), for the messages of its faults: an exception, an exit, a
// fatal error with a status other than 2, bad text.
void set_running_callback(const target_descriptor *target, const char *callback);
// "the print callback of target DNAT (IPv4, revision 0)"
std::string running_callback_text();
outcome caught_outcome();

// true while plug-in code runs on the owning thread: a guarded callback,
// or a plug-in's constructor while load_plugins opens it.
bool inside_plugin_code();
bool inside_callback();  // a guarded callback only
void set_constructor_running(bool running);

// The host's fatal_error (slot 5 of qn_params). Inside a guarded callback
// it jumps back to the guard; otherwise the message goes to stderr and the
// run ends.
QN_NORETURN QN_PRINTF(2, 3) void host_fatal_error(int status, const char *format, ...);

// Notes a quarn_strdup copy made inside a guarded callback as its last
// one (the copy rule of quarn.h); outside a callback nothing is noted.
void record_copy(char *copy);

// For a guarded run of several callbacks: once a callback has returned, the
// copies it made are the plug-in's, so the host forgets the last one.
void forget_copies();

// What a child process forked while another thread was inside the host
// drops of that thread's call: its guard, its capture of stdout (stdout
// is put back) and the option call it was driving.
void forget_guard_after_fork();
void forget_capture_after_fork();
// In a child forked from inside a callback (which goes on there): the
// capture's hold on its stream, taken again.
void keep_capture_after_fork();

// Set while a registration refuses descriptors; load_plugins reports it.
std::string &registration_error();

// ---- admission (admission.cpp) ----
// Why a descriptor cannot be driven ("has no parse callback", "has an
// option \"--x\" with id 40, ..."), or empty; the version text is checked
// by the registry before.
std::string descriptor_fault(const target_descriptor &target);
// "target descriptor 2 of 6 (DNAT, IPv4, revision 0)"; the name only when
// it is a well-formed one.
std::string descriptor_label(const target_descriptor &target, unsigned int index, unsigned int count);
// One word of letters, digits, '_' and '-', not beginning with '-'.
bool is_target_name(std::string_view name);

// ---- loading, all or nothing (registry.cpp) ----
// What a load found wrong with a plug-in: refused (nothing of it is
// registered; targets: the names it offered), or a registration that
// clashes with another plug-in's.
struct load_problem {
    std::string text;  // "PATH: why"
    bool refused;
    std::vector<std::string> targets;
};
// Around the opening of one plug-in file: its registrations are held
// back; end_staging registers all of them, or, when one was refused, none,
// notes the refusal and returns it ("target descriptor ... has ...").
void begin_staging();
std::string end_staging(const std::string &path);
void note_problem(load_problem problem);
const std::deque<load_problem> &load_problems();
// The file that registered target, or nullptr for one registered outside
// a load (a plug-in linked into the program).
const char *registration_plugin(const target_descriptor *target);
// How many registrations the plug-in file at path made.
std::size_t registrations_of(const std::string &path);
// The registration for name and family at revision (the highest when
// revision < 0), or nullptr: read from the store without the lock, and
// allocating nothing.
const target_descriptor *find_published(std::string_view name, uint16_t family, int revision);

// A refusal by the host itself (status 2).
outcome refuse(std::string message);

// The option_call that build_rule is handing to parse_fn, or nullptr.
void set_driven_call(const option_call *call);

// The rule entry of the rule being built: its protocol field is set by
// build_rule, and print and save get the same entry.
inline constexpr std::size_t RULE_ENTRY_SIZE = 256;
static_assert(RULE_ENTRY_SIZE >= RULE_PROTOCOL_OFFSET_IPV6 + 8, "rule entry too small");
alignas(16) extern unsigned char rule_entry[RULE_ENTRY_SIZE];

// option "--to" for target X is ambiguous: "--to-a", "--to-b"
std::string ambiguous_option_message(const target_descriptor &target, std::string_view word,
                                     const name_match &match);
// Appends "; did you mean \"--random\"?" to the refusal of word (an
// unknown option, its value after "=" aside) when one of target's options
// is close to it.
void add_option_hint(const target_descriptor &target, std::string_view word, std::string &message);

// The target's name, or "?" when it has none.
std::string_view display_name(const target_descriptor &target);
// "NAME (FAMILY, revision N)"
std::string describe(const target_descriptor &target);

// The refusal of a target that lacks the callback which.
outcome missing_callback(const target_descriptor &target, const char *which);

// The stored target for print, save and translate, made of data in the
// host's reused storage; valid until the next call. The caller checks the
// data size first (check_stored: status 1 for a descriptor whose data
// size is out of bounds, 2 for data of another size).
const target_entry *make_entry(std::span<const unsigned char> data);
outcome check_stored(const target_descriptor &target, std::span<const unsigned char> data);

// Runs fn(context) under the guard with its standard output captured (see
// output_capture.cpp): text receives what it wrote (nothing when it
// failed); other threads' output goes on to the program's stdout.
outcome call_capturing(callback_runner fn, void *context, std::string &text);

// A host fault when the text that callback which of target wrote holds a
// newline or another control character: a listing, save or translation
// is one line.
outcome check_words(const target_descriptor &target, const char *which, std::string_view text);

// Called by the default fatal_error before it ends the run: puts the
// program's own stdout back if a callback's output is being captured.
void abandon_capture();

// For a call that holds the host already and enters it once for all its
// steps (quarn_build_and_render and the calls into the caller's buffers):
// build_rule, list_rule, save_rule and translate_rule without an entry of
// their own, each result in the host's reused storage (valid until the
// next call of the kind), so that nothing is allocated once it has grown.
// Out of memory comes out as std::bad_alloc.
outcome build_rule_held(const target_descriptor &target, uint16_t protocol,
                        std::span<const std::string_view> options,
                        std::span<const unsigned char> &built);
enum class rule_text { list, save };
outcome render_held(const target_descriptor &target, rule_text which,
                    std::span<const unsigned char> data, int numeric, std::string &text);
outcome translate_held(const target_descriptor &target, std::span<const unsigned char> data,
                       int &result, std::string_view &text);

// The largest data_size a registration may have, in bytes: far more than
// any target's data, and small enough that the host's copies of it are
// cheap. A descriptor with data size 0 or more than this is refused.
inline constexpr std::size_t MAX_DATA_SIZE = 65536;
// "target NAME (IPv4, revision 0) has data size 0" or "... has data size
// N, more than 65536"; empty when the size is fine.
std::string data_size_fault(const target_descriptor &target);
// Whether data_size_fault finds nothing, without making a text.
inline bool data_size_fits(const target_descriptor &target)
{
    return target.data_size != 0 && target.data_size <= MAX_DATA_SIZE;
}

// The most entries (name and protocol) a service table holds: many times
// the largest table in use anywhere (the full registry of service names
// has some tens of thousands), so that a file that is no services table
// cannot fill the memory.
inline constexpr std::size_t MAX_SERVICE_ENTRIES = 200000;

// The translation buffer the host hands to translate callbacks; made once
// (nullptr while memory is exhausted).
qn_xlate_buffer *translation_buffer();

} // namespace quarn::detail

// The host's translation buffer: text[0, length) is the translation, always
// NUL-terminated when text is not null.
struct qn_xlate_buffer {
    char *text;
    std::size_t length;
    std::size_t capacity;
};
