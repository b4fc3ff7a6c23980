// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "command/target_hint.hpp"

#include <algorithm>
#include <vector>

namespace quarn_cli {

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Edit distance with neighbour swaps, letter case aside: a letter added,
// left out or swapped with the next costs 1, a wrong letter 2. Gives up
// (returns limit + 1) once every path costs more than limit.
unsigned slip_distance(std::string_view a, std::string_view b, unsigned limit)
{
    const size_t n = a.size(), m = b.size();
    if ((n > m ? n - m : m - n) > limit)
        return limit + 1;
    // Three rows of the table: two back (for swaps), one back, this one.
    std::vector<unsigned> before(m + 1), previous(m + 1), row(m + 1);
    for (size_t j = 0; j <= m; ++j)
        previous[j] = static_cast<unsigned>(j);
    for (size_t i = 1; i <= n; ++i) {
        row[0] = static_cast<unsigned>(i);
        unsigned best = row[0];
        for (size_t j = 1; j <= m; ++j) {
            const bool same = lower(a[i - 1]) == lower(b[j - 1]);
            unsigned cost = std::min({previous[j] + 1, row[j - 1] + 1,
                                      previous[j - 1] + (same ? 0u : 2u)});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1]))
                cost = std::min(cost, before[j - 2] + 1);
            row[j] = cost;
            best = std::min(best, cost);
        }
        if (best > limit)
            return limit + 1;
        before.swap(previous);
        previous.swap(row);
    }
    return previous[m];
}

} // namespace

std::string_view close_target_name(std::string_view name,
                                   std::span<const target_descriptor *const> targets)
{
    std::string_view closest;
    unsigned closest_distance = 0;
    for (const target_descriptor *d : targets) {
        const std::string_view known = d->target_name;
        const unsigned limit = known.size() >= 6 ? 2 : 1;
        const unsigned distance = slip_distance(name, known, limit);
        if (distance <= limit && (closest.empty() || distance < closest_distance)) {
            closest = known;
            closest_distance = distance;
        }
    }
    return closest;
}

void add_target_hint(std::string_view name, std::span<const target_descriptor *const> targets,
                     std::string &error)
{
    for (const target_descriptor *d : targets)
        if (name == d->target_name)
            return;  // refused for its family or revision, not for its name
    const std::string_view hint = close_target_name(name, targets);
    if (hint.empty())
        return;
    error += " (did you mean ";
    error += hint;
    error += "?)";
}

} // namespace quarn_cli
