// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// A rule being built and written: what build() makes and the output
// formats read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <quarn/host.hpp>
#include "warnings/catalogue.hpp"

namespace quarn_cli {

// Reused from rule to rule, so that a rule set does not allocate per line
// once the buffers have grown.
struct rule_work {
    quarn::registration target = nullptr;
    // Whether -r chose target (else it is the highest revision, the one
    // the save form need not name).
    bool revision_given = false;
    uint16_t protocol = 0;
    std::vector<unsigned char> data;
    quarn::translation translation;
    std::string text;
    std::string error;
    // After build: the warnings on the rule; after a refusal, the note that
    // may follow work.error (empty when none).
    std::vector<warning> warnings;
    bool want_warnings = true;  // false: build looks for none (they would be dropped)
    std::string note;
    // Where the rule is read from, for -o json: the rule set as messages
    // name it and the line; empty and 0 for the rule of the command line.
    std::string_view file;
    uint64_t line = 0;
};

} // namespace quarn_cli
