// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "command/rule_request.hpp"

#include <utility>

namespace quarn_cli {

void rule_request::clear()
{
    // Moved out before the assignment, which would otherwise drop their buffers; emptying a vector
    // keeps its capacity, so the next line can reuse it.
    std::vector<std::string_view> kept_options = std::move(options);
    std::vector<std::string_view> kept_data_words = std::move(data_words);
    *this = rule_request();
    kept_options.clear();
    kept_data_words.clear();
    options = std::move(kept_options);
    data_words = std::move(kept_data_words);
}

} // namespace quarn_cli
