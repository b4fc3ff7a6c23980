// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// A failure inside the host leaves no exception open: the host once raised
// its out-of-memory error from inside a catch block, so the exception was
// never finished. This program replaces operator new so that one
// allocation can be made to fail; valgrind replaces it too, so the memcheck
// run leaves these tests out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>

#include "quarn_host.hpp"

namespace {

// Set to make the next operator new of this program throw.
std::atomic<bool> fail_next_new{false};

} // namespace

// A pair over malloc and free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void *operator new(std::size_t size)
{
    if (fail_next_new.exchange(false))
        throw std::bad_alloc();
    if (void *block = std::malloc(size != 0 ? size : 1))
        return block;
    throw std::bad_alloc();
}
void operator delete(void *block) noexcept
{
    std::free(block);
}
void operator delete(void *block, std::size_t) noexcept
{
    std::free(block);
}

namespace {

// Every allocation the host may make for a copy fails once; the copy is
// then made or refused with "out of memory", and either way no exception
// is left open behind the caught error.
TEST(HostAllocationFailure, OutOfMemoryInAGuardedCallLeavesNoExceptionOpen)
{
    quarn::catch_fatal_errors(true);
    for (int i = 0; i < 64; ++i) {
        const quarn::outcome result = quarn::run_guarded([] {
            fail_next_new = true;
            std::free(quarn_strdup("copy"));
        });
        fail_next_new = false;
        if (!result.ok) {
            EXPECT_EQ(result.message, "out of memory");
        }
        ASSERT_EQ(std::current_exception(), nullptr) << "after round " << i;
    }
}

} // namespace
