#!/usr/bin/env python3
"""Makes the benchmark's directory tree: N files in about N / 12 directories.

The tree is the same on every run for the same N and seed, and shaped like a
real disk rather than a tidy one: directory sizes are heavy-tailed (most hold
a few files, a few hold thousands, some none), most directories lie a few to
a dozen levels deep, and a few chains of single directories go down to depth
100. Names are short and long (most long ones lower case, so many need 8.3
aliases), with a few dot-files, symbolic links and read-only files; sizes run
from empty to some megabytes (large ones sparse); modification times are
fixed. There are no dot-directories, so a surveyor that leaves them out sees
the same tree as a plain walk.

Two other shapes test memory where a disk is hardest on it: --shape
long-names puts N files whose long names all share their first letters (so
every one needs a numbered 8.3 alias) into one directory; --shape empty-dirs
makes N empty directories, a hundred to a parent.

A marker beside the tree (DEST.complete, holding N and the seed) says the tree
is whole; with a matching marker the script does nothing. A tree this script
made for another N is removed and made again; a directory it did not make is
never touched.
"""

import argparse
import os
import random
import shutil
import sys

FILES_PER_DIRECTORY = 12
EMPTY_DIRECTORY_SHARE = 0.08
SIZE_TAIL = 1.2            # Pareto shape of the directory sizes: heavy-tailed
CHAIN_DEPTH = 100
DIRECTORIES_PER_CHAIN = 5000
USUAL_MAX_DEPTH = 16
ROOT_FILE_COUNT = 12
MARKER_SUFFIX = ".complete"
SHAPES = ("disk", "long-names", "empty-dirs")
EMPTY_DIRECTORIES_PER_PARENT = 100
LAYOUT_VERSION = 2
# 2001-09-09 to 2023-11-14 as Unix times: every file gets a time in between.
OLDEST_MTIME = 1_000_000_000
NEWEST_MTIME = 1_700_000_000

WORDS = (
    "report data image photo notes config backup index main util test build "
    "cache readme license setup draft invoice budget summary module server "
    "client thumb archive project music track video letter program source "
    "header library font driver system kernel window screen printer network "
    "mail message calendar contact export import sample template chapter"
).split()
SHORT_EXTS = ("txt c h cc py js htm css xml jpg png gif pdf doc md log dat "
              "bin o so exe zip gz mp3 csv ini bat com sys").split()
LONG_EXTS = ("json html jpeg docx xlsx conf cpp java yaml tar.gz "
             "properties webp").split()
DOT_NAMES = (".bashrc .profile .gitignore .editorconfig .env .npmrc "
             ".viminfo .lesshst .history .cache_state").split()
ODD_NAMES = ("libstdc++.so.6 Makefile README CHANGELOG.md "
             "package-lock.json core.12345 a.out").split()
SHORT_DIRS = ("src lib docs bin etc tmp old new misc work data music photos "
              "2019 2020 2021 2022 games tools include share").split()
LONG_DIRS = ("old_projects", "Camera Uploads", "my_documents", "node_modules",
             "build-output", "Downloads", "site-packages", "thumbnails_cache",
             "meeting notes", "archive-2018")


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dest", help="directory to hold the tree")
    parser.add_argument("files", nargs="?", type=int, default=1_000_000,
                        help="number of files (default 1000000)")
    parser.add_argument("--seed", type=int, default=1987)
    parser.add_argument("--shape", choices=SHAPES, default="disk",
                        help="disk (default), long-names or empty-dirs")
    arguments = parser.parse_args()
    if arguments.files < 1:
        parser.error("the number of files must be at least 1")
    return arguments


def marker_text(file_count, seed, shape):
    shape_text = "" if shape == "disk" else f" shape={shape}"
    return f"{file_count} seed={seed} layout={LAYOUT_VERSION}{shape_text}\n"


def read_marker(marker_path):
    try:
        with open(marker_path, encoding="utf-8") as marker:
            return marker.read()
    except FileNotFoundError:
        return None


