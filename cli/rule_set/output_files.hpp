// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The files a rule set's output passes through: unlinked temporary files
// in $TMPDIR, whole writes, and copies of a file's bytes to standard
// output by the fastest way the descriptors allow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "whole_io.hpp"

namespace quarn_cli {

using quarn_common::pread_all;
using quarn_common::read_all;
using quarn_common::write_all;

// An unlinked temporary file, open for reading and writing, in $TMPDIR
// (or /tmp when it is unset or empty). -1 with error set to "cannot use
// TMPDIR DIR: REASON" (or "cannot use /tmp: REASON") when none can be made:
// there is no quiet fallback to another directory.
int open_temporary_file(std::string &error);

// Copies length bytes of the file in from offset to out at its current
// position: copy_file_range to a regular file, sendfile to a pipe or a
// socket, read and write otherwise (and where the faster call is not
// supported for the pair). false with errno set when a read or a write
// fails.
bool copy_to(int out, int in, uint64_t offset, uint64_t length);

// "cannot write standard output" with the reason errno gives, when it
// gives one.
std::string cannot_write_output();

} // namespace quarn_cli
