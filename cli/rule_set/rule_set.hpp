// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// quarn -f FILE: one rule per line, one output line per rule, all or
// nothing.
#pragma once

#include <string_view>

#include "command/rule_request.hpp"

namespace quarn_cli {

// Reads the rule set in command.file ("-" for standard input) and writes
// one line per rule in command.format (data, list, save, xlate or json) to
// standard output, but only when every line is good. Every message on a
// line (a bad line's, the note after it, a warning) goes to standard error
// with the file name and line number, in the order of the lines; with
// --fatal-warnings a line with warnings is a bad line. Reports the messages
// of the first command.max_errors bad lines (0: all), then, when there were
// more, one line with their number. Returns the exit status.
int run_rule_set(const rule_request &command);

} // namespace quarn_cli
