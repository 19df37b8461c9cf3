#!/usr/bin/env python3
"""How long kestu-map's page takes to draw a view again, in headless
Chromium at 1200x800: per round, the milliseconds of a redraw of the first
view, then of the view of the largest directory, each to its pixels (the
canvas is read back, so that what the browser defers is counted too).

usage: map_redraw.py PAGE [ROUNDS]    (exit status 3: no browser here)
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kept"))
import map_browser  # noqa: E402

EXIT_NO_BROWSER = 3

# A redraw as the keyboard asks for one (the map taking the focus), timed
# until a pixel of it can be read.
REDRAW = """(() => {
  const canvas = document.getElementById("canvas");
  const started = performance.now();
  canvas.dispatchEvent(new Event("focus"));
  canvas.getContext("2d").getImageData(0, 0, 1, 1);
  return performance.now() - started;
})()"""


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[-1])
    page = "file://" + os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) == 3 else 3
    browser_path = map_browser.find_browser()
    if browser_path is None:
        sys.exit(EXIT_NO_BROWSER)
    with map_browser.Browser(browser_path, 1200, 800) as browser:
        browser.open(page)
        browser.settle()
        largest = browser.evaluate("document.querySelector('#legend li .name').textContent")
        for _ in range(rounds):
            times = []
            for view in ("C:\\", "C:\\" + largest):
                browser.evaluate(f"location.hash = '#zoom=' + encodeURIComponent({view!r})")
                browser.settle()
                times.append(browser.evaluate(REDRAW))
            print(" ".join(f"{ms:.1f}" for ms in times))


if __name__ == "__main__":
    main()
