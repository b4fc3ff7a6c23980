// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The one spelling of a registration's name, for the host's messages and
// the command's alike: its target name, family and revision, in the form
// of the place that names it.
#pragma once

#include <string>
#include <string_view>

namespace quarn_common {

enum class name_form {
    words,      // "DNAT IPv4 revision 0": the command's output and messages
    described,  // "DNAT (IPv4, revision 0)": the host's messages about a target
    listed,     // "(DNAT, IPv4, revision 0)": after a descriptor's number
};

// Appends the name of the registration of target name, family (its word:
// "IPv4", "IPv6") and revision to out, in form.
void append_registration_name(std::string &out, std::string_view name, std::string_view family,
                              unsigned revision, name_form form);
// The same as a string of its own.
std::string registration_name(std::string_view name, std::string_view family, unsigned revision,
                              name_form form);

} // namespace quarn_common
