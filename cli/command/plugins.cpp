// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "command/plugins.hpp"

#include <algorithm>
#include <vector>

#include <quarn/host.hpp>
#include "rule/target_hint.hpp"

namespace quarn_cli {

bool ensure_plugins(std::string &error)
{
    // The state outlives the call, so a failed load is not tried again: 2 stays 2, and each later
    // caller gets the same false and the same message.
    static int state = 0;  // 0 not tried, 1 loaded, 2 failed
    static std::string load_error;
    if (state == 0) {
        state = quarn::load_plugins(quarn::default_plugin_path(), load_error) ? 1 : 2;
    }
    if (state == 2) {
        // Copied on every failing call, not just the first, because each caller passes its own
        // error string.
        error = load_error;
        return false;
    }
    return true;
}

namespace {

// The registrations after ensure_plugins, asked of the host once: they do
// not change once ensure_plugins has loaded the plug-ins, the command's
// only load, and a rule set asks about them on every line.
const std::vector<quarn::registration> &loaded_registrations()
{
    // Filled on the first call and fixed from then on, so callers run ensure_plugins first; a call
    // before the load would keep the list as it stood then.
    static const std::vector<quarn::registration> all = quarn::registrations();
    return all;
}

} // namespace

bool target_option_arity(std::string_view target, std::string_view name, option_arity &arity,
                         std::string &error)
{
    if (!ensure_plugins(error))
        return false;
    // A target or option that no registration knows is not an error here: arity stays unknown and
    // the result is still true. False means only that the load failed.
    arity = option_arity::unknown;
    for (quarn::registration d : loaded_registrations()) {
        if (target != d.name())
            continue;
        const quarn::name_match match = quarn::match_option(d, name);
        if (match.index != match.none) {
            arity = d.option(match.index).takes_argument ? option_arity::one : option_arity::none;
            break;
        }
        // No break here: a later registration of the same target may still settle the name. If the
        // first finds it ambiguous and the second matches a flag, the answer is none; if the
        // second finds nothing, it stays ambiguous.
        if (!match.ambiguous.empty())
            arity = option_arity::ambiguous;
    }
    return true;
}

std::string_view target_option_name(std::string_view target, std::string_view name, bool close)
{
    std::string ignored;
    if (!ensure_plugins(ignored))
        return {};
    std::vector<std::string_view> names;
    for (quarn::registration d : loaded_registrations()) {
        if (!target.empty() && target != d.name())
            continue;
        const quarn::name_match match = quarn::match_option(d, name);
        if (match.index != match.none)
            return d.option(match.index).name;
        // Gathered in case no registration matches; a match in a later one still returns at once,
        // ahead of any close name.
        for (const quarn::option_info &o : d.options())
            names.emplace_back(o.name);
    }
    // The index counts into names, which runs over the options of all the registrations visited,
    // not those of one.
    const std::size_t closest = close ? quarn::closest_name(names, name) : quarn::name_match::none;
    return closest != quarn::name_match::none ? names[closest] : std::string_view();
}

std::string target_names()
{
    std::string error;
    if (!ensure_plugins(error))
        return {};
    std::vector<std::string_view> names;
    std::string text;
    for (quarn::registration d : quarn::registrations()) {
        // Several registrations can share a name: DNAT, DNAT, REDIRECT gives "DNAT REDIRECT".
        if (std::find(names.begin(), names.end(), d.name()) != names.end())
            continue;
        names.emplace_back(d.name());
        text += (text.empty() ? "" : " ") + std::string(d.name());
    }
    return text;
}

bool target_option_list(const rule_request &request, std::string &text, std::string &error)
{
    if (!ensure_plugins(error))
        return false;
    std::vector<quarn::registration> chosen;
    // A negative revision means none was asked for; 0 is a real choice and narrows the list to one
    // registration.
    if (request.family_given || request.revision >= 0) {
        quarn::registration target =
            quarn::find_target(request.target, request.family, request.revision, error);
        if (target != nullptr)
            chosen.push_back(target);
    } else {
        for (quarn::registration d : quarn::registrations())
            if (request.target == d.name())
                chosen.push_back(d);
        // Called for the message it leaves in error; its result is not used.
        if (chosen.empty())
            quarn::find_target(request.target, request.family, -1, error);
    }
    if (chosen.empty()) {
        add_target_hint(request.target, quarn::registrations(), error);
        return false;
    }
    std::vector<std::string_view> names;
    for (quarn::registration d : chosen) {
        for (const quarn::option_info &o : d.options()) {
            // An option that several chosen registrations share is listed once, with the argument
            // form of the first that has it.
            if (std::find(names.begin(), names.end(), o.name) != names.end())
                continue;
            names.emplace_back(o.name);
            text += "--";
            text += o.name;
            text += o.takes_argument ? " VALUE\n" : "\n";
        }
    }
    return true;
}

} // namespace quarn_cli
