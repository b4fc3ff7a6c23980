// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Messages on standard error: always one line, "quarn: " first.
#pragma once

#include <string>
#include <string_view>

#include <quarn/host.h>
#include "reason.hpp"

namespace quarn_cli {

// The command's exit statuses, each defined here only.
inline constexpr int exit_ok = 0;
inline constexpr int exit_untranslatable = 1;  // good input, but a translation could not be made
inline constexpr int exit_bad_input = 2;
// "quarn: out of memory", nothing on stdout: the host library's own status
// for it.
inline constexpr int exit_out_of_memory = QUARN_NO_MEMORY;
static_assert(exit_out_of_memory == 3);

// The one spelling of the command's out-of-memory message, as a whole line
// (written without allocating) and as the message alone.
inline constexpr char out_of_memory_line[] = "quarn: out of memory\n";
inline constexpr std::string_view out_of_memory_message(out_of_memory_line + 7,
                                                        sizeof out_of_memory_line - 9);

// Appends text so that user text quoted in a message can neither break
// the line nor reach the terminal as a control sequence, and reads back
// unambiguously: well-formed printable UTF-8 is kept as it is; a control
// byte (C0 or DEL) is written as \n, \t, \r or \xNN, a backslash as \\, and
// every byte of a C1 control, of an invisible format character or
// separator (a direction override, a zero-width space, U+2028, ...) and of
// anything that is not well-formed UTF-8 as \xNN.
void append_printable(std::string_view text, std::string &out);

// Writes "quarn: " + where (when not empty) + message + newline to
// standard error in one write.
void report(std::string_view where, std::string_view message);

// Writes "quarn: out of memory" and a newline to standard error without
// allocating, and gives exit_out_of_memory.
int report_out_of_memory() noexcept;

// "\"text\"": a word as messages quote it.
std::string quoted(std::string_view text);

// what, then ": " and the reason for error_number when it is not 0
// ("cannot write standard output: No space left on device").
using quarn_common::with_reason;

} // namespace quarn_cli
