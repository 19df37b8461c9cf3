"""Tests of kestu-map's pages in a real browser, headless Chromium: pages
made from the fixture listings are opened, clicked, typed into, taken back
and photographed, and each screenshot and the page's own state are checked.

usage: map_page_test.py KESTU_MAP SCREENSHOT_DIR [unittest arguments]

Where no browser can be had the tests are skipped (exit status 77), but
under CI=true that is a failure.
"""

import colorsys
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import map_browser

HERE = os.path.dirname(os.path.abspath(__file__))
NEW_LISTING = os.path.join(HERE, "testdata", "map_drive_new.txt")
OLD_LISTING = os.path.join(HERE, "testdata", "map_drive_old.txt")
EXIT_SKIPPED = 77
WIDTH, HEIGHT = 1200, 800

# What the fixture drive holds, in bytes.
DRIVE_TOTAL = 8_754_788
DOS_TOTAL = 4_000_000
UTIL_TOTAL = 1_400_000
EXE_FILES = {"QBASIC.EXE": 600_000, "SORT.EXE": 200_000, "FIND.EXE": 300_000,
             "XCOPY.EXE": 900_000, "TETRIS.EXE": 100_000, "DOOM.EXE": 500_000, "GDI.EXE": 1_000_000}

KESTU_MAP = None
SCREENSHOTS = None
BROWSER = None


def make_page(name, *listings):
    page = os.path.join(SCREENSHOTS, name)
    subprocess.run([KESTU_MAP, *listings, "-o", page], check=True, timeout=120)
    return "file://" + page


def rgb_of(css_colour):
    """The RGB of the page's hsl(H S% L%) colours."""
    hue, saturation, lightness = (float(part) for part in re.findall(r"[\d.]+", css_colour)[:3])
    red, green, blue = colorsys.hls_to_rgb(hue / 360, lightness / 100, saturation / 100)
    return tuple(round(channel * 255) for channel in (red, green, blue))


def near(colour, other, tolerance=4):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, other))


class PageTest(unittest.TestCase):
    browser = None

    @classmethod
    def setUpClass(cls):
        cls.browser = map_browser.Browser(BROWSER, *getattr(cls, "window", (WIDTH, HEIGHT)),
                                          dark=getattr(cls, "dark", False))

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def state(self):
        return self.browser.evaluate("Object.assign({}, document.body.dataset)")

    def rect_of(self, path):
        rect = self.browser.evaluate(f"kestuMap.rectOf({path!r})")
        self.assertIsNotNone(rect, f"{path} is not drawn")
        return rect

    def canvas(self):
        return self.browser.evaluate(
            "(({x, y, width, height}) => ({x, y, w: width, h: height}))"
            "(document.getElementById('canvas').getBoundingClientRect())")

    def text_of(self, element_id):
        return self.browser.evaluate(f"document.getElementById({element_id!r}).textContent")

    def check_share(self, rect, share, canvas):
        """The rectangle's area is its share of the view, less what borders take."""
        self.assertAlmostEqual(rect["w"] * rect["h"] / (canvas["w"] * canvas["h"]), share, delta=0.01)

    def check_cut_short(self, path):
        """The file's block is too narrow for its name, which is labelled
        as far as it fits, before an ellipsis."""
        rect = self.rect_of(path)
        name = path.split("\\")[-1]
        self.assertLess(rect["w"], 7 * len(name), f"{path} is not narrow here")
        label = rect.get("label")
        self.assertTrue(label and len(label) > 1 and label.endswith("\u2026") and name.startswith(label[:-1]),
                        f"{path}: label {label!r}")

    def check_not_blank(self, picture):
        self.assertGreater(len(picture.colours()), 20, "the screenshot is nearly blank")


