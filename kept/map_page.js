// kestu-map's page: reads the listing's tree from the page itself, draws
// the view as a treemap (only what is large enough to see), and answers
// hover, click, keyboard, search, the breadcrumb and the back button. With
// a names file the names and paths are the host's, and the map's areas are
// disk usage or apparent size, as the switch says.
//
// Sections: the listing's tree; units and colours; drawing; what the
// pointer is on; the panels; search; zoom and history; start.
"use strict";

(function () {
  const kLabelHeight = 16;   // px of a directory's name line
  const kMinSide = 4;        // px: anything narrower is only filled, its contents not drawn
  const kMinInner = 6;       // px: a rectangle smaller inside shows no contents
  const kPadding = 2;        // px between a directory's edge and its contents
  const kLegendEntries = 12; // top-level directories named in the legend
  const kHitsListed = 40;    // search hits named in the legend, largest first
  const kFadedAlpha = 0.15;  // of what holds no search hit
  const kChangeSpan = 1;     // doublings at the ends of the colour scale: halved, doubled

  // ---------------------------------------------------------------- the listing's tree

  const data = JSON.parse(document.getElementById("listing-data").textContent);
  const hasOld = Array.isArray(data.old_dirs);
  const hasHost = data.host === true;  // host names and paths, from a names file
  const hasDisk = data.disk === true;  // disk usage beside apparent size
  // The listings by their file names; the names as given show on the title.
  const baseName = (path) => path.replace(/\/+$/, "").split("/").pop();
  const listingName = baseName(data.listing);
  const oldName = hasOld ? baseName(data.old) : "";

  // Directories in listing order, so that a parent always comes before its
  // children: data.dirs[i] = [parent, name, own total, own file count], and
  // with names its host name and, with disk usage, its own (its files' and
  // its own).
  const dirCount = data.dirs.length;
  const parentOf = new Int32Array(dirCount);
  const names = new Array(dirCount);      // 8.3 names
  const hostNames = new Array(dirCount);  // the host's, with names
  const ownFiles = new Float64Array(dirCount);
  const subtreeFiles = new Float64Array(dirCount);
  const topOf = new Int32Array(dirCount);  // the depth-1 directory above, -1 for the root
  const children = Array.from({ length: dirCount }, () => []);
  const heldFiles = Array.from({ length: dirCount }, () => []);
  // Each measure's totals: apparent sizes as listed, and disk usage.
  const apparent = { own: new Float64Array(dirCount), subtree: new Float64Array(dirCount),
                     held: new Float64Array(dirCount) };
  const onDisk = { own: new Float64Array(dirCount), subtree: new Float64Array(dirCount),
                   held: new Float64Array(dirCount) };

  for (let i = 0; i < dirCount; i++) {
    const [parent, name, ownTotal, fileCount, hostName, diskTotal] = data.dirs[i];
    parentOf[i] = parent;
    names[i] = name;
    hostNames[i] = hasHost ? hostName : name;
    apparent.own[i] = apparent.subtree[i] = ownTotal;
    onDisk.own[i] = onDisk.subtree[i] = hasDisk ? diskTotal : 0;
    ownFiles[i] = fileCount;
    subtreeFiles[i] = fileCount;
    topOf[i] = parent < 0 ? -1 : parent === 0 ? i : topOf[parent];
    if (parent >= 0) children[parent].push(i);
  }
  for (let i = dirCount - 1; i > 0; i--) {
    apparent.subtree[parentOf[i]] += apparent.subtree[i];
    onDisk.subtree[parentOf[i]] += onDisk.subtree[i];
    subtreeFiles[parentOf[i]] += subtreeFiles[i];
  }
  // data.files[k] = [directory, name, size, time as listed, host name, disk
  // usage], the largest files; data.old_files[k] = null for a new one, else
  // [old size, old time, old name where it was another, old disk usage].
  const files = data.files.map(([dir, name, size, time, hostName, disk], k) => {
    const old = hasOld ? data.old_files[k] : null;
    const shownName = hasHost ? hostName : name;
    const file = { index: k, dir, name, shownName, upperName: shownName.toUpperCase(), size,
                   disk: hasDisk ? disk : 0, time, old };
    heldFiles[dir].push(file);
    apparent.held[dir] += size;
    onDisk.held[dir] += file.disk;
    return file;
  });

  // The measure the map's areas show; disk usage where the page has it.
  let measure = hasDisk ? onDisk : apparent;
  let own = measure.own;
  let subtree = measure.subtree;
  let heldBytes = measure.held;
  const sizeOf = (file) => (measure === onDisk ? file.disk : file.size);
  const oldAt = (i, at) => (hasOld && data.old_dirs[i] ? data.old_dirs[i][at + (measure === onDisk ? 2 : 0)] : null);
  const oldSubtree = (i) => oldAt(i, 0);
  const oldOwn = (i) => oldAt(i, 1);
  const oldSizeOf = (file) => (file.old === null ? null : file.old[measure === onDisk ? 3 : 0]);

  for (const list of children) list.sort((a, b) => subtree[b] - subtree[a] || a - b);
  for (const list of heldFiles) list.sort((a, b) => sizeOf(b) - sizeOf(a));

  function dosPath(i) {
    if (i <= 0) return "C:\\";
    const parts = [];
    for (let d = i; d > 0; d = parentOf[d]) parts.push(names[d]);
    return "C:\\" + parts.reverse().join("\\");
  }

  // The host path from the drive's root: "." for the root, docs/old letters.
  function hostPath(i) {
    if (i <= 0) return ".";
    const parts = [];
    for (let d = i; d > 0; d = parentOf[d]) parts.push(hostNames[d]);
    return parts.reverse().join("/");
  }

  // The path the page shows, and the name: the host's where it has them.
  const pathOf = (i) => (hasHost ? hostPath(i) : dosPath(i));
  const nameOf = (i) => hostNames[i];
  const rootName = hasHost ? "./" : "C:\\";  // as the breadcrumb and the legend show the root
  const separator = hasHost ? "/" : "\\";
  const filePath = (dir, file) => (dir > 0 ? pathOf(dir) + separator : hasHost ? "" : pathOf(0)) + file.shownName;

  // The directory a path names, -1 when the listing has none of that path:
  // a DOS path (C:\DOS) compared case-blind as DOS does, or a host path
  // (docs/old letters, or . for the root) as the host has it.
  function findDirectory(path) {
    const isDosPath = /^[A-Za-z]:/.test(path) || !hasHost;
    const parts = isDosPath ? path.replace(/^[A-Za-z]:/, "").split("\\").filter((part) => part !== "")
                            : path.split("/").filter((part) => part !== "" && part !== ".");
    let dir = 0;
    for (const part of parts) {
      const wanted = isDosPath ? part.toUpperCase() : part;
      dir = children[dir].find((child) => (isDosPath ? names[child].toUpperCase() : hostNames[child]) === wanted);
      if (dir === undefined) return -1;
    }
    return dir;
  }

  // ---------------------------------------------------------------- units and colours

  const grouped = new Intl.NumberFormat("en-US");
  const bytes = (n) => grouped.format(n) + (n === 1 ? " byte" : " bytes");
  const filesText = (n) => grouped.format(n) + (n === 1 ? " file" : " files");

  function human(n) {
    const units = ["B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"];
    let unit = 0;
    while (Math.abs(n) >= 1024 && unit < units.length - 1) {
      n /= 1024;
      unit++;
    }
    const digits = unit === 0 || Math.abs(n) >= 100 ? 0 : Math.abs(n) >= 10 ? 1 : 2;
    return n.toFixed(digits) + " " + units[unit];
  }

  function signedHuman(n) {
    return (n > 0 ? "+" : n < 0 ? "\u2212" : "\u00b1") + human(Math.abs(n));
  }

  const darkScheme = window.matchMedia("(prefers-color-scheme: dark)");
  let dark = darkScheme.matches;  // asked once per change: it is read for every rectangle

  // The top-level directories, largest first, each with a hue of its own.
  const topDirs = children[0].slice();
  const hueOf = new Map(topDirs.map((dir, k) => [dir, (210 + k * 137.508) % 360]));

  function depthOf(i) {
    let depth = 0;
    for (let d = i; d > 0; d = parentOf[d]) depth++;
    return depth;
  }

  // Fill colours by top-level directory; deeper rectangles a little lighter
  // (darker in the dark scheme), a directory's own files greyer. There are
  // few of them, each asked for by many rectangles, so each is made once.
  const areaColours = new Map();
  function areaColour(dir, depth, isFiles) {
    const key = (((topOf[dir] + 1) * 9 + Math.min(depth, 8)) * 2 + (isFiles ? 1 : 0)) * 2 +
                (dark ? 1 : 0);
    let colour = areaColours.get(key);
    if (colour === undefined) {
      colour = makeAreaColour(topOf[dir], depth, isFiles);
      areaColours.set(key, colour);
    }
    return colour;
  }

  function makeAreaColour(top, depth, isFiles) {
    const saturation = top < 0 ? 0 : isFiles ? 28 : 52;
    const step = Math.min(depth, 8) * 4;
    const lightness = dark ? 42 - step * 0.6 : 58 + step * 0.8;
    const hue = top < 0 ? 0 : hueOf.get(top);
    return `hsl(${hue.toFixed(1)} ${saturation}% ${(lightness + (isFiles ? 6 : 0)).toFixed(1)}%)`;
  }

  // Colours of change: blue as it shrank, red as it grew, deepest at
  // kChangeSpan doublings and past them; purple when it is new; grey when
  // unchanged.
  function changeColour(oldValue, newValue) {
    if (oldValue === null) return dark ? "hsl(285 45% 45%)" : "hsl(285 55% 62%)";
    let t;
    if (oldValue <= 0) t = newValue > 0 ? 1 : 0;
    else if (newValue <= 0) t = -1;
    else t = Math.max(-1, Math.min(1, Math.log2(newValue / oldValue) / kChangeSpan));
    const hue = t >= 0 ? 5 : 215;
    const strength = Math.abs(t);
    const saturation = strength * 75;
    const lightness = dark ? 34 + strength * 6 : 76 - strength * 22;
    return `hsl(${hue} ${saturation.toFixed(1)}% ${lightness.toFixed(1)}%)`;
  }

  function textColourOn() {
    return dark ? "#f4f4f4" : "#111111";
  }

  // ---------------------------------------------------------------- drawing

  const canvas = document.getElementById("canvas");
  const context = canvas.getContext("2d");
  let view = 0;          // the directory the map shows
  let drawn = [];        // what the last drawing holds, parents before children
  let selected = -1;     // index into drawn of the keyboard's choice
  let searchText = "";
  const hitDirs = new Uint8Array(dirCount);   // 1: its name holds the text; 2: holds a hit below
  const hitFiles = new Uint8Array(data.files.length);  // 1: the file's name holds the text
  const filesHit = new Uint8Array(dirCount);  // 1: a file the page holds of the directory's own is a hit
  let pageBackground = "#ffffff";  // the scheme's, read as each drawing starts
  let edgeColour = "#fafafa";       // between rectangles
  let hitEdgeColour = "#000000";    // around a search hit

  // What a directory holds (its subdirectories, then its own files as one
  // block) or what its own files are (the files the page names, then the
  // rest as one block), in the order the layout takes them: largest first,
  // ties in that order, none of 0 bytes. Each is made once, the first time
  // it is drawn: a listing never changes, and a redraw should not sort a
  // directory's hundred thousand files again.
  const contentsMade = new Map();
  function contentsOf(dir) {
    return madeContents(2 * dir, () => {
      const items = children[dir].map((child) => ({ kind: "dir", dir: child, value: subtree[child] }));
      items.push({ kind: "files", dir, value: own[dir] });
      return items;
    });
  }

  function contentsOfFiles(dir) {
    return madeContents(2 * dir + 1, () => {
      const items = heldFiles[dir].map((file) => ({ kind: "file", dir, file, value: sizeOf(file) }));
      items.push({ kind: "rest", dir, value: own[dir] - heldBytes[dir] });
      return items;
    });
  }

  function madeContents(key, makeItems) {
    let contents = contentsMade.get(key);
    if (contents === undefined) {
      const items = makeItems().filter((item) => item.value > 0).sort((a, b) => b.value - a.value);
      contents = {
        key,
        items,
        values: items.map((item) => item.value),
        // Each item's file among data.files, -1 for what is not one file:
        // a search asks this of every item.
        fileOf: Int32Array.from(items, (item) => (item.kind === "file" ? item.file.index : -1)),
        total: items.reduce((sum, item) => sum + item.value, 0),
        after: null,  // the sums of what follows each item, made when first asked for
      };
      contentsMade.set(key, contents);
    }
    return contents;
  }

  // The layouts of the view drawn, and the pictures of its search hits:
  // kept for the next drawing of that view at that size (the keyboard's
  // choice, the pointer, a search), dropped as soon as either changes, the
  // pictures as the search or the scheme does too. So what is kept is
  // never more than one view's.
  const kept = { view: "", layouts: new Map(), pictures: new Map() };
  function keptOf(map, contents, what, rect, make) {
    const key = `${contents.key} ${what} ${rect.x} ${rect.y} ${rect.w} ${rect.h}`;
    let value = map.get(key);
    if (value === undefined) {
      value = make();
      map.set(key, value);
    }
    return value;
  }

  // The largest items, each drawn on its own; the rest, each too small to
  // show an edge, as one rectangle they tile.
  function layoutOf(contents, rect) {
    return keptOf(kept.layouts, contents, "largest", rect, () => KestuLayout.squarifySorted(
      contents.values, contents.total, rect.x, rect.y, rect.w, rect.h, kMinSide * kMinSide));
  }

  // The rectangles of the items from `from` on in the rectangle they tile,
  // for pointing at one and for search hits among them.
  function layoutOfRest(contents, from, rect) {
    return keptOf(kept.layouts, contents, `rest ${from}`, rect, () => {
      const values = contents.values.slice(from);
      const total = values.reduce((sum, value) => sum + value, 0);
      return KestuLayout.squarifySorted(values, total, rect.x, rect.y, rect.w, rect.h, 0).rects;
    });
  }

  // What an item was in the older listing, in the units of its value; null
  // where it is new.
  function oldValueOf(item) {
    switch (item.kind) {
      case "dir": return oldSubtree(item.dir);
      case "files": return oldOwn(item.dir);
      case "file": return oldSizeOf(item.file);
      default: {
        // The files too small to be named, changed as all the directory's own.
        const old = oldOwn(item.dir);
        return old === null ? null : (item.value * old) / own[item.dir];
      }
    }
  }

  function fillOf(item, depth) {
    if (hasOld) return changeColour(oldValueOf(item), item.value);
    return areaColour(item.dir, depth, item.kind !== "dir");
  }

  // The colour of the items from `from` on, drawn as one: their change
  // taken together, or the colour of the first, which in a directory's own
  // files is every one's.
  function fillOfRest(contents, from, depth) {
    if (!hasOld) return fillOf(contents.items[from], depth);
    if (contents.after === null) {
      const count = contents.items.length;
      const after = { value: new Float64Array(count + 1), old: new Float64Array(count + 1),
                      known: new Int32Array(count + 1) };
      for (let k = count - 1; k >= 0; k--) {
        const old = oldValueOf(contents.items[k]);
        after.value[k] = after.value[k + 1] + contents.values[k];
        after.old[k] = after.old[k + 1] + (old === null ? 0 : old);
        after.known[k] = after.known[k + 1] + (old === null ? 0 : 1);
      }
      contents.after = after;
    }
    const { value, old, known } = contents.after;
    return changeColour(known[from] > 0 ? old[from] : null, value[from]);
  }

  function labelOf(item) {
    switch (item.kind) {
      case "dir": return `${nameOf(item.dir)}  ${human(subtree[item.dir])}`;
      case "files": return `${filesText(ownFiles[item.dir])}  ${human(own[item.dir])}`;
      case "file": return `${item.file.shownName}  ${human(sizeOf(item.file))}`;
      default: {
        // On disk a directory's own blocks stay here when the page names
        // every file of it: they are no smaller files.
        const smaller = ownFiles[item.dir] - heldFiles[item.dir].length;
        return smaller > 0 ? `${grouped.format(smaller)} smaller` : "the directory itself";
      }
    }
  }

  function isHit(item) {
    if (searchText === "") return false;
    if (item.kind === "dir") return hitDirs[item.dir] === 1;
    if (item.kind === "file") return hitFiles[item.file.index] === 1;
    return false;
  }

  function holdsHit(item) {
    if (searchText === "") return true;
    if (item.kind === "dir") return hitDirs[item.dir] !== 0;
    if (item.kind === "files") return filesHit[item.dir] === 1;
    return isHit(item);
  }

  // The item's label, or its first part (the name) where the whole does
  // not fit, or as much of the name as fits before an ellipsis.
  // Returns the text's box and the text, or null where nothing is drawn.
  function drawLabel(item, x, y, w, h) {
    if (w < 24 || h < kLabelHeight - 4) return null;
    const shown = KestuLayout.fitLabel(labelOf(item), w - 5, (text) => context.measureText(text).width);
    if (shown === "") return null;
    const width = context.measureText(shown).width;
    const middle = y + Math.min(h, kLabelHeight) / 2 + 1;
    context.fillStyle = textColourOn();
    context.fillText(shown, x + 3, middle);
    return { x: x + 3, y: middle - 6, w: width, h: 12, text: shown };
  }

  // Draws an item in its rectangle and, where there is room, what it holds.
  // One too small to show an edge is only filled, so that the view's area
  // is all coloured however many items it holds.
  function drawItem(item, rect, depth, dimmed) {
    const { x, y, w, h } = rect;
    const entry = { item, x, y, w, h, depth, label: null };
    drawn.push(entry);
    const faded = dimmed || !holdsHit(item);
    const fill = shade(fillOf(item, depth), faded);
    if (w < kMinSide || h < kMinSide) {
      context.fillStyle = fill;
      context.fillRect(x, y, w, h);
      return;
    }
    // The edge is what drawContents filled beneath, left bare around the
    // inside; a search hit's is wider and dark.
    if (isHit(item)) {
      context.fillStyle = hitEdgeColour;
      context.fillRect(x, y, w, h);
      context.fillStyle = fill;
      context.fillRect(x + 2, y + 2, w - 4, h - 4);
    } else {
      context.fillStyle = fill;
      context.fillRect(x + 1, y + 1, w - 2, h - 2);
    }
    const hasContents = item.kind === "dir" || item.kind === "files";
    const header = hasContents && h >= 2 * kLabelHeight + kMinInner ? kLabelHeight : 0;
    const inner = {
      x: x + kPadding, y: y + header + (header ? 0 : kPadding),
      w: w - 2 * kPadding, h: h - header - (header ? kPadding : 2 * kPadding),
    };
    const showsContents = hasContents && inner.w >= kMinInner && inner.h >= kMinInner;
    // Without a name line of its own, a label would be drawn over by what
    // the item holds: only an item drawn alone is labelled across its middle.
    if (header || !showsContents) entry.label = drawLabel(item, x, y, w, header || h);
    if (!showsContents) return;
    const contents = item.kind === "dir" ? contentsOf(item.dir) : contentsOfFiles(item.dir);
    drawContents(contents, inner, depth + 1, faded);
  }

  // The items tile the rectangle: filled first in the colour of edges, it
  // is left showing in a line around each that is large enough to have one.
  // So each item is one rectangle filled, most of them in one colour, which
  // is what a canvas draws fastest, and a directory of a hundred thousand
  // files has many.
  function drawContents(contents, rect, depth, dimmed) {
    const { rects, rest } = layoutOf(contents, rect);
    if (rects.length > 0) {
      context.fillStyle = edgeColour;
      context.fillRect(rect.x, rect.y, rect.w, rect.h);
    }
    rects.forEach((r, k) => {
      if (r.w * r.h > 0) drawItem(contents.items[k], r, depth, dimmed);
    });
    if (rest !== null) drawRest(contents, rects.length, rest, depth, dimmed);
  }

  // Draws the items from `from` on, none large enough to show an edge, as
  // the one rectangle they tile, filled as each would be: faded, or not,
  // as most of them are, and those that differ filled again over it. Its
  // entry stands for them all until the pointer asks which one it is on;
  // their layout, which that and a search need, is made while the page is
  // idle, so that neither waits for it.
  function drawRest(contents, from, rect, depth, dimmed) {
    const { x, y, w, h } = rect;
    drawn.push({ item: contents.items[from], x, y, w, h, depth, label: null, rest: { contents, from } });
    const drawnView = kept.view;
    whenIdle(() => {
      if (kept.view === drawnView) layoutOfRest(contents, from, rect);
    });
    const { fadedMost, picture } = dimmed ? { fadedMost: true, picture: null }
                                          : searchOfRest(contents, from, rect, depth);
    context.fillStyle = shade(fillOfRest(contents, from, depth), fadedMost);
    context.fillRect(x, y, w, h);
    if (picture !== null) {
      const ratio = window.devicePixelRatio || 1;
      context.drawImage(picture.canvas, picture.left / ratio, picture.top / ratio,
                        picture.canvas.width / ratio, picture.canvas.height / ratio);
    }
  }

  // Not every browser has requestIdleCallback; a timeout comes close.
  const whenIdle = window.requestIdleCallback ? (work) => window.requestIdleCallback(work)
                                              : (work) => setTimeout(work, 0);

  // Whether most of the items from `from` on hold no search hit, and a
  // picture of those that differ where some do, drawn once in device pixels.
  function searchOfRest(contents, from, rect, depth) {
    if (searchText === "") return { fadedMost: false, picture: null };
    const ratio = window.devicePixelRatio || 1;
    return keptOf(kept.pictures, contents, `search ${from} ${depth}`, rect, () => {
      const count = contents.items.length - from;
      const holdsHitAt = (k) => {
        const file = contents.fileOf[k];
        return file >= 0 ? hitFiles[file] === 1 : holdsHit(contents.items[k]);
      };
      let holding = 0;
      for (let k = from; k < contents.items.length; k++) if (holdsHitAt(k)) holding++;
      const fadedMost = 2 * holding < count;
      if (holding === 0 || holding === count) return { fadedMost, picture: null };
      const left = Math.floor(rect.x * ratio);
      const top = Math.floor(rect.y * ratio);
      const canvas = document.createElement("canvas");
      canvas.width = Math.ceil((rect.x + rect.w) * ratio) - left;
      canvas.height = Math.ceil((rect.y + rect.h) * ratio) - top;
      const drawing = canvas.getContext("2d");
      drawing.setTransform(ratio, 0, 0, ratio, -left, -top);
      let colour = "";
      layoutOfRest(contents, from, rect).forEach((r, k) => {
        if (holdsHitAt(from + k) !== fadedMost) return;
        const fill = shade(fillOf(contents.items[from + k], depth), !fadedMost);
        if (fill !== colour) drawing.fillStyle = colour = fill;
        drawing.fillRect(r.x, r.y, r.w, r.h);
      });
      return { fadedMost, picture: { canvas, left, top } };
    });
  }

  // A colour as it is drawn: faded against the page where asked, not
  // against the parent's colour beneath, as if drawn at kFadedAlpha over
  // the page. The browser mixes each once, on a canvas of one pixel.
  const fadedColours = new Map();
  const mixerCanvas = document.createElement("canvas");
  mixerCanvas.width = mixerCanvas.height = 1;
  const mixer = mixerCanvas.getContext("2d", { willReadFrequently: true });
  function shade(colour, faded) {
    if (!faded) return colour;
    const key = `${pageBackground} ${colour}`;
    let mixed = fadedColours.get(key);
    if (mixed === undefined) {
      mixer.globalAlpha = 1;
      mixer.fillStyle = pageBackground;
      mixer.fillRect(0, 0, 1, 1);
      mixer.globalAlpha = kFadedAlpha;
      mixer.fillStyle = colour;
      mixer.fillRect(0, 0, 1, 1);
      const [red, green, blue] = mixer.getImageData(0, 0, 1, 1).data;
      mixed = `rgb(${red} ${green} ${blue})`;
      fadedColours.set(key, mixed);
    }
    return mixed;
  }

  function draw() {
    const started = performance.now();
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
    }
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    pageBackground = getComputedStyle(document.body).backgroundColor;
    const shown = `${view} ${width} ${height} ${ratio} ${measure === onDisk}`;
    if (shown !== kept.view) {
      kept.view = shown;
      kept.layouts.clear();
      kept.pictures.clear();
    }
    context.clearRect(0, 0, width, height);
    context.font = "12px system-ui, sans-serif";
    context.textBaseline = "middle";
    edgeColour = dark ? "#101010" : "#fafafa";
    hitEdgeColour = dark ? "#ffe066" : "#000000";
    drawn = [];
    const depth = depthOf(view);
    drawContents(contentsOf(view), { x: 0, y: 0, w: width, h: height }, depth + 1, false);
    if (drawn.length === 0) {
      // Nothing has an area: no files, or only files of 0 bytes.
      context.fillStyle = getComputedStyle(document.body).color;
      context.fillText(`${pathOf(view)} holds no bytes: ${filesText(subtreeFiles[view])}`, 8, 12);
    }
    if (selected >= drawn.length) selected = -1;
    if (selected >= 0) outlineSelected();
    document.body.dataset.drawn = String(drawn.length);
    document.body.dataset.drawMs = (performance.now() - started).toFixed(1);
  }

  function outlineSelected() {
    const { x, y, w, h } = drawn[selected];
    context.strokeStyle = getComputedStyle(document.documentElement).getPropertyValue("--focus");
    context.lineWidth = 3;
    context.strokeRect(x + 1.5, y + 1.5, Math.max(0, w - 3), Math.max(0, h - 3));
  }

  // ---------------------------------------------------------------- what the pointer is on

  const holds = (d, px, py) => px >= d.x && px < d.x + d.w && py >= d.y && py < d.y + d.h;

  // The deepest drawn rectangle holding the point, null where none does;
  // drawn lists parents before their contents, so the last that holds it
  // is the deepest. Where that stands for many items too small to draw, it
  // is the one of them the point is on.
  function drawnAt(px, py) {
    for (let k = drawn.length - 1; k >= 0; k--) {
      const d = drawn[k];
      if (!holds(d, px, py)) continue;
      if (d.rest === undefined) return d;
      const { contents, from } = d.rest;
      const rects = layoutOfRest(contents, from, d);
      const at = rects.findIndex((r) => holds(r, px, py));
      if (at < 0) return d;  // on a seam that rounding left between them
      return { item: contents.items[from + at], ...rects[at], depth: d.depth, label: null };
    }
    return null;
  }

  function change(oldValue, newValue) {
    if (oldValue === null) return `new (not in ${oldName})`;
    return `${bytes(oldValue)} \u2192 ${bytes(newValue)} (${signedHuman(newValue - oldValue)})`;
  }

  // A change as the measure counts it: on disk, or in bytes as listed.
  const measured = (what) => (measure === onDisk ? `${what} on disk` : what);

  function describe(item) {
    const dir = item.dir;
    const lines = [];
    switch (item.kind) {
      case "dir":
        lines.push(pathOf(dir));
        if (hasHost) lines.push(dosPath(dir));
        lines.push(`subtree: ${bytes(apparent.subtree[dir])} (${human(apparent.subtree[dir])}), ` +
                   `${filesText(subtreeFiles[dir])}`);
        lines.push(`own files: ${bytes(apparent.own[dir])} (${human(apparent.own[dir])}), ${filesText(ownFiles[dir])}`);
        if (hasDisk) lines.push(`on disk: ${human(onDisk.subtree[dir])}, its own ${human(onDisk.own[dir])}`);
        if (hasOld) {
          lines.push(`${measured("subtree")}: ${change(oldSubtree(dir), subtree[dir])}`);
          if (oldOwn(dir) !== null) lines.push(`${measured("own files")}: ${change(oldOwn(dir), own[dir])}`);
        }
        break;
      case "files":
      case "rest":
        lines.push(`${pathOf(dir)}, its own files`);
        lines.push(`own files: ${bytes(apparent.own[dir])} (${human(apparent.own[dir])}), ${filesText(ownFiles[dir])}`);
        if (hasDisk) lines.push(`on disk: ${human(onDisk.own[dir])}`);
        if (item.kind === "rest") {
          const smaller = ownFiles[dir] - heldFiles[dir].length;
          const rest = `${bytes(own[dir] - heldBytes[dir])}${measure === onDisk ? " on disk" : ""}`;
          lines.push(smaller > 0 ? `here: ${filesText(smaller)} too small to be named in this page, ${rest}`
                                 : `here: the directory itself, ${rest}`);
        }
        if (hasOld) lines.push(`${measured("own files")}: ${change(oldOwn(dir), own[dir])}`);
        break;
      default: {
        const file = item.file;
        lines.push(filePath(dir, file));
        if (hasHost) lines.push(`${dosPath(dir)}${dir > 0 ? "\\" : ""}${file.name}`);
        lines.push(`${bytes(file.size)} (${human(file.size)}), written ${file.time}`);
        if (hasDisk) lines.push(`on disk: ${human(file.disk)}`);
        if (hasOld) {
          if (file.old === null) lines.push(`new (not in ${oldName})`);
          else {
            lines.push(`${measured("size")}: ${change(oldSizeOf(file), sizeOf(file))}`);
            if (file.old[1] !== file.time) lines.push(`written: ${file.old[1]} \u2192 ${file.time}`);
            if (file.old.length > 2 && file.old[2] !== null) lines.push(`renamed: was ${file.old[2]}`);
          }
        }
      }
    }
    return lines.join("\n");
  }

  const tip = document.getElementById("tip");
  const info = document.getElementById("info");
  const defaultInfo = "Click a directory to zoom in; the breadcrumb or the back button leads back up. " +
                      "Keys: arrows choose, Enter zooms in, Backspace zooms out, / finds.";

  // The bar under the map tells in a line or two what the tip tells, for
  // the keyboard's choice too. The map never moves for it: beside the
  // legend its height is fixed, and in a narrow window, where it shows
  // every line, only the legend below it moves.
  function showInfo(entry) {
    info.textContent = entry !== null ? describe(entry.item).split("\n").join(" \u00b7 ") : defaultInfo;
  }

  const chosen = () => (selected >= 0 ? drawn[selected] : null);

  canvas.addEventListener("mousemove", (event) => {
    const entry = drawnAt(event.offsetX, event.offsetY);
    showInfo(entry);
    if (entry === null) {
      tip.hidden = true;
      return;
    }
    tip.textContent = describe(entry.item);
    tip.hidden = false;
    const mapRect = canvas.getBoundingClientRect();
    const left = Math.min(event.offsetX + 14, mapRect.width - tip.offsetWidth - 4);
    const top = event.offsetY + 18 + tip.offsetHeight > mapRect.height ?
                event.offsetY - tip.offsetHeight - 8 : event.offsetY + 18;
    tip.style.left = Math.max(0, left) + "px";
    tip.style.top = Math.max(0, top) + "px";
  });
  canvas.addEventListener("mouseleave", () => {
    tip.hidden = true;
    showInfo(chosen());
  });

  // A click zooms into the directory clicked: the deepest one under the
  // pointer, or the one whose files were clicked.
  canvas.addEventListener("click", (event) => {
    const entry = drawnAt(event.offsetX, event.offsetY);
    if (entry === null) return;
    const dir = entry.item.dir;
    if (dir !== view) zoomTo(dir);
  });

  // Arrow keys move the choice to the nearest rectangle of the view's own
  // contents in that direction, of those large enough to be drawn alone.
  function moveSelection(dx, dy) {
    const depth = depthOf(view) + 1;
    const candidates = drawn.map((d, k) => k)
                            .filter((k) => drawn[k].depth === depth && drawn[k].rest === undefined);
    if (candidates.length === 0) return;
    if (selected < 0 || !candidates.includes(selected)) {
      selected = candidates[0];
      return;
    }
    const from = drawn[selected];
    const fx = from.x + from.w / 2;
    const fy = from.y + from.h / 2;
    let best = -1;
    let bestDistance = Infinity;
    for (const k of candidates) {
      const d = drawn[k];
      const ex = d.x + d.w / 2 - fx;
      const ey = d.y + d.h / 2 - fy;
      const along = ex * dx + ey * dy;
      if (k === selected || along <= 0) continue;
      const distance = along + 2 * Math.abs(ex * dy - ey * dx);
      if (distance < bestDistance) {
        bestDistance = distance;
        best = k;
      }
    }
    if (best >= 0) selected = best;
  }

  canvas.addEventListener("keydown", (event) => {
    const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    if (moves[event.key]) {
      moveSelection(...moves[event.key]);
      draw();
      showInfo(chosen());
    } else if (event.key === "Enter" && selected >= 0) {
      const dir = drawn[selected].item.dir;
      if (dir !== view) zoomTo(dir);
    } else if ((event.key === "Backspace" || event.key === "Escape") && view > 0) {
      zoomTo(parentOf[view]);
    } else if (event.key === "Home" && view > 0) {
      zoomTo(0);
    } else {
      return;
    }
    event.preventDefault();
  });
  canvas.addEventListener("focus", () => {
    if (selected < 0) moveSelection(0, 0);
    draw();
    showInfo(chosen());
  });
  document.addEventListener("keydown", (event) => {
    if (event.key === "/" && document.activeElement !== searchBox) {
      searchBox.focus();
      event.preventDefault();
    }
  });

  // ---------------------------------------------------------------- the panels

  const breadcrumb = document.getElementById("breadcrumb");
  const legend = document.getElementById("legend");

  function button(text, onClick) {
    const element = document.createElement("button");
    element.type = "button";
    element.textContent = text;
    element.addEventListener("click", onClick);
    return element;
  }

  function showBreadcrumb() {
    breadcrumb.replaceChildren();
    const chain = [];
    for (let d = view; d >= 0; d = parentOf[d]) chain.unshift(d);
    chain.forEach((dir, k) => {
      if (k > 1) {
        const between = document.createElement("span");
        between.className = "separator";
        between.textContent = separator;
        breadcrumb.append(between);
      }
      const step = button(dir === 0 ? rootName : nameOf(dir), () => zoomTo(dir));
      if (dir === view) step.setAttribute("aria-current", "location");
      breadcrumb.append(step);
    });
    const total = document.createElement("span");
    total.className = "separator";
    total.textContent = `  ${human(subtree[view])}, ${filesText(subtreeFiles[view])}`;
    breadcrumb.append(total);
  }

  function swatch(colour) {
    const element = document.createElement("span");
    element.className = "swatch";
    element.style.background = colour;
    return element;
  }

  // A line of the legend: a swatch unless colour is null, the text, an
  // amount; a button when it leads somewhere.
  function legendEntry(colour, text, amount, onClick) {
    const item = document.createElement("li");
    const name = document.createElement("span");
    name.className = "name";
    name.textContent = text;
    name.title = text;
    const parts = colour === null ? [name] : [swatch(colour), name];
    if (amount) {
      const span = document.createElement("span");
      span.className = "amount";
      span.textContent = amount;
      parts.push(span);
    }
    if (onClick) {
      const element = button("", onClick);
      element.replaceChildren(...parts);
      item.append(element);
    } else {
      item.append(...parts);
    }
    return item;
  }

  function heading(text) {
    const element = document.createElement("h2");
    element.textContent = text;
    return element;
  }

  function changeScale() {
    const stops = [];
    for (let k = -4; k <= 4; k++) {
      const factor = 2 ** ((k / 4) * kChangeSpan);
      stops.push(changeColour(1, factor));
    }
    const bar = document.createElement("div");
    bar.className = "scale";
    bar.style.background = `linear-gradient(to right, ${stops.join(", ")})`;
    const labels = document.createElement("div");
    labels.className = "scale-labels";
    for (const text of ["\u00f72 or less", "same", "\u00d72 or more"]) {
      const span = document.createElement("span");
      span.textContent = text;
      labels.append(span);
    }
    const list = document.createElement("ul");
    list.append(legendEntry(changeColour(null, 1), "new", ""));
    return [heading(`Change since ${oldName}`), bar, labels, list];
  }

  function showLegend() {
    const parts = [];
    if (hasOld) parts.push(...changeScale());
    const list = document.createElement("ul");
    const largest = topDirs.slice().sort((a, b) => subtree[b] - subtree[a] || a - b);
    for (const dir of largest.slice(0, kLegendEntries)) {
      const colour = hasOld ? changeColour(oldSubtree(dir), subtree[dir]) : areaColour(dir, 1, false);
      list.append(legendEntry(colour, nameOf(dir), human(subtree[dir]), () => zoomTo(dir)));
    }
    if (topDirs.length > kLegendEntries) {
      const rest = largest.slice(kLegendEntries).reduce((sum, dir) => sum + subtree[dir], 0);
      list.append(legendEntry(null, `${topDirs.length - kLegendEntries} more`, human(rest)));
    }
    if (own[0] > 0) {
      const colour = hasOld ? changeColour(oldOwn(0), own[0]) : areaColour(0, 1, true);
      list.append(legendEntry(colour, `files of ${rootName}`, human(own[0])));
    }
    parts.push(heading(hasOld ? "Top-level directories" : "Colour: top-level directory"), list);
    parts.push(...hitList());
    legend.replaceChildren(...parts);
    fitHitPaths();
  }

  // The hit list's paths shortened in the middle to the room each has, the
  // name at the end kept whole; each one's title holds the whole path.
  const measurer = document.createElement("canvas").getContext("2d");
  function fitHitPaths() {
    const spans = [...legend.querySelectorAll("#hits .name")];
    if (spans.length === 0) return;
    for (const span of spans) span.textContent = span.title;
    // Every room read before any text is changed: one layout for the list.
    const rooms = spans.map((span) => (span.scrollWidth > span.clientWidth ? span.clientWidth - 1 : null));
    const style = getComputedStyle(spans[0]);
    measurer.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const measure = (text) => measurer.measureText(text).width;
    spans.forEach((span, k) => {
      if (rooms[k] !== null) span.textContent = KestuLayout.shortenPath(span.title, rooms[k], measure, separator);
    });
  }

  // ---------------------------------------------------------------- search

  const searchBox = document.getElementById("search");
  const searchResult = document.getElementById("search-result");
  let hits = { dirs: [], files: [] };

  // Directories and the files the page holds whose names hold the text,
  // case-blind; every directory above a hit is marked as holding one.
  function findHits(text) {
    kept.pictures.clear();
    hitDirs.fill(0);
    filesHit.fill(0);
    hitFiles.fill(0);
    hits = { dirs: [], files: [] };
    if (text === "") return;
    const wanted = text.toUpperCase();
    const mark = (dir) => {
      for (let d = dir; d >= 0 && hitDirs[d] === 0; d = parentOf[d]) hitDirs[d] = 2;
    };
    for (let i = 1; i < dirCount; i++) {
      if (nameOf(i).toUpperCase().includes(wanted)) hits.dirs.push(i);
    }
    for (const file of files) {
      if (file.upperName.includes(wanted)) {
        hits.files.push(file);
        hitFiles[file.index] = 1;
        filesHit[file.dir] = 1;
      }
    }
    for (const dir of hits.dirs) mark(parentOf[dir]);
    for (const dir of hits.dirs) hitDirs[dir] = 1;
    for (const file of hits.files) mark(file.dir);
  }

  function hitList() {
    if (searchText === "") return [];
    // The largest kHitsListed, ties in the order found, without sorting
    // what may be a hundred thousand hits on every key typed.
    const entries = [];
    const consider = (dir, file, value) => {
      if (entries.length === kHitsListed && value <= entries[kHitsListed - 1].value) return;
      let at = entries.length;
      while (at > 0 && entries[at - 1].value < value) at--;
      entries.splice(at, 0, { dir, file, value });
      if (entries.length > kHitsListed) entries.pop();
    };
    for (const dir of hits.dirs) consider(dir, null, subtree[dir]);
    for (const file of hits.files) consider(file.dir, file, sizeOf(file));
    const list = document.createElement("ul");
    list.id = "hits";
    for (const { dir, file, value } of entries) {
      const path = file === null ? pathOf(dir) : filePath(dir, file);
      list.append(legendEntry(null, path, human(value), () => zoomTo(dir)));
    }
    return [heading(`Largest of the names holding \u201c${searchText}\u201d`), list];
  }

  function showSearchResult() {
    const body = document.body.dataset;
    body.search = searchText;
    if (searchText === "") {
      searchResult.textContent = "";
      delete body.hitDirs;
      delete body.hitFiles;
      delete body.hitFileTotal;
      return;
    }
    const fileTotal = hits.files.reduce((sum, file) => sum + file.size, 0);
    // A hit below another is already in that one's subtree.
    const isBelowHit = (dir) => {
      for (let d = parentOf[dir]; d > 0; d = parentOf[d]) if (hitDirs[d] === 1) return true;
      return false;
    };
    const dirTotal = hits.dirs.filter((dir) => !isBelowHit(dir)).reduce((sum, dir) => sum + subtree[dir], 0);
    const heldNote = data.files.length < data.file_count ?
      ` (of the ${grouped.format(data.files.length)} largest files, which this page holds)` : "";
    let text = `${filesText(hits.files.length)}, ${bytes(fileTotal)}${heldNote}`;
    if (hits.dirs.length > 0) {
      text += `; ${grouped.format(hits.dirs.length)} ${hits.dirs.length === 1 ? "directory" : "directories"}, ` +
              `${bytes(dirTotal)} in their subtrees`;
    }
    searchResult.textContent = text;
    body.hitDirs = String(hits.dirs.length);
    body.hitFiles = String(hits.files.length);
    body.hitFileTotal = String(fileTotal);
  }

  function setSearch(text) {
    searchText = text;
    findHits(text);
    showSearchResult();
    showLegend();
    draw();
  }

  searchBox.addEventListener("input", () => {
    setSearch(searchBox.value.trim());
    history.replaceState(null, "", hashFor(view, searchText));
  });

  // ---------------------------------------------------------------- the measure

  // Disk usage or apparent size, where the page has both: what each area,
  // total and change is of. What was laid out or pictured in the other
  // measure is made again.
  const measureBox = document.getElementById("measure");
  function setMeasure(isOnDisk) {
    measure = isOnDisk ? onDisk : apparent;
    own = measure.own;
    subtree = measure.subtree;
    heldBytes = measure.held;
    contentsMade.clear();
    kept.pictures.clear();
    for (const list of heldFiles) list.sort((a, b) => sizeOf(b) - sizeOf(a));
    for (const input of measureBox.querySelectorAll("input")) input.checked = (input.value === "disk") === isOnDisk;
    document.body.dataset.measure = isOnDisk ? "disk" : "apparent";
    document.body.dataset.viewTotal = String(subtree[view]);
  }

  measureBox.addEventListener("change", (event) => {
    setMeasure(event.target.value === "disk");
    history.replaceState(null, "", hashFor(view, searchText));
    showBreadcrumb();
    showLegend();
    draw();
    showInfo(chosen());
  });

  // ---------------------------------------------------------------- zoom and history

  // The view lives in the address's fragment (#zoom=C:\DOS&search=EXE), so
  // the back button, a bookmark and a link all lead to a view.
  function hashFor(dir, text) {
    let hash = "#zoom=" + encodeURIComponent(pathOf(dir));
    if (text !== "") hash += "&search=" + encodeURIComponent(text);
    if (hasDisk && measure === apparent) hash += "&size=apparent";
    return hash;
  }

  function readHash() {
    const fields = new Map();
    for (const field of location.hash.replace(/^#/, "").split("&")) {
      const at = field.indexOf("=");
      if (at < 0) continue;
      let value = field.slice(at + 1);
      try {
        value = decodeURIComponent(value);
      } catch (error) {
        // A fragment typed by hand need not be well encoded: take it as it is.
      }
      fields.set(field.slice(0, at), value);
    }
    return fields;
  }

  function zoomTo(dir) {
    if (location.hash !== hashFor(dir, searchText)) location.hash = hashFor(dir, searchText);
  }

  function showView(dir) {
    view = dir;
    selected = -1;
    const path = pathOf(view);
    document.title = `${path} \u2013 ${listingName} \u2013 kestu-map`;
    document.body.dataset.view = path;
    document.body.dataset.viewTotal = String(subtree[view]);
    showBreadcrumb();
    draw();
    showInfo(null);
  }

  function followHash() {
    const fields = readHash();
    const isOnDisk = hasDisk && fields.get("size") !== "apparent";
    if (isOnDisk !== (measure === onDisk)) {
      setMeasure(isOnDisk);
      showLegend();
    }
    const text = fields.get("search") || "";
    if (text !== searchText) {
      searchBox.value = text;
      setSearch(text);
    }
    let dir = fields.has("zoom") ? findDirectory(fields.get("zoom")) : 0;
    if (dir < 0) dir = 0;
    showView(dir);
    if (fields.has("zoom") && findDirectory(fields.get("zoom")) < 0) {
      info.textContent = `${fields.get("zoom")} is no directory of ${listingName}.`;
    }
  }

  // ---------------------------------------------------------------- start

  function showSummary() {
    const title = document.getElementById("title");
    title.textContent = `kestu-map: ${listingName}`;
    title.title = hasOld ? `${data.listing} against ${data.old}` : data.listing;
    let text = `${bytes(apparent.subtree[0])} (${human(apparent.subtree[0])}) in ${filesText(data.file_count)}, ` +
               `${grouped.format(dirCount)} ${dirCount === 1 ? "directory" : "directories"}`;
    if (hasDisk) text += `, ${human(onDisk.subtree[0])} on disk`;
    if (hasOld) {
      text += `; ${oldName}: ${bytes(data.old_total)}, ${signedHuman(apparent.subtree[0] - data.old_total)}`;
    }
    document.getElementById("summary").textContent = text;
  }

  window.addEventListener("hashchange", followHash);
  // Whatever changes the map's size (the window, the header's lines) draws
  // it anew at that size.
  new ResizeObserver(() => draw()).observe(canvas);
  let legendWidth = 0;
  new ResizeObserver(() => {
    if (legend.clientWidth === legendWidth) return;
    legendWidth = legend.clientWidth;
    fitHitPaths();
  }).observe(legend);
  darkScheme.addEventListener("change", () => {
    dark = darkScheme.matches;
    kept.pictures.clear();
    showLegend();
    draw();
  });

  measureBox.hidden = !hasDisk;
  setMeasure(hasDisk);
  showSummary();
  showLegend();
  followHash();
  document.body.dataset.firstViewMs = performance.now().toFixed(0);

  // For scripts and tests: where a directory or a file of the view is
  // drawn, in the page's pixels, in what colour and with what label.
  // A path is a DOS path (C:\DOS\FORMAT.COM) or, with names, a host path
  // (dos/format.com).
  window.kestuMap = {
    rectOf(path) {
      const dir = findDirectory(path);
      let entry;
      if (dir >= 0) {
        entry = drawn.find((d) => d.rest === undefined && d.item.kind === "dir" && d.item.dir === dir);
      } else {
        const isDosPath = /^[A-Za-z]:/.test(path) || !hasHost;
        const slash = path.lastIndexOf(isDosPath ? "\\" : "/");
        const parent = slash < 0 ? 0 : findDirectory(path.slice(0, slash));
        const name = path.slice(slash + 1);
        const isFile = (file) => (isDosPath ? file.name.toUpperCase() === name.toUpperCase() : file.shownName === name);
        entry = drawn.find((d) => d.rest === undefined && d.item.kind === "file" && d.item.dir === parent &&
                                  isFile(d.item.file));
      }
      if (!entry) return null;
      const at = canvas.getBoundingClientRect();
      return { x: at.left + entry.x, y: at.top + entry.y, w: entry.w, h: entry.h,
               fill: fillOf(entry.item, entry.depth), label: entry.label === null ? null : entry.label.text };
    },
    // The whole labels of the blocks of files the page does not name.
    restLabels() {
      return drawn.filter((d) => d.item.kind === "rest").map((d) => labelOf(d.item));
    },
    // Labels that what their item holds is drawn over: what is drawn after
    // an item and inside it is what it holds.
    labelsDrawnOver() {
      const meets = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
      const inside = (a, b) => a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
      let count = 0;
      drawn.forEach((entry, k) => {
        if (entry.label === null) return;
        for (let later = k + 1; later < drawn.length && inside(drawn[later], entry); ++later) {
          if (meets(drawn[later], entry.label)) { ++count; return; }
        }
      });
      return count;
    },
  };
})();
