// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The texts of quarn --help and --version.
#pragma once

#include <string>
#include <string_view>

namespace quarn_cli {

// The usage, ending in plugin_path: the path the host searches for plug-ins
// (quarn::default_plugin_path()).
std::string usage_text(std::string_view plugin_path);

// The version, the copyright and the licence.
std::string version_text();

} // namespace quarn_cli
