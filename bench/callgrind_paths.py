#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
"""Instructions per call of each hot path and of its floor, from callgrind.

Runs quarn_bench under valgrind --tool=callgrind, one benchmark pair at a
time, collecting only inside the path's callback and inside the floor's
floor_* function, and prints the instructions (Ir) per call of both and
their ratio. Instruction counts do not depend on the machine's speed or on
what else it runs, so these ratios hold still where the timed ones wander.

With --breakdown it prints instead, for a few representative paths, where
the instructions of one call go, two levels of callees down.

    bench/callgrind_paths.py --build build-bench
    bench/callgrind_paths.py --build build-bench --only Format
    bench/callgrind_paths.py --build build-bench --breakdown
"""

import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# The parse cases of bench/cases.cpp and the parse_fn of their descriptor.
PARSE_CASES = [
    ("dest_v4_addr", "parse_nat_range_v4"),
    ("dest_v4_addr_port", "parse_nat_range_v4"),
    ("dest_v4_range_ports", "parse_nat_range_v4"),
    ("dest_v6_bracket_ports", "parse_nat_range_v6"),
    ("dest_v4_addr_port_rev0", "parse_ipv4_range_set"),
    ("dest_v6_bracket_ports_rev1", "parse_nat_range_basic"),
    ("ports_v4_single", "parse_ipv4_range_set"),
    ("ports_v4_range", "parse_ipv4_range_set"),
    ("ports_v6_range", "parse_nat_range_basic"),
]

# The render cases and their callbacks: TARGET_OP_FAMILY_REVISION.
RENDER_CASES = [
    ("dnat_v4_rev0_addr_port_random", "dnat_%s_ipv4_v0"),
    ("dnat_v4_addr", "dnat_%s_ipv4_v2"),
    ("dnat_v4_range_ports_flags", "dnat_%s_ipv4_v2"),
    ("dnat_v6_bracket_ports", "dnat_%s_ipv6_v2"),
    ("dnat_v6_rev1_addr", "dnat_%s_ipv6_v1"),
    ("redirect_v4_ports_random", "redirect_%s_ipv4_v0"),
    ("redirect_v6_port", "redirect_%s_ipv6_v0"),
]

PARSE_GOAL = 2.0
RENDER_GOAL = 1.5


def rows():
    """(path benchmark, its function, floor benchmark, floor function, goal)."""
    for case, callback in PARSE_CASES:
        yield ("BM_Parse/" + case, callback, "BM_ParseFloor/" + case, "bench::floor_parse", PARSE_GOAL)
    for case, _ in RENDER_CASES:
        yield ("BM_Format/" + case, "format_range", "BM_FormatFloor/" + case, "bench::floor_format",
               RENDER_GOAL)
    for path, op, floor, floor_function in (("BM_List", "print", "BM_ListFloor", "bench::floor_print"),
                                            ("BM_Save", "save", "BM_SaveFloor", "bench::floor_print"),
                                            ("BM_Translate", "xlate", "BM_TranslateFloor",
                                             "bench::floor_translate")):
        for case, callback in RENDER_CASES:
            yield (path + "/" + case, callback % op, floor + "/" + case, floor_function,
                   RENDER_GOAL)


# label, benchmark, the function whose calls are broken down.
BREAKDOWNS = [
    ("parse --to-destination 10.0.0.1 (rev 2)", "BM_Parse/dest_v4_addr", "parse_nat_range_v4"),
    ("parse --to-destination 10.0.0.1-10.0.0.9:80-90", "BM_Parse/dest_v4_range_ports",
     "parse_nat_range_v4"),
    ("parse --to-destination [2001:db8::1]:80-90", "BM_Parse/dest_v6_bracket_ports",
     "parse_nat_range_v6"),
    ("parse --to-ports 80-90 (rev 0)", "BM_Parse/ports_v4_range", "parse_ipv4_range_set"),
    ("final check (20-byte)", "BM_FinalCheck/dest_v4_addr_port_rev0", "check_ipv4_range_set"),
    ("format_range 10.0.0.1-10.0.0.9:80-90", "BM_Format/dnat_v4_range_ports_flags",
     "format_range"),
    ("format_range [2001:db8::1]:80-90", "BM_Format/dnat_v6_bracket_ports", "format_range"),
    ("format_range :80-90", "BM_Format/redirect_v4_ports_random", "format_range"),
    ("list to:[2001:db8::1]:80-90", "BM_List/dnat_v6_bracket_ports", "dnat_print_ipv6_v2"),
    ("list redir ports 80-90 random", "BM_List/redirect_v4_ports_random",
     "redirect_print_ipv4_v0"),
    ("save --to-destination 10.0.0.1:80 --random (rev 0)",
     "BM_Save/dnat_v4_rev0_addr_port_random", "dnat_save_ipv4_v0"),
    ("translate dnat to 10.0.0.1-10.0.0.9:80-90 random,persistent",
     "BM_Translate/dnat_v4_range_ports_flags", "dnat_xlate_ipv4_v2"),
    ("translate redirect to :80-90 random", "BM_Translate/redirect_v4_ports_random",
     "redirect_xlate_ipv4_v0"),
    ("host build_rule --to-destination 10.0.0.1", "BM_HostBuild/dest_v4_addr",
     "quarn_build_rule_into"),
    ("host list_rule to:[2001:db8::1]:80-90", "BM_HostList/dnat_v6_bracket_ports",
     "quarn_list_rule"),
    ("host translate_rule dnat to 10.0.0.1-10.0.0.9:80-90 random,persistent",
     "BM_HostTranslate/dnat_v4_range_ports_flags", "quarn_translate_rule"),
    ("host find_target DNAT IPv4", "BM_HostFindTarget/dest_v4_addr", "quarn_find_target"),
]

