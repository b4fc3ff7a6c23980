// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "command/rule_request.hpp"

#include <utility>

namespace quarn_cli {

void rule_request::clear()
{
    // The three lists leave with their buffers before the assignment below, which would otherwise
    // drop them; emptied and moved back, they spare the next line an allocation. They hold views,
    // so clearing frees no text.
    std::vector<std::string_view> kept_options = std::move(options);
    std::vector<std::string_view> kept_data_words = std::move(data_words);
    std::vector<target_option_use> kept_uses = std::move(option_uses);
    *this = rule_request();
    kept_options.clear();
    kept_data_words.clear();
    kept_uses.clear();
    options = std::move(kept_options);
    data_words = std::move(kept_data_words);
    option_uses = std::move(kept_uses);
}

} // namespace quarn_cli
