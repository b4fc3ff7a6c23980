#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the tree in BUILD_DIR (default build-bench; RelWithDebInfo, as the
# tree's default) and runs every benchmark: the per-call benchmarks with
# their ratio table, then the rule-set benchmark. Arguments after BUILD_DIR
# go to quarn_bench (e.g. --benchmark_filter=Parse).
#
#   bench/run_all.sh                 build-bench beside bench/
#   bench/run_all.sh build-bench --benchmark_repetitions=1
#   CALLGRIND=1 bench/run_all.sh     also the instruction counts per path
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
shift || true
case $build in /*) ;; *) build=$root/$build ;; esac

generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target quarn_bench quarn_cli

echo "== per-call benchmarks ($build/bin/quarn_bench)"
# Repetitions in random order, so that a slow spell of the machine spreads
# over all benchmarks; the table takes each one's median.
"$build/bin/quarn_bench" --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "$@"

echo
echo "== rule sets (quarn -f)"
python3 "$root/bench/ruleset_bench.py" --build "$build"

if [ "${CALLGRIND:-0}" = 1 ]; then
  echo
  echo "== instructions per call (callgrind)"
  python3 "$root/bench/callgrind_paths.py" --build "$build"
fi
