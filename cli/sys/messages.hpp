// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Messages on standard error: always one line, "quarn: " first.
#pragma once

#include <string>
#include <string_view>

#include <quarn/host.h>
#include "reason.hpp"
#include "sys/printable.hpp"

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



// Reports an error about file (when not empty: "quarn: FILE: MESSAGE") or
// about nothing in particular ("quarn: MESSAGE"), in the form of
// --diagnostics-format (sys/diagnostics.hpp), in one write.
void report(std::string_view file, std::string_view message);
// The same for a warning that has no name ("quarn: warning: MESSAGE").
void report_warning(std::string_view message);

// Writes "quarn: out of memory" and a newline to standard error without
// allocating, and gives exit_out_of_memory.
int report_out_of_memory() noexcept;

// "\"text\"": a word as messages quote it.
std::string quoted(std::string_view text);

// what, then ": " and the reason for error_number when it is not 0
// ("cannot write standard output: No space left on device").
using quarn_common::with_reason;

} // namespace quarn_cli
