// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// quarn -f FILE --jobs N: a rule set from a regular file converted by N
// worker processes (worker.hpp), forked once the plug-ins are loaded, over
// the file's parts (parts.hpp), in one pass.
//
// The parent copies the messages to standard error part by part, in file
// order, through the same diagnostics one process writes through (which
// numbers the lines and applies --max-errors, -w and --fatal-warnings), and
// then frees their room in the workers' files. Standard output is written
// only when every part is in, the file is still the one opened and no line
// is bad: then the parts' output is copied from the workers' files in file
// order, with copy_file_range, sendfile or read and write. Temporary space
// is at most the output's size; each process holds at most a part's
// messages and a piece of output in memory.
#pragma once

#include <cstdint>

#include "rule_set/reading.hpp"

namespace quarn_cli {

// The workers a rule set gets by default: one per online core when the
// file is large enough to gain from them, else 1 (one process).
unsigned default_jobs(uint64_t size);

// Reads the rule set of run (a checked, shareable file of at least one
// byte) with jobs workers (at least 2). Returns the exit status.
int run_rule_set_jobs(reading &run, unsigned jobs);

} // namespace quarn_cli
