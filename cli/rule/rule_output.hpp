// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The forms of a built rule: the stored data, the listing, the save form,
// the translation and the JSON object. The output formats
// (output_formats.hpp) are made of these.
#pragma once

#include <string>
#include <string_view>

#include "rule/rule_work.hpp"

namespace quarn_cli {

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
// (xlate null when the rule cannot be translated) and the warnings, whose
// messages the caller has made (say_warnings).
bool append_json(rule_work &work, std::string &out, bool &translated);

// What the translation line says of a rule that cannot be translated.
inline constexpr std::string_view untranslatable_text = "# this rule cannot be translated";

// "DNAT IPv4 revision 2": how messages and output name a registration, the
// plug-in's name as it is (a message makes it printable as it is written).
void append_registration_name(quarn::registration target, std::string &out);
// "DNAT IPv4 revision 2 (44 bytes)" for standard output, the name made
// printable.
void append_registration(quarn::registration target, std::string &out);
std::string registration_text(quarn::registration target);

} // namespace quarn_cli
