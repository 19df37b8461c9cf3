#!/usr/bin/env python3
"""Checks kestu-export's output of a listing against the tree it lists.

usage: export_matches_tree.py TREE LISTING KESTU_EXPORT [--names]

Runs KESTU_EXPORT --csv and --json on LISTING, reads them back with Python's
csv and json modules, and compares every record with what TREE holds: each
directory (its DOS path, name, own total, subtree total and file count) and
each file (its DOS path, name, size and time, to the minute in UTC). With
--names LISTING has a names file, and each record's host name and path,
disk usage (as du -B1 and stat count it) and links must be the tree's; else
they must be absent. The tree's names must be valid 8.3 names but for
their case; no directory in it may begin with ".". Exit status 0 when all
agree; 1, with what differs on standard error, when not.
"""

import csv
import datetime
import io
import json
import os
import subprocess
import sys

FIELDS = ["kind", "path", "name", "size", "time", "subtree_total", "files",
          "host_name", "host_path", "disk_usage", "links"]
UPPER = str.maketrans("abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ")


def dos_name(host_name):
    """The 8.3 name of a valid name: only a-z are upper-cased."""
    return host_name.translate(UPPER)


def dos_path(parts):
    return "C:\\" + "\\".join(dos_name(part) for part in parts)


def minute_of(host_path):
    moment = datetime.datetime.fromtimestamp(os.lstat(host_path).st_mtime, datetime.timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M")


def host_fields(tree, host_path, with_names):
    """The host name, path, disk usage and links of the entry at host_path."""
    if not with_names:
        return {"host_name": None, "host_path": None, "disk_usage": None, "links": None}
    info = os.lstat(host_path)
    relative = os.path.relpath(host_path, tree)
    return {"host_name": os.path.basename(relative) if relative != "." else ".", "host_path": relative,
            "disk_usage": info.st_blocks * 512, "links": info.st_nlink}


def expected_records(tree, with_names):
    """Every record the export of the tree must hold, by path."""
    records = {}
    for host_dir, dir_names, file_names in os.walk(tree):
        parts = os.path.relpath(host_dir, tree).split(os.sep)
        parts = [] if parts == ["."] else parts
        files = []
        for name in file_names + [d for d in dir_names if os.path.islink(os.path.join(host_dir, d))]:
            host_path = os.path.join(host_dir, name)
            size = os.lstat(host_path).st_size
            files.append(size)
            records[dos_path(parts + [name])] = {
                "kind": "file", "path": dos_path(parts + [name]), "name": dos_name(name),
                "size": size, "time": minute_of(host_path), "subtree_total": None, "files": None,
                **host_fields(tree, host_path, with_names)}
        dir_names[:] = [d for d in dir_names if not os.path.islink(os.path.join(host_dir, d))]
        records[dos_path(parts)] = {
            "kind": "directory", "path": dos_path(parts), "name": dos_name(parts[-1]) if parts else "ROOT",
            "size": sum(files), "time": None, "subtree_total": None, "files": len(files),
            **host_fields(tree, host_dir, with_names)}
    file_records = [record for record in records.values() if record["kind"] == "file"]
    for path, record in records.items():
        if record["kind"] == "directory":
            below = path if path.endswith("\\") else path + "\\"
            record["subtree_total"] = sum(f["size"] for f in file_records if f["path"].startswith(below))
    return records


def from_csv(text):
    rows = list(csv.reader(io.StringIO(text, newline="")))
    if rows[0] != FIELDS:
        raise ValueError(f"header row {rows[0]}")
    records = []
    for row in rows[1:]:
        record = dict(zip(FIELDS, row))
        for key in ("size", "subtree_total", "files", "disk_usage", "links"):
            record[key] = int(record[key]) if record[key] != "" else None
        for key in ("time", "host_name", "host_path"):
            record[key] = record[key] or None
        records.append(record)
    return records


def from_json_lines(text):
    records = [json.loads(line) for line in text.splitlines()]
    for record in records:
        if list(record) != FIELDS:
            raise ValueError(f"keys {list(record)}")
    return records


def check_order(records, form):
    """Listing order: each file right after its directory or a sibling, each
    directory after its parent."""
    problems = []
    seen_directories = set()
    current = None
    for record in records:
        parent = record["path"].rsplit("\\", 1)[0]
        parent = parent if parent != "C:" else "C:\\"
        if record["kind"] == "directory":
            if record["path"] != "C:\\" and parent not in seen_directories:
                problems.append(f"{form}: {record['path']} comes before its parent")
            seen_directories.add(record["path"])
            current = record["path"]
        elif parent != current:
            problems.append(f"{form}: {record['path']} is not among its directory's files")
    return problems


def main():
    tree, listing, exporter = sys.argv[1:4]
    expected = expected_records(tree, sys.argv[4:] == ["--names"])
    problems = []
    for option, read in (("--csv", from_csv), ("--json", from_json_lines)):
        run = subprocess.run([exporter, option, listing], capture_output=True, check=False)
        if run.returncode != 0 or run.stderr:
            problems.append(f"{option}: status {run.returncode}, {run.stderr!r}")
            continue
        records = read(run.stdout.decode("utf-8", "surrogateescape"))
        problems += check_order(records, option)
        got = {record["path"]: record for record in records}
        if len(got) != len(records):
            problems.append(f"{option}: a path comes twice")
        for path in sorted(set(expected) | set(got)):
            if expected.get(path) != got.get(path):
                problems.append(f"{option}: {path}: expected {expected.get(path)}, got {got.get(path)}")
    for problem in problems:
        print(problem, file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
