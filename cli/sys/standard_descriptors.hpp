// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Descriptors 0, 1 and 2 are kept taken for the whole run, so that no file
// the command opens can ever become its standard input, output or error.
#pragma once

#include <string>

namespace quarn_cli {

// Gives each closed one of descriptors 0, 1 and 2 a stand-in on /dev/null
// that behaves as the closed descriptor would: standard input is opened
// for writing only and standard output for reading only, so that reading
// or writing them fails with EBADF and gets the usual message; standard
// error is opened for writing, so that messages are dropped, as with any
// tool whose standard error is closed. Call it first thing in main. false
// with a message when a stand-in cannot be made.
bool hold_standard_descriptors(std::string &error);

} // namespace quarn_cli
