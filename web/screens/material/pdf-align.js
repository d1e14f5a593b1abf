// The PDF pages' text items set against the back end's sentences: page offsets in the whole text,
// the reader's pages, the highlight boxes of a sentence and the item under a click. Pure; every
// offset counts code points, as the back end's `char_start` does.
import { cpLength } from './pdf-lines.js';

const CLICK_REACH = 60;
const BOX_GROW = 1.15;

/**
 * Shifts each page's item ranges to offsets in the whole text (pages joined by "\n\n"). `pages` are
 * the pages with text, each {pageNo, text, ranges}; answers the pages with `start` and shifted
 * `items`, or null when the answer's text does not have the length the pages add up to.
 */
export function alignPages(pages, docText) {
  let at = 0;
  const out = pages.map((p) => {
    const start = at;
    at += cpLength(p.text) + 2;
    const items = p.ranges.map((r) => ({ item: r.item, from: r.from + start, to: r.to + start }));
    return { pageNo: p.pageNo, start, items };
  });
  const expected = pages.length ? at - 2 : 0;
  return cpLength(docText) === expected ? out : null;
}

const startOf = (s) => Number(s.char_start) || 0;

/** Index of the last sentence starting at or before `offset`; 0 when none does. */
export function sentenceAt(sentences, offset) {
  let lo = 0;
  let hi = sentences.length - 1;
  let found = 0;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (startOf(sentences[mid]) <= offset) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  return found;
}

/** One reader page per PDF page with text: its first sentence (at or after the page's start, else the last). */
export function readerPages(aligned, sentences) {
  return aligned.map((p) => {
    let first = sentences.findIndex((s) => startOf(s) >= p.start);
    if (first < 0) first = sentences.length - 1;
    return { first, pageNo: p.pageNo, start: p.start };
  });
}

/** The reader page holding a sentence: the last page starting at or before its offset. */
export function pageOfOffset(pages, offset) {
  let page = 0;
  for (let p = 0; p < pages.length; p++) if (pages[p].start <= offset) page = p;
  return page;
}

// pdf.js's transform product: m1 applied after m2.
export function multiply(m1, m2) {
  return [
    m1[0] * m2[0] + m1[2] * m2[1],
    m1[1] * m2[0] + m1[3] * m2[1],
    m1[0] * m2[2] + m1[2] * m2[3],
    m1[1] * m2[2] + m1[3] * m2[3],
    m1[0] * m2[4] + m1[2] * m2[5] + m1[4],
    m1[1] * m2[4] + m1[3] * m2[5] + m1[5],
  ];
}

// The box of the part [x0, x1] (fractions of its characters) of an item on the viewport.
function partBox(viewport, item, x0, x1) {
  const t = multiply(viewport.transform, item.transform);
  const h = Math.hypot(t[2], t[3]);
  const w = (Number(item.width) || 0) * viewport.scale;
  return { left: t[4] + w * x0, top: t[5] - h, width: w * (x1 - x0), height: h * BOX_GROW };
}

/** Highlight boxes of the code-point range [start, end) over a page's items. */
export function sentenceBoxes(viewport, items, start, end) {
  const boxes = [];
  for (const r of items) {
    if (r.to <= start || r.from >= end || r.to <= r.from) continue;
    const span = r.to - r.from;
    const x0 = (Math.max(start, r.from) - r.from) / span;
    const x1 = (Math.min(end, r.to) - r.from) / span;
    boxes.push(partBox(viewport, r.item, x0, x1));
  }
  return boxes;
}

/** The range of sentence i: [char_start, char_start + its length in code points). */
export function sentenceRange(sentences, i) {
  const s = sentences[i];
  const start = startOf(s);
  return [start, start + cpLength(s.text ?? '')];
}

/**
 * The item nearest to the point (x, y) on the viewport, by horizontal gap + 4 × vertical gap
 * (0 inside its box); null when the nearest lies more than 60 px away.
 */
export function itemAt(viewport, items, x, y) {
  let best = null;
  let bestD = Infinity;
  for (const r of items) {
    const b = partBox(viewport, r.item, 0, 1);
    const dx = Math.max(b.left - x, 0, x - (b.left + b.width));
    const dy = Math.max(b.top - y, 0, y - (b.top + b.height));
    const d = dx + 4 * dy;
    if (d < bestD) {
      bestD = d;
      best = r;
    }
  }
  return best && bestD <= CLICK_REACH ? best : null;
}
