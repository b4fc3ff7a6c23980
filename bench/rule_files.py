# SPDX-License-Identifier: MIT
"""The generated rule sets of the benchmarks, written once and kept."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def rule_file(directory, count, seed):
    """The path of a gen_rules.py file of count rules, written when missing."""
    path = os.path.join(directory, "rules-%d-seed%d.txt" % (count, seed))
    if not os.path.exists(path):
        partial = path + ".part"
        subprocess.run([sys.executable, os.path.join(HERE, "gen_rules.py"), "--count", str(count),
                        "--seed", str(seed), "-o", partial], check=True)
        os.replace(partial, path)
    return path
