// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The one way a message gives the reason an errno number names.
#pragma once

#include <string>
#include <string_view>

namespace quarn_common {

// what, then ": " and the reason for error_number when it is not 0
// ("cannot write standard output: No space left on device").
std::string with_reason(std::string_view what, int error_number);

} // namespace quarn_common
