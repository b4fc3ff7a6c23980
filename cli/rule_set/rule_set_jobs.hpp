// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// quarn -f FILE --jobs N: a rule set from a regular file converted by N
// worker processes, forked once the plug-ins are loaded, in one pass.
//
// The file is cut at line boundaries into parts (a few per worker, about
// half a mebibyte each for large files). The workers claim parts one at a
// time from a counter they share, so that a slow one holds up no other,
// and read each with pread on the shared descriptor: every line is built,
// checked and rendered once. A worker appends each part's output, and then
// the part's messages (formatted as standard error shows them, with their
// line numbers counted within the part), to an unlinked temporary file the
// parent made for it before the fork, and tells the parent where they lie
// in one small frame through a pipe all workers share.
//
// The parent copies the messages to standard error part by part, in file
// order, through the same diagnostics one process writes through (which
// numbers the lines and applies --max-errors, -w and --fatal-warnings), and
// then frees their room in the file. Standard output is written only when
// every part is in, the file is still the one opened (device, inode, size,
// modification and change times) and no line is bad: then the parts'
// output is copied from the workers' files in file order, with
// copy_file_range, sendfile or read and write. Temporary space is at most
// the output's size; each process holds at most a part's messages and a
// piece of output in memory.
//
// Once a part is known to hold a bad line, the parts after it are only
// checked: their output would never be written.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "command/rule_request.hpp"

namespace quarn_cli {

// "the file changed while it was read (N bytes when opened, M read)"
std::string changed_while_read(uint64_t expected, uint64_t read);
// The same, for a file of the same length that is no longer the one opened.
inline constexpr const char *file_changed = "the file changed while it was read";

// Whether the file is still the one that was opened as at_open: device,
// inode, size, modification and change times.
bool same_file(const struct stat &at_open, const struct stat &now);

// The workers a rule set gets by default: one per online core when the
// file is large enough to gain from them, else 1 (one process).
unsigned default_jobs(uint64_t size);

// Converts the regular file open in fd (at_open: its status when opened;
// name as the messages show it) with jobs workers (at least 2). The file
// must be readable at offsets and hold at least one byte. Returns the exit
// status.
int run_rule_set_jobs(const rule_request &command, int fd, const struct stat &at_open,
                      unsigned jobs, const std::string &name);

} // namespace quarn_cli
