// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// quarn --check-plugin FILE: the validator of a target plug-in. It loads
// the one file alone and runs it through every call the host can make,
// each check in child processes of its own, and reports one line per
// check and registration.
#pragma once

#include <cstdint>
#include <string>

namespace quarn_cli {

struct check_plugin_request {
    std::string file;
    bool json = false;
    double budget = 10;   // seconds for the whole run, about
    uint64_t seed = 1;    // of the random stored data; printed
};

// Runs the checks and makes the report in text: 0 when every check passed
// (or was skipped), 1 when one failed.
int check_plugin(const check_plugin_request &request, std::string &text);

} // namespace quarn_cli
