// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "command/plugins.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <quarn/host.hpp>
#include "command/own_options.hpp"
#include "rule/target_hint.hpp"
#include "sys/messages.hpp"

namespace quarn_cli {

bool ensure_plugins(std::string &error)
{
    static int state = 0;  // 0 not tried, 1 loaded, 2 failed
    static std::string load_error;
    if (state == 0) {
        state = quarn::load_plugins(quarn::default_plugin_path(), load_error) ? 1 : 2;
        // Once a run: a refused plug-in stops nothing but itself, and a
        // clash of two plug-ins' registrations is worth knowing.
        if (state == 1)
            for (const quarn::load_problem &problem : quarn::load_problems()) {
                std::string text;
                append_printable(problem.text, text);
                report("warning: ", text + (problem.refused ? " (the plug-in is not loaded)" : ""));
            }
    }
    if (state == 2) {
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
    static const std::vector<quarn::registration> all = quarn::registrations();
    return all;
}

// The first bytes of a word, up to 8, as one number (zeros after a short
// word): with its length, what tells two option words apart at once.
uint64_t word_head(std::string_view word)
{
    uint64_t head = 0;
    if (word.size() >= sizeof head) {
        std::memcpy(&head, word.data(), sizeof head);
        return head;
    }
    // Two words are compared only when their lengths agree, so a short
    // word's bytes may go in another order than a long one's.
    for (std::size_t i = 0; i < word.size(); ++i)
        head = head << 8 | static_cast<unsigned char>(word[i]);
    return head;
}

bool same_word(std::string_view a, uint64_t a_head, std::string_view b, uint64_t b_head)
{
    return a.size() == b.size() && a_head == b_head &&
           (a.size() <= sizeof a_head ||
            std::memcmp(a.data() + sizeof a_head, b.data() + sizeof a_head,
                        a.size() - sizeof a_head) == 0);
}

struct found_registration {
    std::string name;
    uint64_t head;
    uint16_t family;
    int revision;
    quarn::registration target;
};

// At most this many lookups are kept; more distinct ones than that are
// asked of the host each time.
constexpr std::size_t KEPT_REGISTRATIONS = 64;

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

quarn::registration find_registration(std::string_view target, uint16_t family, int revision,
                                      std::string &error)
{
    static std::vector<found_registration> found;
    static std::size_t last = 0;
    const uint64_t head = word_head(target);
    const auto is = [&](const found_registration &f) {
        return f.family == family && f.revision == revision && same_word(f.name, f.head, target, head);
    };
    if (last < found.size() && is(found[last]))
        return found[last].target;
    for (std::size_t i = 0; i < found.size(); ++i)
        if (is(found[i])) {
            last = i;
            return found[i].target;
        }
    const quarn::registration registration = quarn::find_target(target, family, revision, error);
    if (registration != nullptr && found.size() < KEPT_REGISTRATIONS) {
        found.push_back({std::string(target), 0, family, revision, registration});
        found.back().head = word_head(found.back().name);
        last = found.size() - 1;
    }
    return registration;
}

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
                           {i, info.takes_argument, find_long_option(info.name) != nullptr}};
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
    arity = option_arity::unknown;
    for (quarn::registration d : loaded_registrations()) {
        if (target != d.name())
            continue;
        const quarn::name_match match = quarn::match_option(d, name);
        if (match.index != match.none) {
            arity = d.option(match.index).takes_argument ? option_arity::one : option_arity::none;
            break;
        }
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
        for (const quarn::option_info &o : d.options())
            names.emplace_back(o.name);
    }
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
    if (request.family_given || request.revision >= 0) {
        quarn::registration target =
            quarn::find_target(request.target, request.family, request.revision, error);
        if (target != nullptr)
            chosen.push_back(target);
    } else {
        for (quarn::registration d : quarn::registrations())
            if (request.target == d.name())
                chosen.push_back(d);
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
