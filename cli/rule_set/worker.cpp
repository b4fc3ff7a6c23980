// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule_set/worker.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "line_reader.hpp"
#include "rule_set/output_files.hpp"
#include "rule_set/rule_line.hpp"
#include "rule_set/rule_set_diagnostics.hpp"

namespace quarn_cli {

namespace {

// A worker moves its output to its file in pieces of this size, and counts
// the lines of a part in blocks of this size.
constexpr size_t OUTPUT_PIECE = 256 * 1024;

// The newlines among size bytes at bytes, eight bytes at a time: each
// newline becomes a 1 in its byte of a sum, and the sum's bytes (each
// below 256) are added up every 255 blocks.
uint64_t count_newlines(const char *bytes, size_t size)
{
    constexpr uint64_t ones = 0x0101010101010101, low7 = 0x7f7f7f7f7f7f7f7f,
                       newlines = '\n' * ones, byte_lanes = 0x00ff00ff00ff00ff;
    uint64_t count = 0;
    size_t i = 0;
    while (size - i >= 8) {
        uint64_t sum = 0;
        for (size_t blocks = std::min<size_t>((size - i) / 8, 255); blocks > 0; --blocks, i += 8) {
            uint64_t x;
            std::memcpy(&x, bytes + i, sizeof x);
            x ^= newlines;  // a zero byte for each newline
            sum += (~(((x & low7) + low7) | x) & ~low7) >> 7;
        }
        sum = (sum & byte_lanes) + (sum >> 8 & byte_lanes);  // four 16-bit sums
        count += sum * 0x0001000100010001 >> 48;
    }
    for (; i < size; ++i)
        count += bytes[i] == '\n';
    return count;
}

// Parts claimed one at a time until none is left, one frame each; a
// failure ends the worker after its frame.
class worker {
public:
    worker(const rule_request &command, int fd, const std::vector<part> &parts,
           shared_parts &shared, unsigned index, int file, int pipe, const std::string &name)
        : fd_(fd), parts_(parts), shared_(shared), file_(file), pipe_(pipe),
          rule_(command, wants_warnings(command)),
          diagnostics_(name, command.max_errors, command.max_warnings)
    {
        header_.worker = index;
    }

    int run()
    {
        for (;;) {
            const uint64_t k = shared_.claim();
            if (k >= parts_.size())
                return 0;
            if (!convert(k))
                return 1;
        }
    }

private:
    // The lines of part k, as line_reader counts them: one a newline, and
    // one for a last line without one. false after a failure's frame.
    bool count_lines(uint64_t k, uint64_t &lines)
    {
        const uint64_t begin = parts_[k].begin, end = parts_[k].end;
        if (!block_)
            block_.reset(new char[OUTPUT_PIECE]);
        lines = 0;
        char last = '\n';
        for (uint64_t at = begin; at < end;) {
            const ssize_t n = ::pread(fd_, block_.get(),
                                      static_cast<size_t>(std::min<uint64_t>(OUTPUT_PIECE, end - at)),
                                      static_cast<off_t>(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return fail(frame::read_failed, errno);
            if (n == 0) {
                header_.lines = at;
                return fail(frame::changed, 0);
            }
            lines += count_newlines(block_.get(), static_cast<size_t>(n));
            last = block_[static_cast<size_t>(n) - 1];
            at += static_cast<uint64_t>(n);
        }
        if (last != '\n')
            ++lines;
        return true;
    }

    bool convert(uint64_t k)
    {
        header_.part = k;
        uint64_t lines = 0;
        if (!count_lines(k, lines))
            return false;
        shared_.publish_lines(k, lines);
        // Messages and -o json name each line by its number in the file.
        const uint64_t before = shared_.lines_before(k);

        line_reader reader(fd_, parts_[k].begin, parts_[k].end);
        diagnostics_.clear();
        output_.clear();
        header_.output_at = file_end_;
        bool rendering = shared_.wanted(k);
        uint64_t line_number = before;
        std::string_view line;
        line_reader::result got = line_reader::result::end;
        while (reader.next_numbered(got, line, line_number)) {
            if ((line_number & 0xff) == 0 && rendering)
                rendering = shared_.wanted(k);
            rule_.pass(got, line, line_number, diagnostics_, rendering, output_);
            if (diagnostics_.bad_lines() > 0 && rendering) {
                // Nothing after this line will be written: only look for
                // more bad lines.
                rendering = false;
                shared_.mark_bad(k);
            }
            if (output_.size() >= OUTPUT_PIECE && !settle_output())
                return false;
        }
        if (got == line_reader::result::failed)
            return fail(frame::read_failed, reader.error_number());
        // Bytes or lines other than counted: the file changed in between.
        if (reader.bytes_read() != parts_[k].end - parts_[k].begin || line_number - before != lines) {
            header_.lines = parts_[k].begin + reader.bytes_read();
            return fail(frame::changed, 0);
        }
        if (!settle_output())
            return false;
        header_.output_length = file_end_ - header_.output_at;
        const std::string &messages = diagnostics_.seal();
        header_.messages_at = file_end_;
        header_.messages_length = messages.size();
        if (!append(messages))
            return false;
        header_.kind = frame::done;
        header_.lines = lines;
        header_.rendered = rendering ? 1 : 0;
        header_.untranslatable = rule_.untranslatable() ? 1 : 0;
        return write_all(pipe_, &header_, sizeof header_);
    }

    bool settle_output()
    {
        const bool written = append(output_);
        output_.clear();
        return written;
    }

    bool append(const std::string &bytes)
    {
        if (!write_all(file_, bytes.data(), bytes.size()))
            return fail(frame::write_failed, errno);
        file_end_ += bytes.size();
        return true;
    }

    bool fail(frame::kind_t kind, int error_number)
    {
        header_.kind = kind;
        header_.error_number = error_number;
        write_all(pipe_, &header_, sizeof header_);
        return false;
    }

    int fd_;
    const std::vector<part> &parts_;
    shared_parts &shared_;
    int file_;
    int pipe_;
    rule_line rule_;
    recorded_diagnostics diagnostics_;
    std::unique_ptr<char[]> block_;  // for count_lines
    std::string output_;
    uint64_t file_end_ = 0;
    frame header_{};
};

} // namespace

int run_worker(const rule_request &command, int fd, const std::vector<part> &parts,
               shared_parts &shared, unsigned index, int file, int pipe, const std::string &name)
{
    try {
        worker self(command, fd, parts, shared, index, file, pipe, name);
        return self.run();
    } catch (const std::bad_alloc &) {
        frame header{};
        header.kind = frame::out_of_memory;
        header.worker = index;
        write_all(pipe, &header, sizeof header);
        return 1;
    }
}

} // namespace quarn_cli
