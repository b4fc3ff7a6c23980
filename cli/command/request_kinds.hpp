// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The small kinds a request is made of, for the units that need one of
// them without the whole request.
#pragma once

#include "warnings/policy.hpp"  // warning_mode

namespace quarn_cli {

// Where the words come from: the command line accepts everything, a line of
// a rule set only what describes a rule.
enum class word_source { command_line, rule_line };

// What a target option is: not in the target's table, a flag, or one that
// takes the next word (or the text after "=") as its argument; or a name
// that begins several of the target's options, which the host refuses.
enum class option_arity { unknown, none, one, ambiguous };

} // namespace quarn_cli
