// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The command's view of the plug-ins' targets: which options they take, by
// whole word or by a unique beginning, and the lists and hints made of
// them. (Loading the plug-ins and finding a rule's registration, which
// one rule needs too: rule/registrations.hpp.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <quarn/host.hpp>
#include "command/request_kinds.hpp"
#include "command/rule_request.hpp"
#include "rule/registrations.hpp"

namespace quarn_cli {

// What word (a whole "--NAME", exactly as the option table names it) is
// for target: the option's index and whether it takes an argument, from a
// table of the registration's option names made on first use and matched
// by length and first bytes before any comparison of text. false when it
// is not such a word (a beginning of a name, "--name=value", any other
// word): quarn::match_option then decides, in its own words.
struct known_option {
    std::size_t index = 0;
    quarn::option_info info;
    bool takes_argument = false;
    bool own_name = false;  // NAME is also one of quarn's own long options
};
bool find_known_option(quarn::registration target, std::string_view word, known_option &found);

// The option_kind_lookup of parse_rule_words, over every registration of
// the target name (their option tables agree on the kinds): the option
// that name names whole or by a unique beginning, as the host matches it
// (ambiguous when it begins several).
bool target_option_arity(std::string_view target, std::string_view name, option_arity &arity,
                         std::string &error);

// The whole name of the option of target (of every registration when
// target is empty) that name names (quarn::match_option), or with close,
// when it names none, the closest (quarn::closest_name). Empty when there
// is none, or when the plug-ins cannot be loaded: it serves hints only.
std::string_view target_option_name(std::string_view target, std::string_view name, bool close);

// The options of request.target, one a line: "--to-destination VALUE" for
// one that takes an argument, "--random" for a flag. Those of the
// registration that -4, -6 and -r choose when one of them is given, else of
// every registration of the name. false with a message for an unknown
// target.
bool target_option_list(const rule_request &request, std::string &text, std::string &error);

} // namespace quarn_cli
