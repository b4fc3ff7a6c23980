// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// What every benchmark of quarn_bench shares: ending the run on a broken
// set-up, finding a registration, timing a call and counting its heap
// allocations, and pointing stdout at /dev/null.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "alloc_count.hpp"
#include "quarn.h"

namespace bench {

// "quarn_bench: MESSAGE" on stderr, status 1.
[[noreturn]] void die(const std::string &message);

// The registration of name, family and revision; the run ends without one.
const target_descriptor &descriptor(const char *name, uint16_t family, int revision);

// Allocations per call, counted over a batch run after the timed loop (so
// that first-use growth of reused buffers is over). No counter when the
// hook does not see allocations: the table then reports the goal unchecked.
template <typename Call>
void count_allocs(benchmark::State &state, Call &&call)
{
    if (!alloc_count::active())
        return;
    constexpr int calls = 256;
    std::size_t before = alloc_count::total();
    for (int i = 0; i < calls; ++i)
        call();
    state.counters["allocs"] = static_cast<double>(alloc_count::total() - before) / calls;
}

// Times call, then counts its allocations.
template <typename Call>
void time_and_count(benchmark::State &state, Call &&call)
{
    for (auto _ : state)
        call();
    count_allocs(state, call);
}

// Listing and save text goes to standard output; while one of these lives,
// stdout is a fully buffered stream on /dev/null, so a write costs what it
// costs in a host that prints to a file.
class stdout_sink {
public:
    stdout_sink();
    ~stdout_sink();
    stdout_sink(const stdout_sink &) = delete;
    stdout_sink &operator=(const stdout_sink &) = delete;

private:
    std::FILE *saved_;
};

} // namespace bench
