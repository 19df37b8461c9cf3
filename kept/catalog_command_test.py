"""Tests of kestu-catalog: find's totals against kestu's own sub-listing of
each listing, adding (once, in a transaction that a kill -9 leaves undone,
two at once), the catalogue refused when it is not one of this version or
is damaged, hostile names, and history and copies on a small catalogue.

usage: catalog_command_test.py KESTU_CATALOG KESTU KESTU_DIR [unittest arguments]
"""

import hashlib
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

CATALOG = KESTU = KESTU_DIR = None  # from the command line
HERE = os.path.dirname(os.path.abspath(__file__))
MAP_LISTINGS = [os.path.join(HERE, "testdata", name) for name in ("map_drive_old.txt", "map_drive_new.txt")]
WHEN = " 1:07pm   Nov 02, 1993"


def listing_text(directories, line_end="\r\n"):
    """A listing as kestu writes one: directories as (display path, [(name,
    size, time)]), totals added up, the grand-total line without a line end."""
    lines = []
    grand_total = 0
    for names, files in directories:
        total = sum(size for _, size, _ in files)
        grand_total += total
        deep = "->" in names
        shown = names if deep else f"{names:<12}"
        lines += ["", "", f"{shown}\t {total:07d}", ("<><>" if deep else "<>") + "-" * (54 - (4 if deep else 2))]
        lines += [f"{n:03d}\t{name:<13}\t{size:06d}\t{when}" for n, (name, size, when) in enumerate(files, 1)]
    lines += ["", "", f"TOTAL BYTES => {grand_total}"]
    return line_end.join(lines).encode("cp437")


