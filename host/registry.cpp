// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The registry of target descriptors: what plug-ins register, and the
// look-up of a target by name, family and revision.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "host_internal.hpp"

namespace {

std::vector<const target_descriptor *> &registry()
{
    static std::vector<const target_descriptor *> descriptors;
    return descriptors;
}

} // namespace

namespace quarn::detail {

std::string &registration_error()
{
    static std::string text;
    return text;
}

} // namespace quarn::detail

using quarn::detail::registration_error;

namespace {

// The registration of one descriptor: empty, or why it is refused.
std::string refusal_of(const target_descriptor &target, unsigned int index, unsigned int count)
{
    if (target.version_text == nullptr
        || std::strcmp(target.version_text, QUARN_VERSION_TEXT) != 0) {
        // A descriptor made for another host library: its records may
        // not match ours, so it is not driven at all.
        return "target " + std::string(quarn::detail::display_name(target)) + " was built for \""
               + (target.version_text ? target.version_text : "") + "\", not " QUARN_VERSION_TEXT;
    }
    if (target.target_name == nullptr) {
        // No rule could ever name it, and every listing would have to
        // make one up: refused like a descriptor of another library.
        return "target descriptor " + std::to_string(index + 1) + " of " + std::to_string(count)
               + " has no name";
    }
    // The host zero-fills and copies data_size bytes for every rule.
    return quarn::detail::data_size_fault(target);
}

} // namespace

extern "C" QN_EXPORT void quarn_register_targets(target_descriptor *descriptors, unsigned int count)
{
    quarn::detail::thread_entry entry;
    if (!entry.admitted())
        quarn::detail::busy_fault("quarn_register_targets");
    // Taken from a plug-in's constructor, not from a callback: the caller
    // of the callback may be walking the registrations.
    if (quarn::detail::inside_callback())
        quarn::detail::reentry_fault("quarn_register_targets");
    if (descriptors == nullptr)
        return;
    try {
        for (unsigned int i = 0; i < count; ++i) {
            const target_descriptor &target = descriptors[i];
            if (std::string refused = refusal_of(target, i, count); !refused.empty())
                registration_error() = std::move(refused);
            else
                registry().push_back(&target);
        }
    } catch (const std::exception &) {
        // Short enough to need no memory of its own.
        registration_error() = "out of memory";
    }
}

namespace quarn::detail {

std::span<const target_descriptor *const> registrations()
{
    detail::host_call entry("registrations");
    if (!entry.admitted())
        entry.fault();
    return registry();
}

std::string family_name(uint16_t family)
{
    switch (family) {
    case 2:
        return "IPv4";
    case 10:
        return "IPv6";
    default:
        return std::to_string(family);
    }
}

namespace {

const target_descriptor *find_admitted(std::string_view name, uint16_t family, int revision,
                                       std::string &error)
{
    // A rule-set host looks a target up for every rule: the search itself
    // allocates nothing; only a refusal gathers what its message lists.
    bool name_known = false;
    bool family_known = false;
    const target_descriptor *chosen = nullptr;
    for (const target_descriptor *target : registry()) {
        if (target->target_name == nullptr || name != target->target_name)
            continue;
        name_known = true;
        if (target->family != family)
            continue;
        family_known = true;
        // The first registration of a revision wins over a later copy.
        if (revision >= 0) {
            if (target->revision == revision && chosen == nullptr)
                chosen = target;
        } else if (chosen == nullptr || target->revision > chosen->revision) {
            chosen = target;
        }
    }
    if (chosen != nullptr)
        return chosen;
    std::string quoted(name);
    if (!name_known) {
        error = "unknown target \"" + quoted + "\"";
    } else if (!family_known) {
        error = "target " + quoted + " is not available for " + family_name(family);
    } else {
        std::vector<int> revisions;
        for (const target_descriptor *target : registry())
            if (target->target_name != nullptr && name == target->target_name
                && target->family == family)
                revisions.push_back(target->revision);
        std::sort(revisions.begin(), revisions.end());
        revisions.erase(std::unique(revisions.begin(), revisions.end()), revisions.end());
        error = "target " + quoted + " has no revision " + std::to_string(revision) + " for "
                + family_name(family) + " (revisions: ";
        for (std::size_t i = 0; i < revisions.size(); ++i)
            error += (i != 0 ? ", " : "") + std::to_string(revisions[i]);
        error += ")";
    }
    return nullptr;
}

} // namespace

const target_descriptor *find_target(std::string_view name, uint16_t family, int revision,
                                     std::string &error)
{
    detail::host_call entry("find_target");
    if (!entry.admitted()) {
        entry.refuse_into(error);
        return nullptr;
    }
    const target_descriptor *found = nullptr;
    detail::memory_checked(error, [&] {
        found = find_admitted(name, family, revision, error);
        return true;
    });
    return found;
}

} // namespace quarn::detail
