// SPDX-License-Identifier: MIT
// Messages on standard error: always one line, "quarn: " first.
#pragma once

#include <string>
#include <string_view>

namespace quarn_cli {

// Exit statuses.
inline constexpr int exit_ok = 0;
inline constexpr int exit_untranslatable = 1;  // good input, but a translation could not be made
inline constexpr int exit_bad_input = 2;

// Appends text with every control byte (and DEL) written as \n, \t, \r or
// \xNN, so that user text quoted in a message can neither break the line
// nor reach the terminal as a control sequence.
void append_printable(std::string_view text, std::string &out);

// Writes "quarn: " + where (when not empty) + message + newline to
// standard error in one write.
void report(std::string_view where, std::string_view message);

} // namespace quarn_cli
