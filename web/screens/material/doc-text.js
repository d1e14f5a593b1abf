// The body of a text document: every sentence one element, grouped by paragraph, all built at
// once; pages measured from the sentences' boxes and shown by moving the flow under a viewport
// cut to the page's height. A novel's first layout costs seconds, so the flow takes the elements
// a few pages at a time: what the shown page needs before it is painted, the rest when reached
// or while the page is idle. Pages run from the document's start, so earlier pages never move
// when later text is laid out.
import { pagesFrom, pageOf, pageBottom, estimatePages, keptPage } from './doc-pages.js';

// Sentences laid out and measured at a time: about two pages of prose.
const CHUNK = 32;
// Sentences of one paragraph element: a paragraph is laid out as a whole whenever text is added
// to it, so a file that is one long paragraph is cut into blocks of this size.
const PIECE = 64;

function idleRunner(fn) {
  if (globalThis.requestIdleCallback) {
    const id = globalThis.requestIdleCallback(fn, { timeout: 1000 });
    return () => globalThis.cancelIdleCallback(id);
  }
  const id = setTimeout(() => fn({ timeRemaining: () => 8 }), 16);
  return () => clearTimeout(id);
}

/**
 * A text body in `host` (the viewport). `onPick(i)` hears a click on sentence i (not while text is
 * selected); `onPaged()` hears that the whole document is paged (the page count is exact);
 * `onWidth()` hears that the boxes measured were found at another width than the flow's present
 * one, so the shown page is no longer one of the pages (the owner pages again).
 * `idle(fn)` runs fn({timeRemaining}) when the page is idle and answers its cancel.
 */
