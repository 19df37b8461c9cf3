#!/usr/bin/env python3
"""Writes a listing as the next survey of a changed tree would give it.

usage: change_listing.py OLD NEW [--share SHARE] [--seed SEED]

OLD is a kestu listing; NEW gets the same listing after about SHARE (default
0.01) of its files changed, the same for the same OLD and seed: files grown,
touched, removed and added, 8.3 aliases that moved (the ~1 of a directory
deleted, its ~2 now ~1), and directories without subdirectories removed.
Line numbers, directory totals and the grand total are made again; line ends
are CR LF, the grand-total line has none. The tree itself is not touched.
"""

import argparse
import random
import re
import sys

TOUCHED_TIME = " 9:41am   Dec 24, 2026"


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--share", type=float, default=0.01)
    parser.add_argument("--seed", type=int, default=2026)
    return parser.parse_args()


def read_directories(path):
    """The listing's directories in order: [header text before its tab, rule,
    [[name, size, time], ...]]."""
    with open(path, encoding="latin-1", newline="") as listing:
        lines = listing.read().split("\x1a")[0].replace("\r\n", "\n").split("\n")
    directories = []
    for i, line in enumerate(lines):
        if line.startswith("<>"):
            names = lines[i - 1].rsplit("\t", 1)[0]
            directories.append([names.rstrip(" "), line, []])
        elif re.match(r"^\d+\t", line) and directories:
            _, name, size, time = line.split("\t")
            directories[-1][2].append([name.rstrip(" "), int(size), time])
    return directories


def depth_of(directory):
    """0 for the root, 1 below it; a deeper path has a '>' in each separator."""
    names, rule, _ = directory
    return names.count(">") + 1 if rule.startswith("<><>") else int(names != "ROOT")


def is_leaf(directories, index):
    return index + 1 >= len(directories) or depth_of(directories[index + 1]) <= depth_of(directories[index])


def change(directories, share, rng):
    counts = {"grown": 0, "touched": 0, "removed": 0, "added": 0, "alias moved": 0, "directories removed": 0}
    kept = []
    for index, (names, rule, files) in enumerate(directories):
        if index > 0 and is_leaf(directories, index) and rng.random() < share / 5:
            counts["directories removed"] += 1
            counts["removed"] += len(files)
            continue
        by_name = {file[0]: file for file in files}
        changed = []
        for file in files:
            roll = rng.random()
            sibling = file[0].replace("~1.", "~2.")
            if "~1." in file[0] and sibling in by_name and rng.random() < share * 10:
                # The ~1 deleted: the file that was ~2 takes its alias.
                by_name[sibling][0] = file[0]
                counts["alias moved"] += 1
                continue
            if roll < share * 0.4:
                file[1] += rng.randrange(1, 1 << 16)
                counts["grown"] += 1
            elif roll < share * 0.7:
                file[2] = TOUCHED_TIME
                counts["touched"] += 1
            elif roll < share:
                counts["removed"] += 1
                continue
            changed.append(file)
        if rng.random() < share * 3:
            changed.append([f"NEW{index % 100000:05d}.TXT", rng.randrange(1 << 20), TOUCHED_TIME])
            counts["added"] += 1
        kept.append([names, rule, changed])
    return kept, counts


def write_listing(path, directories):
    lines = []
    grand_total = 0
    for names, rule, files in directories:
        total = sum(file[1] for file in files)
        grand_total += total
        shown = f"{names:<12}" if rule.startswith("<>-") else names
        lines += ["", "", f"{shown}\t {total:07d}", rule]
        lines += [f"{number:03d}\t{name:<13}\t{size:06d}\t{time}"
                  for number, (name, size, time) in enumerate(files, 1)]
    lines += ["", "", f"TOTAL BYTES => {grand_total}"]
    with open(path, "w", encoding="latin-1", newline="\r\n") as listing:
        listing.write("\n".join(lines))


def main():
    arguments = parse_arguments()
    directories = read_directories(arguments.old)
    changed, counts = change(directories, arguments.share, random.Random(arguments.seed))
    write_listing(arguments.new, changed)
    print("change_listing: " + ", ".join(f"{count} {what}" for what, count in counts.items()) +
          f" in {arguments.new}", file=sys.stderr)


if __name__ == "__main__":
    main()
