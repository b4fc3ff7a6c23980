// SPDX-License-Identifier: MIT
// The guard under which every plug-in callback runs: the host's
// fatal_error, the jump back past the plug-in's frames, and the
// quarn_strdup copies a caught error frees.
#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_internal.hpp"

namespace {

// One callback run under the host: where a caught fatal_error jumps back
// to, and how many quarn_strdup copies were recorded before it started.
struct guard_frame {
    sigjmp_buf jump;
    std::size_t copies_before;
    guard_frame *outer;
};

bool catching = false;
guard_frame *current_guard = nullptr;

// The copies quarn_strdup made while a guarded callback runs; a caught
// fatal_error frees those of its callback. Used only once a plug-in runs,
// long after this library's own initialisation.
std::vector<char *> copy_records;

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

// Frees the copies recorded since index from. A copy released by the
// plug-in and then handed out again by malloc appears twice: freed once.
void release_copies(std::size_t from)
{
    std::vector<char *> &records = copy_records;
    auto first = records.begin() + static_cast<std::ptrdiff_t>(from);
    std::sort(first, records.end());
    records.erase(std::unique(first, records.end()), records.end());
    for (auto it = first; it != records.end(); ++it)
        std::free(*it);
    records.resize(from);
}

} // namespace

namespace quarn {

void catch_fatal_errors(bool on)
{
    catching = on;
}

outcome run_guarded(void (*fn)(void *context), void *context)
{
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
    if (catching && current_guard != nullptr) {
        record_message(format, args);
        va_end(args);
        caught_status = status;
        siglongjmp(current_guard->jump, 1);
    }
    abandon_capture();
    std::fputs("quarn: ", stderr);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(status);
}

void record_copy(char *copy)
{
    if (current_guard != nullptr) {
        std::vector<char *> &records = copy_records;
        try {
            records.push_back(copy);
        } catch (...) {
            std::free(copy);
            host_fatal_error(HOST_FAULT, "out of memory");
        }
    }
}

std::size_t copy_mark()
{
    return copy_records.size();
}

void forget_copies(std::size_t mark)
{
    if (mark < copy_records.size())
        copy_records.resize(mark);
}

// Nothing with a destructor lives in this frame between sigsetjmp and the
// callback; frame is written only before sigsetjmp, so it holds its values
// after the jump back.
bool call_guarded(callback_runner fn, void *context)
{
    guard_frame frame;
    frame.copies_before = copy_records.size();
    frame.outer = current_guard;
    if (sigsetjmp(frame.jump, 0) != 0) {
        current_guard = frame.outer;
        release_copies(frame.copies_before);
        return false;
    }
    current_guard = &frame;
    fn(context);
    current_guard = frame.outer;
    // The callback returned: its copies are the plug-in's, released by it.
    copy_records.resize(frame.copies_before);
    return true;
}

outcome caught_outcome()
{
    return {false, caught_status, caught_message()};
}

} // namespace detail
} // namespace quarn
