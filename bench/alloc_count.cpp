// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// malloc, calloc and realloc of the benchmark executable: each one counts
// and hands over to the C library's allocator under its internal name, so
// memory from any of them may be released by the C library's free (which
// is not replaced). The plug-in loaded with dlopen binds to these too: the
// executable comes first in the global symbol scope.
#include "alloc_count.hpp"

#include <cstdlib>

#include "quarn.h"

// Under AddressSanitizer the allocator is the sanitizer's: nothing is
// replaced, and active() reports that allocations go uncounted.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARN_BENCH_NO_HOOK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUARN_BENCH_NO_HOOK 1
#endif

namespace {
// The benchmarks run on one thread.
std::size_t allocations = 0;
} // namespace

#ifndef QUARN_BENCH_NO_HOOK
extern "C" {
void *__libc_malloc(std::size_t size) noexcept;
void *__libc_calloc(std::size_t count, std::size_t size) noexcept;
void *__libc_realloc(void *block, std::size_t size) noexcept;
}

extern "C" void *malloc(std::size_t size) noexcept
{
    ++allocations;
    return __libc_malloc(size);
}

extern "C" void *calloc(std::size_t count, std::size_t size) noexcept
{
    ++allocations;
    return __libc_calloc(count, size);
}

extern "C" void *realloc(void *block, std::size_t size) noexcept
{
    ++allocations;
    return __libc_realloc(block, size);
}
#endif

namespace alloc_count {

std::size_t total()
{
    return allocations;
}

bool active()
{
    static const bool seen = [] {
        std::size_t before = allocations;
        char *copy = quarn_strdup("probe");
        std::size_t made = allocations - before;
        std::free(copy);
        return made == 1;
    }();
    return seen;
}

} // namespace alloc_count
