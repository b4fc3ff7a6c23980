// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The notes after a refusal: the plug-in's (or the host's) message stays as
// it is, and a note after it points at the fix. Each note is found by
// building the rule again through the plug-in with the fault mended (the
// plug-in's own parser decides, not the text of its message):
//   ports with a protocol that has none           give -p tcp
//   an option that took the next option as value  its value seems missing
//   a reversed port range                         write 80-90
//   a shifted port map the registration lacks     which revision stores one
//   an option of another target                   whose option it is
//   a bare address or port                        did you mean --to-destination ...
//   an IPv6 range written [A]-[B]:P               it is written [A-B]:P
//   an address of the other family                the other-family note (named,
//                                                 warnings/other_family.cpp)
//   an unknown target                             did you mean, or which there are
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rule/rule_spec.hpp"
#include "rule/rule_work.hpp"
#include "sys/diagnostics.hpp"
#include "warnings/policy.hpp"

namespace quarn_cli {

// After build(rule, work) failed: adds to work.error the suggestion of a
// close target name, and to work.notes the notes that apply.
void add_refusal_notes(const rule_spec &rule, rule_work &work);

// The notes of a refusal that are to be said, as the diagnostics take
// them: a named one not when it is silenced by name (policy, and the names
// a line allows). Views into notes.
std::vector<diagnostic_note> notes_to_say(const warning_policy &policy,
                                          std::span<const rule_note> notes, uint64_t allowed = 0);

} // namespace quarn_cli
