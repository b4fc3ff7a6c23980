#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
# Builds the tree in BUILD_DIR (default build-bench; RelWithDebInfo, as the
# tree's default) and runs every benchmark: the per-call benchmarks with
# their ratio table, the rule sets in one process, the --jobs scaling (it
# takes every core for a minute or two) with its plot, docs/jobs_scaling.svg.
# The tables are also kept in BUILD_DIR/bench-results. Arguments after
# BUILD_DIR go to quarn_bench (e.g. --benchmark_filter=Parse).
#
#   bench/run_all.sh                 build-bench beside bench/
#   bench/run_all.sh build-bench --benchmark_repetitions=1
#   CALLGRIND=1 bench/run_all.sh     also the instruction counts: per path, and
#                                    the command's cost table in one run (per
#                                    rule beside the one-pass floors, -o data,
#                                    -o json, the warnings, one rule's whole run)
#   SCALING=0 bench/run_all.sh       without the --jobs scaling
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
shift || true
case $build in /*) ;; *) build=$root/$build ;; esac

generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target quarn_bench quarn_cli quarn_one_pass_floor quarn_one_pass_floor_own
results=$build/bench-results
mkdir -p "$results"

echo "== per-call benchmarks ($build/bin/quarn_bench)"
# Repetitions in random order, so that a slow spell of the machine spreads
# over all benchmarks; the table takes each one's median.
"$build/bin/quarn_bench" --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "$@"

echo
echo "== rule sets in one process (quarn -f FILE --jobs 1)"
python3 "$root/bench/ruleset_bench.py" --build "$build" | tee "$results/ruleset.txt"

if [ "${SCALING:-1}" = 1 ]; then
  echo
  echo "== --jobs scaling (every core)"
  python3 "$root/bench/jobs_scaling.py" --build "$build" --json "$results/jobs_scaling.json" \
    | tee "$results/jobs_scaling.md"
  # matplotlib from the Debian archive, for the system's python3.
  /usr/bin/python3 "$root/bench/plot_scaling.py" "$results/jobs_scaling.json" \
    "$root/docs/jobs_scaling.svg"
  echo "plot: $root/docs/jobs_scaling.svg"
fi

if [ "${CALLGRIND:-0}" = 1 ]; then
  echo
  echo "== instructions per call (callgrind)"
  python3 "$root/bench/callgrind_paths.py" --build "$build" | tee "$results/callgrind_paths.txt"
  echo
  echo "== the command's cost table (callgrind, 10^6 rules; one rule's run with farm-bench)"
  python3 "$root/bench/one_pass.py" --build "$build" --table --breakdown | tee "$results/one_pass.txt"
fi
