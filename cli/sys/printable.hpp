// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// User text made safe to quote in a message.
#pragma once

#include <string>
#include <string_view>

namespace quarn_cli {

// Appends text so that user text quoted in a message can neither break
// the line nor reach the terminal as a control sequence, and reads back
// unambiguously: well-formed printable UTF-8 is kept as it is; a control
// byte (C0 or DEL) is written as \n, \t, \r or \xNN, a backslash as \\, and
// every byte of a C1 control, of an invisible format character or
// separator (a direction override, a zero-width space, U+2028, ...) and of
// anything that is not well-formed UTF-8 as \xNN.
void append_printable(std::string_view text, std::string &out);

} // namespace quarn_cli
