// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// A rule being built and written: what build() makes and the output
// formats read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quarn/host.hpp>
#include "warnings/catalogue.hpp"

namespace quarn_cli {

// A note that follows a refusal ("quarn: note: ..."): a hint at the fix,
// or a named one that --no-warn and "# quarn: allow" take (other-family).
struct rule_note {
    std::string text;
    bool named = false;
    warning_kind kind{};
};

// The texts of a rule that an output format shows.
inline constexpr unsigned rule_text_list = 1, rule_text_save = 2, rule_text_xlate = 4;

// Reused from rule to rule, so that a rule set does not allocate per line
// once the buffers have grown.
struct rule_work {
    quarn::registration target = nullptr;
    // Whether -r chose target (else it is the highest revision, the one
    // the save form need not name).
    bool revision_given = false;
    uint16_t protocol = 0;
    std::vector<unsigned char> data;
    // The texts of the rule, written by the host: those of texts_wanted
    // (rule_text_* bits, set from the output format) with the data in one
    // call when the rule is built from its options (texts_made says which
    // it made), the others as the output asks for them.
    unsigned texts_wanted = 0;
    unsigned texts_made = 0;
    quarn::text_buffer list_text, save_text, xlate_text;
    bool translated = false;
    // The output lines that -o json puts in its object, and the HEX of --data.
    std::string list_line, save_line, xlate_line;
    std::string text;
    std::string error;
    // After build: the warnings on the rule, without their messages until
    // they are said (say_warnings(facts_of(work), ...)); after a refusal,
    // the notes that follow work.error (add_refusal_notes).
    std::vector<warning> warnings;
    // The target's option words the rule was built from (a view of the
    // rule's), for the warnings' messages; empty for --data.
    std::span<const std::string_view> options;
    std::span<const target_option_use> option_uses;  // when option_uses_given
    bool option_uses_given = false;
    bool want_warnings = true;  // false: build looks for none (they would be dropped)
    std::vector<rule_note> notes;
    // After a refusal: the plug-in refused the target options (rather than
    // the registration being unknown or the data bad).
    bool options_refused = false;
    // Where the rule is read from, for -o json: the rule set as messages
    // name it and the line; empty and 0 for the rule of the command line.
    std::string_view file;
    uint64_t line = 0;
};

// What the warnings on work's rule look at, after build.
inline rule_facts facts_of(const rule_work &work)
{
    rule_facts facts;
    facts.target = work.target;
    facts.data = work.data;
    facts.protocol = work.protocol;
    facts.options = work.options;
    facts.uses = work.option_uses;
    facts.uses_given = work.option_uses_given;
    return facts;
}

} // namespace quarn_cli
