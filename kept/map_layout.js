// The squarified treemap layout of kestu-map's page: rectangles whose areas
// are in proportion to values, laid in rows that keep them close to squares;
// and the fitting of its texts, labels and paths, into the room they have.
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
    // Sorted by value, ties in the order given, so that the same listing
    // always gives the same picture.
    order.sort((a, b) => values[b] - values[a] || a - b);
    const laid = squarifySorted(order.map((i) => values[i]), total, x, y, width, height, 0).rects;
    laid.forEach((rect, k) => { rects[order[k]] = rect; });
    return rects;
  }

  // The layout of squarify for values already sorted largest first, all
  // above 0, whose sum is total, that lays out only the rows that start
  // with an area of at least minArea: what follows is left as one
  // rectangle, rest, which holds exactly the values not laid (null when
  // every value is laid). Returns {rects, rest}, rects[k] for values[k];
  // those it lays are where squarify puts them, and laying the values that
  // follow into rest gives squarify's rectangles for them too. So a
  // directory of a hundred thousand files costs only what can be seen.
  function squarifySorted(values, total, x, y, width, height, minArea) {
    const rects = [];
    if (total <= 0 || width <= 0 || height <= 0) return { rects, rest: null };
    const scale = (width * height) / total;
    const areaOf = (k) => values[k] * scale;

    let start = 0;
    while (start < values.length) {
      if (areaOf(start) < minArea) return { rects, rest: { x, y, w: width, h: height } };
      const side = Math.min(width, height);
      let end = start;
      let rowArea = 0;
      let best = Infinity;
      // Adds to the row while that brings its worst rectangle nearer a
      // square; the values come largest first, so the newest is the smallest.
      while (end < values.length) {
        const grown = rowArea + areaOf(end);
        const aspect = worstAspect(grown, areaOf(end), areaOf(start), side);
        if (end > start && aspect > best) break;
        rowArea = grown;
        best = aspect;
        end++;
      }
      const isLast = end === values.length;
      if (width >= height) {
        // A column at the left; the last one takes what is left, so that
        // rounding never leaves a sliver uncovered.
        const columnWidth = isLast ? width : Math.min(width, rowArea / height);
        layRow(rects, areaOf, start, end, x, y, columnWidth, height, true);
        x += columnWidth;
        width = Math.max(0, width - columnWidth);
      } else {
        const rowHeight = isLast ? height : Math.min(height, rowArea / width);
        layRow(rects, areaOf, start, end, x, y, width, rowHeight, false);
        y += rowHeight;
        height = Math.max(0, height - rowHeight);
      }
      start = end;
    }
    return { rects, rest: null };
  }

  // Fills the strip (x, y, width, height) with the areas start..end-1, one
  // after the other down the strip (is_column) or across it; the last ends
  // exactly at the strip's end.
  function layRow(rects, areaOf, start, end, x, y, width, height, isColumn) {
    let rowArea = 0;
    for (let k = start; k < end; k++) rowArea += areaOf(k);
    const length = isColumn ? height : width;
    let offset = 0;
    for (let k = start; k < end; k++) {
      const next = k === end - 1 ? length : offset + (length * areaOf(k)) / rowArea;
      rects[k] = isColumn ? { x: x, y: y + offset, w: width, h: next - offset }
                          : { x: x + offset, y: y, w: next - offset, h: height };
      offset = next;
    }
  }

  const kEllipsis = "\u2026";

  // The largest count in 0..most for which fits(count) holds, where it holds
  // for every count below one for which it holds; -1 where it holds for none.
  function largestFitting(most, fits) {
    let low = -1;
    let high = most;
    while (low < high) {
      const middle = Math.floor((low + high + 1) / 2);
      if (fits(middle)) low = middle;
      else high = middle - 1;
    }
    return low;
  }

  // A label in room px, measure(text) giving its width: the whole label,
  // else its first part (the name, before two spaces), else as much of the
  // name as fits before an ellipsis, at least its first character; "" where
  // not even that fits.
  function fitLabel(text, room, measure) {
    if (measure(text) <= room) return text;
    const name = text.split("  ")[0];
    if (measure(name) <= room) return name;
    const cut = (count) => name.slice(0, count) + kEllipsis;
    const kept = largestFitting(name.length - 1, (count) => measure(cut(count)) <= room);
    return kept >= 1 ? cut(kept) : "";
  }

  // A DOS path in room px: whole where it fits, else shortened in its
  // middle, its beginning and end kept as far as they fit and its last part
  // (a file's or a directory's name) always whole, as C:\LIB\X8...VERS\DRIVER.SYS
  // with an ellipsis for the three dots; a host path likewise, its parts
  // apart by the separator "/".
  // Where not even the name fits beside the ellipsis it is the ellipsis and
  // the name, for the page to cut.
  function shortenPath(path, room, measure, separator = "\\") {
    if (measure(path) <= room) return path;
    const last = path.lastIndexOf(separator);
    const head = path.slice(0, Math.max(0, last));
    const name = path.slice(Math.max(0, last));
    const cut = (count) => head.slice(0, Math.ceil(count / 2)) + kEllipsis +
                           head.slice(head.length - Math.floor(count / 2)) + name;
    return cut(Math.max(0, largestFitting(head.length - 1, (count) => measure(cut(count)) <= room)));
  }

  exports.squarify = squarify;
  exports.squarifySorted = squarifySorted;
  exports.fitLabel = fitLabel;
  exports.shortenPath = shortenPath;
})(typeof module === "object" && module.exports ? module.exports : (this.KestuLayout = {}));
