// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// Building one rule through the host and writing the four forms of it:
// the stored data, the listing, the save form and the translation.
#pragma once

#include <string>
#include <vector>

#include "quarn_host.hpp"
#include "nat/rule_warnings.hpp"
#include "command/rule_words.hpp"

namespace quarn_cli {

// A rule being built and rendered. Reused from rule to rule, so that a rule
// set does not allocate per line once the buffers have grown.
struct rule_work {
    const target_descriptor *target = nullptr;
    uint16_t protocol = 0;
    std::vector<unsigned char> data;
    quarn::translation translation;
    std::string text;
    std::string error;
    // After build: the warnings on the rule; after a refusal, the note that
    // may follow work.error (empty when none).
    std::vector<warning> warnings;
    bool want_warnings = true;  // false: build looks for none (they would be dropped)
    std::string note;
    // Where the rule is read from, for -o json: the rule set as messages
    // name it and the line; empty and 0 for the rule of the command line.
    std::string_view file;
    uint64_t line = 0;
};

// Finds the registration and builds the data from the target options, or
// reads it from --data; then looks for warnings (when work.want_warnings).
// false with work.error set.
bool build(const rule_request &request, rule_work &work);

// Each appends one line, without its newline, to out. false with
// work.error set when a callback fails.
// "DNAT IPv4 revision 2 (44 bytes): 07 00 ..."
void append_data(rule_work &work, std::string &out);
// "DNAT to:10.0.0.1:80-90 random": the target name, then the plug-in's words.
bool append_list(rule_work &work, std::string &out);
// "-6 -p tcp -r 1 -j DNAT --to-destination ...": enough for quarn to build
// the same data again. -6, -p and -r appear only when they are not the
// defaults.
bool append_save(rule_work &work, std::string &out);
// The translation. translated is false when the rule cannot be translated;
// nothing is appended then.
bool append_xlate(rule_work &work, std::string &out, bool &translated);
// The JSON object of -o json: where the rule is read from, the
// registration, the decoded record, the list, save and xlate lines above
// (xlate null when the rule cannot be translated) and the warnings.
bool append_json(rule_work &work, std::string &out, bool &translated);

// What the translation line says of a rule that cannot be translated.
inline constexpr std::string_view untranslatable_text = "# this rule cannot be translated";

// "DNAT IPv4 revision 2 (44 bytes)"
std::string registration_text(const target_descriptor &target);

} // namespace quarn_cli
