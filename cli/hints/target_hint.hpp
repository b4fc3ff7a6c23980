// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The hint after an unknown target name: the registered name that a
// mistyped one was probably meant to be, or else which targets there are.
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

// After find_target refused name: when no registration has that name,
// appends "; did you mean \"DNAT\"?" to error when one has a close name, or
// else, after the host's plain refusal, gives the note that names the
// targets there are ("the targets are
// DNAT and REDIRECT (quarn --targets)"). Empty when there is no note.
std::string add_target_hint(std::string_view name, std::span<const quarn::registration> targets,
                            std::string &error);

} // namespace quarn_cli
