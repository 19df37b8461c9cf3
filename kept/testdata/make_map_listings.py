#!/usr/bin/env python3
"""Makes the listings kestu-map's page tests draw: two surveys by kestu of a
small DOS drive, before and after it changed (a directory grown, one shrunk,
one added, an alias moved when a sibling was deleted). Run it again only to
change them; the tests read the listings kept beside it.

usage: make_map_listings.py KESTU_DIR_SCRIPT
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WRITTEN = 770_000_000  # 1994-05-27 00:53 UTC, a time of the DOS era

COMMON = {
    "COMMAND.COM": 54_645, "AUTOEXEC.BAT": 23, "CONFIG.SYS": 120,
    "DOS/EDIT.COM": 1_200_000, "DOS/FORMAT.COM": 800_000, "DOS/QBASIC.EXE": 600_000,
    "DOS/UTIL/SORT.EXE": 200_000, "DOS/UTIL/OLD/FIND.EXE": 300_000,
    "DOS/UTIL/NEW/XCOPY.EXE": 900_000,
    "GAMES/TETRIS.EXE": 100_000, "GAMES/DOOM/DOOM.EXE": 500_000,
    "GAMES/DOOM/DOOM1.WAD": 1_000_000,
    "WINDOWS/WIN.COM": 500_000, "WINDOWS/SYSTEM/GDI.EXE": 1_000_000,
    "DOCS/README.TXT": 79_000, "DOCS/café.txt": 1_000,
}
# Made in this order, so that the first report takes the alias ~1 and the
# second ~2; deleting the first moves ~1 to the second.
OLD_ONLY = {
    "DOCS/Quarterly Report 2023.pdf": 100_000, "DOCS/Quarterly Report 2024.pdf": 120_000,
    "WINDOWS/SYSTEM/KRNL386.EXE": 1_000_000,
}
NEW_ONLY = {
    "DOCS/Quarterly Report 2024.pdf": 120_000, "GAMES/DOOM/DOOM2.WAD": 1_000_000,
    "TEMP/SWAP.TMP": 400_000,
}


def make_tree(root, files):
    for path, size in files.items():
        host_path = os.path.join(root, path)
        os.makedirs(os.path.dirname(host_path), exist_ok=True)
        with open(host_path, "wb") as file:
            file.truncate(size)
        os.utime(host_path, (WRITTEN, WRITTEN))


def survey(kestu_dir, files, listing_name):
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, files)
        subprocess.run([kestu_dir, root, os.path.join(HERE, listing_name)], check=True,
                       env={**os.environ, "TZ": "UTC"})


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    survey(sys.argv[1], {**COMMON, **OLD_ONLY}, "map_drive_old.txt")
    survey(sys.argv[1], {**COMMON, **NEW_ONLY}, "map_drive_new.txt")


if __name__ == "__main__":
    main()
