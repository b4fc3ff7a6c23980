// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// quarn -f FILE --jobs N: a rule set from a regular file converted by N
// worker processes, forked once the plug-ins are loaded.
//
// The file is cut at line boundaries into parts of about a mebibyte (at
// least one per worker); part k goes to worker k mod N. Two passes, each
// over every part:
//   1. check: every line is built, its bad lines recorded with their line
//      numbers within the part; the parent replays the records part by
//      part, in file order, into the diagnostics, so that standard error is
//      what one process writes;
//   2. only when no line is bad: every line is built again and rendered,
//      and the parent writes each part's output to standard output in file
//      order, as soon as it and the parts before it are done.
// Nothing is kept on disk, and each process holds at most a part's output
// in memory; the price is that every rule is built twice. The run stays
// all or nothing for bad input: pass 2 starts only after pass 1 found every
// line good. What pass 1 cannot foresee ends the run in pass 2, after the
// output of the parts before it: a render callback that fails (a plug-in's
// fault, never the input's) and a file changed between the passes.
#pragma once

#include <cstdint>
#include <string>

#include "rule_set/rule_set_diagnostics.hpp"
#include "command/rule_request.hpp"

namespace quarn_cli {

// "the file changed while it was read (N bytes when opened, M read)"
std::string changed_while_read(uint64_t expected, uint64_t read);

// The workers a rule set gets by default: one per online core when the
// file is large enough to gain from them, else 1 (one process).
unsigned default_jobs(uint64_t size);

// Converts the regular file open in fd (size bytes at open, name as the
// messages show it) with jobs workers (at least 2). Returns the exit status.
int run_rule_set_jobs(const rule_request &command, int fd, uint64_t size, unsigned jobs,
                      const std::string &name);

} // namespace quarn_cli
