// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The shared frame of the C calls of <quarn/host.h>: the heap copies handed
// to the caller, the refusals, and the call that holds the host's lock and
// keeps C++ exceptions from reaching C frames.
#pragma once

#include <new>
#include <stdexcept>
#include <string_view>

#include "host_internal.hpp"
#include "quarn/host.h"

namespace quarn::detail::c_boundary {

namespace host = quarn::detail;

// A heap copy of bytes with a NUL after them, or nullptr when memory is
// exhausted.
char *heap_copy(std::string_view text);

void give_message(char **message, std::string_view text);

// Out of memory: a host fault, noted for quarn_failed_for_memory().
int no_memory(char **message);

// Runs body() (which returns a status and gives its own message on failure)
// with every C++ exception turned into a host fault (std::bad_alloc and
// std::length_error into "out of memory"); a plug-in's fatal error inside
// it is caught by the guard of the callback. The call holds the host's lock
// from start to end (waiting its turn when another thread is inside); from
// inside a callback it is refused (status 1).
template <typename Body>
int c_call(const char *operation, char **message, Body &&body)
{
    if (message != nullptr)
        *message = nullptr;
    host::clear_no_memory();
    const quarn::detail::host_call entry(operation);
    if (!entry.admitted()) {
        give_message(message, entry.message());
        return HOST_FAULT;
    }
    int status;
    try {
        status = body();
    } catch (const std::bad_alloc &) {
        status = no_memory(message);
    } catch (const std::length_error &) {
        status = no_memory(message);
    } catch (...) {
        status = HOST_FAULT;
        give_message(message, "unexpected failure in the host library");
    }
    return status;
}

// 0, or the outcome's status with its message.
int report(const host::outcome &result, char **message);

// A misuse of this interface by the program (a null pointer where one is
// needed): a host fault, never a crash.
int refuse_call(char **message, std::string_view what);

// Gives text to *text as a heap copy: 0, or a host fault when memory is
// exhausted.
int give_text(char **text, std::string_view value, char **message);

// For the calls that cannot report: holds the host's lock for the call,
// and from inside a callback raises the refusal as the host's fatal error.
class host_entry {
public:
    explicit host_entry(const char *operation) : call_(operation)
    {
        if (!call_.admitted())
            call_.fault();
    }

private:
    quarn::detail::host_call call_;
};

} // namespace quarn::detail::c_boundary
