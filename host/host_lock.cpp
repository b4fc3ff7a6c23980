// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The host's lock: calls from several threads take turns, and no calls from
// callbacks.
//
// The host keeps process-wide state (the guard of a callback and its copy,
// the rule entry, the capture of stdout, the service table), and the
// plug-in interface has process-wide state by design, so one thread at a
// time is inside the host: the first thread in holds the lock until its
// call returns, and a call from another thread meanwhile waits for it.
// Nothing is refused for being concurrent. A call usually lasts well under
// a microsecond, less than putting a thread to sleep and waking it costs,
// so a waiting thread first spins for a while, watching the lock word, and
// only then sleeps on it (a futex); the thread that leaves wakes a sleeper
// only when one may be there.
//
// A thread that holds the lock may enter again (an operation that a plug-in
// calls from inside a callback, a host call that refuses itself): the
// outermost entry gives the lock back. The host's own calls (everything but
// the operations a plug-in calls: quarn_strdup, quarn_option_parse,
// quarn_strtoui, quarn_service_to_port, qn_xlate_add and fatal_error) are
// not taken from inside a plug-in callback, nor from a plug-in's
// constructor: such a call would change the state that the call running the
// callback is using. It is refused with reentry_message(), status 1; a call
// with no way to report it raises it as the host's fatal error, which the
// guard of the callback catches. quarn_register_targets is taken from a
// constructor, not from a callback.
//
// fork: the child never inherits a lock held by another thread. The
// handlers take nothing before the fork (a callback that forks, or a
// thread that forks while another is inside, never waits); in a child
// forked while another thread was inside, that thread does not exist, so
// its call, its capture and its guard are dropped and the lock is free. A
// child forked from inside a call (a callback that forks) goes on with the
// call, holding the lock as the parent does.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "host_internal.hpp"

namespace {

constexpr char reentry_text[] =
    ": called from inside a plug-in callback (the host does not take calls from its callbacks)";

// The lock word: free, held, or held with a thread that may be asleep on it.
enum : std::uint32_t { lock_free = 0, lock_held = 1, lock_contended = 2 };
// Each alone in a cache line of its own: the waiters watch the lock word,
// and neither the holder's writes of its id nor those of the host's other
// state make the waiters' copy of that line stale.
struct alignas(64) lock_line {
    std::atomic<std::uint32_t> word{lock_free};
};
lock_line lock_word_line;
std::atomic<std::uint32_t> &lock_word = lock_word_line.word;
static_assert(sizeof lock_word == sizeof(std::uint32_t) && std::atomic<std::uint32_t>::is_always_lock_free,
              "the lock word is a futex word");

// The thread that holds the lock (written by that thread only).
struct alignas(64) owner_line {
    std::atomic<std::thread::id> id{};
};
owner_line owner_id_line;
std::atomic<std::thread::id> &owner = owner_id_line.id;

// How long a waiting thread watches the lock before it sleeps: a few
// microseconds, enough for the calls queued before it to finish.
constexpr int spin_rounds = 16000;
constexpr int max_pause = 512;

inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

void futex_wait(std::uint32_t expected)
{
    syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&lock_word), FUTEX_WAIT_PRIVATE,
            expected, nullptr, nullptr, 0);
}

void futex_wake_one()
{
    syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&lock_word), FUTEX_WAKE_PRIVATE, 1,
            nullptr, nullptr, 0);
}

bool try_take(std::uint32_t as)
{
    std::uint32_t expected = lock_free;
    return lock_word.compare_exchange_strong(expected, as, std::memory_order_acquire,
                                             std::memory_order_relaxed);
}

void take_lock()
{
    if (try_take(lock_held))
        return;
    // Between two looks a waiter pauses longer and longer (up to 512
    // pauses, a few microseconds): a thread that leaves the host and comes
    // straight back for its next call then usually finds the lock free, and
    // the host's state stays in its core's cache, instead of moving to
    // another core with every call. (Up to 128, 8 threads gave 0.3x to 0.5x
    // of one on a quiet machine; from 512 to 2048, 0.5x to 0.9x.)
    int pause = 1;
    for (int spent = 0; spent < spin_rounds; spent += pause) {
        const std::uint32_t seen = lock_word.load(std::memory_order_relaxed);
        if (seen == lock_free && try_take(lock_held))
            return;
        for (int i = 0; i < pause; ++i)
            cpu_relax();
        if (pause < max_pause)
            pause *= 2;
    }
    // Marked contended, so that the thread leaving wakes one sleeper. A
    // thread that takes it this way keeps the mark: it cannot know whether
    // another still sleeps. (A spinner that takes the lock from under a
    // woken sleeper marks it plain held; the sleeper marks it again before
    // it sleeps, so no sleeper is forgotten.)
    while (lock_word.exchange(lock_contended, std::memory_order_acquire) != lock_free)
        futex_wait(lock_contended);
}

void give_lock()
{
    if (lock_word.exchange(lock_free, std::memory_order_release) == lock_contended)
        futex_wake_one();
}

void after_fork_in_child()
{
    // The thread that forked is the only one left; if it was inside the
    // host, its call goes on in the child as in the parent, and nobody
    // sleeps on the lock there.
    if (owner.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        lock_word.store(lock_held, std::memory_order_relaxed);
        quarn::detail::keep_capture_after_fork();
        return;
    }
    quarn::detail::forget_capture_after_fork();
    quarn::detail::forget_guard_after_fork();
    quarn::detail::set_driven_call(nullptr);
    owner.store(std::thread::id{}, std::memory_order_relaxed);
    lock_word.store(lock_free, std::memory_order_relaxed);
}

[[maybe_unused]] const int fork_handler_installed =
    pthread_atfork(nullptr, nullptr, after_fork_in_child);

} // namespace

namespace quarn::detail {

thread_entry::thread_entry() : claimed_(false)
{
    const std::thread::id self = std::this_thread::get_id();
    // Only this thread ever stores its own id, so a relaxed look suffices.
    if (owner.load(std::memory_order_relaxed) == self)
        return;  // already inside: the outermost entry gives the lock back
    take_lock();
    owner.store(self, std::memory_order_relaxed);
    claimed_ = true;
}

thread_entry::~thread_entry()
{
    if (!claimed_)
        return;
    owner.store(std::thread::id{}, std::memory_order_relaxed);
    give_lock();
}

bool thread_entry::owned_by_this_thread()
{
    return owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

host_call::host_call(const char *operation)
    : operation_(operation), from_callback_(inside_plugin_code())
{
}

std::string host_call::message() const
{
    return reentry_message(operation_);
}

outcome host_call::refusal() const
{
    return memory_checked([this] { return outcome{false, HOST_FAULT, message()}; });
}

bool host_call::refuse_into(std::string &error) const
{
    return memory_checked(error, [&] {
        error = message();
        return false;
    });
}

void host_call::fault() const
{
    reentry_fault(operation_);
}

// From inside a callback the thread already holds the lock, so the entries
// that the jump leaves behind never took it and have nothing to give back.
void reentry_fault(const char *operation)
{
    host_fatal_error(HOST_FAULT, "%s%s", operation, reentry_text);
}

std::string reentry_message(const char *operation)
{
    return operation + std::string(reentry_text);
}

} // namespace quarn::detail