LINE = re.compile(r"^\s*([\d,]+) \([\d. ]+%\)\s+([*>])\s+(.*?)(?: \(([\d,]+)x\))?(?: \[[^\]]*\])?$")


def short(name):
    """file:function(args) -> function, without file, argument list or anonymous namespace."""
    if re.match(r"^[./\w+-]+\.\w+:", name) or name.startswith("???:"):
        name = name.split(":", 1)[1]
    name = name.replace("(anonymous namespace)::", "")
    depth = 0
    for i, c in enumerate(name):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "(" and depth == 0 and i > 0:
            return name[:i]
    return name


class Profile:
    """Inclusive Ir, callees and call counts of the functions of one run."""

    def __init__(self, bench, benchmarks, functions, workdir):
        out = os.path.join(workdir, "callgrind.out")
        command = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out]
        command += ["--toggle-collect=*%s(*" % f.split("::")[-1] for f in functions]
        command += [bench, "--benchmark_filter=^(%s)$" % "|".join(benchmarks),
                    "--benchmark_min_time=0.02"]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--tree=calling",
                               "--threshold=100", "--auto=no", out], check=True,
                              capture_output=True, text=True).stdout
        # A function can head two blocks, once under each spelling of its
        # file (absolute or relative to the tree); identical entries count once.
        root = os.path.dirname(HERE) + "/"
        self.inclusive = collections.Counter()
        self.callees = collections.defaultdict(list)
        self.calls = collections.Counter()
        current = None
        for line in text.splitlines():
            m = LINE.match(line)
            if not m:
                continue
            ir = int(m.group(1).replace(",", ""))
            kind, name = m.group(2), m.group(3)
            count = int((m.group(4) or "0").replace(",", ""))
            name = name[len(root):] if name.startswith(root) else name
            if kind == "*":
                current = name
                self.inclusive[name] = max(ir, self.inclusive[name])
            elif (name, ir, count) not in self.callees[current]:
                self.callees[current].append((name, ir, count))
                self.calls[short(name)] += count

    def per_call(self, function):
        """Inclusive Ir per call and the number of calls; (nan, 0) when not seen."""
        n = self.calls[function]
        blocks = [self.inclusive[name] for name in self.inclusive if short(name) == function]
        # A function whose inlined parts are listed under other files has one
        # block per file; the block of its own file holds the rest inclusively.
        if n == 0 or not blocks:
            return float("nan"), 0
        return max(blocks) / n, n

    def callees_of(self, function):
        merged = collections.OrderedDict()
        entries = [c for name in self.inclusive if short(name) == function
                   for c in self.callees.get(name, [])]
        for callee, ir, count in sorted(entries, key=lambda c: -c[1]):
            key = short(callee)
            if key == function:
                continue
            old = merged.get(key, (0, 0))
            merged[key] = (old[0] + ir, old[1] + count)
        return merged


def ratio_table(bench, only, workdir):
    print("instructions per call (callgrind), each path against its floor")
    print("%-44s %8s %9s %7s %5s  %s" % ("path", "Ir", "floor Ir", "ratio", "goal", "verdict"))
    for path, function, floor, floor_function, goal in rows():
        if only not in path:
            continue
        profile = Profile(bench, [path, floor], [function, floor_function], workdir)
        ir, _ = profile.per_call(function)
        floor_ir, _ = profile.per_call(floor_function)
        ratio = ir / floor_ir
        print("%-44s %8.0f %9.0f %7.3f %5.1f  %s" % (path, ir, floor_ir, ratio, goal,
                                                    "met" if ratio <= goal else "missed"))
        sys.stdout.flush()


def breakdown(bench, only, depth, workdir):
    for label, benchmark, function in BREAKDOWNS:
        if only not in label and only not in benchmark:
            continue
        profile = Profile(bench, [benchmark], [function], workdir)
        total, n = profile.per_call(function)
        if n == 0:
            print("%s: %s not seen\n" % (label, function))
            continue
        print("%s\n  %s: %.0f Ir per call (%d calls)" % (label, function, total, n))

        def walk(name, level, inclusive):
            merged = profile.callees_of(name)
            own = inclusive - sum(ir for ir, _ in merged.values())
            indent = "  " * level
            print("  %s%-*s %12s %7.0f Ir" % (indent, 44 - 2 * level, "(own code)", "", own / n))
            for key, (ir, count) in merged.items():
                if ir / n < 20:
                    continue
                print("  %s%-*s %6.2f calls %7.0f Ir" % (indent, 44 - 2 * level, key[:44 - 2 * level],
                                                       count / n, ir / n))
                if level + 1 < depth:
                    walk(key, level + 1, ir)

        walk(function, 0, total * n)
        print()
        sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-bench", help="build tree holding bin/quarn_bench")
    parser.add_argument("--only", default="", help="only the paths whose name holds this text")
    parser.add_argument("--breakdown", action="store_true",
                        help="where the instructions of representative paths go")
    parser.add_argument("--depth", type=int, default=2, help="levels of callees shown (default 2)")
    args = parser.parse_args()
    bench = os.path.join(args.build, "bin", "quarn_bench")
    if not os.access(bench, os.X_OK):
        sys.exit("no %s: build the tree first" % bench)
    with tempfile.TemporaryDirectory() as workdir:
        if args.breakdown:
            breakdown(bench, args.only, args.depth, workdir)
        else:
            ratio_table(bench, args.only, workdir)


if __name__ == "__main__":
    main()
