#!/usr/bin/env python3
"""Checks that the includes of dos/ point one way: none outside dos/host/
is of dos/host/ or of the folders above, and no file of dos/ reaches itself
again through what it includes (a header and its .cc counted as one).

usage: scripts/check_layers.py [REPOSITORY]   (default: the one it is in)
"""
import os
import re
import sys

ABOVE = ("control/", "survey/", "reports/", "kept/", "kestu_dir/")


def includes_of(path):
    with open(path, encoding="utf-8") as source:
        return re.findall(r'^#include "([^"]+)"', source.read(), re.MULTILINE)


def main():
    repository = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    dos = os.path.join(repository, "dos")
    faults = []
    edges = {}  # "dos/name" -> the dos/ files it includes, a header and its .cc as one
    for name in sorted(os.listdir(dos)):
        if not name.endswith((".h", ".cc")) or name.endswith("_test.cc"):
            continue
        unit = "dos/" + name.rsplit(".", 1)[0]
        edges.setdefault(unit, set())
        for header in includes_of(os.path.join(dos, name)):
            if header.startswith("dos/host/") or header.startswith(ABOVE):
                faults.append(f"dos/{name} includes {header}")
            elif header.startswith("dos/") and header.rsplit(".", 1)[0] != unit:
                edges[unit].add(header.rsplit(".", 1)[0])
    for start in sorted(edges):
        path = [start]
        seen = set()
        stack = [(start, iter(sorted(edges[start])))]
        while stack:
            unit, following = stack[-1]
            step = next(following, None)
            if step is None:
                stack.pop()
                path.pop()
            elif step == start:
                faults.append("a circle: " + " -> ".join(path + [start]))
                break
            elif step not in seen and step in edges:
                seen.add(step)
                path.append(step)
                stack.append((step, iter(sorted(edges[step]))))
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
