// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// What a rule will do that its writer probably did not mean: findings on a
// built or decoded record that the plug-in accepts, each a short message
// saying what the kernel will do, and the note after an address of the
// other family was refused. Every warning and note has a kind and a stable
// name, shown after its message in brackets and taken by --no-warn,
// --error and a rule-set line's "# quarn: allow" comment; a finding is one
// struct warning (warning.hpp) from its check to the output.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "warnings/warning.hpp"

namespace quarn_cli {

// "reversed-ports": the kind's stable name.
std::string_view warning_name(warning_kind kind);
// What it means, in a line ("a port range whose upper end is below its
// lower end").
std::string_view warning_help(warning_kind kind);
// Whether the kind is a note (it follows an error) rather than a warning.
bool is_note(warning_kind kind);
// The kind named name; false when no warning or note has that name.
bool find_warning_kind(std::string_view name, warning_kind &kind);


// Appends the findings on facts to out, in the order of warning_kind, each
// with its message. Nothing for data of a size that matches no layout.
void find_warnings(const rule_facts &facts, std::vector<warning> &out);

// The same findings without their messages (each message costs more than
// its test, and a rule set shows only the first --max-warnings): say_warnings
// makes those that are shown, from the same facts.
void look_for_warnings(const rule_facts &facts, std::vector<warning> &out);
// Makes the message of each finding of look_for_warnings(facts) in found
// that has none yet (another kind of message, such as one a rule set's
// line made, is left as it is).
void say_warnings(const rule_facts &facts, std::span<warning> found);

} // namespace quarn_cli
