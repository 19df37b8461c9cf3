"""Tests of the kestu-map command: the page it writes from fixture listings
(self-contained, its data the listing's), what it refuses, and that it never
changes a listing.

usage: map_command_test.py KESTU_MAP [unittest arguments]
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
NEW_LISTING = os.path.join(HERE, "testdata", "map_drive_new.txt")
OLD_LISTING = os.path.join(HERE, "testdata", "map_drive_old.txt")
KESTU_MAP = None  # from the command line

DATA_PATTERN = re.compile(r'<script id="listing-data" type="application/json">(.*?)</script>', re.S)


def run_map(*arguments, cwd=None):
    return subprocess.run([KESTU_MAP, *arguments], capture_output=True, cwd=cwd, timeout=120)


def page_data(page_path):
    with open(page_path, encoding="utf-8") as page:
        return json.loads(DATA_PATTERN.search(page.read()).group(1))


def dos_listing(*lines):
    """A listing as the DOS program wrote one: CR LF, the last line without."""
    return ("\r\n".join(lines)).encode("cp437")


class PageWritten(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="kestu-map-test.")
        self.page = os.path.join(self.work.name, "PAGE.html")

    def tearDown(self):
        self.work.cleanup()

    def test_the_page_holds_the_listing_and_loads_nothing_from_outside(self):
        result = run_map(NEW_LISTING, "-o", self.page)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout + result.stderr, b"")
        with open(self.page, encoding="utf-8") as page:
            text = page.read()
        # Nothing a browser would fetch: no address, no linked file, no import.
        for pattern in (r"\b(src|href|action)\s*=", r"url\(", r"@import", r"https?:", r"//\w+\.\w+"):
            self.assertIsNone(re.search(pattern, text, re.I), pattern)
        self.assertIn("default-src 'none'", text)
        data = page_data(self.page)
        root, *directories = data["dirs"]
        self.assertEqual(root[0], -1)
        self.assertEqual(len(directories), 10)
        self.assertEqual(data["file_count"], 19)
        self.assertEqual(sum(directory[2] for directory in data["dirs"]), 8_754_788)
        names = {directory[1]: directory for directory in directories}
        self.assertEqual(names["DOS"][2:], [2_600_000, 3])
        self.assertEqual(data["dirs"][names["UTIL"][0]][1], "DOS")
        # Small listings keep every file; the names decoded from code page 437.
        self.assertEqual(len(data["files"]), 19)
        self.assertIn("CAFé.TXT", [file[1] for file in data["files"]])
        self.assertIn([data["dirs"].index(names["DOS"]), "EDIT.COM", 1_200_000, "12:53am May 27, 1994"],
                      data["files"])
        self.assertNotIn("old_dirs", data)

    def test_beside_an_older_listing_each_directory_and_file_has_what_it_was(self):
        result = run_map(NEW_LISTING, OLD_LISTING, "-o", self.page)
        self.assertEqual(result.returncode, 0, result.stderr)
        data = page_data(self.page)
        self.assertEqual(data["old_total"], 8_454_788)
        was = {directory[1]: data["old_dirs"][k] for k, directory in enumerate(data["dirs"])}
        self.assertEqual(was["GAMES"], [1_600_000, 100_000])
        self.assertEqual(was["SYSTEM"], [2_000_000, 2_000_000])
        self.assertIsNone(was["TEMP"])
        old_files = {file[1]: data["old_files"][k] for k, file in enumerate(data["files"])}
        self.assertIsNone(old_files["DOOM2.WAD"])
        self.assertEqual(old_files["DOOM.EXE"], [500_000, "12:53am May 27, 1994"])
        # Deleting the first of two reports moved its alias to the second:
        # one rename, not a report that grew.
        self.assertEqual(old_files["QUARTE~1.PDF"], [120_000, "12:53am May 27, 1994", "QUARTE~2.PDF"])

    def test_names_that_would_end_the_script_stay_data(self):
        listing = os.path.join(self.work.name, "ODD.TXT")
        with open(listing, "wb") as odd:
            odd.write(dos_listing(
                "", "", "ROOT        \t 0000012", "<>" + "-" * 52,
                "001\t</SCRIPT>    \t000012\t 1:07pm   Nov 02, 1993", "", "", "",
                "TOTAL BYTES => 12"))
        result = run_map(listing, "-o", self.page)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.page, encoding="utf-8") as page:
            self.assertEqual(page.read().lower().count("</script"), 3)  # the page's own, and no more
        self.assertEqual(page_data(self.page)["files"][0][1], "</SCRIPT>")

    def test_an_old_page_is_replaced_whole_and_keeps_its_mode(self):
        with open(self.page, "w") as old_page:
            old_page.write("old page")
        os.chmod(self.page, 0o640)
        result = run_map(NEW_LISTING, "-o", self.page)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.stat(self.page).st_mode & 0o777, 0o640)
        self.assertEqual(page_data(self.page)["file_count"], 19)
        self.assertEqual(sorted(os.listdir(self.work.name)), ["PAGE.html"])


class Refused(unittest.TestCase):
    """What kestu-map will not do: one line naming the trouble, status 2, no page."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="kestu-map-test.")
        self.listing = os.path.join(self.work.name, "LISTING.TXT")
        with open(NEW_LISTING, "rb") as source, open(self.listing, "wb") as copy:
            copy.write(source.read())
        os.utime(self.listing, (1_000_000_000, 1_000_000_000))
        self.link = os.path.join(self.work.name, "LINK.html")
        os.symlink("LISTING.TXT", self.link)

    def tearDown(self):
        self.work.cleanup()

    def check_refused(self, arguments, message):
        before = sorted(os.listdir(self.work.name))
        result = run_map(*arguments, cwd=self.work.name)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(result.stdout, b"")
        self.assertRegex(result.stderr.decode(), "^kestu-map: " + message)
        with open(self.listing, "rb") as listing, open(NEW_LISTING, "rb") as source:
            self.assertEqual(listing.read(), source.read(), "the listing changed")
        self.assertEqual(os.stat(self.listing).st_mtime, 1_000_000_000)
        self.assertEqual(sorted(os.listdir(self.work.name)), before, "a file was left")

    def test_command_lines_that_ask_for_no_page(self):
        cases = [
            ([], "no listing given\nUsage: kestu-map LISTING"),
            (["LISTING.TXT"], "no page named"),
            (["LISTING.TXT", "-o"], "-o needs the name of the page"),
            (["LISTING.TXT", "-o", ""], "-o needs the name of the page"),
            (["LISTING.TXT", "-o", "A.html", "-o", "B.html"], "one page at a time"),
            (["A", "B", "C", "-o", "A.html"], "at most two listings"),
            (["-x", "LISTING.TXT", "-o", "A.html"], "unknown option -x"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                self.check_refused(arguments, re.escape(message))

    def test_a_page_never_takes_a_listings_place(self):
        for arguments in (["LISTING.TXT", "-o", "LISTING.TXT"],
                          ["LISTING.TXT", "-o", "./LISTING.TXT"],
                          ["LISTING.TXT", "-o", "LINK.html"],
                          ["NEW.TXT", "LISTING.TXT", "-o", "LINK.html"]):
            with self.subTest(arguments=arguments):
                self.check_refused(arguments, "cannot write the page, on .*: it is the listing ")

    def test_listings_that_cannot_be_read(self):
        with open(os.path.join(self.work.name, "BROKEN.TXT"), "wb") as broken:
            broken.write(dos_listing("", "", "ROOT        \t 0000012", "<>" + "-" * 52,
                                     "001\tA.TXT        \t00001x\t 1:07pm   Nov 02, 1993", "", "", "",
                                     "TOTAL BYTES => 12"))
        self.check_refused(["MISSING.TXT", "-o", "A.html"], "MISSING.TXT: ")
        self.check_refused(["LISTING.TXT", "MISSING.TXT", "-o", "A.html"], "MISSING.TXT: ")
        self.check_refused(["BROKEN.TXT", "-o", "A.html"], "BROKEN.TXT: line 5: ")

    def test_a_page_that_cannot_be_written(self):
        os.mkdir(os.path.join(self.work.name, "DIR"))
        self.check_refused(["LISTING.TXT", "-o", "DIR"], "cannot write the page, on DIR: ")
        self.check_refused(["LISTING.TXT", "-o", "NO/SUCH/DIR/A.html"],
                           "cannot write the page, on NO/SUCH/DIR/A.html: ")


class HelpAndVersion(unittest.TestCase):
    def test_help_and_version(self):
        help_text = run_map("--help")
        self.assertEqual(help_text.returncode, 0)
        self.assertTrue(help_text.stdout.startswith(b"Usage: kestu-map LISTING [OLD] -o PAGE.html\n"))
        version = run_map("--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout.decode(), r"^kestu-map \d+\.\d+\.\d+\n$")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    KESTU_MAP = os.path.abspath(sys.argv.pop(1))
    unittest.main()
