// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// What the checks of --check-plugin find and try: a check's line, a
// registration as the load reports it, a rule to build; the encoding of
// answers across a child's pipe, and the words and rules that are tried
// (check_words.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <quarn/host.hpp>

#include "registration_name.hpp"

namespace quarn_cli::plugin_checks {

using clock_type = std::chrono::steady_clock;

// ---- what the checks find ----

enum class verdict { pass, fail, skip };

struct check_line {
    std::string target;  // "DNAT IPv4 revision 0"; empty for the plug-in as a whole
    std::string check;
    verdict result = verdict::pass;
    std::string reason;     // what passed, what failed, or why skipped
    std::string reproduce;  // the option words or data bytes of a failure
};

struct option_row {
    std::string name;
    bool argument;
};

struct registration_row {
    std::string name;
    unsigned family = 0;
    unsigned revision = 0;
    size_t size = 0;
    std::vector<option_row> options;

    std::string label() const
    {
        const std::string family_word = quarn::family_name(static_cast<std::uint16_t>(family));
        return quarn_common::registration_name(name, family_word, revision,
                                               quarn_common::name_form::words);
    }
};

// A rule to build: its protocol and option words.
struct rule_words {
    uint16_t protocol = 6;
    std::vector<std::string> words;
};

// One record a line across the pipe, fields hex.
std::string hex(std::string_view bytes);
std::string unhex(std::string_view text);
std::vector<std::string_view> split(std::string_view text, char separator);

// How a failure is replayed: the rule's words, or the data's bytes.
std::string shown_rule(const registration_row &target, const rule_words &rule);
std::string shown_data(std::string_view bytes);

bool one_clean_line(std::string_view text, bool tab_allowed);
bool help_characters(std::string_view text);
std::vector<std::string> save_words(std::string_view text);

// The values a user types, and the rules made of them.
std::vector<std::string> typed_values();
std::vector<rule_words> first_rules(const registration_row &target);
std::vector<rule_words> flag_rules(const registration_row &target, const std::vector<rule_words> &accepted);

} // namespace quarn_cli::plugin_checks
