// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Running a check's items in child processes, restarting after a child
// that crashed, exited or hung.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <quarn/host.hpp>

#include "check_plugin/check_table.hpp"

namespace quarn_cli::plugin_checks {

struct item_failure {
    size_t index;
    std::string how;  // what became of the child
};

struct batch_result {
    std::vector<std::string> answers;  // per item: what the child said, empty when none
    std::vector<bool> answered;
    std::vector<item_failure> failures;
    bool budget_reached = false;
};

struct run_context {
    std::string file;
    clock_type::time_point deadline;
    double silence = 2;  // seconds a child may stay silent
    bool out_of_time() const { return clock_type::now() >= deadline; }
};

// Runs item(k) for k in [0, count) in child processes: the child answers
// each with one line; a child that crashes, exits or hangs fails the item
// it was on, and a new child goes on after it (at most three times).
batch_result run_items(const run_context &context, size_t registration, size_t count,
                       const std::function<std::string(quarn::registration, size_t)> &item);

} // namespace quarn_cli::plugin_checks
