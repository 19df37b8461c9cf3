#!/usr/bin/env python3
"""The browser's side of kestu-map's figures: opens a page in headless
Chromium ROUNDS times and prints, per round, the milliseconds from the start
of the page's load to its first view drawn, then those of drawing the view
after a click into the largest directory.

usage: map_first_view.py PAGE [ROUNDS]    (exit status 3: no browser here)
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kept"))
import map_browser  # noqa: E402

EXIT_NO_BROWSER = 3


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[-1])
    page = "file://" + os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) == 3 else 3
    browser_path = map_browser.find_browser()
    if browser_path is None:
        sys.exit(EXIT_NO_BROWSER)
    with map_browser.Browser(browser_path, 1200, 800) as browser:
        for _ in range(rounds):
            browser.open(page)
            browser.settle()
            first_view = browser.evaluate("Number(document.body.dataset.firstViewMs)")
            largest = browser.evaluate("kestuMap.rectOf('C:\\\\' + "
                                       "document.querySelector('#legend li .name').textContent)")
            browser.click(largest["x"] + largest["w"] / 2, largest["y"] + 5)
            zoom = browser.evaluate("Number(document.body.dataset.drawMs)")
            print(f"{first_view:.0f} {zoom:.1f}")


if __name__ == "__main__":
    main()
