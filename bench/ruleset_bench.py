#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
"""Times the rule-set mode of quarn on generated files of growing size.

For each size, writes a rule file with gen_rules.py (fixed seed, kept for
later runs), runs `quarn -w -f FILE -o xlate --jobs 1 > /dev/null` (one
process) and prints one row:
rules, seconds (wall), rules per second, microseconds per rule (also net
of the start-up, timed on an empty file: loading the host library and the
plug-in), and the peak resident memory of the quarn process. Throughput
that grows linearly with the size shows as a flat net microseconds-per-rule
column; memory that stays flat, as a flat peak RSS column.

    bench/ruleset_bench.py --build build-bench
    bench/ruleset_bench.py --build build-bench --sizes 1000,10000 --runs 5
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

from rule_files import TIME, add_common_arguments, built_program, need_gnu_time, rule_directory, rule_file


def run_once(quarn, path, output_format):
    """Wall seconds and peak RSS (KiB) of one quarn run.

    The peak comes from /usr/bin/time: the resource usage of a child forked
    from this script would also count the pages of the Python process that
    it was forked from, while time's own image is about 1 MiB.
    """
    with tempfile.NamedTemporaryFile("r") as report, open(os.devnull, "wb") as sink:
        started = time.perf_counter()
        # One process; -w: the generated mix draws warnings on about a third
        # of its lines, which are no part of the conversion timed here.
        child = subprocess.run([TIME, "-f", "%M", "-o", report.name, quarn, "-w", "-f", path,
                                "-o", output_format, "--jobs", "1"], stdout=sink)
        wall = time.perf_counter() - started
        # Status 1: the mix holds rules that have no translation (reversed
        # address ranges), which -o xlate and -o json write as such.
        if child.returncode not in (0, 1):
            sys.exit("quarn -f %s ended with status %d" % (path, child.returncode))
        peak = int(report.read().split()[-1])
    return wall, peak


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_common_arguments(parser)
    parser.add_argument("--sizes", default="1000,10000,100000,1000000",
                        help="rule counts, comma-separated")
    parser.add_argument("--runs", type=int, default=3, help="runs per size; the fastest counts")
    parser.add_argument("--format", default="xlate", help="-o FORMAT for quarn (default xlate)")
    args = parser.parse_args()

    need_gnu_time()
    quarn = built_program(args.build, "quarn")
    files = rule_directory(args)

    print("quarn -w -f FILE -o %s --jobs 1 > /dev/null, gen_rules.py --seed %d, best of %d"
          % (args.format, args.seed, args.runs))
    empty = os.path.join(files, "rules-0.txt")
    open(empty, "w").close()
    startup = min(run_once(quarn, empty, args.format)[0] for _ in range(args.runs))
    print("start-up (empty file): %.4f s" % startup)
    print("%9s %9s %11s %9s %9s %12s" % ("rules", "seconds", "rules/s", "us/rule", "net us/r",
                                         "peak RSS MiB"))
    for count in (int(size) for size in args.sizes.split(",")):
        path = rule_file(files, count, args.seed)
        runs = [run_once(quarn, path, args.format) for _ in range(args.runs)]
        wall = min(run[0] for run in runs)
        peak = max(run[1] for run in runs)
        print("%9d %9.3f %11.0f %9.3f %9.3f %12.1f"
              % (count, wall, count / wall, wall / count * 1e6, (wall - startup) / count * 1e6,
                 peak / 1024))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
