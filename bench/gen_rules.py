#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
"""Writes a rule set for `quarn -f`: one DNAT or REDIRECT rule per line.

The mix covers both targets, both families, every revision, single
addresses, address ranges, ports, port ranges and the flag options, with a
few comment and blank lines in between. The same seed gives the same file.

    bench/gen_rules.py --count 1000000 > rules.txt
    bench/gen_rules.py --count 1000 --untranslatable 0.1 --seed 7 -o rules.txt
"""

import argparse
import random
import sys

PORT_PROTOCOLS = ("tcp", "udp", "sctp", "dccp", "6", "17")


def ipv4(rng):
    return "10.%d.%d.%d" % (rng.randrange(256), rng.randrange(256), rng.randrange(1, 255))


def ipv6(rng):
    return "2001:db8:%x::%x" % (rng.randrange(0x10000), rng.randrange(1, 0x10000))


def ports(rng, shifted):
    low = rng.randrange(1, 60000)
    kind = rng.randrange(3)
    if shifted:
        high = low + rng.randrange(1, 1000)
        return "%d-%d/%d" % (low, high, rng.randrange(1, 65536))
    if kind == 0:
        return str(low)
    return "%d-%d" % (low, low + rng.randrange(0, 5000))


def dnat(rng, untranslatable):
    six = rng.random() < 0.4
    # IPv4 has revisions 0 and 2, IPv6 1 and 2; no -r means 2.
    revision = rng.choice((None, None, 1 if six else 0, 2))
    shifted = untranslatable and revision in (None, 2)
    with_ports = shifted or rng.random() < 0.7
    words = []
    if six:
        words.append("-6")
    if with_ports:
        words += ["-p", rng.choice(PORT_PROTOCOLS)]
    elif rng.random() < 0.3:
        words += ["-p", "all"]
    if revision is not None:
        words += ["-r", str(revision)]
    words += ["-j", "DNAT", "--to-destination"]
    addr = ipv6 if six else ipv4
    address = addr(rng)
    if rng.random() < 0.3:
        address += "-" + addr(rng)
    if with_ports:
        port_text = ports(rng, shifted)
        if rng.random() < 0.05:
            words.append(":" + port_text)
        elif six:
            words.append("[%s]:%s" % (address, port_text))
        else:
            words.append("%s:%s" % (address, port_text))
    else:
        words.append(address)
    if rng.random() < 0.3:
        words.append("--random")
    if rng.random() < 0.2:
        words.append("--persistent")
    return words


def redirect(rng):
    words = []
    if rng.random() < 0.4:
        words.append("-6")
    words += ["-p", rng.choice(PORT_PROTOCOLS), "-j", "REDIRECT", "--to-ports", ports(rng, False)]
    if rng.random() < 0.3:
        words.append("--random")
    return words


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=1000000, help="rules to write")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--untranslatable", type=float, default=0.0, metavar="SHARE",
                        help="share of DNAT rules with a shifted port map (default 0)")
    parser.add_argument("--comments", type=float, default=0.01, metavar="SHARE",
                        help="share of comment and blank lines between rules (default 0.01)")
    parser.add_argument("-o", "--output", help="file to write (default: standard output)")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    out = open(args.output, "w") if args.output else sys.stdout
    lines = []
    for n in range(args.count):
        if rng.random() < args.comments:
            lines.append(rng.choice(("# rules %d and on" % n, "", "   \t")))
        if rng.random() < 0.7:
            words = dnat(rng, rng.random() < args.untranslatable)
        else:
            words = redirect(rng)
        lines.append(" ".join(words))
        if len(lines) >= 10000:
            out.write("\n".join(lines) + "\n")
            lines.clear()
    if lines:
        out.write("\n".join(lines) + "\n")
    if out is not sys.stdout:
        out.close()


if __name__ == "__main__":
    main()
