// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Building one rule: its registration, its stored data (from the target
// options through the host, or from --data), its warnings.
#pragma once

#include "rule/rule_spec.hpp"
#include "rule/rule_work.hpp"

namespace quarn_cli {

// Finds the registration that rule names among those of the loaded
// plug-ins and builds the data from the target options, or reads it from
// --data; then looks for warnings (when work.want_warnings; their messages
// are made when they are said: say_warnings). false with
// work.error set (the hints that may follow it: add_refusal_notes).
bool build(const rule_spec &rule, rule_work &work);

} // namespace quarn_cli
