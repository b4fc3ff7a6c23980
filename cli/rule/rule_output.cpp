// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule/rule_output.hpp"

#include "registration_name.hpp"
#include "rule/registrations.hpp"
#include "rule/hex_data.hpp"
#include "rule/rule_json.hpp"
#include "rule/rule_numbers.hpp"
#include "sys/messages.hpp"

namespace quarn_cli {

namespace {

// Whether the registration is the one chosen when no -r is given.
bool is_default_revision(quarn::registration target)
{
    std::string ignored;
    // Revision -1 asks for the highest one registered. Finding none counts as the default too, so
    // append_save then writes no -r; the lookup's message is dropped.
    const quarn::registration highest =
        find_registration(target.name(), target.family(), -1, ignored);
    return highest == nullptr || highest.revision() == target.revision();
}

bool failed(const quarn::outcome &result, rule_work &work)
{
    if (result.ok)
        return false;
    work.error = result.message;
    return true;
}

} // namespace

void append_registration_name(quarn::registration target, std::string &out)
{
    quarn_common::append_registration_name(out, target.name(), quarn::family_name(target.family()),
                                           target.revision(), quarn_common::name_form::words);
}

void append_registration(quarn::registration target, std::string &out)
{
    // The plug-in's name for it, shown as messages quote text: nothing in
    // it reaches the terminal as a control.
    std::string name;
    append_registration_name(target, name);
    append_printable(name, out);
    out += " (";
    out += std::to_string(target.data_size());
    out += " bytes)";
}

std::string registration_text(quarn::registration target)
{
    std::string out;
    append_registration(target, out);
    return out;
}

void append_data(rule_work &work, std::string &out)
{
    append_registration(work.target, out);
    out += ':';
    // Without data the line ends at the colon, with no blank after it.
    if (!work.data.empty()) {
        out += ' ';
        append_hex(work.data, out);
    }
}

// The text which of the rule: made with the data when the rule was built,
// else asked of the host now.
bool rule_text(rule_work &work, unsigned which, std::string_view &text)
{
    // which must be exactly one rule_text_ bit: anything but list or save selects the xlate
    // buffer.
    quarn::text_buffer &buffer = which == rule_text_list   ? work.list_text
                                 : which == rule_text_save ? work.save_text
                                                           : work.xlate_text;
    // A text already made is not asked for again. With texts_made 1, asking for save (2) gives 1 &
    // 2 = 0, so the host is called and texts_made becomes 3. A failed call leaves its bit clear.
    // Since work is reused, a bit left from an earlier rule would return that rule's text.
    if ((work.texts_made & which) == 0) {
        const quarn::outcome result =
            which == rule_text_list   ? quarn::list_rule_to(work.target, work.data, buffer)
            : which == rule_text_save ? quarn::save_rule_to(work.target, work.data, buffer)
                                      : quarn::translate_rule_to(work.target, work.data, buffer,
                                                                 work.translated);
        if (failed(result, work))
            return false;
        work.texts_made |= which;
    }
    text = buffer.view();
    return true;
}

bool append_list(rule_work &work, std::string &out)
{
    std::string_view words;
    // The text is fetched before anything is appended, so out is unchanged on failure. No blank is
    // added between the name and the words; it has to come from the words.
    if (!rule_text(work, rule_text_list, words))
        return false;
    out += work.target.name();
    out += words;
    return true;
}

bool append_save(rule_work &work, std::string &out)
{
    std::string_view words;
    if (!rule_text(work, rule_text_save, words))
        return false;
    if (work.target.family() == 10)
        out += "-6 ";
    if (work.protocol != 0) {
        out += "-p ";
        out += protocol_text(work.protocol);
        out += ' ';
    }
    // With revision 2 as the highest, -r 1 is written as "-r 1 " and -r 2 is left out, since a
    // lookup without -r finds it anyway. When -r was not given, the lookup is skipped.
    if (work.revision_given && !is_default_revision(work.target)) {
        out += "-r ";
        out += std::to_string(work.target.revision());
        out += ' ';
    }
    out += "-j ";
    out += work.target.name();
    out += words;
    return true;
}

bool append_xlate(rule_work &work, std::string &out, bool &translated)
{
    std::string_view words;
    if (!rule_text(work, rule_text_xlate, words))
        return false;
    // Read only after rule_text, whose xlate call fills work.translated. A rule without a
    // translation is still a success: out stays as it was and the caller goes by translated.
    translated = work.translated;
    if (translated)
        out += words;
    return true;
}

bool append_json(rule_work &work, std::string &out, bool &translated)
{
    // The append functions add to what is there, and work may still hold the lines of the rule
    // before.
    work.list_line.clear();
    work.save_line.clear();
    work.xlate_line.clear();
    if (!append_list(work, work.list_line) || !append_save(work, work.save_line) ||
        !append_xlate(work, work.xlate_line, translated))
        return false;
    // rule only points into work and its lines, so these must not change until the call below has
    // returned.
    json_rule rule;
    rule.file = work.file;
    rule.line = work.line;
    rule.target = work.target;
    rule.data = work.data;
    rule.protocol = work.protocol;
    rule.list = work.list_line;
    rule.save = work.save_line;
    rule.xlate = translated ? &work.xlate_line : nullptr;
    rule.warnings = work.warnings;
    quarn_cli::append_json(rule, out);
    return true;
}

} // namespace quarn_cli
