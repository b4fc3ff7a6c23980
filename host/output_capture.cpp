// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Capturing what a callback writes to stdout, in a process that may have
// other threads writing to stdout meanwhile.
//
// stdout is one pointer for the whole process, so for the length of the
// callback every thread that writes to stdout through stdio writes to the
// host's stream. That stream is made once and never closed, so no thread
// ever holds a stream that is gone. Between captures it is unbuffered:
// every write reaches capture_write at once, made by the thread that
// wrote, and capture_write hands it to the program's stdout, flushed at
// once (so that a thread's fflush(stdout), which may flush the host's
// stream, loses nothing).
//
// For the length of a callback the capturing thread holds the stream's
// own lock, the one every stdio call takes, and the stream is buffered in
// the host's fixed buffer: the callback's printf and fputs write straight
// into that buffer, and what it holds goes into the call's text when the
// buffer fills and when the callback has returned. Another thread's stdio
// call on the stream meanwhile waits for the lock, so no byte of it can be
// in the buffer; once the callback has ended, the stream is unbuffered
// again and that call's bytes go on to the program's stdout, whole and in
// the order written (also a thread that picked up the host's stream and
// writes long after). When the lock cannot be had at once (a thread is
// writing through the stream just then), the capture runs unbuffered
// instead, every write told apart by the thread that made it.
//
// The host's stream answers fileno() with the program's descriptor, so
// that another thread's write(fileno(stdout), ...) and
// isatty(fileno(stdout)) go on meaning the program's standard output.
// Nothing is written into the caller's memory but the finished text, by
// the capturing thread. What cannot be kept is said in <quarn/host.h>.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include <stdio_ext.h>

#include "host_internal.hpp"

