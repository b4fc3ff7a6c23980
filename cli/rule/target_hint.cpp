// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "rule/target_hint.hpp"

#include <vector>

#include <quarn/host.hpp>

namespace quarn_cli {

std::string_view close_target_name(std::string_view name,
                                   std::span<const quarn::registration> targets)
{
    // These views stand in the order of targets. The result is a copy of one of them, so it
    // depends on the registration's name and not on this vector.
    std::vector<std::string_view> names;
    names.reserve(targets.size());
    for (quarn::registration d : targets)
        names.emplace_back(d.name());
    const std::size_t closest = quarn::closest_name(names, name);
    return closest != quarn::name_match::none ? names[closest] : std::string_view();
}

void add_target_hint(std::string_view name, std::span<const quarn::registration> targets,
                     std::string &error)
{
    // Compared with letter case, so "dnat" does not match "DNAT" here and can still get the hint.
    for (quarn::registration d : targets)
        if (name == d.name())
            return;  // refused for its family or revision, not for its name
    const std::string_view hint = close_target_name(name, targets);
    // No close name: error keeps the host's words alone.
    if (hint.empty())
        return;
    error += " (did you mean ";
    error += hint;
    error += "?)";
}

} // namespace quarn_cli
