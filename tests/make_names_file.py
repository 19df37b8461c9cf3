#!/usr/bin/env python3
"""Writes the names file LISTING.names for a listing kestu made of TREE.

usage: make_names_file.py TREE LISTING

Walks TREE as kestu surveys it (each directory's entries in readdir order,
its files, then each subdirectory and all below it; directories whose names
begin with "." and mount points left out; symbolic links as files) and
writes, beside LISTING, a D record for each directory and an F record for
each file, in that order, and the END record with the SHA-256 and length of
LISTING. Each directory's file count and each file's size are checked
against LISTING line by line; exit status 1, with what differs, when the
tree is not the one listed. For the tests of the commands that read names
files where the survey cannot write them.
"""

import hashlib
import os
import re
import stat
import sys


def escaped(host_name):
    """The names file's form of a host name (bytes)."""
    out = []
    text = host_name.decode("utf-8", "surrogateescape")
    for character in text:
        code = ord(character)
        if 0xDC80 <= code <= 0xDCFF:  # a byte of no UTF-8 sequence
            out.append(f"\\x{code - 0xDC00:02x}")
        elif character == "\\":
            out.append("\\\\")
        elif code < 0x20 or code == 0x7F:
            out.append(f"\\x{code:02x}")
        else:
            out.append(character)
    return "".join(out)


def record(kind, host_name, info):
    nanos = info.st_mtime_ns
    seconds, nanos = divmod(nanos, 1_000_000_000)
    return (f"{kind}\t{escaped(host_name)}\t{info.st_blocks * 512}\t{info.st_nlink}\t"
            f"{info.st_dev}:{info.st_ino}\t{seconds}.{nanos:09d}\n")


def listed_directories(listing_bytes):
    """Each directory of the listing: the sizes of its files, in order."""
    text = listing_bytes.split(b"\x1a")[0].decode("latin-1").replace("\r\n", "\n")
    directories = []
    for line in text.split("\n"):
        if line.startswith("<>"):
            directories.append([])
        elif re.match(r"^\d+\t", line) and directories:
            directories[-1].append(int(line.split("\t")[2]))
    return directories


def survey(root):
    """(host path, info, [(name, info)]) for each directory, in listing order."""
    root_device = os.lstat(root).st_dev
    order = []

    def walk(host_path, relative):
        info = os.lstat(host_path)
        files, directories = [], []
        with os.scandir(host_path) as entries:
            for entry in entries:
                entry_info = os.lstat(entry.path)
                name = os.fsencode(entry.name)
                if stat.S_ISDIR(entry_info.st_mode):
                    if not name.startswith(b".") and entry_info.st_dev == root_device:
                        directories.append(name)
                else:
                    files.append((name, entry_info))
        order.append((relative, info, files))
        for name in directories:
            walk(os.path.join(host_path, os.fsdecode(name)), name if relative == b"." else relative + b"/" + name)

    walk(root, b".")
    return order


def main():
    tree, listing = sys.argv[1:3]
    with open(listing, "rb") as listing_file:
        listing_bytes = listing_file.read()
    listed = listed_directories(listing_bytes)
    surveyed = survey(tree)
    if len(listed) != len(surveyed):
        sys.exit(f"make_names_file: {len(listed)} directories listed, {len(surveyed)} in {tree}")
    lines = ["KESTU-NAMES\t1\n"]
    for sizes, (relative, info, files) in zip(listed, surveyed):
        if [0 if not stat.S_ISREG(i.st_mode) and not stat.S_ISLNK(i.st_mode) else i.st_size
                for _, i in files] != sizes:
            sys.exit(f"make_names_file: {os.fsdecode(relative)}: the files listed are not those in the tree")
        lines.append(record("D", relative, info))
        lines += [record("F", name, file_info) for name, file_info in files]
    lines.append(f"END\t{hashlib.sha256(listing_bytes).hexdigest()}\t{len(listing_bytes)}\t{len(lines) - 1}\n")
    with open(listing + ".names", "w", encoding="utf-8", errors="surrogateescape", newline="\n") as names:
        names.write("".join(lines))


if __name__ == "__main__":
    main()
