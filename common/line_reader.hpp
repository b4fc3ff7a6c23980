// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Reads lines from a file descriptor in a fixed buffer: the one bounded
// line reader of the command and the host library. A line ends with a
// newline or with CR and newline (the CR is not part of the line, nor of its
// length; neither is a CR that ends the input). A line longer than the
// limit is reported as such and the rest of it is skipped unread into
// memory, so no input makes the reader grow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quarn_common {

class line_reader {
public:
    // The longest line accepted, in bytes, not counting its line ending.
    static constexpr size_t max_line = 64 * 1024;

    explicit line_reader(int fd);
    // Reads only the bytes [begin, end) of a regular file, with pread: the
    // descriptor's offset is neither used nor moved, so several readers
    // (in several processes) can share one descriptor.
    line_reader(int fd, uint64_t begin, uint64_t end);

    enum class result {
        line,      // line holds the next line, without its line ending
        too_long,  // the next line is longer than max_line; it has been skipped
        end,       // no more input
        failed,    // a read failed; error_number() says why
    };
    // line stays valid until the next call.
    result next(std::string_view &line);

    // For a loop over the lines of the input: what next() gives, in got
    // and line (empty unless next() sets it: nothing of the line before
    // is left in it), with line_number counted up for a line (or the news
    // of one too long); false at the end of the input or when a read
    // failed, got saying which (error_number() why).
    bool next_numbered(result &got, std::string_view &line, uint64_t &line_number)
    {
        line = {};
        got = next(line);
        if (got == result::end || got == result::failed)
            return false;
        ++line_number;
        return true;
    }

    // For a reader that stops at the first line over max_line: too_long is
    // given as soon as the line is known to be too long, without reading
    // on to its end (which, in a file without newlines, may never come).
    // The reader is not used after that.
    void stop_at_long_lines() { skip_long_ = false; }

    // Bytes taken from the descriptor so far.
    uint64_t bytes_read() const { return bytes_read_; }
    int error_number() const { return error_; }

private:
    // Reads more after end_; 0 at the end of input, -1 on failure.
    long fill();
    // The line of length bytes at start, without the CR of its ending.
    static result take(const char *start, size_t length, std::string_view &line);

    static constexpr size_t capacity = 256 * 1024;
    static_assert(capacity > max_line + 1);

    int fd_;
    std::unique_ptr<char[]> buffer_;
    size_t begin_ = 0;   // first byte not yet returned
    size_t scanned_ = 0; // bytes from begin_ known to hold no newline
    size_t end_ = 0;     // end of the bytes read
    bool at_end_ = false;
    bool skip_long_ = true;
    int error_ = 0;
    uint64_t bytes_read_ = 0;
    bool ranged_ = false;   // pread from offset_ up to limit_
    uint64_t offset_ = 0;
    uint64_t limit_ = 0;
};

// What is wrong with what next() gave, as a message ("line is longer than
// 65536 bytes", "line holds a NUL byte"); empty for a good line. The same
// words for every reader of lines: a rule set's and a services file's.
std::string line_fault(line_reader::result got, std::string_view line);

} // namespace quarn_common
