#!/usr/bin/env python3
"""Where each hot path spends its instructions, per call, from callgrind.

Runs quarn_bench under valgrind --tool=callgrind once per path, collecting
only inside the path's own function, and prints the instructions (Ir) per
call of that function and of what it calls, two levels down. Instruction
counts do not depend on the machine's speed or load.

    bench/callgrind_paths.py --build build-bench
    bench/callgrind_paths.py --build build-bench --only format
"""

import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# label, benchmark filter, the function whose calls are counted (a prefix
# of its name as callgrind shows it).
PATHS = [
    ("parse --to-destination 10.0.0.1 (rev 2)", "BM_Parse/dest_v4_addr$", "parse_nat_range_v4("),
    ("parse --to-destination 10.0.0.1-10.0.0.9:80-90", "BM_Parse/dest_v4_range_ports$",
     "parse_nat_range_v4("),
    ("parse --to-destination [2001:db8::1]:80-90", "BM_Parse/dest_v6_bracket_ports$",
     "parse_nat_range_v6("),
    ("parse --to-ports 80-90 (rev 0)", "BM_Parse/ports_v4_range$", "parse_ipv4_range_set("),
    ("final check (20-byte)", "BM_FinalCheck/dest_v4_addr_port_rev0$", "check_ipv4_range_set("),
    ("format_range 10.0.0.1-10.0.0.9:80-90", "BM_Format/dnat_v4_range_ports_flags$",
     "format_range("),
    ("format_range [2001:db8::1]:80-90", "BM_Format/dnat_v6_bracket_ports$", "format_range("),
    ("format_range :80-90", "BM_Format/redirect_v4_ports_random$", "format_range("),
    ("list to:[2001:db8::1]:80-90", "BM_List/dnat_v6_bracket_ports$", "dnat_print_ipv6_v2("),
    ("list redir ports 80-90 random", "BM_List/redirect_v4_ports_random$",
     "redirect_print_ipv4_v0("),
    ("save --to-destination 10.0.0.1:80 --random (rev 0)",
     "BM_Save/dnat_v4_rev0_addr_port_random$", "dnat_save_ipv4_v0("),
    ("translate dnat to 10.0.0.1-10.0.0.9:80-90 random,persistent",
     "BM_Translate/dnat_v4_range_ports_flags$", "dnat_xlate_ipv4_v2("),
    ("translate redirect to :80-90 random", "BM_Translate/redirect_v4_ports_random$",
     "redirect_xlate_ipv4_v0("),
    ("host build_rule --to-destination 10.0.0.1", "BM_HostBuild/dest_v4_addr$",
     "quarn::build_rule("),
    ("host list_rule to:[2001:db8::1]:80-90", "BM_HostList/dnat_v6_bracket_ports$",
     "quarn::list_rule("),
    ("host translate_rule dnat to 10.0.0.1-10.0.0.9:80-90 random,persistent",
     "BM_HostTranslate/dnat_v4_range_ports_flags$", "quarn::translate_rule("),
]

LINE = re.compile(r"^\s*([\d,]+) \([\d. ]+%\)\s+([*>])\s+(.*?)(?: \(([\d,]+)x\))?(?: \[[^\]]*\])?$")


def short(name):
    """file:function(args) -> function, without argument list or file."""
    name = name.split(":", 1)[1] if re.match(r"^[./\w+-]+\.\w+:", name) or name.startswith("???:") \
        else name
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


def profile(bench, filter_, function, workdir):
    out = os.path.join(workdir, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--toggle-collect=" + function + "*",
                    "--callgrind-out-file=" + out, bench, "--benchmark_filter=" + filter_,
                    "--benchmark_min_time=0.01"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--tree=calling",
                           "--threshold=100", "--auto=no", out], check=True, capture_output=True,
                          text=True).stdout
    # Keyed by function and file, the file relative to the tree: a function
    # can head two blocks, once under each spelling of its file.
    root = os.path.dirname(HERE) + "/"
    inclusive = {}
    callees = collections.defaultdict(list)
    calls = collections.Counter()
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
            inclusive[name] = max(ir, inclusive.get(name, 0))
        elif current is not None and (name, ir, count) not in callees[current]:
            callees[current].append((name, ir, count))
            calls[short(name)] += count
    return inclusive, callees, calls


def show(label, function, inclusive, callees, calls, depth):
    wanted = function.rstrip("(")
    blocks = [name for name in inclusive if short(name) == wanted]
    n = calls[wanted]
    if not blocks or n == 0:
        print("%s: %s not seen\n" % (label, wanted))
        return
    # A function whose inlined parts are listed under other files has one
    # block per file; the block of its own file holds the rest inclusively.
    total = max(inclusive[name] for name in blocks)
    print("%s\n  %s: %.0f Ir per call (%d calls)" % (label, wanted, total / n, n))

    def walk(function_name, level, own_total):
        merged = collections.OrderedDict()
        entries = [c for name in inclusive if short(name) == function_name
                   for c in callees.get(name, [])]
        for callee, ir, count in sorted(entries, key=lambda c: -c[1]):
            key = short(callee)
            old = merged.get(key, (0, 0))
            merged[key] = (old[0] + ir, old[1] + count)
        merged.pop(function_name, None)
        own = own_total - sum(ir for ir, _ in merged.values())
        print("  %s%-*s %12s %7.0f Ir" % ("  " * level, 44 - 2 * level, "(own code)", "", own / n))
        for key, (ir, count) in merged.items():
            if ir / n < 20:
                continue
            print("  %s%-*s %6.2f calls %7.0f Ir" % ("  " * level, 44 - 2 * level, key,
                                                   count / n, ir / n))
            if level + 1 < depth:
                walk(key, level + 1, ir)

    walk(wanted, 0, total)
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-bench", help="build tree holding bin/quarn_bench")
    parser.add_argument("--only", default="", help="only the paths whose label holds this text")
    parser.add_argument("--depth", type=int, default=2, help="levels of callees shown (default 2)")
    args = parser.parse_args()
    bench = os.path.join(args.build, "bin", "quarn_bench")
    if not os.access(bench, os.X_OK):
        sys.exit("no %s: build the tree first" % bench)
    with tempfile.TemporaryDirectory() as workdir:
        for label, filter_, function in PATHS:
            if args.only not in label:
                continue
            show(label, function, *profile(bench, filter_, function, workdir), args.depth)


if __name__ == "__main__":
    main()
