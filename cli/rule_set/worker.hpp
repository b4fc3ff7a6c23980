// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// One worker process of quarn -f FILE --jobs N: it claims parts until none
// is left and reads each with pread on the shared descriptor, every line
// through the one line pass (rule_line), so that a line is built, checked
// and rendered once. It appends each part's output, and then the part's
// messages (formatted as standard error shows them, with their line numbers
// in the file), to an unlinked temporary file the parent made for it before
// the fork, and tells the parent where they lie in one small frame through
// a pipe all workers share. Once a part is known to hold a bad line, the
// parts after it are only checked: their output would never be written.
#pragma once

#include <limits.h>

#include <cstdint>
#include <string>
#include <vector>

#include "command/rule_request.hpp"
#include "rule_set/parts.hpp"

namespace quarn_cli {

// What a worker tells the parent of a part: one write of less than
// PIPE_BUF bytes, so frames never mix.
struct frame {
    enum kind_t : uint32_t {
        done = 1,           // the part is read; its output and messages are in the file
        read_failed = 2,    // error_number: why
        write_failed = 3,   // the worker's file could not be written; error_number: why
        out_of_memory = 4,
        changed = 5,        // the part could not be read whole; lines: the bytes read
                            // up to the part's end
    };
    uint32_t kind;
    uint32_t worker;
    uint64_t part;
    uint64_t lines;               // done: lines in the part; changed: the bytes read
    uint64_t output_at;           // done: where the part's output lies in the worker's file
    uint64_t output_length;
    uint64_t messages_at;         // done: where its messages lie (a diagnostics record)
    uint64_t messages_length;
    uint32_t rendered;            // done: the output is whole (no bad line before the part)
    uint32_t untranslatable;      // done: a rule so far could not be translated
    int32_t error_number;
};
static_assert(sizeof(frame) < PIPE_BUF);

// The life of worker index, in the forked process: converts the parts of
// the file open in fd (name: as messages show it) that it claims from
// shared, into its file; one frame a part, and one for a failure (out of
// memory too), through pipe. Returns the process's exit status.
int run_worker(const rule_request &command, int fd, const std::vector<part> &parts,
               shared_parts &shared, unsigned index, int file, int pipe, const std::string &name);

} // namespace quarn_cli
