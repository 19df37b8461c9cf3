// Tests of the treemap layout the page embeds, run by node from CTest.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const { squarify } = require("./map_layout.js");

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
