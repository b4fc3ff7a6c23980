// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule/rule_output.hpp"

#include <cstring>

#include "rule/hex_data.hpp"
#include "command/plugins.hpp"
#include "rule/rule_json.hpp"
#include "sys/messages.hpp"
#include "command/target_hint.hpp"

namespace quarn_cli {

namespace {

void append_registration(const target_descriptor &target, std::string &out)
{
    // The plug-in's name for it, shown as messages quote text: nothing in
    // it reaches the terminal as a control.
    append_printable(target.target_name, out);
    out += ' ';
    out += quarn::family_name(target.family);
    out += " revision ";
    out += std::to_string(target.revision);
    out += " (";
    out += std::to_string(target.data_size);
    out += " bytes)";
}

// Whether the registration is the one chosen when no -r is given. The
// answer is kept for the few registrations there are.
bool is_default_revision(const target_descriptor &target)
{
    struct known {
        const target_descriptor *target;
        bool is_default;
    };
    static std::vector<known> cache;
    for (const known &k : cache)
        if (k.target == &target)
            return k.is_default;
    std::string ignored;
    const target_descriptor *highest =
        quarn::find_target(target.target_name, target.family, -1, ignored);
    bool is_default = highest == nullptr || highest->revision == target.revision;
    cache.push_back({&target, is_default});
    return is_default;
}

bool failed(const quarn::outcome &result, rule_work &work)
{
    if (result.ok)
        return false;
    work.error = result.message;
    return true;
}

} // namespace

bool build(const rule_request &request, rule_work &work)
{
    // Before any return: nothing of the rule before may be taken for this
    // one's.
    work.warnings.clear();
    work.note.clear();
    if (!ensure_plugins(work.error))
        return false;
    work.target = find_registration(request.target, request.family, request.revision, work.error);
    if (work.target == nullptr) {
        add_target_hint(request.target, quarn::registrations(), work.error);
        return false;
    }
    work.protocol = request.protocol;
    if (request.data_given) {
        work.text.clear();
        for (std::string_view word : request.data_words) {
            work.text += word;
            work.text += ' ';
        }
        const std::string what = std::string(work.target->target_name) + ' ' +
                                 quarn::family_name(work.target->family) + " revision " +
                                 std::to_string(work.target->revision);
        if (!parse_hex_data(work.text, work.target->data_size, what, work.data, work.error))
            return false;
    } else {
        const quarn::outcome result =
            quarn::build_rule(*work.target, request.protocol, request.options, work.data);
        if (failed(result, work)) {
            work.note = other_family_note(request.target, request.family, request.protocol,
                                          request.options);
            return false;
        }
        if (work.data.size() != work.target->data_size) {
            work.error = "the host returned target data of the wrong size";
            return false;
        }
    }
    if (!work.want_warnings)
        return true;
    rule_facts facts;
    facts.target = work.target;
    facts.data = work.data;
    facts.protocol = work.protocol;
    facts.options = request.options;
    find_warnings(facts, work.warnings);
    return true;
}

std::string registration_text(const target_descriptor &target)
{
    std::string out;
    append_registration(target, out);
    return out;
}

void append_data(rule_work &work, std::string &out)
{
    append_registration(*work.target, out);
    out += ':';
    if (!work.data.empty()) {
        out += ' ';
        append_hex(work.data, out);
    }
}

bool append_list(rule_work &work, std::string &out)
{
    if (failed(quarn::list_rule(*work.target, work.data, work.text), work))
        return false;
    out += work.target->target_name;
    out += work.text;
    return true;
}

bool append_save(rule_work &work, std::string &out)
{
    if (failed(quarn::save_rule(*work.target, work.data, work.text), work))
        return false;
    if (work.target->family == 10)
        out += "-6 ";
    if (work.protocol != 0) {
        out += "-p ";
        out += protocol_text(work.protocol);
        out += ' ';
    }
    if (!is_default_revision(*work.target)) {
        out += "-r ";
        out += std::to_string(work.target->revision);
        out += ' ';
    }
    out += "-j ";
    out += work.target->target_name;
    out += work.text;
    return true;
}

bool append_xlate(rule_work &work, std::string &out, bool &translated)
{
    if (failed(quarn::translate_rule(*work.target, work.data, work.translation), work))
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
