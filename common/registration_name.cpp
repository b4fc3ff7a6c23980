// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "registration_name.hpp"

namespace quarn_common {

// Appends the name piece by piece after whatever out already holds; the variant that returns a
// string runs the same code on an empty one, so both spell alike.
void append_registration_name(std::string &out, std::string_view name, std::string_view family,
                              unsigned revision, name_form form)
{
    if (form == name_form::listed)
        out += '(';
    out += name;
    // described opens its parenthesis here, listed before the name; the last test closes either.
    out += form == name_form::words ? " " : form == name_form::described ? " (" : ", ";
    out += family;
    out += form == name_form::words ? " revision " : ", revision ";
    out += std::to_string(revision);
    if (form != name_form::words)
        out += ')';
}

std::string registration_name(std::string_view name, std::string_view family, unsigned revision,
                              name_form form)
{
    std::string out;
    append_registration_name(out, name, family, revision, form);
    return out;
}

} // namespace quarn_common
