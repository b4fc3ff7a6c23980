// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "warnings/policy.hpp"

namespace quarn_cli {

// Both functions test silencing by name first, with the line's allowed kinds joined to those of
// --no-warn, so a kind named by both --no-warn and --error is dropped.
void warning_policy::drop_silenced(uint64_t allowed, std::vector<warning> &warnings) const
{
    std::erase_if(warnings, [&](const warning &w) { return silenced_by_name(w.kind, allowed); });
}

warning_action warning_policy::action(warning_kind kind, uint64_t allowed) const
{
    if (silenced_by_name(kind, allowed))
        return warning_action::drop;
    if ((errors & kind_bit(kind)) != 0)
        return warning_action::error;
    // The mode does not reach notes: silent still reports them, and fatal does not make them
    // errors.
    if (is_note(kind))
        return warning_action::report;
    switch (mode) {
    case warning_mode::silent:
        return warning_action::drop;
    case warning_mode::fatal:
        return warning_action::error;
    case warning_mode::report:
        break;
    }
    return warning_action::report;
}

std::string name_suffix(warning_kind kind)
{
    return " [" + std::string(warning_name(kind)) + "]";
}

} // namespace quarn_cli