class Treemap(PageTest):
    """The map of one listing: layout, hover, zoom, history, keyboard, search."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.url = make_page("drive.html", NEW_LISTING)

    def setUp(self):
        self.browser.open(self.url)
        self.browser.settle()

    def test_first_view_draws_the_largest_directory_where_the_layout_puts_it(self):
        picture = self.browser.screenshot(os.path.join(SCREENSHOTS, "drive.png"))
        self.check_not_blank(picture)
        state = self.state()
        self.assertEqual(state["view"], "C:\\")
        self.assertEqual(int(state["viewTotal"]), DRIVE_TOTAL)
        canvas = self.canvas()
        dos = self.rect_of("C:\\DOS")
        # The largest first, at the view's top left; its area its share of the bytes.
        self.assertEqual((dos["x"], dos["y"]), (canvas["x"], canvas["y"]))
        self.check_share(dos, DOS_TOTAL / DRIVE_TOTAL, canvas)
        # Its colour is at its top right, where its name line leaves it bare.
        self.assertTrue(near(picture.pixel(dos["x"] + dos["w"] - 4, dos["y"] + 5), rgb_of(dos["fill"])))
        games = self.rect_of("C:\\GAMES")
        self.assertGreaterEqual(games["x"], dos["x"] + dos["w"] - 1)
        self.assertFalse(near(rgb_of(games["fill"]), rgb_of(dos["fill"]), 20), "one colour for two")

    def test_hover_tells_a_directorys_path_and_totals(self):
        dos = self.rect_of("C:\\DOS")
        self.browser.move_mouse(dos["x"] + dos["w"] / 2, dos["y"] + 5)
        info = self.text_of("tip")
        self.assertIn("C:\\DOS\n", info)
        self.assertIn("subtree: 4,000,000 bytes (3.81 MiB), 6 files", info)
        self.assertIn("own files: 2,600,000 bytes (2.48 MiB), 3 files", info)
        self.assertFalse(self.browser.evaluate("document.getElementById('tip').hidden"))

    def test_a_click_zooms_in_and_the_breadcrumb_and_back_lead_up(self):
        dos = self.rect_of("C:\\DOS")
        self.browser.click(dos["x"] + dos["w"] / 2, dos["y"] + 5)
        picture = self.browser.screenshot(os.path.join(SCREENSHOTS, "drive-zoomed.png"))
        self.check_not_blank(picture)
        self.assertEqual(self.state()["view"], "C:\\DOS")
        self.assertEqual(self.browser.evaluate(
            "[...document.querySelectorAll('#breadcrumb button')].map((b) => b.textContent)"),
            ["C:\\", "DOS"])
        util = self.rect_of("C:\\DOS\\UTIL")
        self.check_share(util, UTIL_TOTAL / DOS_TOTAL, self.canvas())
        self.assertTrue(near(picture.pixel(util["x"] + util["w"] - 4, util["y"] + 5), rgb_of(util["fill"])))
        self.assertIsNone(self.browser.evaluate("kestuMap.rectOf('C:\\\\GAMES')"))

        self.browser.click(util["x"] + util["w"] / 2, util["y"] + 5)
        self.assertEqual(self.state()["view"], "C:\\DOS\\UTIL")
        self.browser.go_back()
        self.assertEqual(self.state()["view"], "C:\\DOS")
        self.browser.evaluate("document.querySelector('#breadcrumb button').click()")
        self.browser.settle()
        self.assertEqual(self.state()["view"], "C:\\")
        self.browser.go_back()
        self.assertEqual(self.state()["view"], "C:\\DOS")

    def test_search_marks_the_names_holding_the_text_with_their_total(self):
        before = self.browser.screenshot(os.path.join(SCREENSHOTS, "drive-before-search.png"))
        search = self.browser.evaluate("(({x, y}) => ({x, y}))(document.getElementById('search').getBoundingClientRect())")
        self.browser.click(search["x"] + 5, search["y"] + 5)
        self.browser.type_text(".exe")
        picture = self.browser.screenshot(os.path.join(SCREENSHOTS, "drive-search.png"))
        state = self.state()
        self.assertEqual(state["search"], ".exe")
        self.assertEqual(int(state["hitFiles"]), len(EXE_FILES))
        self.assertEqual(int(state["hitFileTotal"]), sum(EXE_FILES.values()))
        self.assertEqual(int(state["hitDirs"]), 0)
        self.assertIn("7 files, 3,600,000 bytes", self.text_of("search-result"))
        listed = self.browser.evaluate(
            "[...document.querySelectorAll('#hits .name')].map((name) =>"
            " [name.textContent, name.title, name.scrollWidth <= name.clientWidth])")
        self.assertEqual(len(listed), len(EXE_FILES))
        self.assertEqual(listed[0][1], "C:\\WINDOWS\\SYSTEM\\GDI.EXE")
        # A path too long for the list loses its middle, never its name.
        for shown, path, fits in listed:
            self.assertTrue(fits, f"{shown} is cut")
            self.assertTrue(shown.endswith("\\" + path.split("\\")[-1]), shown)
        self.assertTrue(any("\u2026" in shown for shown, _, _ in listed), listed)
        # What holds no hit fades; a hit keeps its colour.
        swap = self.rect_of("C:\\TEMP\\SWAP.TMP")
        middle = (swap["x"] + swap["w"] / 2, swap["y"] + swap["h"] / 2)
        self.assertGreater(sum(picture.pixel(*middle)), sum(before.pixel(*middle)) + 60)
        gdi = self.rect_of("C:\\WINDOWS\\SYSTEM\\GDI.EXE")
        middle = (gdi["x"] + gdi["w"] / 2, gdi["y"] + gdi["h"] / 2)
        self.assertEqual(picture.pixel(*middle), before.pixel(*middle))

    def test_a_label_that_does_not_fit_is_cut_short_not_left_out(self):
        for path in ("C:\\DOCS\\QUARTE~1.PDF", "C:\\DOCS\\README.TXT"):
            self.check_cut_short(path)
        self.assertEqual(self.browser.evaluate("kestuMap.labelsDrawnOver()"), 0)

    def test_the_address_leads_to_a_view_and_a_search(self):
        self.browser.open(self.url + "#zoom=C:%5CDOS%5CUTIL&search=FIND")
        self.browser.settle()
        state = self.state()
        self.assertEqual((state["view"], state["search"], state["hitFiles"]), ("C:\\DOS\\UTIL", "FIND", "1"))
        self.assertEqual(self.browser.evaluate("document.getElementById('search').value"), "FIND")
        self.browser.open(self.url + "#zoom=C:\\NO\\SUCH")
        self.browser.settle()
        self.assertEqual(self.state()["view"], "C:\\")
        self.assertIn("C:\\NO\\SUCH is no directory of", self.text_of("info"))

    def test_every_control_is_reached_and_worked_by_keyboard(self):
        reached = []
        for _ in range(12):
            self.browser.press_key("Tab", key_code=9)
            reached.append(self.browser.evaluate(
                "document.activeElement.id || document.activeElement.textContent"))
        self.assertIn("search", reached)
        self.assertIn("canvas", reached)
        self.assertIn("C:\\", reached)  # the breadcrumb
        self.assertTrue(any(name.startswith("DOS") for name in reached), reached)  # the legend
        self.browser.evaluate("document.getElementById('canvas').focus()")
        self.browser.press_key("ArrowRight", key_code=39)
        chosen = self.text_of("info").split(" \u00b7 ")[0]
        self.browser.press_key("Enter", key_code=13)
        self.assertEqual(self.state()["view"], chosen)
        self.browser.press_key("Backspace", key_code=8)
        self.assertEqual(self.state()["view"], "C:\\")


class ChangedDrive(PageTest):
    """The map of a listing beside an older one: colours of change, old -> new."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.url = make_page("changes.html", OLD_LISTING, NEW_LISTING)

    def test_colours_show_growth_and_shrinkage_and_hover_old_and_new(self):
        self.browser.open(self.url)
        self.browser.settle()
        picture = self.browser.screenshot(os.path.join(SCREENSHOTS, "changes.png"))
        self.check_not_blank(picture)

        def colour(path):
            rect = self.rect_of(path)
            return picture.pixel(rect["x"] + rect["w"] - 4, rect["y"] + 5)

        red, green, blue = colour("C:\\GAMES")   # 1,600,000 -> 2,600,000
        self.assertGreater(red, blue + 40)
        red, green, blue = colour("C:\\WINDOWS")  # 2,500,000 -> 1,500,000
        self.assertGreater(blue, red + 40)
        red, green, blue = colour("C:\\DOS")      # unchanged
        self.assertLess(max(red, green, blue) - min(red, green, blue), 8)
        red, green, blue = colour("C:\\TEMP")     # new
        self.assertGreater(min(red, blue), green + 40)
        self.assertIn("Change since map_drive_old.txt", self.text_of("legend"))

        games = self.rect_of("C:\\GAMES")
        self.browser.move_mouse(games["x"] + games["w"] / 2, games["y"] + 5)
        self.assertIn("subtree: 1,600,000 bytes \u2192 2,600,000 bytes (+977 KiB)", self.text_of("tip"))
        # The report whose alias moved is the same file, renamed.
        report = self.rect_of("C:\\DOCS\\QUARTE~1.PDF")
        self.browser.move_mouse(report["x"] + report["w"] / 2, report["y"] + report["h"] / 2)
        info = self.text_of("tip")
        self.assertIn("size: 120,000 bytes \u2192 120,000 bytes (\u00b10 B)", info)
        self.assertIn("renamed: was QUARTE~2.PDF", info)


