// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The heap count that the leak checks of the unit tests compare, defined
// once, and when it cannot be read.
#pragma once

#include <malloc.h>

#include <cstddef>

#include <gtest/gtest.h>

namespace heap_count {

// Bytes the C library's allocator holds for the program right now (freed
// blocks kept in its per-thread cache count as held); 0 when the allocator
// does not say.
inline std::size_t heap_in_use()
{
    return mallinfo2().uordblks;
}

// Whether heap_in_use() counts anything in this build. AddressSanitizer's
// allocator answers mallinfo2() with 0, so a check of the count would pass
// without checking; those trees (asan, fuzz) have LeakSanitizer, which
// fails the run on a block left behind.
inline bool counts_the_heap()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#endif
#endif
    return heap_in_use() != 0;
}

} // namespace heap_count

// First thing in a test whose check is the heap count: skips the test, with
// the reason, where the count cannot be read.
#define SKIP_UNLESS_THE_HEAP_IS_COUNTED()                                                          \
    do {                                                                                           \
        if (!heap_count::counts_the_heap())                                                        \
            GTEST_SKIP() << "mallinfo2() counts nothing under this allocator (AddressSanitizer's);" \
                            " LeakSanitizer checks this tree for leaks instead";                   \
    } while (false)
