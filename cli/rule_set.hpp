// SPDX-License-Identifier: MIT
// quarn -f FILE: one rule per line, one output line per rule, all or
// nothing.
#pragma once

#include <string_view>

#include "rule_words.hpp"

namespace quarn_cli {

// Reads the rule set in path ("-" for standard input) and writes one line
// per rule in format (data, list, save or xlate) to standard output, but
// only when every line is good. Returns the exit status.
int run_rule_set(std::string_view path, output_format format);

} // namespace quarn_cli
