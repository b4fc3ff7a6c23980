// SPDX-License-Identifier: MIT
// The command's view of the plug-ins: loaded once, on first need, and asked
// which target options take an argument.
#pragma once

#include <string>
#include <string_view>

namespace quarn_cli {

// Loads the plug-ins of quarn::default_plugin_path() once; later calls
// answer what the first one found.
bool ensure_plugins(std::string &error);

// The option_kind_lookup of parse_rule_words, over every registration of
// the target name (their option tables agree on the kinds).
bool option_takes_argument(std::string_view target, std::string_view name, bool &takes_argument,
                           std::string &error);

} // namespace quarn_cli
