#!/usr/bin/env python3
"""Self cost (instructions) of a callgrind profile summed by shared object, as a Markdown table.

   by-object.py callgrind.out [PROGRAM-NAME]

The program's own code is its executable (our libraries are linked in statically); the C and C++
runtimes are listed apart, since both our code and the Firebird libraries call them."""
import collections
import os
import re
import sys

path = sys.argv[1]
names = {}
cost = collections.Counter()
ob = "?"
skip_next = False
positions = 1
for line in open(path, errors="replace"):
    line = line.rstrip("\n")
    if line.startswith("positions:"):
        positions = len(line.split()) - 1
        continue
    if skip_next:
        skip_next = False
        continue
    if line.startswith("ob="):
        m = re.match(r"ob=\((\d+)\)(?: (.*))?", line)
        if m:
            if m.group(2):
                names[m.group(1)] = m.group(2)
            ob = names.get(m.group(1), "?")
        else:
            ob = line[3:]
        continue
    if line.startswith("cob="):
        m = re.match(r"cob=\((\d+)\)(?: (.*))?", line)
        if m and m.group(2):
            names[m.group(1)] = m.group(2)
        continue
    if line.startswith("calls="):
        skip_next = True
        continue
    if not line or not (line[0].isdigit() or line[0] in "+-*"):
        continue
    parts = line.split()
    if len(parts) > positions:
        cost[ob] += int(parts[positions])

total = sum(cost.values())
groups = collections.Counter()
def group(obj):
    base = os.path.basename(obj)
    if base.startswith("libEngine"):
        return "Firebird engine (" + base + ")"
    if base.startswith("libfbclient") or base.startswith("libib_util") or "firebird" in obj:
        return "Firebird client and plugins (" + base + ")" if base.startswith("libfbclient") else "Firebird other (" + base + ")"
    if base.startswith(("libstdc++", "libc.so", "libc-", "libm.so", "libgcc", "ld-linux", "libpthread")):
        return "C/C++ runtime (" + base + ")"
    if base.startswith(("libicu", "libtommath", "libtomcrypt", "libz", "libncurses", "libedit")):
        return "libraries of the engine (" + base + ")"
    return base
for obj, c in cost.items():
    groups[group(obj)] += c
print("| shared object | instructions | share |")
print("|---|---|---|")
for name, c in groups.most_common():
    if c * 1000 < total:
        continue
    print(f"| {name} | {c:,} | {100.0 * c / total:.1f}% |")
print(f"| total | {total:,} | 100% |")
