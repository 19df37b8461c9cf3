#!/usr/bin/env python3
"""Changes a tree as a month of use might: some of its files deleted, grown
and touched, a few added, none renamed.

usage: change_tree.py TREE [--share SHARE] [--seed SEED]

Of the files of TREE (directories whose names begin with "." left alone),
about SHARE (default 0.01) are deleted, as many grown (bytes appended) and
as many touched (their modification time set to 2026-12-24 09:41 UTC); a
twentieth of SHARE as many new files are added, in directories drawn at
random. The same tree and seed give the same changes. Deleting a file
moves the 8.3 aliases of its siblings that share its first letters, which
is what a diff of two listings of the tree must see through. Prints what
it did as one line of counts, "deleted N, grown N, touched N, added N",
on standard output.
"""

import argparse
import os
import random

TOUCHED_TIME = 1_798_104_060  # 2026-12-24 09:41:00 UTC


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tree")
    parser.add_argument("--share", type=float, default=0.01)
    parser.add_argument("--seed", type=int, default=2026)
    return parser.parse_args()


def files_of(tree):
    """Every file (symbolic links too) and every directory, in a fixed order."""
    files, directories = [], []
    for host_dir, dir_names, file_names in os.walk(tree):
        links = [d for d in dir_names if os.path.islink(os.path.join(host_dir, d))]
        dir_names[:] = sorted(d for d in dir_names if not d.startswith(".") and d not in links)
        directories.append(host_dir)
        files += [os.path.join(host_dir, name) for name in sorted(file_names + links)]
    return files, directories


def grow(path, rng):
    with open(path, "ab") as grown:
        grown.write(b"g" * rng.randrange(1, 4096))


def main():
    arguments = parse_arguments()
    rng = random.Random(arguments.seed)
    files, directories = files_of(arguments.tree)
    share = arguments.share
    counts = {"deleted": 0, "grown": 0, "touched": 0, "added": 0}
    for path in files:
        roll = rng.random()
        regular = os.path.isfile(path) and not os.path.islink(path)
        if roll < share:
            os.remove(path)
            counts["deleted"] += 1
        elif roll < 2 * share and regular and os.access(path, os.W_OK):
            grow(path, rng)
            counts["grown"] += 1
        elif roll < 3 * share and regular:
            os.utime(path, (TOUCHED_TIME, TOUCHED_TIME), follow_symlinks=False)
            counts["touched"] += 1
    for number in range(round(len(files) * share / 20)):
        path = os.path.join(rng.choice(directories), f"added file {number:05d}.txt")
        with open(path, "xb") as added:
            added.write(b"a" * rng.randrange(1, 1 << 16))
        counts["added"] += 1
    print(", ".join(f"{what} {count}" for what, count in counts.items()))


if __name__ == "__main__":
    main()
