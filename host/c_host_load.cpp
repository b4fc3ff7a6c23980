// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The C calls that load plug-ins and look up their targets: the loads, the
// problems they met, and a registration's plug-in.
#include <string>

#include "c_host_call.hpp"
#include "registration_handle.hpp"

namespace {

using quarn::detail::as_descriptor;
using quarn::detail::as_registration;
using namespace quarn::detail::c_boundary;

} // namespace

extern "C" {

int quarn_load_plugins(const char *directories, char **message)
{
    return c_call("quarn_load_plugins", message, [&] {
        std::string error;
        const std::string path =
            directories != nullptr ? std::string(directories) : host::default_plugin_path();
        if (host::load_plugins(path, error))
            return 0;
        give_message(message, error);
        return int(QUARN_BAD_INPUT);
    });
}

int quarn_load_plugin_file(const char *path, char **message)
{
    return c_call("quarn_load_plugin_file", message, [&] {
        if (path == nullptr)
            return refuse_call(message, "quarn_load_plugin_file: no path");
        std::string error;
        if (host::load_plugin_file(path, error))
            return 0;
        give_message(message, error);
        return int(QUARN_BAD_INPUT);
    });
}

size_t quarn_load_problem_count(void)
{
    const host_entry entry("quarn_load_problem_count");
    return host::load_problems().size();
}

const char *quarn_load_problem_at(size_t index, int *refused)
{
    const host_entry entry("quarn_load_problem_at");
    const auto &all = host::load_problems();
    if (refused != nullptr)
        *refused = index < all.size() && all[index].refused ? 1 : 0;
    return index < all.size() ? all[index].text.c_str() : nullptr;
}

const char *quarn_registration_plugin(const quarn_registration *target)
{
    if (target == nullptr)
        return nullptr;
    const host_entry entry("quarn_registration_plugin");
    return host::registration_plugin(as_descriptor(target));
}

const quarn_registration *quarn_find_target(const char *name, uint16_t family, int revision,
                                            char **message)
{
    // A registration that is there is found without the lock, as the
    // registration accessors read; a refusal, which may name a refused
    // plug-in's load problem, and a call from inside a callback take it.
    if (name != nullptr && !host::thread_entry::owned_by_this_thread())
        if (const target_descriptor *found = host::find_published(name, family, revision)) {
            if (message != nullptr)
                *message = nullptr;
            host::clear_no_memory();
            return as_registration(found);
        }
    const target_descriptor *found = nullptr;
    c_call("quarn_find_target", message, [&] {
        if (name == nullptr)
            return refuse_call(message, "quarn_find_target: no target name");
        std::string error;
        found = host::find_target(name, family, revision, error);
        if (found != nullptr)
            return 0;
        give_message(message, error);
        return int(QUARN_BAD_INPUT);
    });
    return as_registration(found);
}

} // extern "C"
