// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// "did you mean DNAT?": the registered target name that a mistyped one was
// probably meant to be.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <quarn/host.hpp>

namespace quarn_cli {

// The first registered target name closest to name, or empty when none is
// close: letter case does not count, and one letter left out, added, or
// swapped with its neighbour is close; on names of six letters or more, two
// such slips or one wrong letter are close too. A wrong letter on a short
// name often makes another target's name ("SNAT"), so it is no hint there.
// targets are registrations, each with a name.
std::string_view close_target_name(std::string_view name,
                                   std::span<const quarn::registration> targets);

// After find_target refused name: appends " (did you mean DNAT?)" to error
// when no registration has that name and one has a close one.
void add_target_hint(std::string_view name, std::span<const quarn::registration> targets,
                     std::string &error);

} // namespace quarn_cli
