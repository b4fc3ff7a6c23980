// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The look-up of a registered target by name, family and revision, and
// the message that says why there is none.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "host_internal.hpp"
#include "registry_store.hpp"

namespace quarn::detail {

// A rule-set host looks a target up for every rule: the search allocates
// nothing, and reads the store as the registration accessors do, without
// the lock; only a refusal gathers what its message lists.
const target_descriptor *find_published(std::string_view name, uint16_t family, int revision)
{
    const target_descriptor *chosen = nullptr;
    const registry_store &store = registry();
    const std::size_t count = store.size();
    for (std::size_t i = 0; i < count; ++i) {
        const target_descriptor *target = store.at(i);
        if (target->target_name == nullptr || name != target->target_name
            || target->family != family)
            continue;
        // The first registration of a revision wins over a later copy.
        if (revision >= 0) {
            if (target->revision == revision)
                return target;
        } else if (chosen == nullptr || target->revision > chosen->revision) {
            chosen = target;
        }
    }
    return chosen;
}

namespace {

const target_descriptor *find_admitted(std::string_view name, uint16_t family, int revision,
                                       std::string &error)
{
    if (const target_descriptor *chosen = find_published(name, family, revision))
        return chosen;
    bool name_known = false;
    bool family_known = false;
    const registry_store &store = registry();
    const std::size_t count = store.size();
    for (std::size_t i = 0; i < count; ++i) {
        const target_descriptor *target = store.at(i);
        if (target->target_name == nullptr || name != target->target_name)
            continue;
        name_known = true;
        family_known = family_known || target->family == family;
    }
    std::string quoted(name);
    if (!name_known) {
        error = "unknown target \"" + quoted + "\"";
        // A plug-in that would have registered it but was refused says why.
        for (const load_problem &problem : load_problems()) {
            if (!problem.refused)
                continue;
            for (const std::string &offered : problem.targets)
                if (offered == name) {
                    error += " (its plug-in was refused: " + problem.text + ")";
                    return nullptr;
                }
        }
    } else if (!family_known) {
        error = "target " + quoted + " is not available for " + family_name(family);
    } else {
        std::vector<int> revisions;
        for (std::size_t i = 0; i < count; ++i) {
            const target_descriptor *target = store.at(i);
            if (target->target_name != nullptr && name == target->target_name
                && target->family == family)
                revisions.push_back(target->revision);
        }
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
    // Its one caller, quarn_find_target, has already looked without the
    // lock and holds it now.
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
