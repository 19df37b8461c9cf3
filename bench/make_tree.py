#!/usr/bin/env python3
"""Makes the benchmark's directory tree: N files in directories of 10 to 200.

The tree is the same on every run for the same N and seed: directories a few
levels deep, short and long names (most long ones lower case), a few dot-files,
symbolic links and read-only files, sizes from empty to some megabytes (large
ones sparse) and fixed modification times. There are no dot-directories, so a
surveyor that leaves them out sees the same tree as a plain walk.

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

MIN_FILES_PER_DIR = 10
MAX_FILES_PER_DIR = 200
MAX_DEPTH = 5
ROOT_FILE_COUNT = 12
MARKER_SUFFIX = ".complete"
LAYOUT_VERSION = 1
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
    arguments = parser.parse_args()
    if arguments.files < 1:
        parser.error("the number of files must be at least 1")
    return arguments


def marker_text(file_count, seed):
    return f"{file_count} seed={seed} layout={LAYOUT_VERSION}\n"


def read_marker(marker_path):
    try:
        with open(marker_path, encoding="utf-8") as marker:
            return marker.read()
    except FileNotFoundError:
        return None


def prepare_destination(dest, marker_path, wanted_marker):
    """Returns False when the tree is already whole; clears a stale one."""
    found_marker = read_marker(marker_path)
    if found_marker == wanted_marker:
        return False
    if found_marker is not None:
        shutil.rmtree(dest, ignore_errors=True)
        os.remove(marker_path)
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


def files_per_directory(rng):
    """10 to 200, small directories more common than big ones."""
    return int(MIN_FILES_PER_DIR * (MAX_FILES_PER_DIR / MIN_FILES_PER_DIR) ** rng.random())


class TreeMaker:
    def __init__(self, file_count, seed):
        self.files_left = file_count
        self.rng = random.Random(seed)

    def make_directory(self, directory, depth):
        """Fills directory, then makes its subdirectories while files are left."""
        taken = set()
        file_count = min(self.files_left, files_per_directory(self.rng))
        fill_directory(directory, file_count, self.rng, taken)
        self.files_left -= file_count
        # Fewer subdirectories the deeper we are, as on a real disk.
        fan_out = self.rng.randrange(0, MAX_DEPTH + 2 - depth) if depth < MAX_DEPTH else 0
        for _ in range(fan_out):
            if self.files_left == 0:
                return
            child = os.path.join(directory, unique(directory_name(self.rng), taken))
            os.mkdir(child)
            self.make_directory(child, depth + 1)

    def make_tree(self, dest):
        root_files = min(self.files_left, ROOT_FILE_COUNT)
        taken = set()
        fill_directory(dest, root_files, self.rng, taken)
        self.files_left -= root_files
        top_number = 0
        while self.files_left > 0:
            top_number += 1
            top = os.path.join(dest, unique(f"{directory_name(self.rng)}{top_number}", taken))
            os.mkdir(top)
            self.make_directory(top, 1)


def main():
    arguments = parse_arguments()
    dest = os.path.abspath(arguments.dest)
    marker_path = dest + MARKER_SUFFIX
    wanted_marker = marker_text(arguments.files, arguments.seed)
    if not prepare_destination(dest, marker_path, wanted_marker):
        print(f"make_tree: {dest} already holds {arguments.files} files")
        return
    with open(marker_path, "w", encoding="utf-8") as marker:
        marker.write("incomplete\n")
    TreeMaker(arguments.files, arguments.seed).make_tree(dest)
    with open(marker_path, "w", encoding="utf-8") as marker:
        marker.write(wanted_marker)
    print(f"make_tree: made {arguments.files} files in {dest}")


if __name__ == "__main__":
    main()
