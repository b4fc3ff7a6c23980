// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The host serves one thread at a time: the thread inside it owns it until
// its outermost call returns, and a call from any other thread meanwhile is
// refused instead of reaching the shared state.
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include "host_internal.hpp"

namespace {

std::atomic<std::thread::id> owner{};
static_assert(std::atomic<std::thread::id>::is_always_lock_free,
              "a refused thread must not wait for the owner");
// How deep the owner is in calls of the host; touched by the owner only.
unsigned depth = 0;

} // namespace

namespace quarn::detail {

thread_entry::thread_entry()
{
    const std::thread::id self = std::this_thread::get_id();
    if (owner.load(std::memory_order_acquire) == self) {
        ++depth;
        admitted_ = true;
        return;
    }
    std::thread::id nobody{};
    admitted_ = owner.compare_exchange_strong(nobody, self, std::memory_order_acquire);
    if (admitted_)
        depth = 1;
}

thread_entry::~thread_entry()
{
    if (admitted_ && --depth == 0)
        owner.store(std::thread::id{}, std::memory_order_release);
}

unsigned thread_entry::current_depth()
{
    return depth;
}

void thread_entry::restore_depth(unsigned saved)
{
    depth = saved;
}

bool thread_entry::owned_by_this_thread()
{
    return owner.load(std::memory_order_acquire) == std::this_thread::get_id();
}

bool thread_entry::held_elsewhere()
{
    const std::thread::id inside = owner.load(std::memory_order_acquire);
    return inside != std::thread::id{} && inside != std::this_thread::get_id();
}

std::string busy_message(const char *operation)
{
    return std::string(operation)
           + ": called while another thread is inside the host (it serves one thread at a time)";
}

outcome busy(const char *operation)
{
    return {false, HOST_FAULT, busy_message(operation)};
}

void busy_fault(const char *operation)
{
    // The other thread's state is not touched, not even stdio's: one write
    // of the message, and the run ends without running exit handlers under
    // the other thread's feet.
    const std::string line = "quarn: " + busy_message(operation) + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    std::_Exit(HOST_FAULT);
}

} // namespace quarn::detail
