// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Writing to standard output, with the one message for a write that fails.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quarn_cli {

// Writes bytes to out (standard output, or a stand-in for it in a test).
// false with "cannot write standard output" and the reason when that fails.
bool write_output(std::FILE *out, std::string_view bytes, std::string &error);

// Flushes out; false with the same message when that fails.
bool flush_output(std::FILE *out, std::string &error);

} // namespace quarn_cli
