// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// quarn -f FILE --jobs N: the file cut at line boundaries into parts (a
// few per worker, about half a mebibyte each for large files), and what
// the workers share to claim them one at a time (so that a slow one holds
// up no other) and to number their lines: every part's line count, summed
// by whichever worker needs it first.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quarn_cli {

struct part {
    uint64_t begin;
    uint64_t end;
};

// The regular file open in fd, of size bytes, cut for jobs workers into
// parts that each end with a line's end (or the file's). false with error
// set (the reason) when the file cannot be read.
bool cut_into_parts(int fd, uint64_t size, unsigned jobs, std::vector<part> &parts,
                    std::string &error);

// What the parent and the workers share of the parts, in one anonymous
// shared mapping that the workers inherit when they are forked.
class shared_parts {
public:
    shared_parts() = default;
    shared_parts(const shared_parts &) = delete;
    shared_parts &operator=(const shared_parts &) = delete;
    ~shared_parts();

    // Maps the state for count parts. false with error set.
    bool map(size_t count, std::string &error);

    // The next part to be converted, by any worker; count or more when
    // none is left.
    uint64_t claim() { return state_->next_part.fetch_add(1); }

    // Publishes that part k holds lines lines, as soon as its worker has
    // counted them.
    void publish_lines(uint64_t k, uint64_t lines)
    {
        counts()[k].lines.store(lines + 1, std::memory_order_release);
    }

    // The lines of the parts before part k. Every part before k was claimed
    // before k, and its worker publishes its count as soon as it has read
    // it, so the wait is short; while it lasts, other processes run.
    uint64_t lines_before(uint64_t k);

    // Notes that part k holds a bad line: the parts after it need no
    // output.
    void mark_bad(uint64_t k);
    // Whether part k's output may still be written (no part before it, nor
    // itself, is known to hold a bad line).
    bool wanted(uint64_t k) const
    {
        return state_->first_bad_part.load(std::memory_order_relaxed) > k;
    }

private:
    struct state {
        std::atomic<uint64_t> next_part{0};  // the next part to be claimed
        // The first part known to hold a bad line (none: UINT64_MAX).
        std::atomic<uint64_t> first_bad_part{UINT64_MAX};
        // Every part below it has its lines_before published.
        std::atomic<uint64_t> known_parts{1};
    };
    // What the workers tell each other of a part, 0 until it is known: its
    // lines + 1, published by the worker that claimed it, and the lines of
    // the parts before it + 1, published by whichever worker first sums
    // them.
    struct line_count {
        std::atomic<uint64_t> lines{0};
        std::atomic<uint64_t> lines_before{0};
    };
    static_assert(std::atomic<uint64_t>::is_always_lock_free);

    line_count *counts() { return reinterpret_cast<line_count *>(state_ + 1); }

    state *state_ = nullptr;  // then one line_count a part
    size_t size_ = 0;
};

} // namespace quarn_cli
