// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "line_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quarn_common {

// Splits what a descriptor delivers into lines through one fixed buffer. The bytes from begin_ to
// end_ are read but not yet returned, and scanned_ counts those among them already searched for a
// newline. next() searches, calls fill() for more when it finds none, and hands a complete line to
// take(). The line is a view into the buffer, so it must be used or copied before the next call.
line_reader::line_reader(int fd) : fd_(fd), buffer_(new char[capacity]) {}

line_reader::line_reader(int fd, uint64_t begin, uint64_t end)
    : fd_(fd), buffer_(new char[capacity]), ranged_(true), offset_(begin), limit_(end)
{
}

long line_reader::fill()
{
    if (at_end_)
        return 0;
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    for (;;) {
        // The buffer needs free room here, since a read of 0 bytes would pass for the end; next()
        // calls with at most max_line + 1 bytes held. In a ranged reader the count becomes 0 at
        // limit_, which ends the input there.
        const ssize_t n =
            ranged_ ? ::pread(fd_, buffer_.get() + end_,
                              static_cast<size_t>(std::min<uint64_t>(capacity - end_, limit_ - offset_)),
                              static_cast<off_t>(offset_))
                    : ::read(fd_, buffer_.get() + end_, capacity - end_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error_ = errno;
            return -1;
        }
        if (n == 0)
            at_end_ = true;
        end_ += static_cast<size_t>(n);
        bytes_read_ += static_cast<uint64_t>(n);
        offset_ += static_cast<uint64_t>(n);
        return n;
    }
}

line_reader::result line_reader::take(const char *start, size_t length, std::string_view &line)
{
    // Dropped before the length test, so max_line bytes and a CR still pass.
    if (length > 0 && start[length - 1] == '\r')
        --length;  // the CR of a CRLF belongs to the line ending
    if (length > max_line)
        return result::too_long;
    line = std::string_view(start, length);
    return result::line;
}

line_reader::result line_reader::next(std::string_view &line)
{
    // A read error is final: later calls fail without reading again.
    if (error_ != 0)
        return result::failed;
    for (;;) {
        const char *start = buffer_.get() + begin_;
        const size_t held = end_ - begin_;
        const void *newline = std::memchr(start + scanned_, '\n', held - scanned_);
        if (newline != nullptr) {
            const size_t length = static_cast<size_t>(static_cast<const char *>(newline) - start);
            begin_ += length + 1;
            scanned_ = 0;
            return take(start, length, line);
        }
        // Counted from begin_, so it still holds after fill() moves the bytes to the front.
        scanned_ = held;
        // One byte more than the limit may still be the CR of a CRLF.
        if (held > max_line + 1 || (held == max_line + 1 && start[max_line] != '\r')) {
            // Nothing is consumed here, so another call reports the same line again.
            if (!skip_long_)
                return result::too_long;
            // Too long already: drop what is held and skip to the next
            // newline, one buffer at a time.
            begin_ = end_ = scanned_ = 0;
            for (;;) {
                const long n = fill();
                if (n < 0)
                    return result::failed;
                if (n == 0)
                    return result::too_long;
                const void *nl = std::memchr(buffer_.get(), '\n', end_);
                if (nl != nullptr) {
                    begin_ = static_cast<size_t>(static_cast<const char *>(nl) - buffer_.get()) + 1;
                    return result::too_long;
                }
                // Empties the buffer, so that the next fill() has all of it.
                end_ = 0;
            }
        }
        if (at_end_) {
            if (held == 0)
                return result::end;
            // A last line without a newline.
            begin_ = end_;
            scanned_ = 0;
            return take(start, held, line);
        }
        const long n = fill();
        if (n < 0)
            return result::failed;
    }
}

std::string line_fault(line_reader::result got, std::string_view line)
{
    if (got == line_reader::result::too_long)
        return "line is longer than " + std::to_string(line_reader::max_line) + " bytes";
    // Only a result of line sets the view, so it is not looked at for the others.
    if (got == line_reader::result::line && std::memchr(line.data(), '\0', line.size()) != nullptr)
        return "line holds a NUL byte";
    return {};
}

} // namespace quarn_common