def write_names_file(listing, host_names, links):
    """Writes LISTING.names, the names file of the fixture listing: each
    directory's and file's host name its 8.3 name in lower case but where
    host_names gives another (by DOS path), its disk usage its size rounded
    up to 4 KiB (0 for a sparse file, a directory 4 KiB), and of the files
    links names (by DOS path) links to one inode."""
    with open(listing, "rb") as source:
        listing_bytes = source.read()
    lines, path, chain, records = ["KESTU-NAMES\t1\n"], [], [], 0
    inode = 100
    for line in listing_bytes.decode("cp437").split("\r\n"):
        if line.startswith("<>"):
            continue
        if "\t " in line and not line[:1].isdigit():
            names = line.split("\t")[0].rstrip(" ")
            parts = [] if names == "ROOT" else names.split("->")
            dos_path = "C:\\" + "\\".join(parts)
            chain = [host_names.get("C:\\" + "\\".join(parts[:k + 1]), parts[k].lower()) for k in range(len(parts))]
            path = parts
            inode += 1
            lines.append(f"D\t{'/'.join(chain) or '.'}\t4096\t2\t1:{inode}\t770000000.000000000\n")
            records += 1
        elif line[:1].isdigit():
            _, name, size, _ = line.split("\t")
            dos_path = "C:\\" + "\\".join(path + [name.rstrip(" ")])
            size = int(size)
            inode += 1
            disk = 0 if dos_path in links.get("sparse", ()) else (size + 4095) // 4096 * 4096
            identity, count = (1, len(links["linked"])) if dos_path in links.get("linked", ()) else (inode, 1)
            host = host_names.get(dos_path, name.rstrip(" ").lower())
            lines.append(f"F\t{host}\t{disk}\t{count}\t1:{identity}\t770000000.000000000\n")
            records += 1
    lines.append(f"END\t{hashlib.sha256(listing_bytes).hexdigest()}\t{len(listing_bytes)}\t{records}\n")
    with open(listing + ".names", "w", encoding="utf-8") as names_file:
        names_file.write("".join(lines))


