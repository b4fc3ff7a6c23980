#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
"""Instructions per rule of `quarn -f FILE -o xlate` beside its one-pass floors.

With --table, every row of the command's cost table in one run: -o xlate
against the floor, -o data against its floor, -o json against -o xlate, the
warnings on against -w (outputs compared byte for byte, standard error to
a file), and one rule's whole run against a C++ program that prints its
argv[0] (farm-bench --vs where it is installed, else paired timing here).

The programs run under callgrind, one after the other in this one run, on
the same generated rule set (bench/gen_rules.py, 10^6 rules by default): the
quarn command in one process (--jobs 1), quarn_one_pass_floor, a plain
program that reads the file, splits each line once, makes only the
conversions the job needs (the C library's) and writes the output once, and
quarn_one_pass_floor_own, the same with the plug-in's address formatter in
place of inet_ntop. Their outputs must be byte-identical, or the run fails.
Each figure is given in all and net of start-up (the same program on an
empty file), per rule; the ratios are taken net of start-up. With
--formats, quarn's -o data (against the floor's --data mode, outputs compared)
and -o json (against xlate) follow; with
--jobs N, the instructions of all processes of `--jobs N` (callgrind
--trace-children=yes) against --jobs 1, with -w and with the warnings on
(standard error to a file); with --breakdown the functions that cost most
per rule in quarn's run.

    bench/one_pass.py --build build-bench
    bench/one_pass.py --build build-bench --count 100000 --breakdown --formats --jobs 15
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from rule_files import HERE, add_common_arguments, built_program, rule_directory, rule_file

GOAL = 1.0           # quarn -o xlate against the one-pass floor
DATA_GOAL = 1.5      # -o data against its one-pass floor (quarn_one_pass_floor --data)
JSON_GOAL = 2.0      # -o json against -o xlate
WARNINGS_GOAL = 1.15 # -o xlate with the warnings on against -w
START_GOAL = 1.1     # one rule, whole process, against the C++ yardstick (median wall)
JOBS_GOAL = 1.1      # all processes of --jobs N against one process


def callgrind(command, output, profile, children=False, statuses=(0,), stderr_file=None):
    """Total instructions of command run under callgrind (of all its
    processes with children), stdout to output; the program's own standard
    error to stderr_file when given (callgrind's goes to a log)."""
    # Each process writes a profile of its own (the workers are forks).
    options = ["--trace-children=yes", "--callgrind-out-file=" + profile + ".%p"] if children \
        else ["--callgrind-out-file=" + profile]
    log = None
    if stderr_file is not None and not children:
        log = stderr_file + ".valgrind"
        options.append("--log-file=" + log)
    with open(output, "wb") as out, open(stderr_file or os.devnull, "wb") as errors:
        run = subprocess.run(["valgrind", "--tool=callgrind"] + options + command,
                             stdout=out, stderr=errors if log else subprocess.PIPE)
    if log:
        with open(log, encoding="utf-8", errors="replace") as f:
            err = f.read()
    else:
        err = run.stderr.decode("utf-8", "replace")
    if run.returncode not in statuses:
        sys.exit("%s ended with status %d:\n%s" % (" ".join(command), run.returncode, err[-4000:]))
    counts = [int(n.replace(",", "")) for n in re.findall(r"refs:\s+([\d,]+)", err)]
    if not counts:
        sys.exit("no instruction count from callgrind:\n" + err[-4000:])
    return sum(counts)


def verdict(value, goal):
    return "met" if value <= goal else "missed"


def startup_ratio(quarn, work, runs):
    """Median wall time of one rule's whole run of quarn against the C++
    yardstick (bench/start_yardstick.cpp, g++ -O2), and how it was timed."""
    yardstick = os.path.join(work, "start_yardstick")
    subprocess.run(["g++", "-O2", "-o", yardstick, os.path.join(HERE, "start_yardstick.cpp")],
                   check=True)
    rule = [quarn, "-p", "tcp", "-j", "DNAT", "--to-destination", "10.0.0.1:80"]
    if shutil.which("farm-bench"):
        run = subprocess.run(["farm-bench", "-n", str(runs), "--vs", yardstick, "--"] + rule,
                             capture_output=True, text=True)
        m = re.search(r"^A/B wall\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)", run.stdout, re.M)
        if m:
            return float(m.group(2)), "farm-bench -n %d --vs %s -- %s (median; min %s, max %s)" % (
                runs, yardstick, " ".join(rule), m.group(1), m.group(3))
        print("farm-bench gave no ratio; timing the pairs here:\n" + run.stdout[-2000:])
    ratios = []
    for _ in range(runs):
        times = []
        for command in (rule, [yardstick]):
            start = time.perf_counter()
            subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times.append(time.perf_counter() - start)
        ratios.append(times[0] / times[1])
    return statistics.median(ratios), "%d pairs timed here (median)" % runs


def top_functions(profile, count, limit):
    """(Ir per rule, function) of the costliest functions, inclusive."""
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=99", profile],
                          check=True, capture_output=True, text=True).stdout
    rows = []
    for line in text.splitlines():
        m = re.match(r"^\s*([\d,]+) \([\d. ]+%\)\s+(\S.*)$", line)
        if not m or "PROGRAM TOTALS" in line:
            continue
        name = m.group(2)
        if name.startswith("/"):  # the same function under its absolute file name
            continue
        name = re.sub(r" \[[^\]]*\]$", "", name)
        rows.append((int(m.group(1).replace(",", "")) / count, name))
    return rows[:limit]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_common_arguments(parser)
    parser.add_argument("--count", type=int, default=1000000, help="rules (default 10^6)")
    parser.add_argument("--breakdown", action="store_true",
                        help="also the costliest functions of quarn's run, per rule")
    parser.add_argument("--formats", action="store_true",
                        help="also quarn's -o data and -o json, per rule")
    parser.add_argument("--jobs", type=int, default=0,
                        help="also the instructions of all processes of --jobs N")
    parser.add_argument("--warnings", action="store_true",
                        help="also -o xlate with the warnings on against -w")
    parser.add_argument("--startup", type=int, default=0, metavar="RUNS",
                        help="also one rule's whole run against the C++ yardstick, RUNS pairs")
    parser.add_argument("--table", action="store_true",
                        help="every row of the table: --formats --warnings --startup 100")
    args = parser.parse_args()
    if args.table:
        args.formats = args.warnings = True
        args.startup = args.startup or 100

    quarn = built_program(args.build, "quarn")
    floor = built_program(args.build, "quarn_one_pass_floor")
    floor_own = built_program(args.build, "quarn_one_pass_floor_own")
    files = rule_directory(args)
    rules = rule_file(files, args.count, args.seed)
    empty = os.path.join(files, "rules-0.txt")
    open(empty, "w").close()

    # -w: the generated mix draws warnings on about a quarter of its lines
    # (reversed address ranges, --persistent without a range); they go to
    # standard error and are no part of the conversion measured here.
    xlate = [quarn, "-w", "-f", "{}", "-o", "xlate", "--jobs", "1"]
    programs = [("quarn -w -f FILE -o xlate --jobs 1", xlate),
                ("one-pass floor", [floor, "{}"]),
                ("one-pass floor, own conversions", [floor_own, "{}"])]
    if args.formats:
        # Status 1: the mix holds rules that cannot be translated.
        programs += [("quarn -w -f FILE -o data --jobs 1", [quarn, "-w", "-f", "{}", "-o", "data", "--jobs", "1"]),
                     ("quarn -w -f FILE -o json --jobs 1", [quarn, "-w", "-f", "{}", "-o", "json", "--jobs", "1"]),
                     ("one-pass floor of -o data", [floor, "--data", "{}"])]
    if args.warnings:
        # The warnings to a file, as a user keeps them.
        programs += [("quarn -f FILE -o xlate --jobs 1 (warnings on)",
                      [quarn, "-f", "{}", "-o", "xlate", "--jobs", "1"])]
    figures = []
    with tempfile.TemporaryDirectory() as work:
        outputs = []
        for i, (label, command) in enumerate(programs):
            startup = callgrind([w.replace("{}", empty) for w in command],
                                os.path.join(work, "empty-%d" % i), os.path.join(work, "e%d.cg" % i))
            output = os.path.join(work, "out-%d" % i)
            profile = os.path.join(work, "p%d.cg" % i)
            total = callgrind([w.replace("{}", rules) for w in command], output, profile,
                              statuses=(0, 1), stderr_file=os.path.join(work, "err-%d" % i))
            outputs.append(output)
            figures.append((label, total, startup, profile))
        warned = len(programs) - 1 if args.warnings else None
        pairs = [(0, 1), (0, 2)] + ([(3, 5)] if args.formats else []) + \
            ([(0, warned)] if args.warnings else [])
        for mine, other in pairs:
            if subprocess.run(["cmp", "-s", outputs[mine], outputs[other]]).returncode != 0:
                sys.exit("%s's output differs from quarn's: it does not do the same job"
                         % programs[other][0])
        size = os.path.getsize(outputs[0])

        print("%d rules (gen_rules.py --seed %d), callgrind, outputs byte-identical (%d bytes)"
              % (args.count, args.seed, size))
        print("%-38s %16s %12s %12s" % ("program", "Ir", "Ir/rule", "net Ir/rule"))
        for label, total, startup, _ in figures:
            print("%-38s %16d %12.0f %12.0f" % (label, total, total / args.count,
                                                (total - startup) / args.count))
        net = [(total - startup) / args.count for _, total, startup, _ in figures]
        ratio = net[0] / net[1]
        print("ratio to the floor %.3f (goal %.1f: %s); to the floor with our own conversions %.3f"
              % (ratio, GOAL, "met" if ratio <= GOAL else "missed", net[0] / net[2]))
        if args.formats:
            print("-o data against its floor %.2f (goal %.1f: %s)"
                  % (net[3] / net[5], DATA_GOAL, verdict(net[3] / net[5], DATA_GOAL)))
            print("-o json against -o xlate %.2f (goal %.1f: %s)"
                  % (net[4] / net[0], JSON_GOAL, verdict(net[4] / net[0], JSON_GOAL)))
        if args.warnings:
            share = net[warned] / net[0]
            print("-o xlate with the warnings on against -w %.3f (goal %.2f: %s); %d bytes of warnings"
                  % (share, WARNINGS_GOAL, verdict(share, WARNINGS_GOAL),
                     os.path.getsize(os.path.join(work, "err-%d" % warned))))
        if args.startup:
            ratio, how = startup_ratio(quarn, work, args.startup)
            print("one rule, whole process, against the C++ yardstick %.3f (goal %.1f: %s): %s"
                  % (ratio, START_GOAL, verdict(ratio, START_GOAL), how))

        if args.jobs:
            print("\nall processes of --jobs %d against --jobs 1 (callgrind --trace-children=yes)" % args.jobs)
            for warnings in (["-w"], []):
                totals = []
                for jobs in (1, args.jobs):
                    command = [quarn] + warnings + ["-f", rules, "-o", "xlate", "--jobs", str(jobs)]
                    totals.append(callgrind(command, os.path.join(work, "jobs-out"),
                                            os.path.join(work, "jobs-%d.cg" % jobs), children=True,
                                            statuses=(0, 1)))
                    for name in os.listdir(work):
                        if name.startswith("jobs-%d.cg" % jobs):
                            os.remove(os.path.join(work, name))
                share = totals[1] / totals[0]
                print("%-4s --jobs 1 %14d  --jobs %d %14d  ratio %.3f (goal %.1f: %s)"
                      % (" ".join(warnings) or "(on)", totals[0], args.jobs, totals[1], share,
                         JOBS_GOAL, "met" if share <= JOBS_GOAL else "missed"))

        if args.breakdown:
            print("\nquarn, inclusive Ir per rule of its costliest functions")
            for ir, name in top_functions(figures[0][3], args.count, 45):
                print("%9.0f  %s" % (ir, name[:150]))


if __name__ == "__main__":
    main()
