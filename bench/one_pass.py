#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
"""Instructions per rule of `quarn -f FILE -o xlate` beside its one-pass floor.

Both programs run under callgrind, one after the other in this one run, on
the same generated rule set (bench/gen_rules.py, 10^6 rules by default): the
quarn command in one process (--jobs 1) and quarn_one_pass_floor, a plain
program that reads the file, splits each line once, makes only the
conversions the job needs and writes the output once. Their outputs must be
byte-identical, or the run fails. Each figure is given in all and net of
start-up (the same program on an empty file), per rule; the ratio is taken
net of start-up. With --breakdown the functions that cost most per rule in
quarn's run follow.

    bench/one_pass.py --build build-bench
    bench/one_pass.py --build build-bench --count 100000 --breakdown
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

from rule_files import add_common_arguments, built_program, rule_directory, rule_file

GOAL = 1.2


def callgrind(command, output, profile):
    """Total instructions of command run under callgrind, stdout to output."""
    with open(output, "wb") as out:
        run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + profile]
                             + command, stdout=out, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        sys.exit("%s ended with status %d:\n%s" % (" ".join(command), run.returncode, run.stderr))
    found = re.search(r"refs:\s+([\d,]+)", run.stderr)
    if not found:
        sys.exit("no instruction count from callgrind:\n" + run.stderr)
    return int(found.group(1).replace(",", ""))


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
    args = parser.parse_args()

    quarn = built_program(args.build, "quarn")
    floor = built_program(args.build, "quarn_one_pass_floor")
    files = rule_directory(args)
    rules = rule_file(files, args.count, args.seed)
    empty = os.path.join(files, "rules-0.txt")
    open(empty, "w").close()

    # -w: the generated mix draws warnings on about a third of its lines
    # (reversed address ranges, --persistent without a range); they go to
    # standard error and are no part of the conversion measured here.
    programs = [("quarn -w -f FILE -o xlate --jobs 1",
                 [quarn, "-w", "-f", "{}", "-o", "xlate", "--jobs", "1"]),
                ("one-pass floor", [floor, "{}"])]
    figures = []
    with tempfile.TemporaryDirectory() as work:
        outputs = []
        for i, (label, command) in enumerate(programs):
            startup = callgrind([w.replace("{}", empty) for w in command],
                                os.path.join(work, "empty-%d" % i), os.path.join(work, "e%d.cg" % i))
            output = os.path.join(work, "out-%d" % i)
            profile = os.path.join(work, "p%d.cg" % i)
            total = callgrind([w.replace("{}", rules) for w in command], output, profile)
            outputs.append(output)
            figures.append((label, total, startup, profile))
        same = subprocess.run(["cmp", "-s", outputs[0], outputs[1]]).returncode == 0
        if not same:
            sys.exit("the floor's output differs from quarn's: the floor does not do the same job")
        size = os.path.getsize(outputs[0])

        print("%d rules (gen_rules.py --seed %d), callgrind, outputs byte-identical (%d bytes)"
              % (args.count, args.seed, size))
        print("%-34s %16s %12s %12s" % ("program", "Ir", "Ir/rule", "net Ir/rule"))
        for label, total, startup, _ in figures:
            print("%-34s %16d %12.0f %12.0f" % (label, total, total / args.count,
                                                (total - startup) / args.count))
        net = [(total - startup) / args.count for _, total, startup, _ in figures]
        ratio = net[0] / net[1]
        print("ratio %.3f (goal %.1f: %s)" % (ratio, GOAL, "met" if ratio <= GOAL else "missed"))

        if args.breakdown:
            print("\nquarn, inclusive Ir per rule of its costliest functions")
            for ir, name in top_functions(figures[0][3], args.count, 45):
                print("%9.0f  %s" % (ir, name[:150]))


if __name__ == "__main__":
    main()