export function createTextBody(host, onPick, { onPaged = () => {}, onWidth = () => {}, idle = idleRunner } = {}) {
  const flow = document.createElement('div');
  flow.className = 'dc-flow jp';
  flow.lang = 'ja';
  host.replaceChildren(flow);
  let els = [];
  let blocks = []; // paragraph elements in order
  let blockEnd = []; // the index after each block's last sentence
  let before = [0]; // characters before sentence i
  let attached = 0; // blocks in the flow
  let boxes = [];
  let height = 1;
  let pages = [];
  let next = 0; // the first sentence on no settled page
  let shown = 0;
  let shownFirst = 0; // the first sentence of the shown page: page numbers change with the width
  let mark = -1;
  let cancelIdle = null;
  let laidWidth = -1; // the flow's width when the boxes were measured

  flow.addEventListener('click', (e) => {
    const el = e.target.closest?.('.dc-s');
    if (!el || !flow.contains(el)) return;
    if (String(globalThis.getSelection?.() ?? '').length) return;
    onPick(Number(el.dataset.i));
  });

  const complete = () => next >= els.length;

  function settle() {
    const got = pagesFrom(boxes, height, next, boxes.length === els.length);
    for (const p of got.pages) pages.push(p);
    next = got.next;
  }

  // Boxes measured at another width (a resize, a scroll bar, a width mode) all moved.
  function sameWidth(width = flow.getBoundingClientRect().width) {
    if (width === laidWidth) return;
    const moved = boxes.length > 0;
    boxes = [];
    pages = [];
    next = 0;
    laidWidth = width;
    if (moved) onWidth();
  }

  // Lays out about CHUNK more sentences and measures them; false when all are measured.
  function measureMore() {
    if (boxes.length >= els.length) return false;
    const frag = document.createDocumentFragment();
    while (attached < blocks.length && (attached === 0 || blockEnd[attached - 1] < boxes.length + CHUNK)) frag.append(blocks[attached++]);
    flow.append(frag);
    const { top: origin, width } = flow.getBoundingClientRect();
    sameWidth(width);
    for (let i = boxes.length; i < blockEnd[attached - 1]; i++) {
      const r = els[i].getBoundingClientRect();
      boxes.push({ top: r.top - origin, bottom: r.bottom - origin });
    }
    settle();
    return true;
  }

  // Settles pages up to page p and the one after it (where p ends), or all of them.
  function needPage(p) {
    if (els.length) sameWidth();
    while (pages.length < p + 2 && !complete() && measureMore());
  }

  function needSentence(i) {
    if (els.length) sameWidth();
    while (next <= i && !complete() && measureMore());
  }

  function stopIdle() {
    cancelIdle?.();
    cancelIdle = null;
  }

  function pageAhead() {
    stopIdle();
    if (complete()) return;
    cancelIdle = idle((deadline) => {
      cancelIdle = null;
      do measureMore();
      while (!complete() && deadline.timeRemaining() > 4);
      if (complete()) onPaged();
      else pageAhead();
    });
  }

  function reset() {
    stopIdle();
    boxes = [];
    pages = [];
    next = 0;
  }

  return {
    /** Builds the sentences' elements (each {text, para}); nothing is laid out yet. */
    render(sentences) {
      reset();
      els = new Array(sentences.length);
      blocks = [];
      blockEnd = [];
      before = new Array(sentences.length + 1);
      before[0] = 0;
      let block = null;
      let paraNo = null;
      sentences.forEach((s, i) => {
        if (!block || s.para !== paraNo || i - (blockEnd.at(-1) ?? 0) >= PIECE) {
          if (block) blockEnd.push(i);
          // A paragraph cut into blocks keeps its own spacing only after its last block.
          if (block && s.para === paraNo) block.classList.add('dc-cut');
          block = document.createElement('p');
          block.className = 'dc-para';
          paraNo = s.para;
          blocks.push(block);
        }
        const el = document.createElement('span');
        el.className = 'dc-s';
        el.dataset.i = String(i);
        el.textContent = s.text;
        block.append(el);
        els[i] = el;
        before[i + 1] = before[i] + s.text.length;
      });
      if (block) blockEnd.push(sentences.length);
      flow.replaceChildren();
      attached = 0;
      mark = -1;
    },
    /**
     * Pages for the visible height, from the boxes measured so far; later pages are measured
     * when reached, or idly ahead.
     */
    paginate(visible) {
      height = visible;
      stopIdle();
      pages = [];
      next = 0;
      settle();
      pageAhead();
    },
    /**
     * The width is changing: every box moves, so all are measured afresh, and the text after the
     * shown page leaves the flow so that the new width does not lay it all out again.
     */
    trim() {
      const keep = pages[shown + 1]?.first ?? els.length - 1;
      let k = attached;
      while (k > 1 && blockEnd[k - 2] > keep) k--;
      while (attached > k) blocks[--attached].remove();
      reset();
    },
    /** Exact once the whole document is paged, an estimate before. */
    get pageCount() {
      if (!els.length) return 1;
      if (complete()) return pages.length;
      return estimatePages(pages.length, before[next], before[els.length]);
    },
    get paged() {
      return complete();
    },
    get shownPage() {
      return shown;
    },
    get shownFirst() {
      return shownFirst;
    },
    /** The flow's width when the boxes were measured, or null when none are. */
    get laidWidth() {
      return boxes.length ? laidWidth : null;
    },
    pageOf(i) {
      if (!els.length) return 0;
      const k = Math.max(0, Math.min(els.length - 1, i));
      needSentence(k);
      return pageOf(pages, k);
    },
    /** The page to show after paging again, {browsing, current, shownFirst}: see keptPage. */
    keptPage(kept) {
      needSentence(Math.max(kept.current, kept.shownFirst));
      return keptPage(pages, kept);
    },
    /** Shows page p: the flow moved up to its top, the viewport cut at its bottom. */
    showPage(p) {
      if (!els.length) {
        shown = 0;
        host.style.height = '0px';
        return;
      }
      needPage(Math.max(0, p));
      shown = Math.max(0, Math.min(pages.length - 1, p));
      const page = pages[shown];
      shownFirst = page.first;
      const bottom = pageBottom(pages, boxes, shown);
      flow.style.transform = `translateY(${-page.top}px)`;
      host.style.height = `${Math.max(0, Math.ceil(bottom - page.top))}px`;
      pageAhead();
    },
    highlight(i) {
      els[mark]?.classList.remove('cur');
      mark = i;
      els[i]?.classList.add('cur');
    },
    clear() {
      reset();
      flow.replaceChildren();
      els = [];
      blocks = [];
      blockEnd = [];
      before = [0];
      attached = 0;
      shown = 0;
      shownFirst = 0;
      mark = -1;
      host.style.height = '';
    },
  };
}