def prepare_destination(dest, marker_path, wanted_marker):
    """Returns False when the tree is already whole; clears a stale one."""
    found_marker = read_marker(marker_path)
    if found_marker == wanted_marker and os.path.isdir(dest):
        return False
    if found_marker is not None:
        shutil.rmtree(dest, ignore_errors=True)
        os.remove(marker_path)
        os.makedirs(dest, exist_ok=True)
        return True
    elif os.path.isdir(dest) and os.listdir(dest):
        sys.exit(f"make_tree: {dest}: not empty and not a tree this script "
                 f"made ({marker_path} is missing); remove it or choose "
                 "another directory")
    os.makedirs(dest, exist_ok=True)
    return True


def word(rng):
    return rng.choice(WORDS)


def file_name(rng):
    """One host file name, drawn from the mix a real disk shows."""
    kind = rng.random()
    if kind < 0.42:
        return f"{word(rng)[:8]}.{rng.choice(SHORT_EXTS)}"
    if kind < 0.57:
        return f"{word(rng)[:4]}{rng.randrange(10000):04d}.{rng.choice(SHORT_EXTS)}"
    if kind < 0.72:
        return f"{word(rng)}_{word(rng)}_{word(rng)}.{rng.choice(LONG_EXTS)}"
    if kind < 0.82:
        return (f"img_{rng.randrange(2005, 2024)}{rng.randrange(1, 13):02d}"
                f"{rng.randrange(1, 29):02d}_{rng.randrange(1000000):06d}.jpg")
    if kind < 0.87:
        return f"{word(rng)[:8].upper()}.{rng.choice(SHORT_EXTS).upper()}"
    if kind < 0.91:
        return f"{word(rng).capitalize()} {word(rng)} {rng.randrange(1990, 2024)}.docx"
    if kind < 0.94:
        return rng.choice(DOT_NAMES)
    return rng.choice(ODD_NAMES)


def directory_name(rng):
    if rng.random() < 0.6:
        return rng.choice(SHORT_DIRS)
    return rng.choice(LONG_DIRS)


def unique(name, taken):
    """name, or name with a number before its extension, not yet in taken."""
    stem, dot, extension = name.partition(".") if not name.startswith(".") \
        else (name, "", "")
    candidate, number = name, 1
    while candidate in taken:
        candidate = f"{stem}_{number}{dot}{extension}"
        number += 1
    taken.add(candidate)
    return candidate


def file_size(rng):
    """Mostly small files, a long tail up to some megabytes."""
    if rng.random() < 0.04:
        return 0
    return int(2 ** rng.uniform(3, 23))


def make_file(directory, host_name, rng, previous_name):
    path = os.path.join(directory, host_name)
    if previous_name is not None and rng.random() < 0.01:
        os.symlink(previous_name, path)
        return
    mode = 0o444 if rng.random() < 0.03 else 0o644
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)
    try:
        size = file_size(rng)
        if size <= 4096:
            os.write(fd, b"x" * size)
        else:
            os.ftruncate(fd, size)
        mtime = rng.randrange(OLDEST_MTIME, NEWEST_MTIME)
        os.utime(fd, (mtime, mtime))
    finally:
        os.close(fd)


def fill_directory(directory, file_count, rng, taken):
    previous_name = None
    for _ in range(file_count):
        host_name = unique(file_name(rng), taken)
        make_file(directory, host_name, rng, previous_name)
        previous_name = host_name


class Directory:
    __slots__ = ("depth", "children", "file_count")

    def __init__(self, depth):
        self.depth = depth
        self.children = []
        self.file_count = 0


