#!/usr/bin/env python3
"""Writes a CPU benchmark list page of a given size (default: just under the 10 MiB body cap)
with CPU-like product names, for the whole-run benchmark.

The rows have the list page's shape (a linked name, then score, rank, value and price cells),
about 195 bytes each. One row, AMD Ryzen 7 5800X3D with id 4823, carries no figures and stands
about two thirds down the page, so the best candidate for that query sends the lookup on to its
detail page. No generated name normalises to that query's tokens.

Usage: biglist.py OUT [--bytes N] [--seed S]
"""

import argparse
import random

TARGET = ("AMD Ryzen 7 5800X3D", 4823)

HEAD = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>PassMark CPU Benchmarks - List of Benchmarked CPUs</title>
</head>
<body>
<h1>CPU Benchmarks - List of Benchmarked CPUs</h1>
<table id="cputable" class="cpulist">
<thead>
<tr><th>CPU Name</th><th>CPU Mark</th><th>Rank</th><th>CPU Value</th><th>Price (USD)</th></tr>
</thead>
<tbody>
"""
TAIL = """</tbody>
</table>
<div class="footer">Copyright &copy; 2024 PassMark&reg; Software</div>
</body>
</html>
"""


def names(rng):
    """An endless stream of distinct CPU-like names."""
    seen = {TARGET[0].lower()}
    while True:
        family = rng.randrange(8)
        if family == 0:
            n = "Intel Core i%d-%d%03d%s @ %.2fGHz" % (
                rng.choice((3, 5, 7, 9)), rng.randrange(2, 15), rng.randrange(1000),
                rng.choice(("", "K", "F", "KF", "T", "U", "H", "HK")), rng.uniform(1.0, 4.5))
        elif family == 1:
            n = "AMD Ryzen %d %d%d%02d%s" % (
                rng.choice((3, 5, 7, 9)), rng.randrange(1, 10), rng.randrange(1, 10),
                rng.randrange(100), rng.choice(("", "X", "XT", "G", "GE", "U", "H", "HS")))
        elif family == 2:
            n = "Intel Xeon E5-%d%03d v%d @ %.2fGHz" % (
                rng.choice((1, 2, 4)), rng.randrange(600, 1000), rng.randrange(1, 5),
                rng.uniform(1.6, 3.8))
        elif family == 3:
            n = "AMD EPYC %d%d%02d %d-Core Processor" % (
                rng.choice((7, 8, 9)), rng.randrange(10), rng.randrange(100),
                rng.choice((8, 16, 24, 32, 48, 64, 96)))
        elif family == 4:
            n = "Intel Pentium %s %s%d%03d @ %.2fGHz" % (
                rng.choice(("Gold", "Silver", "Dual-Core")), rng.choice(("G", "J", "N", "E")),
                rng.randrange(1, 8), rng.randrange(1000), rng.uniform(1.0, 4.2))
        elif family == 5:
            n = "ARM Cortex-A%d %d Core %d MHz" % (
                rng.choice((53, 55, 72, 73, 76, 78)), rng.choice((4, 6, 8)),
                rng.randrange(1000, 3000))
        elif family == 6:
            n = "Qualcomm Snapdragon %d%02d%s" % (
                rng.randrange(4, 9), rng.randrange(100), rng.choice(("", " Gen 1", " Gen 2", "+")))
        else:
            n = "AMD Athlon %s %d%03d%s" % (
                rng.choice(("Gold", "Silver", "II X4", "64 X2")), rng.randrange(1, 10),
                rng.randrange(1000), rng.choice(("", "U", "GE", "e")))
        if n.lower() not in seen:
            seen.add(n.lower())
            yield n


def quote_plus(s):
    out = []
    for b in s.encode():
        c = chr(b)
        if c.isascii() and (c.isalnum() or c in "-._~"):
            out.append(c)
        elif c == " ":
            out.append("+")
        else:
            out.append("%%%02X" % b)
    return "".join(out)


def row(name, pid, figures):
    cells = "".join("<td>%s</td>" % f for f in figures)
    return '<tr id="cpu%d"><td><a href="/cpu.php?cpu=%s&amp;id=%d">%s</a></td>%s</tr>\n' % (
        pid, quote_plus(name), pid, name.replace("&", "&amp;"), cells)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--bytes", type=int, default=10 * 1024 * 1024 - 1024)
    ap.add_argument("--seed", type=int, default=3481)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    budget = args.bytes - len(HEAD) - len(TAIL)
    rows, size, pid = [], 0, 10000
    target = row(TARGET[0], TARGET[1], ("", "", "", ""))
    budget -= len(target)
    for name in names(rng):
        score = rng.randrange(300, 130000)
        r = row(name, pid, ("{:,}".format(score), "{:,}".format(rng.randrange(1, 6000)),
                            "%.2f" % rng.uniform(1, 300),
                            "${:,.2f}{}".format(rng.uniform(20, 9000), rng.choice(("", "*")))))
        if size + len(r) > budget:
            break
        rows.append(r)
        size += len(r)
        pid += 1
    rows.insert(len(rows) * 2 // 3, target)
    with open(args.out, "w") as f:
        f.write(HEAD + "".join(rows) + TAIL)
    print("%d rows, %d bytes" % (len(rows), len(HEAD) + size + len(target) + len(TAIL)))


if __name__ == "__main__":
    main()
