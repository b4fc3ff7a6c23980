// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The one form of every suggestion the command makes, the host's: a
// message about a word the user typed, then "; did you mean \"WORD\"?"
// for the close name it was probably meant to be; a beginning that several
// names share is refused with their names. Options, targets, warning names
// and option values all take their hints from here.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn_cli {

// "; did you mean \"spelling\"?"
std::string did_you_mean(std::string_view spelling);

// The name of known closest to name (letter case, a letter left out,
// added, swapped or wrong, as the host measures it); empty when none is
// close.
std::string_view closest_of(std::span<const std::string_view> known, std::string_view name);

// How a name typed for one of known was matched.
struct name_lookup {
    bool found = false;          // index holds the name: whole, or a unique beginning
    size_t index = 0;
    std::vector<size_t> shared;  // not found: the names that the beginning begins
};

// name whole, else the one name of known it begins (in the host's way of
// matching option names).
name_lookup look_up_name(std::span<const std::string_view> known, std::string_view name);

// The refusal of a name that names none of known, in the form of options:
//   unknown WHAT "name"; did you mean "close"?
//   WHAT "name" is ambiguous: "a", "b"
// prefix goes before each name shown ("--" for options). When no name is
// close, otherwise (which may be empty) follows the first line instead of
// the suggestion.
std::string unknown_name_message(std::string_view what, std::string_view name,
                                 std::span<const std::string_view> known,
                                 const name_lookup &lookup, std::string_view otherwise = {},
                                 std::string_view prefix = {});

} // namespace quarn_cli
