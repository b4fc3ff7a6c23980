// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The registry of target descriptors: what plug-ins register, all or
// nothing a plug-in, and what the loads found wrong. (The look-up of a
// target by name, family and revision: target_lookup.cpp.)
#include <cstring>
#include <deque>
#include <exception>
#include <string>
#include <vector>

#include <new>

#include "host_internal.hpp"
#include "registry_store.hpp"

namespace quarn::detail {

bool registry_store::append(std::span<const target_descriptor *const> batch)
{
    const std::size_t start = count_.load(std::memory_order_relaxed);
    if (batch.size() > first_block * ((std::size_t{1} << (block_count - 1)) - 1) - start)
        return false;
    const std::size_t end = start + batch.size();
    // Every block the batch needs is made before anything is written.
    for (std::size_t index = start; index < end;) {
        const place where = place_of(index);
        const std::size_t room = first_block << where.block;
        if (blocks_[where.block].load(std::memory_order_relaxed) == nullptr) {
            auto *block = new (std::nothrow) const target_descriptor *[room];
            if (block == nullptr)
                return false;
            blocks_[where.block].store(block, std::memory_order_release);
        }
        index += room - where.offset;
    }
    // Written where no reader looks yet, then published at once.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const place where = place_of(start + i);
        blocks_[where.block].load(std::memory_order_relaxed)[where.offset] = batch[i];
    }
    count_.store(end, std::memory_order_release);
    return true;
}

registry_store &registry()
{
    // Never destroyed: other threads may read it while the program ends.
    static registry_store *const store = new registry_store;
    return *store;
}

std::string &registration_error()
{
    static std::string text;
    return text;
}

} // namespace quarn::detail

using quarn::detail::registration_error;
using quarn::detail::out_of_memory_message;

namespace {

// The registration of one descriptor: empty, or why it is refused.
std::string refusal_of(const target_descriptor *descriptors, unsigned int index, unsigned int count)
{
    const target_descriptor &target = descriptors[index];
    const std::string label = quarn::detail::descriptor_label(target, index, count);
    if (target.version_text == nullptr
        || std::strcmp(target.version_text, QUARN_VERSION_TEXT) != 0) {
        // A descriptor made for another host library: its records may
        // not match ours, so it is not driven at all.
        return label + " was built for \"" + (target.version_text ? target.version_text : "")
               + "\", not " QUARN_VERSION_TEXT;
    }
    if (std::string fault = quarn::detail::descriptor_fault(target); !fault.empty())
        return label + " " + fault;
    for (unsigned int i = 0; i < index; ++i) {
        const target_descriptor &earlier = descriptors[i];
        if (earlier.target_name != nullptr
            && std::strcmp(earlier.target_name, target.target_name) == 0
            && earlier.family == target.family && earlier.revision == target.revision)
            return label + " has the name, family and revision of target descriptor "
                   + std::to_string(i + 1);
    }
    return {};
}

// What one plug-in registers while it loads: kept apart until the load
// ends, and registered then only when nothing of it was refused.
struct staging_area {
    bool active = false;  // a load is running
    std::vector<const target_descriptor *> descriptors;
    std::vector<std::string> names;  // every well-formed name offered
    std::string refusal;  // the first refusal, with its descriptor's label
};
staging_area staging;

// Which plug-in file registered a descriptor.
struct owner_row {
    const target_descriptor *descriptor;
    std::size_t file;  // index into plugin_paths()
};
// Never destroyed: the exit handler of call_guard.cpp names the plug-in
// after the program's static objects are gone.
std::vector<owner_row> &owners()
{
    static auto *const rows = new std::vector<owner_row>;
    return *rows;
}
// A deque: a path handed out by quarn_registration_plugin stays where it is
// when later loads add more.
std::deque<std::string> &plugin_paths()
{
    static auto *const paths = new std::deque<std::string>;
    return *paths;
}

// What the loads found wrong with plug-ins, in the order found; a deque, so
// that a text handed out by quarn_load_problem_at stays put when more come.
std::deque<quarn::detail::load_problem> &problems()
{
    static std::deque<quarn::detail::load_problem> all;
    return all;
}

// Every registration published, then those of batch (not yet published).
template <typename Visit>
const target_descriptor *first_of(std::span<const target_descriptor *const> batch, Visit &&visit)
{
    const quarn::detail::registry_store &store = quarn::detail::registry();
    const std::size_t count = store.size();
    for (std::size_t i = 0; i < count; ++i)
        if (visit(store.at(i)))
            return store.at(i);
    for (const target_descriptor *other : batch)
        if (visit(other))
            return other;
    return nullptr;
}

const target_descriptor *same_registration(const target_descriptor &target,
                                           std::span<const target_descriptor *const> batch)
{
    return first_of(batch, [&](const target_descriptor *other) {
        return std::strcmp(other->target_name, target.target_name) == 0
               && other->family == target.family && other->revision == target.revision;
    });
}

const char *owner_path(const target_descriptor *descriptor)
{
    for (const owner_row &row : owners())
        if (row.descriptor == descriptor)
            return plugin_paths()[row.file].c_str();
    return nullptr;
}

std::string shown_owner(const target_descriptor *descriptor)
{
    const char *path = owner_path(descriptor);
    return path != nullptr ? path : "the program itself";
}

// Registers what staging holds for the plug-in at path (empty: one
// linked into the program), all of it published at once: a registration
// that another plug-in made already is kept as the first one, and both
// clashes are noted.
void commit(const std::string &path)
{
    std::vector<const target_descriptor *> batch;
    batch.reserve(staging.descriptors.size());
    for (const target_descriptor *target : staging.descriptors) {
        const std::string where = path.empty() ? std::string("the program itself") : path;
        if (const target_descriptor *first = same_registration(*target, batch)) {
            problems().push_back({where + ": target " + quarn::detail::describe(*target)
                                      + " is registered by " + shown_owner(first)
                                      + " already; the first registration is used",
                                  false, {}});
            continue;
        }
        std::string others;
        // Those of this batch come from this file.
        const quarn::detail::registry_store &store = quarn::detail::registry();
        for (std::size_t i = 0, count = store.size(); i < count; ++i) {
            const target_descriptor *other = store.at(i);
            if (std::strcmp(other->target_name, target->target_name) != 0)
                continue;
            const char *other_path = owner_path(other);
            const bool same_file = (other_path == nullptr && path.empty())
                                   || (other_path != nullptr && path == other_path);
            if (!same_file) {
                others = shown_owner(other);
                break;
            }
        }
        if (!others.empty())
            problems().push_back({where + ": target " + quarn::detail::describe(*target)
                                      + " shares its name with the registrations of " + others
                                      + " at other revisions; a rule without -r takes the "
                                        "highest revision of them all",
                                  false, {}});
        batch.push_back(target);
    }
    staging.descriptors.clear();
    // The file's name is kept for the registrations that name it: a plug-in
    // loaded again (its constructor does not run twice) or one whose targets
    // all clash adds none, so that loading the same path over and over
    // leaves the host's memory as it was.
    if (!path.empty() && !batch.empty()) {
        const std::size_t file = plugin_paths().size();
        plugin_paths().push_back(path);
        owners().reserve(owners().size() + batch.size());
        for (const target_descriptor *target : batch)
            owners().push_back({target, file});
    }
    if (!quarn::detail::registry().append(batch)) {
        owners().resize(owners().size() - (path.empty() ? 0 : batch.size()));
        throw std::bad_alloc();
    }
}

} // namespace

