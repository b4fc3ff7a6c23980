// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// What the host's files share: running a callback under the host's guard,
// the option call being driven, the rule entry and stored entries handed to
// callbacks, the capture of standard output and the translation buffer.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "quarn_host.hpp"

namespace quarn::detail {

// Status of the host's own faults (out of memory, a plug-in that misuses
// the interface); user errors are BAD_PARAMETER.
inline constexpr int HOST_FAULT = 1;

// A function that makes one plug-in callback, its arguments packed in
// context.
using callback_runner = void (*)(void *context);

// Held by every entry point of the host for the length of the call: the
// host serves one thread at a time. The first thread in owns the host until
// its outermost entry ends; an entry made by another thread meanwhile is
// not admitted, and the call is refused with busy() or, when it has no way
// to report, ends the run with busy_fault(). A guarded call that comes back
// by a caught fatal_error puts the depth back (restore_depth), since the
// entries of the frames it left were never destroyed.
class thread_entry {
public:
    thread_entry();
    ~thread_entry();
    thread_entry(const thread_entry &) = delete;
    thread_entry &operator=(const thread_entry &) = delete;

    bool admitted() const { return admitted_; }

    static unsigned current_depth();
    static void restore_depth(unsigned saved);
    static bool owned_by_this_thread();
    static bool held_elsewhere();  // another thread is inside the host

private:
    bool admitted_;
};

// "OPERATION: called while another thread is inside the host (it serves
// one thread at a time)", as a message, as a refusal with status 1, and as
// the end of the run.
std::string busy_message(const char *operation);
outcome busy(const char *operation);
[[noreturn]] void busy_fault(const char *operation);

// Runs fn(context). true when it returned; false when it ended in a caught
// fatal_error, whose status and message caught_outcome() then reports, and
// after which the last quarn_strdup copy fn made (if any) has been freed.
bool call_guarded(callback_runner fn, void *context);
outcome caught_outcome();

// The host's fatal_error (slot 5 of qn_params). Under catch_fatal_errors(true)
// and inside a guarded callback it jumps back to the guard; otherwise the
// message goes to stderr and the run ends.
QN_NORETURN QN_PRINTF(2, 3) void host_fatal_error(int status, const char *format, ...);

// Notes a quarn_strdup copy made inside a guarded callback as its last
// one, which a caught fatal_error frees; outside a callback nothing is
// noted.
void record_copy(char *copy);

// Set while a registration refuses descriptors; load_plugins reports it.
std::string &registration_error();

// For a guarded run of several callbacks: once a callback has returned, the
// copies it made are the plug-in's (released by it), so the host forgets the
// last one; a later callback that fails leaves only its own copy to free.
void forget_copies();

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
// data size first (check_stored).
const target_entry *make_entry(std::span<const unsigned char> data);
outcome check_stored(const target_descriptor &target, std::span<const unsigned char> data);

// Runs fn(context) under the guard with stdout pointed at the host's
// stream: text receives what it wrote (nothing when it failed).
outcome call_capturing(callback_runner fn, void *context, std::string &text);

// Called by the default fatal_error before it ends the run: puts the
// program's own stdout back if a callback's output is being captured.
void abandon_capture();

// The translation buffer the host hands to translate callbacks; made once.
qn_xlate_buffer *translation_buffer();

} // namespace quarn::detail

// The host's translation buffer: text[0, length) is the translation, always
// NUL-terminated when text is not null.
struct qn_xlate_buffer {
    char *text;
    std::size_t length;
    std::size_t capacity;
};