namespace {

struct capture_state {
    // The program's stdout when the last capture began: where other
    // threads' bytes go.
    std::atomic<std::FILE *> program_stdout{nullptr};
    // The thread whose bytes are kept; nobody outside a capture.
    std::atomic<std::thread::id> capturer{};
    std::string *text = nullptr;  // the call's text, touched by the capturer only
    bool failed = false;   // the text could not be kept (out of memory)
    bool swapped = false;  // stdout points at the host's stream
    bool locked = false;   // the capturer holds the stream's lock, and it is buffered
    bool closed = false;   // a callback closed the host's stream (it is gone)
    bool pointed = false;  // buffered by point_stream_at, not setvbuf
};
capture_state capture;

// Where the callback's bytes wait while the stream is buffered: a fixed
// size, whatever the callback writes (a longer text passes through it).
alignas(64) char capture_buffer[4096];

ssize_t capture_write(void *, const char *bytes, size_t size)
{
    if (capture.capturer.load(std::memory_order_acquire) == std::this_thread::get_id()) {
        if (capture.text == nullptr)
            return static_cast<ssize_t>(size);  // a stream purged after a fork
        try {
            capture.text->append(bytes, size);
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

#if defined(__GLIBC__)
// The C library's flags of a stream, fixed values of its stream layout.
constexpr int user_buffer = 0x0001;
constexpr int unbuffered = 0x0002;
constexpr int line_buffered = 0x0200;
constexpr int currently_putting = 0x0800;

// What setvbuf makes of a stream that holds nothing to write and nothing
// read, without its round of flushing: the buffer [base, end), the stream
// unbuffered (over its one-byte buffer) or fully buffered, its put area
// open to the whole buffer when it is buffered and writing already (as the
// C library leaves it after a flush; a stream not yet writing opens it at
// its first write).
void point_stream_at(std::FILE *stream, char *base, char *end, bool one_byte)
{
    int flags = (stream->_flags & ~(unbuffered | line_buffered)) | user_buffer;
    if (one_byte)
        flags |= unbuffered;
    stream->_flags = flags;
    stream->_IO_buf_base = base;
    stream->_IO_buf_end = end;
    stream->_IO_read_base = stream->_IO_read_ptr = stream->_IO_read_end = base;
    stream->_IO_write_base = stream->_IO_write_ptr = base;
    stream->_IO_write_end = !one_byte && (flags & currently_putting) != 0 ? end : base;
}

// Whether the stream is as make_capture_stream left it: unbuffered, byte
// oriented, nothing pending and nothing put back.
bool plain_unbuffered(const std::FILE *stream)
{
    return (stream->_flags & (unbuffered | user_buffer)) == (unbuffered | user_buffer)
           && stream->_mode <= 0 && stream->_IO_save_base == nullptr
           && stream->_IO_buf_base == stream->_shortbuf
           && stream->_IO_write_ptr == stream->_IO_write_base;
}
#endif

// The stream buffered in the host's buffer, ready to take writes into it.
void buffer_stream(std::FILE *stream)
{
#if defined(__GLIBC__)
    capture.pointed = plain_unbuffered(stream);
    if (capture.pointed) {
        point_stream_at(stream, capture_buffer, capture_buffer + sizeof capture_buffer, false);
        return;
    }
#endif
    std::setvbuf(stream, capture_buffer, _IOFBF, sizeof capture_buffer);
}

// The stream unbuffered again; what it held is gone.
void unbuffer_stream(std::FILE *stream)
{
    __fpurge(stream);
#if defined(__GLIBC__)
    if (capture.pointed && stream->_mode <= 0 && stream->_IO_save_base == nullptr
        && stream->_IO_buf_base == capture_buffer) {
        capture.pointed = false;
        point_stream_at(stream, stream->_shortbuf, stream->_shortbuf + 1, true);
        return;
    }
    capture.pointed = false;
#endif
    std::setvbuf(stream, nullptr, _IONBF, 0);
}

// What the stream's buffer holds, added to the text (what came before it
// went there when the buffer filled). The caller drops it from the buffer.
void take_buffered(std::FILE *stream)
{
#if defined(__GLIBC__)
    const char *begin = stream->_IO_write_base;
    const char *end = stream->_IO_write_ptr;
    if (begin == nullptr || end <= begin)
        return;
    try {
        capture.text->append(begin, static_cast<std::size_t>(end - begin));
    } catch (...) {
        capture.failed = true;
    }
#else
    std::fflush(stream);
#endif
}

// Puts stdout back. A buffered capture's stream is unbuffered again, what
// its buffer holds handed to the text (keep) or dropped, and its lock given
// back (unlock: not in a child whose C library has made the lock free). A
// stream the callback closed is gone: nothing of it is touched.
void end_capture(bool keep, bool unlock = true)
{
    std::FILE *const locked = capture.locked && !capture.closed ? current_stream : nullptr;
    if (locked != nullptr) {
        if (keep)
            take_buffered(locked);
        unbuffer_stream(locked);
    }
    capture.locked = false;
    set_stdout(capture.program_stdout.load(std::memory_order_relaxed));
    capture.swapped = false;
    // Before the lock is given back: a thread waiting for it writes to the
    // program's stdout.
    capture.capturer.store(std::thread::id{}, std::memory_order_release);
    capture.text = nullptr;
    if (locked != nullptr && unlock)
        funlockfile(locked);
}

} // namespace

namespace quarn::detail {

outcome call_capturing(callback_runner fn, void *context, std::string &text)
{
    text.clear();
    std::FILE *stream = capture_stream();
    if (stream == nullptr)
        return {false, HOST_FAULT, "cannot capture the output of a callback"};
    // The program's own stream is not touched (its buffer stays as it is):
    // only the pointer is switched for the call.
    std::FILE *program = __atomic_load_n(&stdout, __ATOMIC_ACQUIRE);
    if (program == stream)  // left switched by a capture that never ended
        return {false, HOST_FAULT, "cannot capture the output of a callback"};
    capture.text = &text;
    capture.failed = false;
    capture.program_stdout.store(program, std::memory_order_release);
    capture.capturer.store(std::this_thread::get_id(), std::memory_order_release);
    // Held until the callback has ended; a thread in the middle of a write
    // through the stream leaves it unbuffered for this call.
    capture.locked = ftrylockfile(stream) == 0;
    if (capture.locked) {
        buffer_stream(stream);
        clearerr_unlocked(stream);  // the lock is held
    } else {
        std::clearerr(stream);
    }
    answer_fileno_for(stream, program);
    capture.swapped = true;
    set_stdout(stream);
    const bool returned = call_guarded(fn, context);
    // A cheap identity check: the callback left standard output as it was.
    const bool replaced = __atomic_load_n(&stdout, __ATOMIC_ACQUIRE) != stream;
    end_capture(returned && !replaced);
    if (capture.closed || replaced) {
        text.clear();
        return {false, HOST_FAULT,
                running_callback_text() + (capture.closed ? " closed" : " replaced")
                    + " standard output; its text is lost"};
    }
    if (!returned) {
        text.clear();
        return caught_outcome();
    }
    if (capture.failed) {
        text.clear();
        return out_of_memory();
    }
    return {};
}

void abandon_capture()
{
    if (capture.swapped)
        end_capture(false);
}

void forget_capture_after_fork()
{
    // The thread that captured does not exist here: the C library has made
    // the stream's lock free, and what that thread's callback wrote is
    // dropped.
    if (capture.swapped)
        end_capture(false, false);
    capture.failed = false;
}

void keep_capture_after_fork()
{
    // A callback that forks: the child goes on with the capture, and holds
    // the stream's lock again, which the C library made free in the child.
    if (capture.swapped && capture.locked && !capture.closed)
        flockfile(current_stream);
}

} // namespace quarn::detail
