// Pages of the document reader over measured sentence boxes, and the texts that name positions.
// Pure: boxes are {top, bottom} in the body's own coordinates, `height` the visible height.
import { TR } from '../../i18n.js';

/** Particles per 100 characters under which a document is mostly tables or numbers. */
export const DOC_GATE_DENSITY = 3.0;

/**
 * Pages {first, top}: a page takes sentences while the last one's bottom minus the page's first
 * top fits the height; boundaries fall only at sentence starts, and a sentence taller than a page
 * gets extra pages at whole multiples of the height.
 */
export function paginate(boxes, height) {
  return pagesFrom(boxes, height, 0, true).pages;
}

/**
 * The pages that start at sentence `from` or later and are settled by the boxes measured so far,
 * and `next`, the first sentence on none of them. Unless `all` (every sentence measured), the
 * last page stays open: a sentence not yet measured may still fit on it.
 */
export function pagesFrom(boxes, height, from, all) {
  const pages = [];
  const n = boxes.length;
  const h = Math.max(1, height);
  let i = from;
  while (i < n) {
    const top = boxes[i].top;
    let j = i + 1;
    while (j < n && boxes[j].bottom - top <= h) j++;
    if (j === n && !all) break;
    pages.push({ first: i, top });
    for (let extra = top + h; extra < boxes[i].bottom; extra += h) pages.push({ first: i, top: extra });
    i = j;
  }
  return { pages, next: i };
}

/**
 * The page count while only part of a document is paged: the settled pages, plus the rest of the
 * text at their characters per page (at least one more page, the open one).
 */
export function estimatePages(settled, settledChars, totalChars) {
  if (settled <= 0 || settledChars <= 0) return Math.max(1, settled + 1);
  return settled + Math.max(1, Math.ceil(((totalChars - settledChars) * settled) / settledChars));
}

/** The page of sentence i: the first page whose range holds it. */
export function pageOf(pages, i) {
  let lo = 0;
  let hi = pages.length - 1;
  let found = 0;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (pages[mid].first <= i) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  // A tall sentence owns several pages: its first one holds it.
  while (found > 0 && pages[found - 1].first === pages[found].first) found--;
  return found;
}

/**
 * The page to show once the text is paged again (another width or height): the one that now holds
 * the current sentence, or while browsing, the sentence the shown page began with. A page number
 * means nothing across two pagings: at another width the same number holds other sentences.
 */
export function keptPage(pages, { browsing, current, shownFirst }) {
  return pageOf(pages, browsing ? shownFirst : current);
}

/**
 * The bottom of what page p shows: its last sentence's bottom (a line that sentence shares with the
 * next page's first one shows on both pages), or where the next part of a tall sentence starts.
 */
export function pageBottom(pages, boxes, p) {
  const page = pages[p];
  const next = pages[p + 1];
  if (next) return next.first === page.first ? next.top : boxes[next.first - 1].bottom;
  return Math.max(page.top, boxes[boxes.length - 1]?.bottom ?? page.top);
}

/** The position line: "第 i / n 句 · p/q 页", without the pages when there is one. */
export function positionText(i, n, page, pages) {
  if (pages <= 1) return TR`第 ${i + 1} / ${n} 句`;
  return TR`第 ${i + 1} / ${n} 句 · ${page + 1}/${pages} 页`;
}

/** The back button's text, or null when it stays hidden. */
export function backText({ browsing, shownPage, currentPage, reading }) {
  if (!browsing || shownPage === currentPage) return null;
  return reading ? TR`回到朗读处 · 第 ${currentPage + 1} 页` : TR`回到当前句 · 第 ${currentPage + 1} 页`;
}

/** The density with one decimal, and whether it is low enough to warn. */
export function gate(density) {
  const d = Number(density) || 0;
  return { warn: d < DOC_GATE_DENSITY, text: d.toFixed(1) };
}

/** The start sentence of a reopened document: the stored index clamped to 0 … n−1. */
export function clampIndex(si, n) {
  const i = Math.trunc(Number(si));
  if (!Number.isFinite(i) || i < 0) return 0;
  return Math.min(i, Math.max(0, n - 1));
}
