#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
"""Instructions per rule of `quarn -f FILE -o xlate` beside its one-pass floors.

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
import subprocess
import sys
import tempfile

from rule_files import add_common_arguments, built_program, rule_directory, rule_file

GOAL = 1.0           # quarn -o xlate against the one-pass floor
DATA_GOAL = 1.2      # -o data against its one-pass floor (quarn_one_pass_floor --data)
JSON_GOAL = 3.0      # -o json against -o xlate
JOBS_GOAL = 1.1      # all processes of --jobs N against one process


def callgrind(command, output, profile, children=False, statuses=(0,)):
    """Total instructions of command run under callgrind (of all its
    processes with children), stdout to output."""
    # Each process writes a profile of its own (the workers are forks).
    options = ["--trace-children=yes", "--callgrind-out-file=" + profile + ".%p"] if children \
        else ["--callgrind-out-file=" + profile]
    with open(output, "wb") as out:
        run = subprocess.run(["valgrind", "--tool=callgrind"] + options + command,
                             stdout=out, stderr=subprocess.PIPE)
    err = run.stderr.decode("utf-8", "replace")
    if run.returncode not in statuses:
        sys.exit("%s ended with status %d:\n%s" % (" ".join(command), run.returncode, err[-4000:]))
    counts = [int(n.replace(",", "")) for n in re.findall(r"refs:\s+([\d,]+)", err)]
    if not counts:
        sys.exit("no instruction count from callgrind:\n" + err[-4000:])
    return sum(counts)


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
    args = parser.parse_args()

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
    figures = []
    with tempfile.TemporaryDirectory() as work:
        outputs = []
        for i, (label, command) in enumerate(programs):
            startup = callgrind([w.replace("{}", empty) for w in command],
                                os.path.join(work, "empty-%d" % i), os.path.join(work, "e%d.cg" % i))
            output = os.path.join(work, "out-%d" % i)
            profile = os.path.join(work, "p%d.cg" % i)
            total = callgrind([w.replace("{}", rules) for w in command], output, profile,
                              statuses=(0, 1))
            outputs.append(output)
            figures.append((label, total, startup, profile))
        pairs = [(0, 1), (0, 2)] + ([(3, 5)] if args.formats else [])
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
                  % (net[3] / net[5], DATA_GOAL, "met" if net[3] / net[5] <= DATA_GOAL else "missed"))
            print("-o json against -o xlate %.2f (goal %.1f: %s)"
                  % (net[4] / net[0], JSON_GOAL, "met" if net[4] / net[0] <= JSON_GOAL else "missed"))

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
