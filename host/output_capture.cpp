// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Capturing what a callback writes to stdout: one cookie stream, made once
// and reused, that stdout points at for the length of the call.
#include <cstdio>
#include <string>

#include "host_internal.hpp"

namespace {

struct capture_state {
    std::FILE *stream = nullptr;   // made once, reused
    std::string *sink = nullptr;   // where the stream's text goes now
    std::FILE *program_stdout = nullptr;
};
capture_state capture;

ssize_t capture_write(void *, const char *bytes, size_t size)
{
    if (capture.sink == nullptr)
        return static_cast<ssize_t>(size);
    try {
        capture.sink->append(bytes, size);
    } catch (...) {
        return 0;
    }
    return static_cast<ssize_t>(size);
}

std::FILE *capture_stream()
{
    if (capture.stream == nullptr) {
        cookie_io_functions_t io{};
        io.write = capture_write;
        capture.stream = fopencookie(nullptr, "w", io);
        if (capture.stream != nullptr)
            std::setvbuf(capture.stream, nullptr, _IOFBF, 4096);
    }
    return capture.stream;
}

} // namespace

namespace quarn::detail {

outcome call_capturing(callback_runner fn, void *context, std::string &text)
{
    text.clear();
    std::FILE *stream = capture_stream();
    if (stream == nullptr)
        return {false, 1, "cannot capture the output of a callback"};
    // The program's own stream is not touched (its buffer stays as it is),
    // so nothing needs flushing: only the pointer is switched for the call.
    capture.program_stdout = stdout;
    capture.sink = &text;
    stdout = stream;
    bool returned = call_guarded(fn, context);
    std::fflush(stream);
    stdout = capture.program_stdout;
    capture.sink = nullptr;
    capture.program_stdout = nullptr;
    if (!returned) {
        text.clear();
        return caught_outcome();
    }
    return {};
}

void abandon_capture()
{
    if (capture.program_stdout == nullptr)
        return;
    capture.sink = nullptr;
    stdout = capture.program_stdout;
    capture.program_stdout = nullptr;
}

} // namespace quarn::detail
