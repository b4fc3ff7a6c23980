// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// <quarn/host.h>: the C interface for host programs, the library's one
// exported interface besides the operations of quarn.h. Each call is a thin
// layer over the host's own C++ code (quarn_host.hpp): it catches the
// plug-ins' fatal errors for its own duration, keeps C++ exceptions from
// reaching C frames, and hands text and data back as heap blocks of the
// caller's. The calls of one kind each live in a file of their own
// (c_host_load.cpp, c_host_registrations.cpp, c_host_rules.cpp); this one
// holds the statuses, the version, the blocks, the guarded run and the
// service table.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "c_host_call.hpp"
#include "registration_handle.hpp"

namespace {

using quarn::detail::as_descriptor;
using namespace quarn::detail::c_boundary;

} // namespace

extern "C" {

const char *quarn_status_text(int status)
{
    switch (status) {
    case QUARN_OK:
        return "ok";
    case QUARN_HOST_FAULT:
        return "host fault";
    case QUARN_BAD_INPUT:
        return "bad input";
    case QUARN_NO_MEMORY:
        return "out of memory";
    default:
        return "unknown status";
    }
}

const char *quarn_family_name(uint16_t family)
{
    switch (family) {
    case QUARN_FAMILY_IPV4:
        return "IPv4";
    case QUARN_FAMILY_IPV6:
        return "IPv6";
    default:
        return nullptr;
    }
}

const char *quarn_version(void)
{
    // The host's text is a string literal, so it ends in a NUL.
    return host::library_version().data();
}

int quarn_version_number(void)
{
    return QUARN_VERSION_NUMBER;
}

void quarn_free(void *block)
{
    std::free(block);
}

char *quarn_default_plugin_path(void)
{
    host::clear_no_memory();
    try {
        if (char *path = heap_copy(host::default_plugin_path()))
            return path;
    } catch (...) {
    }
    host::note_no_memory();
    return nullptr;
}

int quarn_failed_for_memory(void)
{
    return host::failed_for_memory() ? 1 : 0;
}

int quarn_run_guarded(void (*fn)(void *context), void *context, char **message)
{
    return c_call("quarn_run_guarded", message, [&] {
        if (fn == nullptr)
            return refuse_call(message, "quarn_run_guarded: no function");
        return report(host::run_guarded(fn, context), message);
    });
}

int quarn_set_service_table(const quarn_service *services, size_t count, char **message)
{
    return c_call("quarn_set_service_table", message, [&] {
        if (services == nullptr && count != 0)
            return refuse_call(message, "quarn_set_service_table: no services");
        std::vector<std::pair<std::string, int>> table;
        table.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            if (services[i].name == nullptr)
                return refuse_call(message, "quarn_set_service_table: service "
                                                + std::to_string(i) + " has no name");
            table.emplace_back(services[i].name, services[i].port);
        }
        return report(host::set_service_table(std::move(table)), message);
    });
}

int quarn_load_service_file(const char *path, char **message)
{
    return c_call("quarn_load_service_file", message, [&] {
        if (path == nullptr)
            return refuse_call(message, "quarn_load_service_file: no path");
        std::string error;
        if (host::load_service_file(path, error))
            return 0;
        give_message(message, error);
        return int(QUARN_BAD_INPUT);
    });
}

int quarn_use_system_services(char **message)
{
    return c_call("quarn_use_system_services", message, [] {
        host::use_system_services();
        return 0;
    });
}

int quarn_service_port(const char *name, const char *protocol, int *port, char **message)
{
    if (port != nullptr)
        *port = -1;
    return c_call("quarn_service_port", message, [&] {
        if (name == nullptr || port == nullptr)
            return refuse_call(message, "quarn_service_port: no name or port");
        *port = host::service_port(name, protocol);
        return 0;
    });
}

} // extern "C"
