#!/usr/bin/env python3
"""Checks that the includes of the program's folders point one way: each
folder includes only itself and the folders it may depend on (tests and
their support are free), and no file of the layers below the survey
reaches itself again through what it includes (a header and its .cc
counted as one).

usage: scripts/check_layers.py [REPOSITORY]   (default: the one it is in)
"""
import os
import re
import sys

# What each folder may include besides itself. The base is below them all;
# the listing's format stands on it alone, for the survey and its reports
# that write a listing and the commands of kept/ that read one; the Linux
# host (dos/host/) is reached only by the program's entry.
MAY_INCLUDE = {
    "base/": (),
    "format/": ("base/",),
    "dos/": ("base/",),
    "dos/host/": ("base/", "dos/"),
    "survey/": ("base/", "dos/", "format/"),
    "reports/": ("base/", "dos/", "format/", "survey/"),
    "control/": ("base/", "dos/", "format/", "survey/", "reports/"),
    "kept/": ("base/", "format/"),
    "kestu_dir/": ("base/",),
}
ENTRY_MAY_INCLUDE = {"control/main.cc": ("dos/host/",)}
# The folders whose files may not reach themselves again.
WITHOUT_CIRCLES = ("base/", "format/", "dos/", "dos/host/")


def folder_of(path):
    """The folder of MAY_INCLUDE that path lies in directly; None for others."""
    folder = path.rsplit("/", 1)[0] + "/" if "/" in path else ""
    return folder if folder in MAY_INCLUDE else None


def includes_of(path):
    with open(path, encoding="utf-8") as source:
        return re.findall(r'^#include "([^"]+)"', source.read(), re.MULTILINE)


def unit_of(path):
    return path.rsplit(".", 1)[0]


def circles(edges):
    faults = []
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
    return faults


def main():
    repository = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    faults = []
    edges = {}  # unit -> the units it includes, a header and its .cc as one
    for folder in sorted(MAY_INCLUDE):
        for name in sorted(os.listdir(os.path.join(repository, folder))):
            if not name.endswith((".h", ".cc")) or name.endswith("_test.cc"):
                continue
            path = folder + name
            allowed = (folder,) + MAY_INCLUDE[folder] + ENTRY_MAY_INCLUDE.get(path, ())
            unit = unit_of(path)
            edges.setdefault(unit, set())
            for header in includes_of(os.path.join(repository, path)):
                header_folder = folder_of(header)
                if header_folder is None:
                    continue  # a file built alongside, or the system's
                if header_folder not in allowed:
                    faults.append(f"{path} includes {header}")
                elif unit_of(header) != unit:
                    edges[unit].add(unit_of(header))
    faults += circles({unit: edges[unit] for unit in edges if unit.startswith(WITHOUT_CIRCLES)})
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
