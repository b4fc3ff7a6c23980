// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule/rule_build.hpp"

#include "rule/registrations.hpp"
#include "rule/hex_data.hpp"
#include "rule/rule_output.hpp"
#include "warnings/catalogue.hpp"
#include "warnings/other_family.hpp"

namespace quarn_cli {

namespace {

// The registration of -j, -4/-6 and -r, or false with the host's refusal.
bool choose_registration(const rule_spec &rule, rule_work &work)
{
    work.target = rule.found_target != nullptr
                      ? rule.found_target
                      : find_registration(rule.target, rule.family, rule.revision, work.error);
    if (work.target == nullptr)
        return false;
    work.revision_given = rule.revision >= 0;
    return true;
}

// --data: the words of its HEX, with a blank between them, read as the
// registration's record.
bool read_data(const rule_spec &rule, rule_work &work)
{
    work.text.clear();
    for (std::string_view word : rule.data_words) {
        work.text += word;
        work.text += ' ';
    }
    std::string what;
    append_registration_name(work.target, what);
    return parse_hex_data(work.text, work.target.data_size(), what, work.data, work.error);
}

// The target options, through the host and the plug-in's parser, and with
// the data the texts the output shows, all in one call of the host.
bool build_from_options(const rule_spec &rule, rule_work &work)
{
    {
        quarn::rule_texts texts;
        texts.list = (work.texts_wanted & rule_text_list) != 0 ? &work.list_text : nullptr;
        texts.save = (work.texts_wanted & rule_text_save) != 0 ? &work.save_text : nullptr;
        texts.xlate = (work.texts_wanted & rule_text_xlate) != 0 ? &work.xlate_text : nullptr;
        if (quarn::build_and_render(work.target, rule.protocol, rule.options, work.data, texts).ok) {
            work.texts_made = work.texts_wanted;
            work.translated = texts.translated;
            return true;
        }
        // The build or one of the texts failed: the build alone tells
        // which, and a text's failure is the output's to report.
    }
    const quarn::outcome result =
        quarn::build_rule(work.target, rule.protocol, rule.options, work.data);
    if (!result.ok) {
        work.error = result.message;
        work.options_refused = true;
        return false;
    }
    if (work.data.size() != work.target.data_size()) {
        work.error = "the host returned target data of the wrong size";
        return false;
    }
    return true;
}

} // namespace

bool build(const rule_spec &rule, rule_work &work)
{
    work.warnings.clear();
    work.notes.clear();
    work.options_refused = false;
    work.texts_made = 0;
    if (!choose_registration(rule, work))
        return false;
    work.protocol = rule.protocol;
    if (!(rule.data_given ? read_data(rule, work) : build_from_options(rule, work)))
        return false;
    work.options = rule.options;
    work.option_uses = rule.option_uses;
    work.option_uses_given = rule.option_uses_given;
    if (work.want_warnings)
        look_for_warnings(facts_of(work), work.warnings);
    return true;
}

} // namespace quarn_cli
