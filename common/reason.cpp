// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "reason.hpp"

#include <cstring>

namespace quarn_common {

std::string with_reason(std::string_view what, int error_number)
{
    std::string text(what);
    if (error_number != 0) {
        text += ": ";
        text += std::strerror(error_number);
    }
    return text;
}

} // namespace quarn_common
