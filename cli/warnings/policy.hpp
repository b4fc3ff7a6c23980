// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// What becomes of a warning: the user's choices (-w, --no-warnings,
// --fatal-warnings, --no-warn NAME, --error NAME), read from the command
// line into one warning_policy, and what it makes of each finding (shown,
// dropped, an error), for one rule and for every line of a rule set alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "warnings/catalogue.hpp"

namespace quarn_cli {

// What becomes of the warnings on accepted rules as a whole.
enum class warning_mode { report, silent, fatal };

enum class warning_action { report, drop, error };

struct warning_policy {
    warning_mode mode = warning_mode::report;  // -w, --no-warnings, --fatal-warnings
    // By name, over mode: the warnings (and notes) of --no-warn NAME and the
    // warnings of --error NAME, one kind_bit() each.
    uint64_t silenced = 0;
    uint64_t errors = 0;

    // Whether rules look for warnings: not when mode drops them all (and no
    // --error names one), unless the output shows them (-o json, in its
    // objects).
    bool looks_for_warnings(bool output_shows_warnings) const
    {
        return mode != warning_mode::silent || errors != 0 || output_shows_warnings;
    }

    // Whether a finding of kind is silenced by its name: in allowed (the
    // names that a rule-set line's "# quarn: allow" comment gives) or by
    // --no-warn. Such a finding is not said anywhere, not even in -o json's
    // objects.
    bool silenced_by_name(warning_kind kind, uint64_t allowed = 0) const
    {
        return ((allowed | silenced) & kind_bit(kind)) != 0;
    }

    // Drops the warnings that are silenced by name.
    void drop_silenced(uint64_t allowed, std::vector<warning> &warnings) const;

    // What becomes of a finding of kind on standard error: dropped when it
    // is silenced by name; else as --error names it; else as mode says. A
    // note is never an error.
    warning_action action(warning_kind kind, uint64_t allowed = 0) const;
};

// How the messages show a finding's name: " [port-zero]".
std::string name_suffix(warning_kind kind);

} // namespace quarn_cli
