// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The C calls that read the registrations (without the host's lock) and
// match words against names and a target's options.
#include <string_view>
#include <vector>

#include "c_host_call.hpp"
#include "registration_handle.hpp"
#include "registry_store.hpp"

namespace {

using quarn::detail::as_descriptor;
using quarn::detail::as_registration;
using quarn::detail::HOST_FAULT;
using namespace quarn::detail::c_boundary;

// The names as views, or false when one is missing.
bool name_views(const quarn_word *names, size_t count, std::vector<std::string_view> &views)
{
    // A null array is accepted when count is 0 and then stands for an empty list.
    if (names == nullptr && count != 0)
        return false;
    // A count too large to hold makes reserve throw, which pure_call turns into a noted host
    // fault.
    views.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Words carry their own length and need no NUL, so a null text is refused only when its
        // length claims bytes behind it.
        if (names[i].text == nullptr && names[i].length != 0)
            return false;
        // The views borrow the caller's bytes instead of copying them, so they must not outlive
        // the call that passed the names.
        views.emplace_back(names[i].length != 0 ? names[i].text : "", names[i].length);
    }
    return true;
}

// Hands a match back through the C call's pointers.
void give_match(const host::name_match &match, size_t *index, size_t *ambiguous, size_t room,
                size_t *ambiguous_count)
{
    *index = match.index;
    // This is the full number of ambiguous matches, while the loop below writes at most room of
    // them. With 5 matches and room for 2, two indexes are written and the count is still 5, so
    // the caller can see that some were left out.
    if (ambiguous_count != nullptr)
        *ambiguous_count = match.ambiguous.size();
    for (size_t i = 0; i < room && i < match.ambiguous.size(); ++i)
        ambiguous[i] = match.ambiguous[i];
}

// Runs body() for the matching calls, which keep no state of the host:
// not held by the thread rule; out of memory is a host fault.
template <typename Body>
int pure_call(Body &&body) noexcept
{
    // Drops the note of an earlier call, so that quarn_failed_for_memory() answers for this one.
    host::clear_no_memory();
    try {
        return body();
    } catch (const std::bad_alloc &) {
        // These calls have no message to fill. The note is what tells a shortage of memory from
        // refused arguments, as both return HOST_FAULT.
        host::note_no_memory();
    } catch (const std::length_error &) {
        host::note_no_memory();
    } catch (...) {
    }
    // Every handler ends up here. Without the catch-all, an exception would meet noexcept and end
    // the program.
    return HOST_FAULT;
}

} // namespace

extern "C" {

// The registration accessors read the store without the lock: entries are
// only ever appended, and never move once published.
size_t quarn_registration_count(void)
{
    return host::registry().size();
}

const quarn_registration *quarn_registration_at(size_t index)
{
    const host::registry_store &store = host::registry();
    // An index past the end gives null. One that was below an earlier count stays valid, since the
    // store only grows.
    return index < store.size() ? as_registration(store.at(index)) : nullptr;
}

// Returns the total, not the number written: with room 0 nothing is stored, so out may be null and
// the call just asks for the size.
size_t quarn_registrations(const quarn_registration **out, size_t room)
{
    const host::registry_store &store = host::registry();
    // Read once, so the loop's bound and the returned total agree even if another thread registers
    // a target meanwhile.
    const size_t count = store.size();
    for (size_t i = 0; i < room && i < count; ++i)
        out[i] = as_registration(store.at(i));
    return count;
}

const char *quarn_registration_name(const quarn_registration *target)
{
    // The string belongs to the descriptor and is no heap copy, so it must not be passed to
    // quarn_free().
    return target != nullptr ? as_descriptor(target)->target_name : nullptr;
}

uint16_t quarn_registration_family(const quarn_registration *target)
{
    return target != nullptr ? as_descriptor(target)->family : 0;
}

unsigned int quarn_registration_revision(const quarn_registration *target)
{
    return target != nullptr ? as_descriptor(target)->revision : 0;
}

size_t quarn_registration_data_size(const quarn_registration *target)
{
    // A target with a zero-size layout also gives 0, so 0 alone does not mean a null target.
    return target != nullptr ? as_descriptor(target)->data_size : 0;
}

const char *quarn_registration_option(const quarn_registration *target, size_t index,
                                      unsigned int *flags)
{
    if (flags != nullptr)
        *flags = 0;
    if (target == nullptr)
        return nullptr;
    const option_entry *row = as_descriptor(target)->option_table;
    // The table has no stored length: a row with a null name ends it, and a null table counts as
    // empty. With three options, index 3 stops at the end row and returns null with flags 0.
    for (size_t i = 0; row != nullptr && row->name != nullptr; ++i, ++row)
        if (i == index) {
            // The two bits are independent: a mandatory text option gets both, an optional one of
            // another kind gets 0.
            if (flags != nullptr)
                *flags = (row->kind == KIND_TEXT ? QUARN_OPTION_ARGUMENT : 0u)
                         | ((row->flags & OPTION_MANDATORY) != 0 ? QUARN_OPTION_REQUIRED : 0u);
            return row->name;
        }
    return nullptr;
}

int quarn_match_name(const quarn_word *names, size_t count, const char *word, size_t length,
                     size_t *index, size_t *ambiguous, size_t room, size_t *ambiguous_count)
{
    // Set before the checks, so a refused call leaves a count of 0 and not a stale one.
    if (ambiguous_count != nullptr)
        *ambiguous_count = 0;
    return pure_call([&] {
        std::vector<std::string_view> views;
        // index is required because give_match writes it unconditionally; ambiguous may be null
        // only when room is 0. name_views comes last, so nothing is allocated for a call already
        // refused.
        if (index == nullptr || (word == nullptr && length != 0)
            || (ambiguous == nullptr && room != 0) || !name_views(names, count, views))
            return HOST_FAULT;
        give_match(host::match_name(views, std::string_view(length != 0 ? word : "", length)),
                   index, ambiguous, room, ambiguous_count);
        return 0;
    });
}

int quarn_match_option(const quarn_registration *target, const char *word, size_t length,
                       size_t *index, size_t *ambiguous, size_t room, size_t *ambiguous_count)
{
    if (ambiguous_count != nullptr)
        *ambiguous_count = 0;
    return pure_call([&] {
        if (target == nullptr || index == nullptr || (word == nullptr && length != 0)
            || (ambiguous == nullptr && room != 0))
            return HOST_FAULT;
        give_match(host::match_option(*as_descriptor(target),
                                      std::string_view(length != 0 ? word : "", length)),
                   index, ambiguous, room, ambiguous_count);
        return 0;
    });
}

int quarn_closest_name(const quarn_word *names, size_t count, const char *word, size_t length,
                       size_t *index)
{
    return pure_call([&] {
        std::vector<std::string_view> views;
        if (index == nullptr || (word == nullptr && length != 0) || !name_views(names, count, views))
            return HOST_FAULT;
        *index = host::closest_name(views, std::string_view(length != 0 ? word : "", length));
        return 0;
    });
}

} // extern "C"
