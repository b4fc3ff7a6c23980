// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Warning names as the user types them (--no-warn, --error, a rule-set
// line's "# quarn: allow"): whole or by a unique beginning, as option names
// are, with the same messages.
#pragma once

#include <string>
#include <string_view>

#include "warnings/catalogue.hpp"

namespace quarn_cli {

// The warning or note that name names, whole or by a beginning no other
// name shares. false with a message:
//   unknown warning "port-zro"; did you mean "port-zero"?
//   warning "random" is ambiguous: "random-not-stored", "random-without-ports"
bool parse_warning_name(std::string_view name, warning_kind &kind, std::string &error);

} // namespace quarn_cli
