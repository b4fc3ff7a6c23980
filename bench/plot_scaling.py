#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
"""Draws the --jobs scaling of bench/jobs_scaling.py --json as an SVG.

One line per rule-set size: speedup over --jobs 1 against the number of
jobs, with the ideal (speedup = jobs) for comparison. Needs matplotlib
(Debian package python3-matplotlib): run by the system's python3.

    bench/plot_scaling.py scaling.json docs/jobs_scaling.svg
"""

import argparse
import json

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("data", help="the --json file of bench/jobs_scaling.py")
    parser.add_argument("svg", help="the SVG file to write")
    args = parser.parse_args()
    with open(args.data) as f:
        data = json.load(f)
    rows = data["rows"]

    # The same input gives the same file: no date, fixed ids.
    plt.rcParams["svg.hashsalt"] = "quarn"
    figure, axes = plt.subplots(figsize=(6.4, 4.2))
    jobs = sorted({r["jobs"] for r in rows})
    axes.plot(jobs, jobs, linestyle=":", color="grey", label="ideal")
    for count in sorted({r["rules"] for r in rows}):
        mine = sorted((r for r in rows if r["rules"] == count), key=lambda r: r["jobs"])
        axes.plot([r["jobs"] for r in mine], [r["speedup"] for r in mine], marker="o",
                  label="%s rules" % format(count, ",").replace(",", " "))
    axes.set_xlabel("--jobs N")
    axes.set_ylabel("speedup over --jobs 1 (wall time)")
    title = "quarn -f FILE -o xlate on %d cores" % data["cores"]
    if "load" in data:
        title += " (load average %.0f)" % data["load"]
    axes.set_title(title)
    axes.set_xticks(jobs)
    axes.grid(True, alpha=0.3)
    axes.legend()
    figure.tight_layout()
    figure.savefig(args.svg, format="svg", metadata={"Date": None})


if __name__ == "__main__":
    main()
