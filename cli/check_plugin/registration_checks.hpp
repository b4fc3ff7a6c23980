// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The checks of one registration: help, parse, final check, listing, save,
// reading back, translation, repeats and random stored data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "check_plugin/check_table.hpp"
#include "check_plugin/item_runs.hpp"

namespace quarn_cli::plugin_checks {

// Runs every check of registration number index (target) and adds their
// lines to lines.
void check_registration(const run_context &context, size_t index, registration_row target,
                        uint64_t seed, std::vector<check_line> &lines);

} // namespace quarn_cli::plugin_checks