class HostNamesAndDiskUsage(PageTest):
    """A listing with a names file: host names and paths, disk usage by
    default beside apparent size, hard links counted once."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        listing = os.path.join(SCREENSHOTS, "drive-names.txt")
        shutil.copyfile(NEW_LISTING, listing)
        write_names_file(listing, {"C:\\DOCS\\QUARTE~1.PDF": "Quarterly Report 2024.pdf", "C:\\GAMES": "Games",
                                   "C:\\DOCS\\CAF\u00c9.TXT": "caf\u00e9.txt"},
                         {"linked": ("C:\\GAMES\\DOOM\\DOOM1.WAD", "C:\\GAMES\\DOOM\\DOOM2.WAD"),
                          "sparse": ("C:\\DOS\\EDIT.COM",)})
        cls.url = make_page("drive-names.html", listing)

    def test_names_and_paths_are_the_hosts_and_areas_disk_usage(self):
        self.browser.open(self.url)
        self.browser.settle()
        self.browser.screenshot(os.path.join(SCREENSHOTS, "drive-names.png"))
        state = self.state()
        self.assertEqual((state["view"], state["measure"]), (".", "disk"))
        # Each of the two names of DOOM1.WAD counted once; EDIT.COM, sparse, not at all.
        on_disk = int(state["viewTotal"])
        self.assertLess(on_disk, DRIVE_TOTAL - 1_200_000 - 1_000_000 + 100_000)
        self.assertIsNone(self.browser.evaluate("kestuMap.rectOf('dos/edit.com')"))
        report = self.rect_of("docs/Quarterly Report 2024.pdf")
        self.assertTrue(report["label"].startswith("Quarterly") or "Quarterly Report 2024.pdf".startswith(
            report["label"].rstrip("\u2026")), report["label"])
        self.browser.move_mouse(report["x"] + report["w"] / 2, report["y"] + report["h"] / 2)
        tip = self.text_of("tip")
        self.assertIn("docs/Quarterly Report 2024.pdf\nC:\\DOCS\\QUARTE~1.PDF\n", tip)
        self.assertIn("on disk: 120 KiB", tip)
        # Every file is named, so what is left of a directory on disk is its own blocks.
        rest = self.browser.evaluate("kestuMap.restLabels()")
        self.assertIn("the directory itself", rest)
        self.assertFalse([label for label in rest if label.endswith(" smaller")], rest)

        games = self.rect_of("Games")
        self.browser.click(games["x"] + games["w"] / 2, games["y"] + 5)
        self.assertEqual(self.state()["view"], "Games")
        self.assertEqual(self.browser.evaluate(
            "[...document.querySelectorAll('#breadcrumb button')].map((b) => b.textContent)"), ["./", "Games"])
        self.browser.go_back()

        # The host's names are what a search finds: the 8.3 name holds no "quarterly".
        self.browser.open(self.url + "#search=quarterly")
        self.browser.settle()
        self.assertEqual(self.state()["hitFiles"], "1")

        # Apparent size, at a click: the areas and totals of the listing.
        self.browser.open(self.url)
        self.browser.settle()
        self.browser.evaluate("document.querySelector('#measure input[value=apparent]').click()")
        self.browser.settle()
        state = self.state()
        self.assertEqual((state["measure"], int(state["viewTotal"])), ("apparent", DRIVE_TOTAL))
        self.assertIsNotNone(self.browser.evaluate("kestuMap.rectOf('dos/edit.com')"))
        self.assertIn("size=apparent", self.browser.evaluate("location.hash"))


class DarkScheme(PageTest):
    """The same page where the reader's system is dark."""

    dark = True

    def test_dark_page(self):
        self.browser.open(make_page("drive-dark.html", NEW_LISTING))
        self.browser.settle()
        picture = self.browser.screenshot(os.path.join(SCREENSHOTS, "drive-dark.png"))
        self.check_not_blank(picture)
        self.assertLess(sum(picture.pixel(WIDTH - 5, HEIGHT - 5)), 3 * 60, "the background is not dark")
        dos = self.rect_of("C:\\DOS")
        self.assertLess(sum(rgb_of(dos["fill"])), 3 * 140, "the map keeps its light colours")


