// A PDF page's text in reading order, from pdf.js text items: items grouped into lines, lines into
// blocks, and each item's code-point range in the page text kept for highlighting. Pure: the
// input is pdf.js's `items` list (str, transform, width, height, hasEOL).

const HEIGHT_CHANGE = 0.07;
const GAP_FACTOR = 1.7;
const INDENT_FACTOR = 2;

const BULLETS = new Set(['・', '■', '□', '◆', '◇', '●', '○', '※', '＊', '*', '→', '⇒', '【']);
const NUMBERED = /^[(（]?[0-9０-９]{1,2}[)）.．、]/u;
const NUMBER_THEN_WORD = /^[0-9０-９]{1,2}[ \u3000]+[^0-9０-９\s]/u;
const KATAKANA_STOP = /^[\u30a1-\u30fa][.．]/u;
const CIRCLED = /^[\u2460-\u2473]/u;

/** Code points of a string (the unit of every offset exchanged with the back end). */
export const cpLength = (s) => {
  let n = 0;
  for (const _ of String(s)) n++;
  return n;
};

/** CJK for joining wrapped lines: U+3000–U+30FF, U+3400–U+9FFF, U+FF00–U+FFEF. */
export function isCjk(ch) {
  const c = ch?.codePointAt(0);
  if (c === undefined) return false;
  return (c >= 0x3000 && c <= 0x30ff) || (c >= 0x3400 && c <= 0x9fff) || (c >= 0xff00 && c <= 0xffef);
}

/** True when a line's text starts a list item (bullet, numbered, lettered or circled mark). */
export function startsList(text) {
  const s = String(text ?? '').trimStart();
  const c = s.codePointAt(0);
  if (c !== undefined && BULLETS.has(String.fromCodePoint(c))) return true;
  return NUMBERED.test(s) || NUMBER_THEN_WORD.test(s) || KATAKANA_STOP.test(s) || CIRCLED.test(s);
}

/** An item's height: its own, else the length of its transform's vertical vector. */
export function itemHeight(it) {
  const h = Number(it.height);
  if (h > 0) return h;
  const t = it.transform || [];
  return Math.hypot(t[2] || 0, t[3] || 0);
}

// An item carrying no text (pdf.js emits empty items holding only the end-of-line flag, placed at
// the next line's position) ends a line but must not give it edges, height or baseline.
const hasText = (it) => typeof it.str === 'string' && it.str.length > 0;

/** Lines: {items, left, right, h, y, text}; a line ends at an item with the end-of-line flag. */
export function groupLines(items) {
  const lines = [];
  let cur = [];
  const close = () => {
    const own = cur.filter(hasText);
    cur = [];
    if (!own.length) return;
    let left = Infinity;
    let right = -Infinity;
    let h = 0;
    let y = Infinity;
    for (const it of own) {
      const x = it.transform[4];
      left = Math.min(left, x);
      right = Math.max(right, x + (Number(it.width) || 0));
      h = Math.max(h, itemHeight(it));
      y = Math.min(y, it.transform[5]);
    }
    lines.push({ items: own, left, right, h, y, text: own.map((it) => it.str).join('') });
  };
  for (const it of items || []) {
    cur.push(it);
    if (it.hasEOL) close();
  }
  close();
  return lines;
}

/** Whether line `a` ends a block before line `b` (PDF coordinates: y grows upwards). */
export function hardBreak(a, b) {
  if (!b) return true;
  const hi = Math.max(a.h, b.h);
  if (hi > 0 && Math.abs(a.h - b.h) / hi > HEIGHT_CHANGE) return true;
  if (startsList(b.text)) return true;
  if (b.y > a.y) return true;
  if (a.y - b.y > GAP_FACTOR * hi) return true;
  return Math.abs(a.left - b.left) > INDENT_FACTOR * hi;
}

/**
 * The page text and, per item with text, its code-point range {item, from, to} in that text.
 * A hard break adds a line feed; a soft one adds nothing, or one space between two non-CJK
 * characters (unless the text already ends in white space).
 */
export function pageText(items) {
  const lines = groupLines(items);
  let text = '';
  let len = 0;
  const ranges = [];
  lines.forEach((line, i) => {
    for (const it of line.items) {
      const n = cpLength(it.str);
      ranges.push({ item: it, from: len, to: len + n });
      text += it.str;
      len += n;
    }
    const next = lines[i + 1];
    if (!next) return;
    let sep = '';
    if (hardBreak(line, next)) sep = '\n';
    else {
      const last = [...text].pop();
      const first = [...next.text][0];
      if (last !== undefined && !/\s/u.test(last) && !isCjk(last) && !isCjk(first)) sep = ' ';
    }
    text += sep;
    len += sep.length;
  });
  return { text, ranges };
}