extern "C" QN_EXPORT void quarn_register_targets(target_descriptor *descriptors, unsigned int count)
{
    const quarn::detail::thread_entry entry;
    // Taken from a plug-in's constructor, not from a callback: the caller
    // of the callback may be walking the registrations.
    if (quarn::detail::inside_callback())
        quarn::detail::reentry_fault("quarn_register_targets");
    if (descriptors == nullptr)
        return;
    try {
        // All of one call, or nothing of it; during a load, all of the
        // plug-in's calls, or nothing of them.
        std::vector<const target_descriptor *> admitted;
        std::string refused;
        for (unsigned int i = 0; i < count; ++i) {
            if (refused.empty()) {
                refused = refusal_of(descriptors, i, count);
                admitted.push_back(&descriptors[i]);
            }
            if (descriptors[i].target_name != nullptr
                && quarn::detail::is_target_name(descriptors[i].target_name))
                staging.names.emplace_back(descriptors[i].target_name);
        }
        if (!refused.empty()) {
            if (staging.refusal.empty())
                staging.refusal = std::move(refused);
            registration_error() = staging.refusal;
        }
        for (const target_descriptor *target : admitted)
            staging.descriptors.push_back(target);
        if (!staging.active) {
            if (staging.refusal.empty())
                commit({});
            staging.descriptors.clear();
            staging.names.clear();
            staging.refusal.clear();
        }
    } catch (const std::exception &) {
        // Short enough to need no memory of its own.
        quarn::detail::note_no_memory();
        registration_error() = out_of_memory_message;
        staging.refusal = out_of_memory_message;
    }
}

namespace quarn::detail {

void begin_staging()
{
    staging.active = true;
    staging.descriptors.clear();
    staging.names.clear();
    staging.refusal.clear();
    registration_error().clear();
}

std::string end_staging(const std::string &path)
{
    staging.active = false;
    std::string refused = std::move(staging.refusal);
    staging.refusal.clear();
    std::vector<std::string> names = std::move(staging.names);
    staging.names.clear();
    if (!refused.empty()) {
        staging.descriptors.clear();
        problems().push_back({path + ": " + refused, true, std::move(names)});
        return refused;
    }
    commit(path);
    return {};
}

void note_problem(load_problem problem)
{
    problems().push_back(std::move(problem));
}

const std::deque<load_problem> &load_problems()
{
    return problems();
}

const char *registration_plugin(const target_descriptor *target)
{
    return owner_path(target);
}

std::size_t registrations_of(const std::string &path)
{
    std::size_t count = 0;
    for (const owner_row &row : owners())
        count += plugin_paths()[row.file] == path;
    return count;
}

} // namespace quarn::detail
