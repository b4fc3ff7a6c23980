// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
#include "ratio_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace ratio_table {

namespace {

// Gathers benchmark results as they are reported and ends the run with a table that sets each
// registered path against its floor. add() fills one shared row list, ReportRuns keeps times and
// allocation counts by benchmark name in seen_, and Finalize joins the two through time_of. Rows
// must be added before Finalize runs, and all_met_ is settled only after it.
std::vector<row> &rows()
{
    // Built on first use, so add() also works while other static objects are still being
    // initialised.
    static std::vector<row> all;
    return all;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    // An even count takes the mean of the two middle values: 1, 2, 4, 9 gives (2 + 4) / 2 = 3. The
    // list must not be empty, which time_of checks first.
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One cell of fixed width; the text is ours (numbers and goal words).
std::string cell(const char *format, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

void add(row r)
{
    rows().push_back(std::move(r));
}

void reporter::ReportRuns(const std::vector<Run> &runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        if (run.error_occurred)
            continue;
        // With repetitions and aggregates only, the median is all there is.
        bool median_run = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        // Other aggregates, such as the mean or the deviation, would otherwise be mixed in as if
        // they were samples.
        if (run.run_type != Run::RT_Iteration && !median_run)
            continue;
        measured &m = seen_[run.run_name.str()];
        // Adjusted times are in the run's unit; the table is in nanoseconds.
        double ns = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        if (median_run)
            m.median_ns = ns;
        else
            m.cpu_ns.push_back(ns);
        if (auto counter = run.counters.find("allocs"); counter != run.counters.end())
            m.allocs = counter->second.value;
    }
}

double reporter::time_of(const std::string &name) const
{
    auto found = seen_.find(name);
    if (found == seen_.end())
        return NAN;
    const measured &m = found->second;
    // A reported median wins over one worked out from the single runs; with neither, the result is
    // NaN.
    return !std::isnan(m.median_ns) ? m.median_ns : m.cpu_ns.empty() ? NAN : median(m.cpu_ns);
}

void reporter::Finalize()
{
    ConsoleReporter::Finalize();
    std::ostream &out = GetOutputStream();
    char line[256];
    std::snprintf(line, sizeof line, "\n%-44s %9s %9s %7s %6s %7s %6s  %s\n", "path", "ns",
                  "floor ns", "ratio", "goal", "allocs", "goal", "verdict");
    out << line;
    int with_goal = 0;
    int met = 0;
    for (const row &r : rows()) {
        auto path = seen_.find(r.path);
        if (path == seen_.end())
            continue;  // filtered out
        double ns = time_of(r.path);
        double allocs = path->second.allocs;
        double floor_ns = time_of(r.floor);
        double ratio = ns / floor_ns;

        std::string verdict;
        bool has_goal = r.max_ratio > 0 || r.allocs >= 0;
        // Written as a negation so that a NaN ratio, from a floor that did not run, counts as a
        // miss: comparing NaN with <= is false.
        if (r.max_ratio > 0 && !(ratio <= r.max_ratio))
            verdict += std::isnan(ratio) ? "no floor run " : "time missed ";
        // The match is exact, so fewer allocations than the goal miss it too, as does the -1 of a
        // path without the counter.
        if (r.allocs >= 0 && allocs != r.allocs)
            verdict += "allocs missed ";
        if (has_goal) {
            ++with_goal;
            if (verdict.empty()) {
                ++met;
                verdict = "met";
            } else {
                all_met_ = false;
            }
        } else {
            verdict = "no goal";
        }

        std::snprintf(line, sizeof line, "%-44s %9.1f %9s %7s %6s %7s %6s  %s\n", (r.label.empty() ? r.path : r.label).c_str(), ns,
                      std::isnan(floor_ns) ? "-" : cell("%.1f", floor_ns).c_str(),
                      std::isnan(ratio) ? "-" : cell("%.2f", ratio).c_str(),
                      r.max_ratio > 0 ? cell("%.1f", r.max_ratio).c_str() : "-",
                      allocs < 0 ? "-" : cell("%.2f", allocs).c_str(),
                      r.allocs >= 0 ? cell("%.0f", r.allocs).c_str() : "-", verdict.c_str());
        out << line;
    }
    std::snprintf(line, sizeof line, "\ngoals met on %d of %d paths\n", met, with_goal);
    out << line;
}

} // namespace ratio_table
