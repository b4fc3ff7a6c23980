// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The quarn authors
// The table printed after the benchmarks: each path's time beside the time
// of its floor (the C library calls the path cannot avoid on the same
// input), their ratio, the heap allocations per call, and the goal.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace ratio_table {

// A path measured against a floor. max_ratio <= 0: shown, no time goal;
// allocs < 0: shown, no allocation goal.
struct row {
    std::string path;   // benchmark name, BM_Parse/dest_v4_addr
    std::string floor;  // benchmark name of its floor
    double max_ratio;   // the goal: path time / floor time at most this
    int allocs;         // the goal: exactly this many allocations per call
    std::string label = {};  // shown instead of path when not empty
};

// Adds a row (in the order the table shows them).
void add(row r);

// The console output as usual, then the table. With repetitions the median
// of a benchmark's runs is taken.
class reporter : public benchmark::ConsoleReporter {
public:
    reporter() : benchmark::ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override;
    void Finalize() override;

    // false when some row with a goal missed it (after Finalize).
    bool all_met() const { return all_met_; }

private:
    struct measured {
        std::vector<double> cpu_ns;  // CPU time of each run
        double median_ns = NAN;      // the median aggregate, when reported
        double allocs = -1;  // the "allocs" counter, -1 when the benchmark has none
    };
    // The median CPU time in ns of a benchmark; NaN when it did not run.
    double time_of(const std::string &name) const;

    std::map<std::string, measured> seen_;
    bool all_met_ = true;
};

} // namespace ratio_table
