"""Tests of the kestu-map command: the page it writes from fixture listings
(self-contained, its data the listing's), listings from standard input and
the page to standard output, what it refuses, and that it never changes a
listing nor any file but a page of its own.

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


def run_map(*arguments, cwd=None, stdin=subprocess.DEVNULL):
    return subprocess.run([KESTU_MAP, *arguments], capture_output=True, cwd=cwd, stdin=stdin, timeout=120)


def data_of(page_text):
    return json.loads(DATA_PATTERN.search(page_text).group(1))


def page_data(page_path):
    with open(page_path, encoding="utf-8") as page:
        return data_of(page.read())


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
        # The older listing first, as kestu-diff takes them.
        result = run_map(OLD_LISTING, NEW_LISTING, "-o", self.page)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        data = page_data(self.page)
        self.assertEqual(data["listing"], NEW_LISTING)
        self.assertEqual(data["old"], OLD_LISTING)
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
        self.assertEqual(run_map(OLD_LISTING, "-o", self.page).returncode, 0)
        os.chmod(self.page, 0o640)
        result = run_map(NEW_LISTING, "-o", self.page)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.stat(self.page).st_mode & 0o777, 0o640)
        self.assertEqual(page_data(self.page)["file_count"], 19)
        self.assertEqual(sorted(os.listdir(self.work.name)), ["PAGE.html"])

    def test_an_empty_file_is_replaced(self):
        open(self.page, "wb").close()  # as mktemp or touch leave it
        result = run_map(NEW_LISTING, "-o", self.page)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(page_data(self.page)["file_count"], 19)

    def test_listings_from_standard_input_and_the_page_to_standard_output(self):
        with open(NEW_LISTING, "rb") as listing:
            alone = run_map("-", "-o", "-", stdin=listing)
        self.assertEqual(alone.returncode, 0, alone.stderr)
        self.assertEqual(alone.stderr, b"")
        data = data_of(alone.stdout.decode("utf-8"))
        self.assertEqual((data["listing"], data["file_count"]), ("standard input", 19))
        # Through a pipe, as the older listing or the newer.
        for arguments, names in ((["-", NEW_LISTING], ("standard input", NEW_LISTING)),
                                 ([OLD_LISTING, "-"], (OLD_LISTING, "standard input"))):
            with self.subTest(arguments=arguments):
                piped = OLD_LISTING if arguments[0] == "-" else NEW_LISTING
                with subprocess.Popen(["cat", piped], stdout=subprocess.PIPE) as cat:
                    result = run_map(*arguments, "-o", self.page, stdin=cat.stdout)
                self.assertEqual(result.returncode, 0, result.stderr)
                data = page_data(self.page)
                self.assertEqual((data["old"], data["listing"]), names)
                self.assertEqual(data["old_total"], 8_454_788)

    def test_an_older_listing_given_second_is_warned_of(self):
        # The newer listing, its files written since the older one's.
        newer = os.path.join(self.work.name, "NEWER.TXT")
        with open(NEW_LISTING, "rb") as source, open(newer, "wb") as copy:
            copy.write(source.read().replace(b"May 27, 1994", b"Jul 04, 2024"))
        right = run_map(OLD_LISTING, newer, "-o", self.page)
        self.assertEqual((right.returncode, right.stderr), (0, b""))
        wrong = run_map(newer, OLD_LISTING, "-o", self.page)
        self.assertEqual(wrong.returncode, 0, wrong.stderr)
        self.assertEqual(wrong.stderr.decode(),
                         f"kestu-map: {newer}, given first as the older listing, holds a file of "
                         f"2024-07-04 00:53, newer than any of {OLD_LISTING} (1994-05-27 00:53): "
                         "the older listing goes first, as kestu-diff takes them\n")
        self.assertEqual(page_data(self.page)["listing"], OLD_LISTING)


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

    def check_refused(self, arguments, message, stdin=subprocess.DEVNULL):
        before = sorted(os.listdir(self.work.name))
        result = run_map(*arguments, cwd=self.work.name, stdin=stdin)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(result.stdout, b"")
        self.assertRegex(result.stderr.decode(), "^kestu-map: " + message)
        with open(self.listing, "rb") as listing, open(NEW_LISTING, "rb") as source:
            self.assertEqual(listing.read(), source.read(), "the listing changed")
        self.assertEqual(os.stat(self.listing).st_mtime, 1_000_000_000)
        self.assertEqual(sorted(os.listdir(self.work.name)), before, "a file was left")

    def test_command_lines_that_ask_for_no_page(self):
        cases = [
            ([], "no listing given\nUsage: kestu-map [OLD] LISTING"),
            (["LISTING.TXT"], "no page named"),
            (["LISTING.TXT", "-o"], "-o needs the name of the page"),
            (["LISTING.TXT", "-o", ""], "-o needs the name of the page"),
            (["LISTING.TXT", "-o", "A.html", "-o", "B.html"], "one page at a time"),
            (["A", "B", "C", "-o", "A.html"], "at most two listings"),
            (["-", "-", "-o", "A.html"], "OLD and LISTING cannot both be standard input (-)"),
            (["-x", "LISTING.TXT", "-o", "A.html"], "unknown option -x"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                self.check_refused(arguments, re.escape(message))

    def test_a_page_never_takes_a_listings_place(self):
        for arguments in (["LISTING.TXT", "-o", "LISTING.TXT"],
                          ["LISTING.TXT", "-o", "./LISTING.TXT"],
                          ["LISTING.TXT", "-o", "LINK.html"],
                          ["LISTING.TXT", "NEW.TXT", "-o", "LINK.html"]):
            with self.subTest(arguments=arguments):
                self.check_refused(arguments, "cannot write the page, on .*: it is the listing ")
        with open(self.listing, "rb") as listing:
            self.check_refused(["-", "-o", "LINK.html"],
                               "cannot write the page, on LINK.html: it is the listing on standard input",
                               stdin=listing)

    def test_a_page_replaces_no_file_but_a_page(self):
        """A listing other than those read, through a link too, a listing
        piped in under its own name, any other file."""
        with open(os.path.join(self.work.name, "OTHER.html"), "w") as other:
            other.write("<!DOCTYPE html>\n<title>someone's page</title>\n")
        for page in ("LISTING.TXT", "LINK.html", "OTHER.html"):
            for source in (OLD_LISTING, self.listing):
                with self.subTest(page=page, source=source):
                    with subprocess.Popen(["cat", source], stdout=subprocess.PIPE) as cat:
                        self.check_refused(["-", "-o", page], re.escape(
                            f"cannot write the page, on {page}: it is no page of kestu-map's, "
                            "and only a page is replaced\n") + "$", stdin=cat.stdout)
        with open(os.path.join(self.work.name, "OTHER.html"), encoding="utf-8") as other:
            self.assertIn("someone's page", other.read())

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
        self.assertTrue(help_text.stdout.startswith(b"Usage: kestu-map [OLD] LISTING -o PAGE.html\n"))
        version = run_map("--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout.decode(), r"^kestu-map \d+\.\d+\.\d+\n$")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    KESTU_MAP = os.path.abspath(sys.argv.pop(1))
    unittest.main()
