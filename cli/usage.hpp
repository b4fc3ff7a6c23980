// SPDX-License-Identifier: MIT
// The usage text of quarn --help.
#pragma once

#include <string>

namespace quarn_cli {

// The usage, ending in the plug-in path the host searches.
std::string usage_text();

} // namespace quarn_cli
