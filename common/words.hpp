// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The one word splitter: a line's words are what lies between blanks
// (blank.hpp), for a rule-set line and a services file alike.
#pragma once

#include <string_view>
#include <vector>

namespace quarn_common {

// Sets words to the words of line, in order (views into line).
void split_words(std::string_view line, std::vector<std::string_view> &words);

} // namespace quarn_common
