#!/usr/bin/env python3
"""Makes a listing for kestu-map's hardest redraw: a directory BIG of FILES
files beside nine times as many small ones, so that the page, which names
the largest tenth of a listing's files, names every file of BIG.

The same file for the same FILES and seed: the drive's root without files,
BIG with files of 1 KiB to 16 MiB, then directories of 100 files of under
1,000 bytes each, a hundred to a top-level directory; CR LF line ends and a
grand-total line without one, as KESTU writes them.
"""

import argparse
import random

FILES_PER_DIRECTORY = 100
TOP_RULE = "<>" + "-" * 52
DEEP_RULE = "<><>" + "-" * 50


def directory(header, rule, files):
    """The lines of one directory: header, rule, its numbered files, a gap."""
    total = sum(size for _, size in files)
    lines = [f"{header}\t {total:07d}", rule]
    lines += [f"{number:03d}\t{name:<13}\t{size:06d}\t12:53am   May 27, 1994"
              for number, (name, size) in enumerate(files, 1)]
    return lines + ["", ""], total


def make_listing(big_files, rng):
    lines, _ = directory(f"{'ROOT':<12}", TOP_RULE, [])
    lines = ["", ""] + lines
    big, grand_total = directory(f"{'BIG':<12}", TOP_RULE,
                                 [(f"F{k:06d}.DAT", int(2 ** rng.uniform(10, 24))) for k in range(big_files)])
    lines += big
    for k in range(9 * big_files // FILES_PER_DIRECTORY):
        top, sub = divmod(k, 100)
        header = f"{f'D{top:03d}':<12}" if sub == 0 else f"D{top:03d}->S{sub:02d}"
        files = [(f"G{n:03d}.TXT", rng.randrange(1, 1000)) for n in range(FILES_PER_DIRECTORY)]
        more, total = directory(header, TOP_RULE if sub == 0 else DEEP_RULE, files)
        lines += more
        grand_total += total
    return lines + ["", f"TOTAL BYTES => {grand_total}"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dest", help="the listing file to write")
    parser.add_argument("files", nargs="?", type=int, default=100_000, help="the files of BIG")
    parser.add_argument("--seed", type=int, default=1987)
    arguments = parser.parse_args()
    if arguments.files < 1:
        parser.error("BIG needs at least one file")
    lines = make_listing(arguments.files, random.Random(arguments.seed))
    with open(arguments.dest, "w", encoding="latin-1", newline="\r\n") as listing:
        listing.write("\n".join(lines))


if __name__ == "__main__":
    main()
