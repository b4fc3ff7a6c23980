// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule_set/parts.hpp"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "reason.hpp"

namespace quarn_cli {

namespace {

// Parts of about this many bytes; smaller ones when there would be fewer
// than PARTS_PER_JOB parts for each worker, larger ones when there would be
// more than MAX_PARTS (a file past 8 GiB), so that what the parent keeps of
// the parts stays small.
constexpr uint64_t PART_SIZE = 512 * 1024;
constexpr uint64_t PARTS_PER_JOB = 4;
constexpr uint64_t MAX_PARTS = 16384;

// The first byte after the next newline at or after from; size when there
// is none.
bool next_line_start(int fd, uint64_t from, uint64_t size, uint64_t &start, std::string &error)
{
    char block[4096];
    for (uint64_t at = from; at < size;) {
        const ssize_t n = ::pread(fd, block, static_cast<size_t>(std::min<uint64_t>(sizeof block, size - at)),
                                  static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        if (const void *newline = std::memchr(block, '\n', static_cast<size_t>(n))) {
            start = at + static_cast<uint64_t>(static_cast<const char *>(newline) - block) + 1;
            return true;
        }
        at += static_cast<uint64_t>(n);
    }
    start = size;
    return true;
}

} // namespace

// About count parts: part k ends at the first line end at or after k/count
// of the file.
bool cut_into_parts(int fd, uint64_t size, unsigned jobs, std::vector<part> &parts,
                    std::string &error)
{
    const uint64_t count =
        std::max<uint64_t>(PARTS_PER_JOB * jobs, std::min(MAX_PARTS, (size + PART_SIZE - 1) / PART_SIZE));
    parts.clear();
    uint64_t begin = 0;
    for (uint64_t k = 1; k <= count && begin < size; ++k) {
        uint64_t end = size;
        if (k < count) {
            const uint64_t aim = size / count * k;
            if (aim <= begin)
                continue;
            // A line that ends just before aim ends the part there.
            if (!next_line_start(fd, aim - 1, size, end, error))
                return false;
        }
        parts.push_back({begin, end});
        begin = end;
    }
    return true;
}

shared_parts::~shared_parts()
{
    if (state_ != nullptr)
        ::munmap(state_, size_);
}

bool shared_parts::map(size_t count, std::string &error)
{
    const size_t size = sizeof(state) + count * sizeof(line_count);
    void *memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        error = quarn_common::with_reason("cannot share memory with the workers", errno);
        return false;
    }
    size_ = size;
    state_ = new (memory) state;
    line_count *all = counts();
    for (size_t k = 0; k < count; ++k)
        new (&all[k]) line_count;
    all[0].lines_before.store(1);  // no line before the first part
    return true;
}

uint64_t shared_parts::lines_before(uint64_t k)
{
    line_count *all = counts();
    uint64_t i = state_->known_parts.load(std::memory_order_acquire) - 1;
    while (i < k) {
        const uint64_t lines = all[i].lines.load(std::memory_order_acquire);
        if (lines == 0) {
            ::sched_yield();
            continue;
        }
        // Whoever sums first stores it; the others store the same number.
        const uint64_t before = all[i].lines_before.load(std::memory_order_acquire);
        all[i + 1].lines_before.store(before + lines - 1, std::memory_order_release);
        ++i;
        uint64_t known = state_->known_parts.load(std::memory_order_relaxed);
        while (known < i + 1 &&
               !state_->known_parts.compare_exchange_weak(known, i + 1, std::memory_order_release)) {
        }
    }
    return all[k].lines_before.load(std::memory_order_acquire) - 1;
}

void shared_parts::mark_bad(uint64_t k)
{
    uint64_t known = state_->first_bad_part.load();
    while (k < known && !state_->first_bad_part.compare_exchange_weak(known, k)) {
    }
}

} // namespace quarn_cli