class SmallWindow(PageTest):
    """A window where many directories have no room for a name line of their own."""

    window = (600, 400)

    def test_no_label_is_drawn_over_by_what_its_item_holds(self):
        url = make_page("drive-small.html", NEW_LISTING)
        for view in ("", "#zoom=C:%5CDOS", "#zoom=C:%5CGAMES"):
            with self.subTest(view=view):
                self.browser.open(url + view)
                self.browser.settle()
                self.assertGreater(int(self.state()["drawn"]), 5)
                self.assertEqual(self.browser.evaluate("kestuMap.labelsDrawnOver()"), 0)


class NarrowWindow(PageTest):
    """A window too narrow for the legend beside the map."""

    window = (400, 800)

    def box(self, element_id):
        return self.browser.evaluate(
            f"(({{x, y, width, height}}) => ({{x, y, w: width, h: height}}))"
            f"(document.getElementById({element_id!r}).getBoundingClientRect())")

    def test_the_legend_goes_below_the_map_and_the_footer_shows_every_line(self):
        self.browser.open(make_page("changes-narrow.html", OLD_LISTING, NEW_LISTING))
        self.browser.settle()
        canvas, legend = self.canvas(), self.box("legend")
        self.assertGreater(canvas["w"], 0.9 * 400)
        self.assertGreater(canvas["h"], 300)
        self.assertGreaterEqual(legend["y"], canvas["y"] + canvas["h"])
        # The longest description the page gives: a directory with its change.
        games = self.rect_of("C:\\GAMES")
        self.browser.move_mouse(games["x"] + games["w"] / 2, games["y"] + 5)
        self.assertIn("own files: 100,000 bytes \u2192 100,000 bytes", self.text_of("info"))
        self.assertTrue(self.browser.evaluate(
            "(({scrollHeight, clientHeight}) => scrollHeight <= clientHeight)(document.getElementById('info'))"),
            "the footer is cut")
        self.assertEqual(self.canvas(), canvas, "a longer footer moved the map")
        self.browser.screenshot(os.path.join(SCREENSHOTS, "changes-narrow.png"))

    def test_labels_in_a_narrow_window(self):
        self.browser.open(make_page("drive-narrow.html", NEW_LISTING))
        self.browser.settle()
        self.check_cut_short("C:\\COMMAND.COM")
        self.assertEqual(self.browser.evaluate("kestuMap.labelsDrawnOver()"), 0)


def main():
    global KESTU_MAP, SCREENSHOTS, BROWSER
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip().splitlines()[2])
    KESTU_MAP = os.path.abspath(sys.argv.pop(1))
    SCREENSHOTS = os.path.abspath(sys.argv.pop(1))
    os.makedirs(SCREENSHOTS, exist_ok=True)
    BROWSER = map_browser.find_browser()
    if BROWSER is None:
        message = "no browser (chromium) to be had here: the page tests are skipped"
        if os.environ.get("CI") == "true":
            sys.exit(f"map_page_test: {message}, which CI does not allow")
        print(f"map_page_test: {message}", file=sys.stderr)
        sys.exit(EXIT_SKIPPED)
    unittest.main()


if __name__ == "__main__":
    main()