def big_listing(path, files, seed=0):
    """A listing of many files in directories of 12, written fast."""
    directories = [("ROOT", [("COMMAND.COM", 47845, WHEN)])]
    for d in range(files // 12):
        directories.append((f"D{seed}_{d:05d}", [(f"F{i:02d}_{d % 997:03d}.DAT", d * 12 + i, WHEN) for i in range(12)]))
    with open(path, "wb") as out:
        out.write(listing_text(directories))


class CatalogTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="kestu-catalog-test.")
        self.catalog = os.path.join(self.work, "catalog.db")

    def tearDown(self):
        shutil.rmtree(self.work)

    def run_catalog(self, *arguments, env=None, check=None):
        result = subprocess.run([CATALOG, "--catalog", self.catalog, *arguments], capture_output=True,
                                timeout=300, env=env)
        if check is not None:
            self.assertEqual(result.returncode, check, result.stderr.decode(errors="replace"))
        return result

    def write(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def check_against_kestu(self, listings, masks=None):
        for volume, path in listings.items():
            self.run_catalog("add", "--volume", volume, path, check=0)
        for mask in masks or MASKS:
            with self.subTest(mask=mask):
                result = self.run_catalog("find", "--", mask)
                self.assertIn(result.returncode, (0, 1), result.stderr)
                totals = self.volume_totals(result.stdout)
                for volume, path in listings.items():
                    lines, total = sublisting(path, mask)
                    found_lines, found_total = totals.get(volume, (0, 0))
                    self.assertEqual(found_total, total, f"{volume} {mask!r}")
                    # kestu shows a line it reads in pieces on one line of its screen.
                    if volume != "LONGHEAD":
                        self.assertEqual(found_lines, lines, f"{volume} {mask!r}")
                self.assertEqual(result.returncode, 0 if totals else 1)

    def volume_totals(self, output):
        """find's totals by volume: {volume: (lines, total)}."""
        totals = {}
        for line in output.decode("utf-8").splitlines():
            found = re.fullmatch(r"(\S+): ([\d,]+) lines?, total ([\d,]+)", line)
            if found:
                totals[found[1]] = (int(found[2].replace(",", "")), int(found[3].replace(",", "")))
        return totals


def file_digest(path):
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest()


def sublisting(listing, mask):
    """What kestu LISTING -n MASK shows of a kept listing: its lines shown
    (rules apart) and its total."""
    work = tempfile.mkdtemp(prefix="kestu-sublisting.")
    try:
        shutil.copy(listing, os.path.join(work, "L.TXT"))
        result = subprocess.run([KESTU, "L.TXT", "-n", mask], cwd=work, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
    finally:
        shutil.rmtree(work)
    text = result.stdout.decode("cp437")
    shown, _, rest = text.partition("\nTOTAL of all '")
    total = int(re.search(r"=>\s+(\d+)", rest)[1])
    lines = [line for line in shown.split("\n") if line.strip("\x1b[2JH") and not line.startswith("<>")]
    return len(lines), total


# Listings that hold what the reader takes beside kestu's own lines: a DOS
# size shown negative, numbers out of step, a name past 12 characters, a
# header longer than the 131 characters kestu reads at once, lone LF line
# ends, text after a Ctrl-Z, a listing cut short.
def odd_listings():
    deep = "->".join(["LONGDIRNAME"] * 14)
    plain = listing_text([
        ("ROOT", [("AUTOEXEC.BAT", 23, WHEN), ("COMMAND.COM", 47845, " 5:00am   Apr 09, 1991")]),
        ("GAMES", [("TETRIS.EXE", 52000, WHEN), ("README.TXT", 1210, WHEN), ("QUARTE~1.PDF", 777, WHEN)]),
        ("GAMES->DOOM", [("DOOM.EXE", 1000, " 9:41am   Dec 24, 2026"), ("DOOM1.WAD", 40000, WHEN)]),
        ("DOS", [("FIND.EXE", 6770, " 5:00am   Apr 09, 1991"), ("TXT", 1, WHEN)]),
    ])
    odd = plain.replace(b"002\tREADME.TXT", b"005\tREADME.TXT").replace(
        b"000777", b"-00777").replace(b"TXT          \t000001", b"LONGNAMEOF14CH\t000001")
    long_header = listing_text([("ROOT", [("A.EXE", 5, WHEN)])] +
                               [("->".join(["LONGDIRNAME"] * k), [("X.EXE", k, WHEN)]) for k in range(1, 16)])
    lf_ends = listing_text([("ROOT", [("A.EXE", 5, WHEN)]), ("SUB", [("B.EXE", 7, WHEN)])], line_end="\n")
    ctrl_z = plain + b"\r\n\x1aTOTAL 99 .EXE"
    cut_short = plain[: plain.index(b"TOTAL BYTES")] .rstrip(b"\r\n") + b"\r\n005\tPARTIAL.EX"
    del deep
    return {"PLAIN": plain, "ODD": odd, "LONGHEAD": long_header, "LFENDS": lf_ends, "CTRLZ": ctrl_z,
            "CUTSHORT": cut_short}


# Masks: a name's part, the extension, numbers (digits also of sizes, times
# and the grand total), the header's path separator and the DOS path one
# (which a listing never shows), a header name, nothing at all, text across
# the fields, blanks, the grand total's words.
MASKS = [".EXE", ".exe", "0", "00", "1993", "12", "->", "\\", "GAMES", "DOOM", "QZXQZX", "TXT      ",
         "TXT          \t0", "am   N", "~1", "QUARTE", "  ", "TOTAL", "ROOT", "LONGDIRNAME", "ER\t", "5:", "D"]


class FindIsTheSublisting(CatalogTest):
    def test_odd_listings(self):
        self.check_against_kestu({volume: self.write(volume + ".TXT", data) for volume, data in odd_listings().items()})

    def test_listings_of_a_drive(self):
        self.check_against_kestu({"NEW": MAP_LISTINGS[1], "OLD": MAP_LISTINGS[0]})

    def test_real_listings_of_two_volumes(self):
        tree = os.path.join(self.work, "tree")
        for path, size in {"COMMAND.COM": 47845, "GAMES/TETRIS.EXE": 52000, "GAMES/read me.txt": 12,
                           "DOS/FIND.EXE": 6770, "DOS/Quarterly Report 2025.pdf": 100, "docs/a.exe": 0}.items():
            os.makedirs(os.path.dirname(os.path.join(tree, path)) or tree, exist_ok=True)
            with open(os.path.join(tree, path), "wb") as out:
                out.truncate(size)
        listings = {}
        for volume in ("FIRST", "SECOND"):
            listings[volume] = os.path.join(self.work, volume + ".TXT")
            result = subprocess.run([KESTU_DIR, tree, listings[volume]], capture_output=True, timeout=120)
            if result.returncode != 0:
                if os.environ.get("CI") == "true":
                    self.fail(f"kestu-dir cannot survey here: {result.stderr!r}")
                self.skipTest(f"kestu-dir cannot survey here: {result.stderr!r}")
            with open(os.path.join(tree, "GAMES", "DOOM.EXE"), "wb") as out:
                out.write(b"x" * 1234)
        self.check_against_kestu(listings)


class ChangedBigDirectories(CatalogTest):
    """A directory of more than 10,000 files, listed twice with files removed
    near its start and one added: the second listing shares the first's runs
    of files where they now stand at other numbers, so a mask on the line
    numbers (10000, ...00 and a tab) must be matched where each line stands."""

    MASKS = ["0000", "1000", "00\tN", "5\tN01", ".DAT", "N001000", "9\t", "003", "BIG", "TOTAL"]

    def listings(self):
        files = [(f"N{i:06d}.DAT", i * 7 % 100003, WHEN) for i in range(10_050)]
        first = [("ROOT", [("COMMAND.COM", 47845, WHEN)]), ("BIG", files), ("SMALL", [("A.TXT", 1, WHEN)])]
        changed = files[:3] + files[40:5000] + [("NEW00001.TXT", 10000, WHEN)] + files[5000:]
        changed[7000] = (changed[7000][0], 123456, changed[7000][2])
        second = [first[0], ("BIG", changed), first[2]]
        return {"FIRST": self.write("FIRST.TXT", listing_text(first)),
                "SECOND": self.write("SECOND.TXT", listing_text(second))}

    def test_lines_matched_where_they_stand(self):
        listings = self.listings()
        self.check_against_kestu(listings, self.MASKS)
        # The second listing stored only the runs around its changes.
        with sqlite3.connect(self.catalog) as db:
            stored = [n for (n,) in db.execute(
                "SELECT (SELECT count(*) FROM chunks WHERE id BETWEEN first_chunk AND last_chunk) FROM segments ORDER BY id")]
        self.assertEqual(len(stored), 2)
        self.assertLess(stored[1] * 20, stored[0], stored)
        # The first removed, the second keeps the runs it shared.
        self.run_catalog("remove", "FIRST", check=0)
        self.assertIn(b": ok, 1 listing of 1 volume", self.run_catalog("check", check=0).stdout)
        for mask in self.MASKS:
            with self.subTest(mask=mask, removed="FIRST"):
                found = self.volume_totals(self.run_catalog("find", "--", mask).stdout)
                self.assertEqual(found.get("SECOND", (0, 0)), sublisting(listings["SECOND"], mask))


class Adding(CatalogTest):
    def volumes(self):
        return self.run_catalog("volumes", check=0).stdout.decode()

    def test_the_same_listing_is_added_once(self):
        self.run_catalog("add", MAP_LISTINGS[0], check=0)
        with open(MAP_LISTINGS[0], "rb") as original:
            copy = self.write("COPY.TXT", original.read())
        result = self.run_catalog("add", copy, check=0)
        self.assertIn(b"in the catalogue already, as MAP_DRIVE_OLD of 1994-05-27", result.stdout)
        self.assertEqual(self.volumes().count("map_drive_old.txt"), 1)
        self.assertNotIn("COPY", self.volumes())

    def test_a_broken_listing_is_named_by_its_line_and_the_others_are_added(self):
        broken = self.write("BROKEN.TXT", listing_text([("ROOT", [("A.EXE", 5, WHEN)])]).replace(b"001\t", b"001 ") +
                            b"\r\n\r\nmore")
        result = self.run_catalog("add", broken, MAP_LISTINGS[1])
        self.assertEqual(result.returncode, 2)
        self.assertRegex(result.stderr.decode(), r"^kestu-catalog: .*BROKEN.TXT: line \d+: ")
        self.assertIn("MAP_DRIVE_NEW", self.volumes())
        self.assertNotIn("BROKEN", self.volumes())

    def test_totals_past_64_bits_held_where_kept_and_matched_whole(self):
        most = 2**64 - 1
        huge = self.write("HUGE.TXT", listing_text([("ROOT", [("A.EXE", 5, WHEN)]),
                                                    ("HUGE", [("X.EXE", most, WHEN), ("Y.EXE", most, WHEN)])]))
        self.check_against_kestu({"HUGE": huge}, masks=["HUGE", "\t 3", "TOTAL", "EXE"])
        self.assertIn("HUGE.TXT  3 files in 2 directories, 18,446,744,073,709,551,615 bytes\n", self.volumes())
        self.assertIn("C:\\HUGE\\  directory, 18,446,744,073,709,551,615 bytes in its files\n",
                      self.run_catalog("find", "HUGE", check=0).stdout.decode())

    def test_a_kill_mid_add_leaves_the_catalogue_as_it_was(self):
        self.run_catalog("add", MAP_LISTINGS[0], check=0)
        big = os.path.join(self.work, "BIG.TXT")
        big_listing(big, 600_000)
        started = time.monotonic()
        subprocess.run([CATALOG, "--catalog", os.path.join(self.work, "timing.db"), "add", big], capture_output=True,
                       check=True, timeout=300)
        took = time.monotonic() - started
        # A busy machine may finish the add sooner than the one timed: then
        # it is removed and killed sooner.
        for share in (0.5, 0.3, 0.15, 0.05, 0.01):
            adding = subprocess.Popen([CATALOG, "--catalog", self.catalog, "add", big], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            time.sleep(took * share)
            adding.send_signal(signal.SIGKILL)
            if adding.wait() == -signal.SIGKILL:
                break
            self.run_catalog("remove", "BIG", check=0)
        else:
            self.fail("every add ended before it was killed")
        self.assertIn(b": ok, 1 listing of 1 volume", self.run_catalog("check", check=0).stdout)
        self.assertNotIn("BIG", self.volumes())
        self.assertEqual(self.run_catalog("find", "F00_").returncode, 1)
        self.run_catalog("add", big, check=0)
        self.assertIn("BIG", self.volumes())

    def test_two_adds_at_once_both_land(self):
        paths = []
        for seed in (1, 2):
            paths.append(os.path.join(self.work, f"DISK{seed}.TXT"))
            big_listing(paths[-1], 200_000, seed)
        adds = [subprocess.Popen([CATALOG, "--catalog", self.catalog, "add", path], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE) for path in paths]
        for add in adds:
            _, err = add.communicate(timeout=300)
            self.assertEqual(add.returncode, 0, err)
        self.assertIn(b"ok, 2 listings of 2 volumes", self.run_catalog("check", check=0).stdout)
        self.assertEqual(set(self.volume_totals(self.run_catalog("find", "COMMAND.COM", check=0).stdout)),
                         {"DISK1", "DISK2"})

    def test_a_reader_during_an_add_sees_it_whole_or_not_at_all(self):
        big = os.path.join(self.work, "BIG.TXT")
        big_listing(big, 300_000)
        adding = subprocess.Popen([CATALOG, "--catalog", self.catalog, "add", big], stdout=subprocess.DEVNULL)
        seen = set()
        while adding.poll() is None:
            result = self.run_catalog("find", "--csv", "F11_")
            self.assertIn(result.returncode, (0, 1), result.stderr)
            seen.add(result.stdout.count(b"\n"))
        self.assertEqual(adding.returncode, 0)
        self.assertLessEqual(seen, {1, 1 + 300_000 // 12})


class TheCatalogueFile(CatalogTest):
    def one_line_of_trouble(self, *arguments):
        result = self.run_catalog(*arguments)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
        self.assertTrue(result.stderr.startswith(b"kestu-catalog: "), result.stderr)
        return result.stderr.decode()

    def test_a_later_or_earlier_schema_is_refused_and_left_as_it_is(self):
        self.run_catalog("add", MAP_LISTINGS[0], check=0)
        for version, said in ((3, "made by a later kestu-catalog (schema version 3"),
                              (1, "made by an earlier kestu-catalog (schema version 1")):
            with sqlite3.connect(self.catalog) as db:
                db.execute(f"PRAGMA user_version = {version}")
            before = file_digest(self.catalog)
            for command in (["find", ".EXE"], ["add", MAP_LISTINGS[1]], ["volumes"], ["check"]):
                self.assertIn(said, self.one_line_of_trouble(*command))
            self.assertEqual(file_digest(self.catalog), before)

    def test_what_is_no_catalogue_is_one_line(self):
        with open(self.catalog, "wb") as out:
            out.write(b"these are my notes, not a database\n" * 200)
        self.assertIn("not a database", self.one_line_of_trouble("volumes"))
        os.remove(self.catalog)
        with sqlite3.connect(self.catalog) as db:
            db.execute("CREATE TABLE mine(x)")
        self.assertIn("not a catalogue of kestu-catalog", self.one_line_of_trouble("find", "X"))

    def test_a_damaged_catalogue_is_one_line(self):
        self.run_catalog("add", *MAP_LISTINGS, check=0)
        self.run_catalog("check", check=0)
        with sqlite3.connect(self.catalog) as db:
            db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        with open(self.catalog, "rb") as catalog:
            data = bytearray(catalog.read())
        truncated = self.write("truncated.db", bytes(data[: len(data) // 2]))
        damaged = bytearray(data)
        for at in range(4096 * 2, len(damaged), 97):
            damaged[at] ^= 0x5A
        damaged_path = self.write("damaged.db", bytes(damaged))
        for path in (truncated, damaged_path):
            self.catalog = path
            for command in (["check"], ["find", ".EXE"]):
                self.one_line_of_trouble(*command)


class HostileNames(CatalogTest):
    def test_names_are_data(self):
        hostile = "x'; DROP TABLE volumes; --"
        listing = self.write("it's \"mine\"; DROP.TXT", listing_text(
            [("ROOT", [("A'B;C.EXE", 5, WHEN)]), ("X');--", [("\"Q\".EXE", 6, WHEN)])]))
        self.run_catalog("add", "--volume", hostile, listing, check=0)
        self.run_catalog("note", hostile, "'); DELETE FROM listings; --", check=0)
        self.assertIn(hostile, self.run_catalog("volumes", check=0).stdout.decode())
        found = self.run_catalog("find", "--csv", ".EXE", check=0).stdout.decode()
        self.assertIn("x'; DROP TABLE volumes; --,", found)
        self.assertIn("C:\\X');--\\\"\"Q\"\".EXE", found)
        self.run_catalog("rename", hostile, "plain", check=0)
        self.assertIn("ok, 1 listing of 1 volume", self.run_catalog("check", check=0).stdout.decode())

    def test_a_terminal_is_never_given_orders(self):
        listing = self.write("ESC.TXT", listing_text([("ROOT", [("\x1b[2J.EXE", 5, WHEN)])]))
        self.run_catalog("add", "--volume", "\x1b]0;title\x07", listing, check=0)
        found = self.run_catalog("find", ".EXE", check=0).stdout
        self.assertIn(b"\x1b", found)  # piped: the bytes as they are, for scripts
        import pty
        leader, follower = pty.openpty()
        result = subprocess.run([CATALOG, "--catalog", self.catalog, "find", ".EXE"], stdout=follower,
                                stderr=subprocess.PIPE, timeout=60)
        os.close(follower)
        shown = os.read(leader, 65536)
        os.close(leader)
        self.assertEqual(result.returncode, 0)
        self.assertNotIn(b"\x1b", shown)
        self.assertNotIn(b"\x07", shown)


class SmallCatalogue(CatalogTest):
    """Three listings of two volumes, made by hand."""

    def setUp(self):
        super().setUp()
        first = [("ROOT", [("COMMAND.COM", 47845, WHEN)]), ("GAMES", [("TETRIS.EXE", 52000, WHEN)]),
                 ("GAMES->SAVE", [("S.DAT", 7, WHEN)])]
        second = [("ROOT", [("COMMAND.COM", 47845, WHEN)]),
                  ("GAMES", [("TETRIS.EXE", 52000, WHEN), ("DOOM.EXE", 700, WHEN)]), ("GAMES->SAVE", [])]
        backup = [("ROOT", [("TETRIS.EXE", 52000, WHEN), ("COMMAND.COM", 47845, " 5:00am   Apr 09, 1991")]),
                  ("OLD", [("TETRIS.EXE", 52000, WHEN), ("S.DAT", 7, WHEN)])]
        self.run_catalog("add", "--volume", "PC", "--date", "2024-01-01", self.write("A.TXT", listing_text(first)), check=0)
        self.run_catalog("add", "--date", "2024-06-01", "--volume", "PC", self.write("B.TXT", listing_text(second)), check=0)
        self.run_catalog("add", self.write("backup.txt", listing_text(backup)), check=0)

    def test_history_of_the_drive_and_of_a_directory(self):
        self.assertEqual(self.run_catalog("history", "pc", check=0).stdout.decode(),
                         "C:\\ on PC, oldest listing first:\n"
                         "2024-01-01  99,852 bytes in 3 files\n"
                         "2024-06-01  100,545 bytes in 3 files  +693\n")
        self.assertEqual(self.run_catalog("history", "PC", "c:\\games\\save", check=0).stdout.decode(),
                         "C:\\GAMES\\SAVE\\ on PC, oldest listing first:\n"
                         "2024-01-01  7 bytes in 1 file\n"
                         "2024-06-01  0 bytes in 0 files  -7\n")
        self.assertEqual(self.run_catalog("history", "BACKUP", "GAMES").returncode, 1)
        self.assertEqual(self.run_catalog("history", "NONE").returncode, 2)

    def test_copies_on_more_than_one_volume_largest_first(self):
        self.assertEqual(self.run_catalog("copies", check=0).stdout.decode(),
                         "TETRIS.EXE  52,000 bytes, 1993-11-02 13:07, 3 copies:\n"
                         "  BACKUP  C:\\TETRIS.EXE\n"
                         "  BACKUP  C:\\OLD\\TETRIS.EXE\n"
                         "  PC  C:\\GAMES\\TETRIS.EXE\n"
                         "\n1 file on more than one volume; 104,000 bytes held more than once\n")
        self.assertEqual(self.run_catalog("copies", ".DAT").returncode, 1)  # S.DAT is gone from PC's newest

    def test_find_every_listing_and_the_volume_and_grand_totals(self):
        out = self.run_catalog("find", "--all", ".EXE", check=0).stdout.decode()
        self.assertIn("PC, 2024-06-01, B.TXT\nC:\\GAMES\\TETRIS.EXE  52,000 bytes, 1993-11-02 13:07\n", out)
        self.assertIn("\nBACKUP: 2 lines, total 104,000\nPC: 3 lines, total 104,700\n"
                      "All: 5 lines in 3 listings of 2 volumes, total 208,700\n", out)
        newest = self.run_catalog("find", "--csv", "--name", "TETRIS", check=0).stdout.decode()
        self.assertEqual(newest, "volume,date,path,name,size,time\r\n"
                                 "BACKUP,1993-11-02,C:\\TETRIS.EXE,TETRIS.EXE,52000,1993-11-02T13:07\r\n"
                                 "BACKUP,1993-11-02,C:\\OLD\\TETRIS.EXE,TETRIS.EXE,52000,1993-11-02T13:07\r\n"
                                 "PC,2024-06-01,C:\\GAMES\\TETRIS.EXE,TETRIS.EXE,52000,1993-11-02T13:07\r\n")
        self.assertEqual(self.run_catalog("find", "--json", "SAVE", check=0).stdout.decode(),
                         '{"volume":"PC","date":"2024-06-01","path":"C:\\\\GAMES\\\\SAVE","name":"SAVE",'
                         '"size":0,"time":null}\n')

    def test_volumes_notes_rename_and_remove(self):
        self.run_catalog("note", "backup", "the grey disk", check=0)
        self.assertEqual(self.run_catalog("volumes", check=0).stdout.decode(),
                         "PC\n"
                         "  2024-06-01  B.TXT  3 files in 3 directories, 100,545 bytes\n"
                         "  2024-01-01  A.TXT  3 files in 3 directories, 99,852 bytes\n"
                         "BACKUP  the grey disk\n"
                         "  1993-11-02  backup.txt  4 files in 2 directories, 151,852 bytes\n")
        self.assertEqual(self.run_catalog("rename", "PC", "Backup").returncode, 2)
        self.run_catalog("rename", "PC", "OLDPC", check=0)
        self.run_catalog("remove", "OLDPC", "--date", "2024-06-01", check=0)
        self.assertEqual(self.run_catalog("find", "DOOM").returncode, 1)
        self.assertEqual(self.volume_totals(self.run_catalog("find", "S.DAT", check=0).stdout),
                         {"BACKUP": (1, 7), "OLDPC": (1, 7)})
        self.run_catalog("remove", "backup", check=0)
        self.run_catalog("remove", "oldpc", check=0)
        self.assertEqual(self.run_catalog("volumes", check=0).stdout, b"")
        with sqlite3.connect(self.catalog) as db:
            self.assertEqual([db.execute(f"SELECT count(*) FROM {t}").fetchone()[0]
                              for t in ("paths", "chunks", "segments", "name_trigrams", "path_trigrams", "raw_headers",
                                        "listing_directories")], [0] * 7)


class CommandLine(CatalogTest):
    def test_options_anywhere_and_the_default_catalogue(self):
        data_home = os.path.join(self.work, "data")
        env = dict(os.environ, XDG_DATA_HOME=data_home)
        env.pop("KESTU_CATALOG", None)
        subprocess.run([CATALOG, "add", MAP_LISTINGS[0], "--volume", "--", "--date", "1999-01-01"], env=env,
                       check=True, capture_output=True)
        made = os.path.join(data_home, "kestu", "catalog.db")
        self.assertEqual(os.stat(os.path.dirname(made)).st_mode & 0o777, 0o700)
        self.assertEqual(os.stat(made).st_mode & 0o777, 0o600)
        listed = subprocess.run([CATALOG, "volumes"], env=env, capture_output=True, check=True).stdout
        self.assertEqual(listed.splitlines()[0], b"--")
        self.assertIn(b"1999-01-01", listed)
        env["KESTU_CATALOG"] = self.catalog
        subprocess.run([CATALOG, "add", MAP_LISTINGS[1]], env=env, check=True, capture_output=True)
        self.assertIn(b"MAP_DRIVE_NEW", self.run_catalog("volumes", check=0).stdout)
        self.assertEqual(self.run_catalog("find", "--", "-X").returncode, 1)

    def test_what_is_refused(self):
        for arguments in (["find"], ["find", ""], ["find", "A\nB"], ["find", "--csv", "--json", "X"],
                          ["add", "--date", "1999-02-30", MAP_LISTINGS[0]], ["add", "--all", MAP_LISTINGS[0]],
                          ["frobnicate"], [], ["volumes", "extra"], ["find", "-x", "X"]):
            with self.subTest(arguments=arguments):
                result = self.run_catalog(*arguments)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"Usage: kestu-catalog", result.stderr)


if __name__ == "__main__":
    CATALOG, KESTU, KESTU_DIR = (os.path.abspath(p) for p in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]])
