// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The host's own refusals (status 2), its out-of-memory outcome, the check
// of a descriptor's data size, and the words they name a target and a
// family by.
#include <string>

#include "host_internal.hpp"
#include "quarn/host.h"
#include "registration_name.hpp"

namespace quarn::detail {

outcome refuse(std::string message)
{
    return {false, BAD_PARAMETER, std::move(message)};
}

namespace {

// Read like errno, after a call that failed; each thread has its own.
thread_local bool no_memory = false;

} // namespace

void note_no_memory() noexcept
{
    no_memory = true;
}

void clear_no_memory() noexcept
{
    no_memory = false;
}

bool failed_for_memory() noexcept
{
    return no_memory;
}

outcome out_of_memory()
{
    note_no_memory();
    return {false, HOST_FAULT, out_of_memory_message};
}

std::string data_size_fault(const target_descriptor &target)
{
    if (target.data_size == 0)
        return "target " + describe(target) + " has data size 0";
    if (target.data_size > MAX_DATA_SIZE)
        return "target " + describe(target) + " has data size " + std::to_string(target.data_size)
               + ", more than " + std::to_string(MAX_DATA_SIZE);
    return {};
}

std::string family_name(uint16_t family)
{
    // The names of the C interface's quarn_family_name, one table.
    const char *name = quarn_family_name(family);
    return name != nullptr ? std::string(name) : std::to_string(family);
}

std::string_view display_name(const target_descriptor &target)
{
    return target.target_name != nullptr ? std::string_view(target.target_name)
                                          : std::string_view("?");
}

std::string describe(const target_descriptor &target)
{
    return quarn_common::registration_name(display_name(target), family_name(target.family),
                                           target.revision, quarn_common::name_form::described);
}

outcome missing_callback(const target_descriptor &target, const char *which)
{
    return refuse("target " + describe(target) + " has no " + which + " callback");
}

} // namespace quarn::detail
