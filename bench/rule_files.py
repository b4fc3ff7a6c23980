# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
"""The generated rule sets of the benchmarks, written once and kept, and what
the rule-set benchmarks share: their common options and the programs they run."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TIME = "/usr/bin/time"  # GNU time (Debian package time)


def add_common_arguments(parser):
    """--build, --seed and --files, as every rule-set benchmark takes them."""
    parser.add_argument("--build", default="build-bench", help="build tree holding bin/quarn")
    parser.add_argument("--seed", type=int, default=1, help="gen_rules.py seed (default 1)")
    parser.add_argument("--files", help="where the rule files are kept (default BUILD/bench-rules)")


def built_program(build, name):
    """BUILD/bin/NAME; the run ends with a message when it is not built."""
    path = os.path.join(build, "bin", name)
    if not os.access(path, os.X_OK):
        sys.exit("no %s: build the tree first" % path)
    return path


def need_gnu_time():
    if not os.access(TIME, os.X_OK):
        sys.exit("no %s: install GNU time (Debian package time)" % TIME)


def rule_directory(args):
    """Where the rule files are kept (--files, else BUILD/bench-rules), made when missing."""
    files = args.files or os.path.join(args.build, "bench-rules")
    os.makedirs(files, exist_ok=True)
    return files


def rule_file(directory, count, seed):
    """The path of a gen_rules.py file of count rules, written when missing."""
    path = os.path.join(directory, "rules-%d-seed%d.txt" % (count, seed))
    if not os.path.exists(path):
        partial = path + ".part"
        subprocess.run([sys.executable, os.path.join(HERE, "gen_rules.py"), "--count", str(count),
                        "--seed", str(seed), "-o", partial], check=True)
        os.replace(partial, path)
    return path
