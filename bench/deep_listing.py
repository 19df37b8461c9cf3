#!/usr/bin/env python3
"""Writes the listing kestu gives of a chain of directories, one in the other.

usage: deep_listing.py DEPTH LISTING [--grown]

Each directory, the root too, holds one file of one byte; with --grown the
deepest file has two. Every header holds the display path of every name
above it (D->D->...), so the listing grows as the square of DEPTH: what the
commands that read it do per line must not grow with it. CR LF line ends,
the grand-total line has none.
"""

import argparse

TOP_RULE = "<>" + "-" * 52
DEEP_RULE = "<><>" + "-" * 50
FILE_LINE = "001\tF.TXT        \t{:06d}\t12:53am   May 27, 1994"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("depth", type=int)
    parser.add_argument("listing")
    parser.add_argument("--grown", action="store_true")
    arguments = parser.parse_args()
    with open(arguments.listing, "w", newline="\r\n") as listing:
        listing.write("\n\n%-12s\t %07d\n%s\n%s\n" % ("ROOT", 1, TOP_RULE, FILE_LINE.format(1)))
        path = ""
        grand_total = 1
        for depth in range(1, arguments.depth + 1):
            path = "D" if depth == 1 else path + "->D"
            size = 2 if arguments.grown and depth == arguments.depth else 1
            header = "%-12s" % path if depth == 1 else path
            rule = TOP_RULE if depth == 1 else DEEP_RULE
            listing.write("\n\n%s\t %07d\n%s\n%s\n" % (header, size, rule, FILE_LINE.format(size)))
            grand_total += size
        listing.write("\n\n\nTOTAL BYTES => %d" % grand_total)


if __name__ == "__main__":
    main()
