// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// -o json: one rule as one JSON object on one line (a rule set gives JSON
// Lines). The schema is in the manual page (cli/quarn.1.in): its version is
// json_schema_version, and every object has every key, null where the rule
// or its layout has no such field.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <quarn/host.hpp>
#include "warnings/catalogue.hpp"

namespace quarn_cli {

// Goes up when a key changes its meaning or goes away; a key added keeps it.
inline constexpr int json_schema_version = 1;

struct json_rule {
    std::string_view file;  // the rule set as its messages name it; empty: one rule (null)
    uint64_t line = 0;      // the rule's line in it; 0: one rule (null)
    quarn::registration target = nullptr;
    std::span<const unsigned char> data;  // target.data_size() bytes
    uint16_t protocol = 0;
    std::string_view list;       // the list, save and xlate lines of the command
    std::string_view save;
    const std::string *xlate = nullptr;  // nullptr when the rule cannot be translated
    std::span<const warning> warnings;
};

// Appends the object, without a newline.
void append_json(const json_rule &rule, std::string &out);

} // namespace quarn_cli
