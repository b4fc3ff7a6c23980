// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The guard under which every plug-in callback runs: the host's
// fatal_error, the jump back past the plug-in's frames, and the copy that
// a caught error frees (the copy rule of quarn.h, beside quarn_strdup).
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "host_internal.hpp"

namespace {

using quarn::detail::HOST_FAULT;

// The one callback running under the host: where a caught fatal_error
// jumps back to, and the copy that the copy rule of quarn.h (beside
// quarn_strdup) has the host free. Static, so it holds its values across
// the jump; there is never more than one, since the host takes no calls
// from its callbacks.
struct guard_state {
    sigjmp_buf jump;
    char *last_copy = nullptr;
    bool active = false;
};
guard_state guard;

bool constructor_running = false;

// Which callback of which target runs, for the messages of its faults.
const target_descriptor *running_target = nullptr;
const char *running_callback = nullptr;

// "the parse callback of target DNAT (IPv4, revision 0)"
std::string running_text()
{
    if (running_target == nullptr || running_callback == nullptr)
        return "a callback";
    return std::string("the ") + running_callback + " callback of target "
           + quarn::detail::describe(*running_target);
}

// An exit() inside a callback ends the program with the host's word on
// it, and never with status 0: what the callback was doing is lost.
void exit_inside_callback()
{
    if (!guard.active)
        return;
    const char *file =
        running_target != nullptr ? quarn::detail::registration_plugin(running_target) : nullptr;
    std::string text = "quarn: plug-in " + std::string(file != nullptr ? file : "(linked in)")
                       + " ended the program inside " + running_text() + "\n";
    if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size()) {
        // Nothing more to say it with.
    }
    std::fflush(stderr);
    _exit(HOST_FAULT);
}

[[maybe_unused]] const bool exit_handler_set = std::atexit(exit_inside_callback) == 0;

// The last caught error.
int caught_status = 0;
std::string &caught_message()
{
    static std::string text;
    return text;
}

// Formats the message of a caught error into the host's storage.
QN_PRINTF(1, 0) void record_message(const char *format, va_list args)
{
    std::string &text = caught_message();
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    try {
        if (length < 0) {
            text = "(unprintable message)";
        } else {
            text.resize(static_cast<std::size_t>(length));
            std::vsnprintf(text.data(), text.size() + 1, format, args);
        }
    } catch (...) {
        // Short enough to need no memory of its own.
        text = quarn::detail::out_of_memory_message;
        caught_status = HOST_FAULT;
        quarn::detail::note_no_memory();
    }
}

// Ends the guard of a callback that failed: the copy rule of quarn.h.
void end_failed_guard()
{
    guard.active = false;
    std::free(guard.last_copy);
    guard.last_copy = nullptr;
}

// A host program's own callback (run_guarded) may throw; it fails as a
// host fault, and nothing of it crosses the host's frames.
bool ended_in_exception(const char *message, const char *what = nullptr)
{
    end_failed_guard();
    caught_status = HOST_FAULT;
    if (message == nullptr) {
        caught_message() = quarn::detail::out_of_memory_message;  // short: no memory of its own needed
        return false;
    }
    try {
        caught_message() = running_text() + " " + message + (what != nullptr ? ": " : "")
                           + (what != nullptr ? what : "");
    } catch (...) {
        caught_message() = quarn::detail::out_of_memory_message;
    }
    return false;
}

} // namespace

namespace quarn::detail {

outcome run_guarded(void (*fn)(void *context), void *context)
{
    detail::host_call entry("run_guarded");
    if (!entry.admitted())
        return entry.refusal();
    detail::set_running_callback(nullptr, nullptr);
    return detail::memory_checked([&] {
        return detail::call_guarded(fn, context) ? outcome{} : detail::caught_outcome();
    });
}


// Inside a guarded callback (which only a call of the host runs): back to
// the guard's sigsetjmp, past the plug-in's frames. Otherwise the message
// goes to stderr and the run ends.
void host_fatal_error(int status, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // A thread outside the host waits its turn, so that the run ends with
    // no other thread inside; the thread inside enters again.
    const thread_entry entry;
    if (guard.active) {
        // Only the thread inside can be running a guarded callback. A
        // plug-in's user error is BAD_PARAMETER; whatever else it passes
        // is a fault, reported with its message as the host's own.
        caught_status = status == BAD_PARAMETER ? BAD_PARAMETER : HOST_FAULT;
        record_message(format, args);
        va_end(args);
        siglongjmp(guard.jump, 1);
    }
    abandon_capture();
    guard.active = false;  // the end the host chose, not an exit of the plug-in's
    std::fputs("quarn: ", stderr);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    // Not a success, whatever the plug-in said.
    std::exit(status == 0 ? HOST_FAULT : status);
}

std::string running_callback_text()
{
    return running_text();
}

void set_running_callback(const target_descriptor *target, const char *callback)
{
    running_target = target;
    running_callback = callback;
}

void record_copy(char *copy)
{
    if (guard.active)
        guard.last_copy = copy;
}

void forget_copies()
{
    guard.last_copy = nullptr;
}

bool inside_callback()
{
    return guard.active;
}

bool inside_plugin_code()
{
    return guard.active || constructor_running;
}

void set_constructor_running(bool running)
{
    constructor_running = running;
}

void forget_guard_after_fork()
{
    guard.active = false;
    guard.last_copy = nullptr;  // the copy of a call that does not go on here
    constructor_running = false;
}

// Nothing with a destructor lives in this frame between sigsetjmp and the
// callback, and the state the jump back reads is static.
bool call_guarded(callback_runner fn, void *context)
{
    if (guard.active) {
        // Host calls from callbacks are refused before they get here.
        caught_status = HOST_FAULT;
        caught_message() = "a callback is running already";
        return false;
    }
    guard.last_copy = nullptr;
    if (sigsetjmp(guard.jump, 0) != 0) {
        end_failed_guard();
        return false;
    }
    guard.active = true;
    try {
        fn(context);
    } catch (const std::bad_alloc &) {
        note_no_memory();
        return ended_in_exception(nullptr);
    } catch (const std::length_error &) {
        note_no_memory();
        return ended_in_exception(nullptr);
    } catch (const std::exception &error) {
        return ended_in_exception("ended in an exception", error.what());
    } catch (...) {
        return ended_in_exception("ended in an exception that is not a std::exception");
    }
    guard.active = false;
    // The callback returned: its copies are the plug-in's, released by it.
    guard.last_copy = nullptr;
    return true;
}

outcome caught_outcome()
{
    return {false, caught_status, caught_message()};
}

} // namespace quarn::detail