def plan_shape(directory_count, rng):
    """The directories below the root; the first one is the root itself."""
    root = Directory(0)
    planned = [root]
    chain_count = max(1, directory_count // DIRECTORIES_PER_CHAIN)
    usual_count = max(1, directory_count - chain_count * CHAIN_DEPTH)
    for _ in range(usual_count):
        # Half grow where the last directories went (deep, as projects are),
        # half anywhere (wide, as home directories are).
        if rng.random() < 0.5:
            parent = planned[max(0, len(planned) - 1 - int(rng.expovariate(0.2)))]
        else:
            parent = rng.choice(planned)
        if parent.depth >= USUAL_MAX_DEPTH:
            parent = root
        child = Directory(parent.depth + 1)
        parent.children.append(child)
        planned.append(child)
    shallow = [directory for directory in planned if directory.depth < 10]
    for _ in range(chain_count):
        parent = rng.choice(shallow)
        while parent.depth < CHAIN_DEPTH:
            child = Directory(parent.depth + 1)
            parent.children.append(child)
            planned.append(child)
            parent = child
    return planned


def plan_file_counts(planned, file_count, rng):
    """Shares file_count out over the directories, heavy-tailed."""
    root_files = min(file_count, ROOT_FILE_COUNT)
    planned[0].file_count = root_files
    weights = [0.0 if rng.random() < EMPTY_DIRECTORY_SHARE else rng.paretovariate(SIZE_TAIL)
               for _ in planned[1:]]
    total_weight = sum(weights) or 1.0
    left, given, running = file_count - root_files, 0, 0.0
    for directory, weight in zip(planned[1:], weights):
        running += weight
        share = round(left * running / total_weight)
        directory.file_count = share - given
        given = share
    planned[-1].file_count += left - given


def make_directory(host_path, directory, rng, taken):
    fill_directory(host_path, directory.file_count, rng, taken)
    for child in directory.children:
        child_path = os.path.join(host_path, unique(directory_name(rng), taken))
        os.mkdir(child_path)
        make_directory(child_path, child, rng, set())


def make_tree(dest, file_count, seed):
    rng = random.Random(seed)
    planned = plan_shape(max(1, file_count // FILES_PER_DIRECTORY), rng)
    plan_file_counts(planned, file_count, rng)
    make_directory(dest, planned[0], rng, set())


def make_long_names(dest, file_count):
    """One directory of files whose 8.3 aliases all collide."""
    directory = os.path.join(dest, "Holiday Photos")
    os.mkdir(directory)
    for number in range(file_count):
        path = os.path.join(directory, f"Holiday photo {number:07d} from the beach.jpeg")
        os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644))
        os.utime(path, (OLDEST_MTIME + number, OLDEST_MTIME + number))


def make_empty_dirs(dest, directory_count):
    """directory_count directories in all, none holding a file."""
    made = 0
    for group in range(0, directory_count, EMPTY_DIRECTORIES_PER_PARENT):
        parent = os.path.join(dest, f"empty group {group // EMPTY_DIRECTORIES_PER_PARENT:05d}")
        os.mkdir(parent)
        made += 1
        for number in range(min(EMPTY_DIRECTORIES_PER_PARENT - 1, directory_count - made)):
            os.mkdir(os.path.join(parent, f"d{number:02d}"))
            made += 1


def main():
    arguments = parse_arguments()
    dest = os.path.abspath(arguments.dest)
    marker_path = dest + MARKER_SUFFIX
    wanted_marker = marker_text(arguments.files, arguments.seed, arguments.shape)
    if not prepare_destination(dest, marker_path, wanted_marker):
        print(f"make_tree: {dest} already holds {arguments.files} {arguments.shape} entries")
        return
    with open(marker_path, "w", encoding="utf-8") as marker:
        marker.write("incomplete\n")
    if arguments.shape == "long-names":
        make_long_names(dest, arguments.files)
    elif arguments.shape == "empty-dirs":
        make_empty_dirs(dest, arguments.files)
    else:
        make_tree(dest, arguments.files, arguments.seed)
    with open(marker_path, "w", encoding="utf-8") as marker:
        marker.write(wanted_marker)
    print(f"make_tree: made {arguments.files} {arguments.shape} entries in {dest}")


if __name__ == "__main__":
    main()
