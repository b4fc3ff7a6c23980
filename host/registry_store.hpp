// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The store of registrations: appended to under the host's lock, read by
// any thread without it. An entry never moves or changes once it is
// published, so a reader needs no lock: it reads how many entries are
// published, then any of those.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <span>

#include "quarn.h"

namespace quarn::detail {

class registry_store {
public:
    // The entries live in blocks that are made as needed and never freed
    // or moved: block k holds first_block << k entries, so the blocks hold
    // more than the address space has room for.
    static constexpr std::size_t first_block = 16;
    static constexpr std::size_t block_count = sizeof(std::size_t) * 8 - 4;

    // How many entries are published (at least as many as when a reader
    // last looked: the count only grows).
    std::size_t size() const { return count_.load(std::memory_order_acquire); }

    // Entry index, which must be below a size() this thread has read.
    const target_descriptor *at(std::size_t index) const
    {
        const place where = place_of(index);
        return blocks_[where.block].load(std::memory_order_acquire)[where.offset];
    }

    // Appends the batch as one: every entry of it is published together, or
    // (when memory for a new block cannot be had) none is. Called with the
    // host's lock held, by one thread at a time.
    bool append(std::span<const target_descriptor *const> batch);

private:
    struct place {
        std::size_t block;
        std::size_t offset;
    };
    static place place_of(std::size_t index)
    {
        // Block k starts at first_block * (2^k - 1).
        const std::size_t k =
            static_cast<std::size_t>(std::bit_width(index / first_block + 1)) - 1;
        return {k, index - first_block * ((std::size_t{1} << k) - 1)};
    }

    std::atomic<const target_descriptor **> blocks_[block_count] = {};
    std::atomic<std::size_t> count_{0};
};

// The one store of the process.
registry_store &registry();

} // namespace quarn::detail
