// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Capturing what a callback writes to stdout, in a process that may have
// other threads writing to stdout meanwhile.
//
// stdout is one pointer for the whole process, so for the length of the
// callback every thread that writes to stdout through stdio writes to the
// host's stream. That stream is made once and never closed, so no thread
// ever holds a stream that is gone. It is unbuffered: every write reaches
// capture_write at once, made by the thread that wrote, which keeps the
// bytes of the capturing thread in the host's own buffer and hands every
// other thread's bytes to the program's stdout as they come, flushed at
// once (so that a thread's fflush(stdout), which now flushes the host's
// stream, loses nothing), so they arrive in full and in the order written
// (also a thread that picked up the host's stream and writes after the
// capture ended). The host's stream answers fileno() with the program's
// descriptor, so that another thread's write(fileno(stdout), ...) and
// isatty(fileno(stdout)) go on meaning the program's standard output.
// Nothing is written into the caller's memory but the finished text, by
// the capturing thread. What cannot be kept is said in <quarn/host.h>.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "host_internal.hpp"

namespace {

struct capture_state {
    // The program's stdout when the last capture began: where other
    // threads' bytes go.
    std::atomic<std::FILE *> program_stdout{nullptr};
    // The thread whose bytes are kept; nobody outside a capture.
    std::atomic<std::thread::id> capturer{};
    std::string text;      // touched by the capturer only
    bool failed = false;   // the text could not be kept (out of memory)
    bool swapped = false;  // stdout points at the host's stream
    bool closed = false;   // a callback closed the host's stream (it is gone)
};
capture_state capture;

ssize_t capture_write(void *, const char *bytes, size_t size)
{
    if (capture.capturer.load(std::memory_order_acquire) == std::this_thread::get_id()) {
        try {
            capture.text.append(bytes, size);
        } catch (...) {
            capture.failed = true;
            return -1;
        }
        return static_cast<ssize_t>(size);
    }
    std::FILE *program = capture.program_stdout.load(std::memory_order_acquire);
    if (program != nullptr) {
        std::fwrite(bytes, 1, size, program);
        std::fflush(program);
    }
    return static_cast<ssize_t>(size);
}

// fclose(stdout) inside a callback closes the host's stream: noted, and a
// new one is made for the next capture.
int capture_close(void *)
{
    capture.closed = true;
    return 0;
}

std::FILE *make_capture_stream()
{
    cookie_io_functions_t io{};
    io.write = capture_write;
    io.close = capture_close;
    std::FILE *stream = fopencookie(nullptr, "w", io);
    if (stream != nullptr)
        std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

std::FILE *current_stream = nullptr;

std::FILE *capture_stream()
{
    if (current_stream == nullptr || capture.closed) {
        capture.closed = false;
        current_stream = make_capture_stream();
    }
    return current_stream;
}

// The host's stream answers fileno() with the descriptor of the program's
// stdout. A cookie stream has no descriptor of its own (the C library
// marks it with a negative one and never uses it to read or write: its
// writes go to capture_write), so the field only tells fileno() what to
// say.
void answer_fileno_for(std::FILE *stream, std::FILE *program)
{
#if defined(__GLIBC__)
    const int descriptor = program != nullptr ? fileno(program) : -1;
    __atomic_store_n(&stream->_fileno, descriptor >= 0 ? descriptor : -2, __ATOMIC_RELAXED);
#else
    static_cast<void>(stream);
    static_cast<void>(program);
#endif
}

// stdout is read by other threads' stdio calls while it is switched.
void set_stdout(std::FILE *stream)
{
    __atomic_store_n(&stdout, stream, __ATOMIC_RELEASE);
}

void end_capture()
{
    set_stdout(capture.program_stdout.load(std::memory_order_relaxed));
    capture.swapped = false;
    capture.capturer.store(std::thread::id{}, std::memory_order_release);
}

} // namespace

namespace quarn::detail {

outcome call_capturing(callback_runner fn, void *context, std::string &text)
{
    text.clear();
    std::FILE *stream = capture_stream();
    if (stream == nullptr)
        return {false, HOST_FAULT, "cannot capture the output of a callback"};
    capture.text.clear();
    capture.failed = false;
    std::clearerr(stream);
    // The program's own stream is not touched (its buffer stays as it is):
    // only the pointer is switched for the call.
    std::FILE *program = __atomic_load_n(&stdout, __ATOMIC_ACQUIRE);
    if (program == stream)  // left switched by a capture that never ended
        return {false, HOST_FAULT, "cannot capture the output of a callback"};
    capture.program_stdout.store(program, std::memory_order_release);
    capture.capturer.store(std::this_thread::get_id(), std::memory_order_release);
    answer_fileno_for(stream, program);
    capture.swapped = true;
    set_stdout(stream);
    const bool returned = call_guarded(fn, context);
    // A cheap identity check: the callback left standard output as it was.
    const bool replaced = __atomic_load_n(&stdout, __ATOMIC_ACQUIRE) != stream;
    end_capture();
    if (capture.closed || replaced) {
        capture.text.clear();
        return {false, HOST_FAULT,
                running_callback_text() + (capture.closed ? " closed" : " replaced")
                    + " standard output; its text is lost"};
    }
    if (!returned) {
        capture.text.clear();
        return caught_outcome();
    }
    if (capture.failed)
        return out_of_memory();
    text.assign(capture.text);
    return {};
}

void abandon_capture()
{
    if (capture.swapped)
        end_capture();
}

void forget_capture_after_fork()
{
    if (capture.swapped)
        end_capture();
    capture.text.clear();
    capture.failed = false;
}

} // namespace quarn::detail
