// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "hints/target_hint.hpp"

#include <algorithm>
#include <vector>

#include <quarn/host.hpp>

#include "hints/suggestions.hpp"

namespace quarn_cli {

namespace {

// Each registered name once, in registration order.
std::vector<std::string_view> target_names_of(std::span<const quarn::registration> targets)
{
    std::vector<std::string_view> names;
    names.reserve(targets.size());
    for (quarn::registration d : targets)
        if (std::find(names.begin(), names.end(), d.name()) == names.end())
            names.emplace_back(d.name());
    return names;
}

} // namespace

std::string_view close_target_name(std::string_view name,
                                   std::span<const quarn::registration> targets)
{
    return closest_of(target_names_of(targets), name);
}

std::string add_target_hint(std::string_view name, std::span<const quarn::registration> targets,
                            std::string &error)
{
    for (quarn::registration d : targets)
        if (name == d.name())
            return {};  // refused for its family or revision, not for its name
    const std::vector<std::string_view> names = target_names_of(targets);
    if (names.empty())
        return {};
    const std::string_view hint = closest_of(names, name);
    if (!hint.empty()) {
        error += did_you_mean(hint);
        return {};
    }
    // Only after the plain refusal: one that says more (a refused plug-in
    // that offered the name) has said what there is to say.
    if (error != "unknown target \"" + std::string(name) + "\"")
        return {};
    std::string note = names.size() == 1 ? "the only target is " : "the targets are ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            note += i + 1 == names.size() ? " and " : ", ";
        note += names[i];
    }
    return note + " (quarn --targets lists their registrations)";
}

} // namespace quarn_cli
