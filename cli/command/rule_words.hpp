// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The words of one rule, as typed on the command line or on a line of a
// rule set: quarn's own options (the table in own_options.hpp; on rule-set
// lines only those that describe a rule) and the target's options, which
// follow -j TARGET and are handed to the host in the order given. "--" ends
// quarn's own options: every word after it is the target's.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "command/request_kinds.hpp"
#include "command/rule_request.hpp"

namespace quarn_cli {

// Answers what option NAME (without its dashes) of target TARGET is, so
// that the word after it is never taken for one of quarn's own options. May
// load the plug-ins on first use; false with a message when that fails.
using option_kind_lookup = bool (*)(std::string_view target, std::string_view name,
                                    option_arity &arity, std::string &error);

// Sorts words into request. false with a one-line message on the first
// word that cannot be used. The views in request point into words.
bool parse_rule_words(std::span<const std::string_view> words, word_source source,
                      option_kind_lookup lookup, rule_request &request, std::string &error);

} // namespace quarn_cli
