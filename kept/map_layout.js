// The squarified treemap layout of kestu-map's page: rectangles whose areas
// are in proportion to values, laid in rows that keep them close to squares.
// The page embeds this very file; node runs it for the layout's tests.
"use strict";

(function (exports) {
  // How far from a square the worst rectangle of a row is, for a row of the
  // given total area whose smallest and largest areas are given, laid along
  // a side of the given length: 1 for a square, more the longer it gets.
  function worstAspect(rowArea, smallest, largest, side) {
    const sideSquared = side * side;
    const rowSquared = rowArea * rowArea;
    return Math.max((sideSquared * largest) / rowSquared, rowSquared / (sideSquared * smallest));
  }

  // Lays the values out in the rectangle (x, y, width, height). Returns one
  // rectangle {x, y, w, h} per value, in the order given; the rectangles
  // tile the whole rectangle, each with an area in proportion to its value.
  // Values of 0 (or less) get an empty rectangle at the corner. The values
  // are laid largest first, so the largest lies at the top left.
  function squarify(values, x, y, width, height) {
    const rects = values.map(() => ({ x: x, y: y, w: 0, h: 0 }));
    const order = [];
    let total = 0;
    for (let i = 0; i < values.length; i++) {
      if (values[i] > 0) {
        order.push(i);
        total += values[i];
      }
    }
    if (total <= 0 || width <= 0 || height <= 0) return rects;
    // Sorted by value, ties in the order given, so that the same listing
    // always gives the same picture.
    order.sort((a, b) => values[b] - values[a] || a - b);
    const scale = (width * height) / total;
    const areas = order.map((i) => values[i] * scale);

    let start = 0;
    while (start < order.length) {
      const side = Math.min(width, height);
      let end = start;
      let rowArea = 0;
      let best = Infinity;
      // Adds to the row while that brings its worst rectangle nearer a
      // square; the values come largest first, so the newest is the smallest.
      while (end < order.length) {
        const grown = rowArea + areas[end];
        const aspect = worstAspect(grown, areas[end], areas[start], side);
        if (end > start && aspect > best) break;
        rowArea = grown;
        best = aspect;
        end++;
      }
      const isLast = end === order.length;
      if (width >= height) {
        // A column at the left; the last one takes what is left, so that
        // rounding never leaves a sliver uncovered.
        const columnWidth = isLast ? width : Math.min(width, rowArea / height);
        layRow(rects, order, areas, start, end, x, y, columnWidth, height, true);
        x += columnWidth;
        width = Math.max(0, width - columnWidth);
      } else {
        const rowHeight = isLast ? height : Math.min(height, rowArea / width);
        layRow(rects, order, areas, start, end, x, y, width, rowHeight, false);
        y += rowHeight;
        height = Math.max(0, height - rowHeight);
      }
      start = end;
    }
    return rects;
  }

  // Fills the strip (x, y, width, height) with the areas start..end-1, one
  // after the other down the strip (is_column) or across it; the last ends
  // exactly at the strip's end.
  function layRow(rects, order, areas, start, end, x, y, width, height, isColumn) {
    let rowArea = 0;
    for (let k = start; k < end; k++) rowArea += areas[k];
    const length = isColumn ? height : width;
    let offset = 0;
    for (let k = start; k < end; k++) {
      const next = k === end - 1 ? length : offset + (length * areas[k]) / rowArea;
      const rect = rects[order[k]];
      if (isColumn) {
        rect.x = x;
        rect.y = y + offset;
        rect.w = width;
        rect.h = next - offset;
      } else {
        rect.x = x + offset;
        rect.y = y;
        rect.w = next - offset;
        rect.h = height;
      }
      offset = next;
    }
  }

  exports.squarify = squarify;
})(typeof module === "object" && module.exports ? module.exports : (this.KestuLayout = {}));
