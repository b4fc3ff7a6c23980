// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "command/plugins.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <quarn/host.hpp>
#include "command/own_options.hpp"
#include "rule/registrations.hpp"
#include "hints/target_hint.hpp"

namespace quarn_cli {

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

struct option_key {
    std::string word;  // "--NAME"
    uint64_t head;
    known_option option;
};

struct registration_options {
    quarn::registration target;
    std::vector<option_key> keys;
};

constexpr std::size_t KEPT_OPTION_TABLES = 32;

} // namespace

bool find_known_option(quarn::registration target, std::string_view word, known_option &option)
{
    static std::vector<registration_options> tables;
    static std::size_t last = 0;
    const registration_options *table = nullptr;
    if (last < tables.size() && tables[last].target == target) {
        table = &tables[last];
    } else {
        for (std::size_t i = 0; i < tables.size() && table == nullptr; ++i)
            if (tables[i].target == target) {
                last = i;
                table = &tables[i];
            }
    }
    if (table == nullptr) {
        if (tables.size() >= KEPT_OPTION_TABLES || target == nullptr)
            return false;
        registration_options made{target, {}};
        for (std::size_t i = 0;; ++i) {
            const quarn::option_info info = target.option(i);
            if (info.name.empty())
                break;
            option_key key{"--" + std::string(info.name), 0,
                           {i, info, info.takes_argument, find_long_option(info.name) != nullptr}};
            key.head = word_head(key.word);
            made.keys.push_back(std::move(key));
        }
        tables.push_back(std::move(made));
        last = tables.size() - 1;
        table = &tables.back();
    }
    const uint64_t head = word_head(word);
    for (const option_key &key : table->keys)
        if (same_word(key.word, key.head, word, head)) {
            option = key.option;
            return true;
        }
    return false;
}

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
        // The suggestion of a close name; a list of the targets is for
        // people, not for completion.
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
