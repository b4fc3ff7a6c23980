// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The guard under which every plug-in callback runs: the host's
// fatal_error, the jump back past the plug-in's frames, and the
// quarn_strdup copies a caught error frees.
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host_internal.hpp"

namespace {

// One callback run under the host: where a caught fatal_error jumps back
// to, the last quarn_strdup copy made while it is the innermost guard, and
// how deep the thread was in the host's calls when it began.
struct guard_frame {
    sigjmp_buf jump;
    char *volatile last_copy;  // written after sigsetjmp
    unsigned depth;
    guard_frame *outer;
};

bool catching = false;
guard_frame *current_guard = nullptr;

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
        text.clear();
    }
}

} // namespace

namespace quarn {

bool catch_fatal_errors(bool on)
{
    detail::thread_entry entry;
    if (!entry.admitted())
        detail::busy_fault("catch_fatal_errors");
    bool before = catching;
    catching = on;
    return before;
}

outcome run_guarded(void (*fn)(void *context), void *context)
{
    detail::thread_entry entry;
    if (!entry.admitted())
        return detail::busy("run_guarded");
    if (detail::call_guarded(fn, context))
        return {};
    return detail::caught_outcome();
}

namespace detail {

// Under catch_fatal_errors(true) and inside a guarded callback: back to
// the guard's sigsetjmp, past the plug-in's frames. Otherwise the message
// goes to stderr and the run ends.
void host_fatal_error(int status, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Only the thread inside the host may jump to its guard; a fatal_error
    // raised by another thread meanwhile ends the run.
    const bool owner = thread_entry::owned_by_this_thread();
    if (owner && catching && current_guard != nullptr) {
        record_message(format, args);
        va_end(args);
        caught_status = status;
        siglongjmp(current_guard->jump, 1);
    }
    if (!owner && thread_entry::held_elsewhere()) {
        va_end(args);
        busy_fault("fatal_error");
    }
    if (owner)
        abandon_capture();
    std::fputs("quarn: ", stderr);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(status);
}

void record_copy(char *copy)
{
    if (current_guard != nullptr)
        current_guard->last_copy = copy;
}

void forget_copies()
{
    if (current_guard != nullptr)
        current_guard->last_copy = nullptr;
}

// Nothing with a destructor lives in this frame between sigsetjmp and the
// callback; frame is written only before sigsetjmp, but for its volatile
// last_copy, so it holds its values after the jump back.
bool call_guarded(callback_runner fn, void *context)
{
    guard_frame frame;
    frame.last_copy = nullptr;
    frame.depth = thread_entry::current_depth();
    frame.outer = current_guard;
    if (sigsetjmp(frame.jump, 0) != 0) {
        current_guard = frame.outer;
        thread_entry::restore_depth(frame.depth);
        // The copy the callback still held when it failed; every earlier
        // one it has freed itself (see quarn_host.hpp).
        std::free(frame.last_copy);
        return false;
    }
    current_guard = &frame;
    fn(context);
    current_guard = frame.outer;
    // The callback returned: its copies are the plug-in's, released by it.
    return true;
}

outcome caught_outcome()
{
    return {false, caught_status, caught_message()};
}

} // namespace detail
} // namespace quarn
