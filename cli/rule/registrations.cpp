// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule/registrations.hpp"

#include <algorithm>
#include <vector>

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
                report_warning(text + (problem.refused ? " (the plug-in is not loaded)" : ""));
            }
    }
    if (state == 2) {
        error = load_error;
        return false;
    }
    return true;
}

namespace {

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

} // namespace quarn_cli
