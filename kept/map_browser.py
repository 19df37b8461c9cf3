"""Drives a headless Chromium over the DevTools protocol on a pipe, for the
tests of kestu-map's pages and the benchmark's time to first view: open a
page, run script in it, click, type, go back, take a screenshot.

The browser is the one named by KESTU_CHROMIUM, else chromium (or
google-chrome) on PATH; it runs with a fresh profile that is removed after.
"""

import base64
import json
import os
import select
import shutil
import struct
import subprocess
import tempfile
import time
import zlib

BROWSER_NAMES = ("chromium", "chromium-browser", "google-chrome", "google-chrome-stable")
HEADLESS_FLAGS = (
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--hide-scrollbars", "--mute-audio",
)
COMMAND_TIMEOUT = 60.0  # seconds: a sanitized kestu-map is slow, the browser is not


def find_browser():
    """The browser's path, or None when this machine has none."""
    named = os.environ.get("KESTU_CHROMIUM")
    if named:
        return shutil.which(named)
    for name in BROWSER_NAMES:
        path = shutil.which(name)
        if path:
            return path
    return None


class BrowserError(Exception):
    pass


class Browser:
    """One headless browser with one tab of the given size in CSS pixels."""

    def __init__(self, path, width=1200, height=800, dark=False):
        self._profile = tempfile.mkdtemp(prefix="kestu-map-browser.")
        command = [path, *HEADLESS_FLAGS, "--remote-debugging-pipe",
                   f"--user-data-dir={self._profile}", f"--window-size={width},{height}"]
        # Chromium's sandbox refuses to start as root; a user's browser keeps it.
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        command.append("about:blank")
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()

        def give_pipes():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        self._process = subprocess.Popen(
            command, pass_fds=(3, 4), preexec_fn=give_pipes, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self._next_id = 0
        self._buffer = b""
        self._events = []
        target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self._session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True},
                                  session=False)["sessionId"]
        self.call("Page.enable")
        self.call("Runtime.enable")
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        self.call("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]})

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        try:
            self.call("Browser.close", session=False, timeout=5)
        except (BrowserError, OSError):
            pass
        try:
            self._process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        for handle in (self._to_browser, self._from_browser):
            try:
                os.close(handle)
            except OSError:
                pass
        shutil.rmtree(self._profile, ignore_errors=True)

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BrowserError("the browser did not answer in time")
            ready, _, _ = select.select([self._from_browser], [], [], left)
            if not ready:
                continue
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise BrowserError("the browser closed its pipe")
            self._buffer += chunk
        message, _, self._buffer = self._buffer.partition(b"\0")
        return json.loads(message)

    def call(self, method, params=None, session=True, timeout=COMMAND_TIMEOUT):
        """Sends one command and returns its result."""
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self._session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise BrowserError(f"{method}: {answer['error'].get('message')}")
                return answer.get("result", {})
            if "method" in answer:
                self._events.append(answer)

    def wait_for_event(self, method, timeout=COMMAND_TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            for k, event in enumerate(self._events):
                if event["method"] == method:
                    del self._events[k]
                    return event.get("params", {})
            self._events.append(self._read_message(deadline))

    def open(self, url):
        """Opens url and waits until it has loaded, as a page of its own even
        where only its fragment differs from the page open before."""
        for address in ("about:blank", url):
            self._events.clear()
            self.call("Page.navigate", {"url": address})
            self.wait_for_event("Page.loadEventFired")

    def evaluate(self, expression):
        """The value of a script expression in the page, as JSON gives it."""
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            raise BrowserError(f"{expression}: {result['exceptionDetails'].get('text')}")
        return result["result"].get("value")

    def settle(self):
        """Waits until the page has drawn what it was last asked to."""
        self.evaluate("new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))")

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent",
                      {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})
        self.settle()

    def move_mouse(self, x, y):
        self.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})
        self.settle()

    def press_key(self, key, code=None, key_code=0):
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": code or key,
                                                 "windowsVirtualKeyCode": key_code})
        self.settle()

    def type_text(self, text):
        self.call("Input.insertText", {"text": text})
        self.settle()

    def go_back(self):
        history = self.call("Page.getNavigationHistory")
        entry = history["entries"][history["currentIndex"] - 1]
        self.call("Page.navigateToHistoryEntry", {"entryId": entry["id"]})
        self.settle()

    def screenshot(self, path):
        """Saves a PNG of the tab and returns it as a Picture."""
        data = base64.b64decode(self.call("Page.captureScreenshot", {"format": "png"})["data"])
        with open(path, "wb") as picture:
            picture.write(data)
        return Picture(data)


class Picture:
    """The pixels of a PNG of 8-bit RGB or RGBA, as a browser saves them."""

    def __init__(self, png):
        if png[:8] != b"\x89PNG\r\n\x1a\n":
            raise ValueError("not a PNG")
        position, compressed = 8, b""
        while position < len(png):
            length, kind = struct.unpack(">I4s", png[position:position + 8])
            body = png[position + 8:position + 8 + length]
            if kind == b"IHDR":
                self.width, self.height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
                if depth != 8 or colour not in (2, 6) or interlace:
                    raise ValueError("only 8-bit RGB or RGBA without interlace is read")
                self._channels = 3 if colour == 2 else 4
            elif kind == b"IDAT":
                compressed += body
            position += 12 + length
        self._rows = self._unfilter(zlib.decompress(compressed))

    def _unfilter(self, raw):
        stride = self.width * self._channels
        rows, previous, position = [], bytearray(stride), 0
        for _ in range(self.height):
            kind, row = raw[position], bytearray(raw[position + 1:position + 1 + stride])
            position += 1 + stride
            for i in range(stride):
                left = row[i - self._channels] if i >= self._channels else 0
                up = previous[i]
                corner = previous[i - self._channels] if i >= self._channels else 0
                if kind == 1:
                    row[i] = (row[i] + left) & 255
                elif kind == 2:
                    row[i] = (row[i] + up) & 255
                elif kind == 3:
                    row[i] = (row[i] + (left + up) // 2) & 255
                elif kind == 4:
                    guess = left + up - corner
                    near = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                               (abs(guess - corner), 2, corner))[2]
                    row[i] = (row[i] + near) & 255
            rows.append(bytes(row))
            previous = row
        return rows

    def pixel(self, x, y):
        """(red, green, blue) at the point."""
        start = int(x) * self._channels
        return tuple(self._rows[int(y)][start:start + 3])

    def colours(self, step=4):
        """The distinct colours of a grid of the picture's points."""
        return {self.pixel(x, y) for y in range(0, self.height, step)
                for x in range(0, self.width, step)}
