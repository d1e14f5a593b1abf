// A PDF page on the reader: drawn on a canvas at the zoom's scale, the current sentence's boxes
// over it, clicks taken to the nearest text item, and wheel paging that lets a zoomed page scroll
// first. A generation counter drops the late results of an older document or page.
import { sentenceBoxes, itemAt } from './pdf-align.js';

export const ZOOMS = ['fit-w', 'fit', '1.25', '1.5', '2'];
const MARGIN = 22;
const MIN_AVAIL = 200;
const ROOM_BELOW = 230;
const TURN_GAP_MS = 260;
const EDGE_PX = 2;
const SCROLL_QUIET_MS = 200;

/** The viewport height for a viewport whose top is at `top` in a window `winH` high. */
export const viewportHeight = (winH, top) => Math.min(900, Math.max(240, winH - top - ROOM_BELOW));

/** The scale of a page (base width and height at scale 1) for a zoom in the available room. */
export function zoomScale(zoom, pageW, pageH, availW, availH) {
  const fitW = Math.max(MIN_AVAIL, availW) / pageW;
  if (zoom === 'fit') return Math.min(fitW, Math.max(MIN_AVAIL, availH) / pageH);
  const f = Number(zoom);
  return ZOOMS.includes(zoom) && f > 0 ? fitW * f : fitW;
}

/**
 * host: the scrolling viewport. hooks: pick(item) for a click on text, turn(dir, {end}) for a
 * wheel page turn, now() for the clock (ms).
 */
export function createPdfView(host, hooks) {
  const sheet = document.createElement('div');
  sheet.className = 'dc-sheet';
  const canvas = document.createElement('canvas');
  const marks = document.createElement('div');
  marks.className = 'dc-marks';
  sheet.append(canvas, marks);
  host.replaceChildren(sheet);
  const now = hooks.now ?? (() => Date.now());

  let doc = null;
  let gen = 0;
  let task = null;
  let viewport = null;
  let items = [];
  let zoom = 'fit-w';
  let lastTurn = -Infinity;
  let lastScroll = -Infinity;
  let wheelDir = 0;
  let wheelSince = -Infinity;

  const tall = () => host.scrollHeight - host.clientHeight > 4;

  function paint(range) {
    marks.replaceChildren();
    if (!viewport || !range) return null;
    let first = null;
    for (const b of sentenceBoxes(viewport, items, range[0], range[1])) {
      const el = document.createElement('i');
      el.className = 'dc-box';
      Object.assign(el.style, { left: `${b.left}px`, top: `${b.top}px`, width: `${b.width}px`, height: `${b.height}px` });
      marks.append(el);
      first ??= b;
    }
    return first;
  }

  function scrollTo(box) {
    if (!box) return;
    const top = host.scrollTop;
    const inside = box.top - 8 >= top && box.top + box.height + 8 <= top + host.clientHeight;
    if (!inside) host.scrollTop = Math.max(0, box.top + box.height / 2 - host.clientHeight / 2);
  }

  canvas.addEventListener('click', (e) => {
    if (!viewport || String(globalThis.getSelection?.() ?? '').length) return;
    const r = canvas.getBoundingClientRect();
    const hit = itemAt(viewport, items, e.clientX - r.left, e.clientY - r.top);
    if (hit) hooks.pick(hit);
  });

  host.addEventListener('scroll', () => {
    lastScroll = now();
  });

  host.addEventListener(
    'wheel',
    (e) => {
      if (!e.deltaY) return;
      const dir = Math.sign(e.deltaY);
      const t = now();
      if (tall()) {
        if (dir !== wheelDir) {
          wheelDir = dir;
          wheelSince = t;
        }
        const atTop = host.scrollTop <= EDGE_PX;
        const atEnd = host.scrollTop + host.clientHeight >= host.scrollHeight - EDGE_PX;
        const stuck = t - Math.max(lastScroll, wheelSince) >= SCROLL_QUIET_MS;
        if (!((dir < 0 && atTop) || (dir > 0 && atEnd) || stuck)) return;
      }
      e.preventDefault();
      if (t - lastTurn < TURN_GAP_MS) return;
      lastTurn = t;
      wheelSince = t;
      hooks.turn(dir, { end: dir < 0 });
    },
    { passive: false },
  );

  return {
    get zoom() {
      return zoom;
    },
    set zoom(z) {
      zoom = ZOOMS.includes(z) ? z : 'fit-w';
    },
    /** A new document; the previous one's late results are dropped. */
    setDocument(d) {
      gen++;
      doc = d;
      items = [];
      viewport = null;
    },
    /**
     * Draws PDF page `pageNo` with its (aligned) items and the boxes of `range()` (the current
     * sentence's range when it is on this page, else null; asked when the page is ready); `end`
     * scrolls to its bottom, `turned` to its top. Answers false when a newer render took over.
     */
    async show(pageNo, pageItems, range, { end = false, turned = false } = {}) {
      const mine = ++gen;
      task?.cancel();
      task = null;
      if (!doc) return false;
      const page = await doc.getPage(pageNo);
      if (mine !== gen) return false;
      const base = page.getViewport({ scale: 1 });
      const height = viewportHeight(globalThis.innerHeight, host.getBoundingClientRect().top);
      host.style.height = `${height}px`;
      const availW = host.clientWidth - 2 * MARGIN;
      const scale = zoomScale(zoom, base.width, base.height, availW, height - 2 * MARGIN);
      const vp = page.getViewport({ scale });
      const dpr = globalThis.devicePixelRatio || 1;
      canvas.width = Math.floor(vp.width * dpr);
      canvas.height = Math.floor(vp.height * dpr);
      Object.assign(canvas.style, { width: `${Math.floor(vp.width)}px`, height: `${Math.floor(vp.height)}px` });
      Object.assign(sheet.style, { width: `${Math.floor(vp.width)}px`, height: `${Math.floor(vp.height)}px` });
      viewport = vp;
      items = pageItems;
      paint(range());
      if (turned) host.scrollTop = end ? host.scrollHeight : 0;
      task = page.render({ canvasContext: canvas.getContext('2d'), viewport: vp, transform: dpr !== 1 ? [dpr, 0, 0, dpr, 0, 0] : null });
      try {
        await task.promise;
      } catch (err) {
        if (err?.name === 'RenderingCancelledException') return false;
        throw err;
      } finally {
        if (mine === gen) task = null;
      }
      if (mine !== gen) return false;
      // The current sentence may have changed while the page was drawn.
      const first = paint(range());
      if (!turned) scrollTo(first);
      return true;
    },
    /** Paints the boxes of a sentence range on the drawn page and scrolls them into view. */
    highlight(range) {
      scrollTo(paint(range));
    },
    /** Cancels drawing and forgets the document. */
    close() {
      gen++;
      task?.cancel();
      task = null;
      doc = null;
      viewport = null;
      items = [];
      zoom = 'fit-w';
      marks.replaceChildren();
      canvas.width = 0;
      canvas.height = 0;
    },
  };
}
