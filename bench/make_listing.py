#!/usr/bin/env python3
"""Makes a listing of LINES lines as KESTU writes them, for the sub-listing.

The same file for the same LINES and seed: directories of 1 to 30 files with
headers at depths 1 to 6, file lines with 8.3 names, sizes, times and dates,
CR LF line ends and a grand-total line without one. About 5 % of its lines
hold ".EXE", which no header holds, so a sub-listing for .EXE picks those
lines and grep -F .EXE picks the same ones.
"""

import argparse
import random
import sys

MASK_SHARE = 0.05
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
STEMS = ("REPORT DATA IMAGE PHOTO NOTES CONFIG BACKUP INDEX MAIN UTIL TEST "
         "BUILD CACHE README LICENSE SETUP DRAFT INVOICE BUDGET SUMMARY MODULE "
         "SERVER CLIENT THUMB ARCHIVE PROJECT MUSIC TRACK VIDEO LETTER").split()
EXTENSIONS = "TXT C H CC PY JS HTM CSS XML JPG PNG GIF PDF DOC LOG DAT BIN SYS".split()
DIRECTORY_NAMES = "SRC LIB DOCS BIN ETC TMP OLD NEW MISC WORK DATA GAMES TOOLS".split()
TOP_RULE = "<>" + "-" * 52
DEEP_RULE = "<><>" + "-" * 50


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dest", help="the listing file to write")
    parser.add_argument("lines", nargs="?", type=int, default=1_000_000)
    parser.add_argument("--seed", type=int, default=1987)
    arguments = parser.parse_args()
    if arguments.lines < 10:
        parser.error("a listing needs at least 10 lines")
    return arguments


def file_name(rng, exe_share):
    stem = rng.choice(STEMS)[:rng.randrange(3, 9)]
    if rng.random() < 0.3:
        stem = f"{stem[:6]}~{rng.randrange(1, 10)}"
    extension = "EXE" if rng.random() < exe_share else rng.choice(EXTENSIONS)
    return f"{stem}.{extension}"


def file_line(rng, number, name):
    hour, minute = rng.randrange(24), rng.randrange(60)
    suffix = "pm" if hour >= 12 else "am"
    shown_hour = hour % 12 or 12
    size = int(2 ** rng.uniform(0, 24))
    month, day, year = rng.randrange(12), rng.randrange(1, 29), rng.randrange(1980, 2024)
    return (f"{number:03d}\t{name:<13}\t{size:06d}\t{shown_hour:2d}:{minute:02d}{suffix}   "
            f"{MONTHS[month]} {day:02d}, {year:4d}")


def make_listing(lines_wanted, rng):
    """The listing's lines; every directory takes 4 lines and its files."""
    # File lines are about three quarters of all lines; pick .EXE so that the
    # share of all lines comes out at MASK_SHARE.
    exe_share = MASK_SHARE * 16 / 12
    lines = ["", ""]
    path = []
    grand_total = 0
    while len(lines) < lines_wanted - 4:
        depth = max(1, min(len(path) + rng.choice((-2, -1, 0, 1, 1)), 6))
        path = path[:depth - 1] + [f"{rng.choice(DIRECTORY_NAMES)}{rng.randrange(100)}"]
        file_lines = [file_line(rng, number, file_name(rng, exe_share))
                      for number in range(1, rng.randrange(2, 31))]
        total = sum(int(line.split("\t")[2]) for line in file_lines)
        grand_total += total
        if depth == 1:
            lines += [f"{path[0]:<12}\t {total:07d}", TOP_RULE]
        else:
            lines += ["->".join(path) + f"\t {total:07d}", DEEP_RULE]
        lines += file_lines[:max(0, lines_wanted - 6 - len(lines))]
        lines += ["", ""]
    lines = lines[:lines_wanted - 2]
    while len(lines) < lines_wanted - 1:
        lines.append("")
    lines.append(f"TOTAL BYTES => {grand_total}")
    return lines


def main():
    arguments = parse_arguments()
    lines = make_listing(arguments.lines, random.Random(arguments.seed))
    with open(arguments.dest, "w", encoding="latin-1", newline="\r\n") as listing:
        listing.write("\n".join(lines))
    matching = sum(1 for line in lines if ".EXE" in line)
    print(f"make_listing: {len(lines)} lines, {matching} with .EXE "
          f"({100 * matching / len(lines):.1f} %) in {arguments.dest}", file=sys.stderr)


if __name__ == "__main__":
    main()
