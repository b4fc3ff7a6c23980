// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The command's view of the plug-ins: loaded once, on first need, and asked
// which targets they register and which options those take. Each answer
// is looked up afresh in the registrations (a few entries; no allocation).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <quarn/host.hpp>
#include "command/request_kinds.hpp"
#include "command/rule_request.hpp"

namespace quarn_cli {

// Loads the plug-ins of quarn::default_plugin_path() once; later calls
// answer what the first one found.
bool ensure_plugins(std::string &error);

// The registration for target, family and revision (the highest when
// revision < 0), as quarn::find_target finds it, or a null one with its
// message in error. Each one found is kept: the registrations do not change
// once the plug-ins are loaded, and a rule set asks on every line, mostly
// for the same few, so the host is asked once for each.
quarn::registration find_registration(std::string_view target, uint16_t family, int revision,
                                      std::string &error);

// What word (a whole "--NAME", exactly as the option table names it) is
// for target: the option's index and whether it takes an argument, from a
// table of the registration's option names made on first use and matched
// by length and first bytes before any comparison of text. false when it
// is not such a word (a beginning of a name, "--name=value", any other
// word): quarn::match_option then decides, in its own words.
struct known_option {
    std::size_t index = 0;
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

// "DNAT REDIRECT": the registered target names, each once, in registration
// order (empty when the plug-ins cannot be loaded).
std::string target_names();

// The options of request.target, one a line: "--to-destination VALUE" for
// one that takes an argument, "--random" for a flag. Those of the
// registration that -4, -6 and -r choose when one of them is given, else of
// every registration of the name. false with a message for an unknown
// target.
bool target_option_list(const rule_request &request, std::string &text, std::string &error);

} // namespace quarn_cli
