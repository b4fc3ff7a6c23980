// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule/rule_output.hpp"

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
    out += target.name();
    out += ' ';
    out += quarn::family_name(target.family());
    out += " revision ";
    out += std::to_string(target.revision());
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
    if (!work.data.empty()) {
        out += ' ';
        append_hex(work.data, out);
    }
}

bool append_list(rule_work &work, std::string &out)
{
    if (failed(quarn::list_rule(work.target, work.data, work.text), work))
        return false;
    out += work.target.name();
    out += work.text;
    return true;
}

bool append_save(rule_work &work, std::string &out)
{
    if (failed(quarn::save_rule(work.target, work.data, work.text), work))
        return false;
    if (work.target.family() == 10)
        out += "-6 ";
    if (work.protocol != 0) {
        out += "-p ";
        out += protocol_text(work.protocol);
        out += ' ';
    }
    if (work.revision_given && !is_default_revision(work.target)) {
        out += "-r ";
        out += std::to_string(work.target.revision());
        out += ' ';
    }
    out += "-j ";
    out += work.target.name();
    out += work.text;
    return true;
}

bool append_xlate(rule_work &work, std::string &out, bool &translated)
{
    if (failed(quarn::translate_rule(work.target, work.data, work.translation), work))
        return false;
    translated = work.translation.result != 0;
    if (translated)
        out += work.translation.text;
    return true;
}

bool append_json(rule_work &work, std::string &out, bool &translated)
{
    std::string list, save, xlate;
    if (!append_list(work, list) || !append_save(work, save) ||
        !append_xlate(work, xlate, translated))
        return false;
    json_rule rule;
    rule.file = work.file;
    rule.line = work.line;
    rule.target = work.target;
    rule.data = work.data;
    rule.protocol = work.protocol;
    rule.list = list;
    rule.save = save;
    rule.xlate = translated ? &xlate : nullptr;
    rule.warnings = work.warnings;
    quarn_cli::append_json(rule, out);
    return true;
}

} // namespace quarn_cli
