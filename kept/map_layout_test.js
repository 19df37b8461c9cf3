// Tests of the treemap layout the page embeds, run by node from CTest.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const { squarify, squarifySorted, fitLabel, shortenPath } = require("./map_layout.js");

const kTolerance = 1e-6;  // in square units, for rounding in the arithmetic

function area(rect) {
  return rect.w * rect.h;
}

function overlap(a, b) {
  const w = Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// Every promise the page relies on, for one set of values in one rectangle.
function checkLayout(values, x, y, width, height) {
  const rects = squarify(values, x, y, width, height);
  assert.strictEqual(rects.length, values.length);
  const total = values.reduce((sum, value) => sum + Math.max(0, value), 0);
  let covered = 0;
  rects.forEach((rect, i) => {
    const expected = values[i] > 0 ? (values[i] / total) * width * height : 0;
    assert.ok(Math.abs(area(rect) - expected) <= kTolerance * Math.max(1, expected),
              `value ${values[i]}: area ${area(rect)}, expected ${expected}`);
    assert.ok(rect.w >= 0 && rect.h >= 0, `value ${values[i]}: a negative side`);
    assert.ok(rect.x >= x - kTolerance && rect.y >= y - kTolerance &&
              rect.x + rect.w <= x + width + kTolerance &&
              rect.y + rect.h <= y + height + kTolerance,
              `value ${values[i]}: ${JSON.stringify(rect)} outside its parent`);
    covered += area(rect);
    for (let j = 0; j < i; j++) {
      assert.ok(overlap(rect, rects[j]) <= kTolerance,
                `values ${values[j]} and ${values[i]} overlap`);
    }
  });
  if (total > 0) assert.ok(Math.abs(covered - width * height) <= kTolerance * width * height);
  return rects;
}

test("areas are in proportion to the values, inside the parent, without overlaps", () => {
  const cases = [
    [[1], 0, 0, 100, 50],
    [[6, 6, 4, 3, 2, 2, 1], 0, 0, 600, 400],  // the squarified paper's own example
    [[1, 1, 1, 1, 1, 1, 1, 1, 1], 10, 20, 300, 300],
    [[1000000, 1, 1, 1], 0, 0, 1200, 800],
    [[5, 0, 3, 0, 2], 0, 0, 40, 400],
    [[2 ** 40, 2 ** 33, 2 ** 20, 7, 1], 0, 0, 1920, 1080],
  ];
  for (const [values, x, y, width, height] of cases) checkLayout(values, x, y, width, height);
});

test("many values of every size, tall and wide parents", () => {
  let seed = 1987;
  const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
  for (const [width, height] of [[1200, 800], [800, 1200], [3, 900], [1000, 1]]) {
    const values = Array.from({ length: 500 }, () => Math.floor(2 ** (random() * 30)));
    checkLayout(values, 0, 0, width, height);
  }
});

test("the largest value lies at the top left, and rectangles stay near squares", () => {
  const rects = checkLayout([6, 6, 4, 3, 2, 2, 1], 0, 0, 600, 400);
  assert.deepStrictEqual([rects[0].x, rects[0].y], [0, 0]);
  // The paper's example gives aspect ratios no worse than 3 : 1 here.
  for (const rect of rects) assert.ok(Math.max(rect.w / rect.h, rect.h / rect.w) < 3);
});

// How far from a square the worst rectangle is: 1 for squares only.
function worstAspect(rects) {
  return Math.max(...rects.map((rect) => Math.max(rect.w / rect.h, rect.h / rect.w)));
}

test("a row grows while that brings its worst rectangle nearer a square, and no further", () => {
  // Worked by hand: [4, 3, 2, 1] in 6 x 4 lays 4 alone in a column (2.4 x 4),
  // then 3 alone in a row (3.6 x 2), then 2 and 1 side by side (2.4 x 2,
  // 1.2 x 2): the worst is 3's, 1.80. [9, 3, 1] in 4 x 4 gives 9 a column
  // (2.77 x 4) and 3 and 1 the other (1.23 x 3, 1.23 x 1): the worst is 3's,
  // 2.44.
  const cases = [
    [[4, 3, 2, 1], 6, 4, 1.8],
    [[9, 3, 1], 4, 4, 2.4375],
  ];
  for (const [values, width, height, worst] of cases) {
    const aspect = worstAspect(checkLayout(values, 0, 0, width, height));
    assert.ok(aspect <= worst + kTolerance, `${JSON.stringify(values)}: worst aspect ${aspect}`);
  }
});

test("equal values keep the order given, so a listing always gives the same picture", () => {
  const rects = squarify([1, 1, 1, 1], 0, 0, 400, 100);
  const xs = rects.map((rect) => rect.x);
  assert.deepStrictEqual(xs, [...xs].sort((a, b) => a - b));
});

test("nothing to lay out: no values, all empty, or an empty parent", () => {
  assert.deepStrictEqual(squarify([], 0, 0, 100, 100), []);
  for (const [values, width, height] of [[[0, 0], 100, 100], [[3, 1], 0, 100], [[3, 1], 100, 0]]) {
    for (const rect of squarify(values, 5, 5, width, height)) assert.strictEqual(area(rect), 0);
  }
});

// ---------------------------------------------------------------- the largest only

// A directory of many files of every size, as a listing has them: the few
// large ones hold most of the bytes.
function manySizes(count) {
  let seed = 2024;
  const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
  return Array.from({ length: count }, () => Math.floor(2 ** (10 + random() * 14)))
    .sort((a, b) => b - a);
}

test("laying out the largest only gives squarify's rectangles, the rest one rectangle that holds them", () => {
  const cases = [
    [manySizes(5000), 1200, 800, 16],
    [[6, 6, 4, 3, 2, 2, 1], 600, 400, 20000],   // the paper's example: the last rows are left
    [[1000000, 1, 1, 1], 1200, 800, 16],
    [Array(400).fill(1), 300, 300, 16],          // all alike, all large enough: no rest
  ];
  for (const [values, width, height, minArea] of cases) {
    const total = values.reduce((sum, value) => sum + value, 0);
    const whole = squarify(values, 0, 0, width, height);
    const { rects, rest } = squarifySorted(values, total, 0, 0, width, height, minArea);
    rects.forEach((rect, k) => assert.deepStrictEqual(rect, whole[k], `value ${k}`));
    const scale = (width * height) / total;
    if (rest === null) {
      assert.strictEqual(rects.length, values.length);
      continue;
    }
    const left = values.slice(rects.length);
    assert.ok(left[0] * scale < minArea, "a row large enough to draw was left out");
    const leftTotal = left.reduce((sum, value) => sum + value, 0);
    assert.ok(Math.abs(rest.w * rest.h - leftTotal * scale) <= 1e-6 * width * height);
    // Laid into the rest they are where squarify puts them.
    squarifySorted(left, leftTotal, rest.x, rest.y, rest.w, rest.h, 0).rects.forEach((rect, k) => {
      const expected = whole[rects.length + k];
      for (const side of ["x", "y", "w", "h"]) {
        assert.ok(Math.abs(rect[side] - expected[side]) <= 1e-6, `value ${rects.length + k}: ${side}`);
      }
    });
  }
});

test("a hundred thousand files are laid out only as far as they can be seen", () => {
  const values = manySizes(100000);
  const total = values.reduce((sum, value) => sum + value, 0);
  const { rects, rest } = squarifySorted(values, total, 0, 0, 1200, 800, 16);
  assert.ok(rest !== null);
  // No more rectangles of 16 square pixels than fit, and rows are short.
  assert.ok(rects.length < (1200 * 800) / 16, `${rects.length} laid`);
  assert.ok(rects.length < values.length / 2, `${rects.length} laid`);
  assert.deepStrictEqual(squarifySorted(values, total, 0, 0, 0, 800, 16), { rects: [], rest: null });
});

// ---------------------------------------------------------------- texts in their room

// Each character 7 px wide, the ellipsis too.
const monospace = (text) => 7 * text.length;

test("a label that does not fit is its name, else its name cut short before an ellipsis", () => {
  const label = "COMMAND.COM  53.4 KiB";
  const cases = [
    [200, label],
    [147, label],
    [146, "COMMAND.COM"],
    [77, "COMMAND.COM"],
    [76, "COMMAND.C\u2026"],
    [70, "COMMAND.C\u2026"],
    [69, "COMMAND.\u2026"],
    [14, "C\u2026"],
    [13, ""],
    [0, ""],
  ];
  for (const [room, shown] of cases) assert.strictEqual(fitLabel(label, room, monospace), shown, `room ${room}`);
  assert.strictEqual(fitLabel("QBASIC.EXE", 40, monospace), "QBAS\u2026");
});

test("a path that does not fit loses its middle and keeps its name whole", () => {
  const path = "C:\\LIB\\X86_64~1\\DRIVERS\\VIDEO.SYS";  // 33 characters
  const cases = [
    [231, path],
    [230, "C:\\LIB\\X86_\u2026~1\\DRIVERS\\VIDEO.SYS"],
    [140, "C:\\LI\u2026VERS\\VIDEO.SYS"],
    [84, "C\u2026\\VIDEO.SYS"],
    [83, "\u2026\\VIDEO.SYS"],
    [10, "\u2026\\VIDEO.SYS"],  // not even the name fits: the page cuts it
  ];
  for (const [room, shown] of cases) assert.strictEqual(shortenPath(path, room, monospace), shown, `room ${room}`);
  // Each as long as the room allows: one character more would not fit.
  for (const room of [230, 200, 140, 100, 84]) {
    const shown = shortenPath(path, room, monospace);
    assert.ok(monospace(shown) <= room && monospace(shown) + 7 > room, `room ${room}: ${shown}`);
  }
  assert.strictEqual(shortenPath("C:\\COMMAND.COM", 97, monospace), "\u2026\\COMMAND.COM");
  assert.strictEqual(shortenPath("C:\\WINDOWS", 30, monospace), "\u2026\\WINDOWS");
  // A host path's last name is whole, whatever backslash it holds.
  assert.strictEqual(shortenPath("docs/old letters/a\\b.txt", 84, monospace, "/"), "do\u2026s/a\\b.txt");
});
