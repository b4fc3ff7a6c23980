// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// How quarn's own options read their values, for the rows of the option
// table (own_options.cpp): the setters and the word lists of their
// messages, usage and completion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command/rule_request.hpp"
#include "warnings/catalogue.hpp"

namespace quarn_cli {

// "a, b or c"
std::string or_list(const std::vector<std::string> &items);
// The names of the output formats, those a rule set may use or all of
// them, the default first when mark_default is given and marked so:
// "xlate (the default), data, list, save or json".
std::vector<std::string> format_names(bool rule_set, bool mark_default);
std::string output_format_help();
// "all data list save xlate json": the output format names, for completion.
std::string output_format_words();
// "range-count redirect-addresses ...": the names that --no-warn takes
// (notes included), and those that --error takes.
std::string names_of(bool notes);

// The setters of the table's rows: each reads its value into request, or
// gives false with a message.
bool set_family(uint16_t family, rule_request &request, std::string &error);
bool set_protocol(std::string_view value, rule_request &request, std::string &error);
bool set_revision(std::string_view value, rule_request &request, std::string &error);
bool set_format(std::string_view value, rule_request &request, std::string &error);
bool set_warnings(warning_mode mode, rule_request &request, std::string &error);
// --no-warn NAME and --error NAME: one bit each; a name in both is refused,
// whichever comes first.
bool add_warning_name(std::string_view value, bool as_error, rule_request &request,
                      std::string &error);
bool set_max_warnings(std::string_view value, rule_request &request, std::string &error);
void add_data_word(std::string_view word, rule_request &request);
bool set_max_errors(std::string_view value, rule_request &request, std::string &error);
bool set_jobs(std::string_view value, rule_request &request, std::string &error);
// --time-budget N (seconds, 1-3600) and --seed N, with --check-plugin.
bool set_time_budget(std::string_view value, rule_request &request, std::string &error);
bool set_seed(std::string_view value, rule_request &request, std::string &error);

// --diagnostics-format: text, json or sarif, the form of every message from
// here on.
bool set_diagnostics(std::string_view value, rule_request &request, std::string &error);

} // namespace quarn_cli
