// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The usage text of quarn --help.
#pragma once

#include <string>
#include <string_view>

namespace quarn_cli {

// The usage, ending in plugin_path: the path the host searches for plug-ins
// (quarn::default_plugin_path()).
std::string usage_text(std::string_view plugin_path);

} // namespace quarn_cli
