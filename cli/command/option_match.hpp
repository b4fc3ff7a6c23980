// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// How the words of a rule name options, as people write them: a long
// option by a unique beginning of its name (--outp for --output), matched
// as the host matches a target's options (quarn::match_name); and the
// "did you mean" hint for an option that is none of them (--versoin, and
// -random, which would otherwise be -r andom).
#pragma once

#include <string>
#include <string_view>

#include "command/own_options.hpp"

namespace quarn_cli {

// The row of quarn's own options that --NAME names: NAME whole, else the
// one option NAME begins. nullptr when there is none; false with a message
// naming the candidates when NAME begins several.
bool match_long_option(std::string_view name, const own_option *&option, std::string &error);

// Whether text (a word without its one dash) is the whole long name of one
// of quarn's own options, so that -jobs is not taken for -j obs.
bool is_long_option_name(std::string_view text);

// For a word that is none of quarn's own options ("--versoin", "-random",
// "--name=value" whole): "; did you mean \"--version\"?" when it is close
// to an option (one of quarn's, or of target: of every registered target
// while no target is given, target empty), and then " (target options
// follow -j TARGET)" when no target is given and that option, or the one
// the word names, is a target's. Empty when there is nothing to say.
std::string option_hint(std::string_view word, std::string_view target);

// "unknown option \"WORD\"" and its option_hint.
std::string unknown_option_message(std::string_view word, std::string_view target);

// After -j TARGET, for a word "--NAME" that is neither quarn's nor the
// target's: false with an unknown_option_message when NAME is close to one
// of quarn's own options and to none of the target's (those the host
// hints at as it refuses the word).
bool check_unknown_target_word(std::string_view word, std::string_view target, std::string &error);

} // namespace quarn_cli
