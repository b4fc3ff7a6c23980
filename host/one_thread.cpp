// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// One thread at a time, and no calls from callbacks.
//
// The host keeps process-wide state (the guard of a callback and its copy,
// the rule entry, the capture of stdout, the registry, the service table),
// and the plug-in interface has process-wide state by design, so the host
// serves one thread at a time: the first thread in owns the host until its
// call returns, and a call from any other thread meanwhile is refused with
// busy_message() instead of reaching that state. Threads may take turns.
// A call that can report the refusal returns status 1 with the message; one
// that cannot (the operations a plug-in calls, and the few host calls with
// no result to carry it) writes "quarn: " and the message to stderr and
// ends the run with status 1.
//
// The host's own calls (everything but the operations a plug-in calls:
// quarn_strdup, quarn_option_parse, quarn_strtoui, quarn_service_to_port,
// qn_xlate_add and fatal_error) are not taken from inside a plug-in
// callback either, nor from a plug-in's constructor: such a call would
// change the state that the call running the callback is using. It is
// refused with reentry_message(), status 1; a call with no way to report
// it raises it as the host's fatal error, which the guard of the callback
// catches. quarn_register_targets is taken from a constructor, not from a
// callback.
//
// A child forked while another thread is inside the host gets the host
// free, with the program's own stdout: that thread does not exist in the
// child, so its call, its capture and its guard are dropped there.
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "host_internal.hpp"
#include "write_all.hpp"

namespace {

constexpr char busy_text[] =
    ": called while another thread is inside the host (it serves one thread at a time)";
constexpr char reentry_text[] =
    ": called from inside a plug-in callback (the host does not take calls from its callbacks)";

std::atomic<std::thread::id> owner{};
static_assert(std::atomic<std::thread::id>::is_always_lock_free,
              "a refused thread must not wait for the owner");

void after_fork_in_child()
{
    // The thread that forked is the only one left; if it was inside the
    // host, its call goes on in the child as in the parent.
    if (owner.load(std::memory_order_relaxed) == std::this_thread::get_id())
        return;
    quarn::detail::forget_capture_after_fork();
    quarn::detail::forget_guard_after_fork();
    quarn::detail::set_driven_call(nullptr);
    owner.store(std::thread::id{}, std::memory_order_relaxed);
}

[[maybe_unused]] const int fork_handler_installed =
    pthread_atfork(nullptr, nullptr, after_fork_in_child);

} // namespace

namespace quarn::detail {

thread_entry::thread_entry() : claimed_(false)
{
    const std::thread::id self = std::this_thread::get_id();
    if (owner.load(std::memory_order_acquire) == self) {
        // Already inside: the outermost entry gives the host back.
        admitted_ = true;
        return;
    }
    std::thread::id nobody{};
    admitted_ = owner.compare_exchange_strong(nobody, self, std::memory_order_acquire);
    claimed_ = admitted_;
}

thread_entry::~thread_entry()
{
    if (claimed_)
        owner.store(std::thread::id{}, std::memory_order_release);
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

host_call::host_call(const char *operation)
    : operation_(operation), from_callback_(entry_.admitted() && inside_plugin_code())
{
}

std::string host_call::message() const
{
    return entry_.admitted() ? reentry_message(operation_) : busy_message(operation_);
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
    if (!entry_.admitted())
        busy_fault(operation_);
    reentry_fault(operation_);
}

// From inside a callback the thread already owns the host, so the entries
// that the jump leaves behind never took it and have nothing to give back.
void reentry_fault(const char *operation)
{
    host_fatal_error(HOST_FAULT, "%s%s", operation, reentry_text);
}

std::string busy_message(const char *operation)
{
    return operation + std::string(busy_text);
}

std::string reentry_message(const char *operation)
{
    return operation + std::string(reentry_text);
}

void busy_fault(const char *operation)
{
    // The other thread's state is not touched, not even stdio's: one write
    // of the message, and the run ends without running exit handlers under
    // the other thread's feet.
    for (const char *part : {"quarn: ", operation, static_cast<const char *>(busy_text), "\n"})
        quarn_common::write_all(STDERR_FILENO, part, std::char_traits<char>::length(part));
    std::_Exit(HOST_FAULT);
}

} // namespace quarn::detail
