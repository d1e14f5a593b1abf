// The body of a text document: every sentence rendered at once, one element each, grouped by
// paragraph; pages measured from the sentences' boxes and shown by moving the flow under a
// viewport cut to the page's height.
import { paginate, pageOf, pageBottom } from './doc-pages.js';

/**
 * A text body in `host` (the viewport). `onPick(i)` hears a click on sentence i (not while text is
 * selected).
 */
export function createTextBody(host, onPick) {
  const flow = document.createElement('div');
  flow.className = 'dc-flow jp';
  flow.lang = 'ja';
  host.replaceChildren(flow);
  let els = [];
  let boxes = [];
  let pages = [{ first: 0, top: 0 }];
  let shown = 0;
  let mark = -1;

  flow.addEventListener('click', (e) => {
    const el = e.target.closest?.('.dc-s');
    if (!el || !flow.contains(el)) return;
    if (String(globalThis.getSelection?.() ?? '').length) return;
    onPick(Number(el.dataset.i));
  });

  return {
    /** Renders the sentences (each {text, para}). */
    render(sentences) {
      const frag = document.createDocumentFragment();
      els = new Array(sentences.length);
      let para = null;
      let paraNo = null;
      sentences.forEach((s, i) => {
        if (!para || s.para !== paraNo) {
          para = document.createElement('p');
          para.className = 'dc-para';
          paraNo = s.para;
          frag.append(para);
        }
        const el = document.createElement('span');
        el.className = 'dc-s';
        el.dataset.i = String(i);
        el.textContent = s.text;
        para.append(el);
        els[i] = el;
      });
      flow.replaceChildren(frag);
      mark = -1;
    },
    /** Measures the sentences and pages them for the visible height; answers the page count. */
    paginate(height) {
      flow.style.transform = '';
      host.style.height = '';
      const origin = flow.getBoundingClientRect().top;
      boxes = els.map((el) => {
        const r = el.getBoundingClientRect();
        return { top: r.top - origin, bottom: r.bottom - origin };
      });
      pages = boxes.length ? paginate(boxes, height) : [{ first: 0, top: 0 }];
      return pages.length;
    },
    get pageCount() {
      return pages.length;
    },
    get shownPage() {
      return shown;
    },
    pageOf: (i) => pageOf(pages, i),
    /** Shows page p: the flow moved up to its top, the viewport cut at its bottom. */
    showPage(p) {
      shown = Math.max(0, Math.min(pages.length - 1, p));
      const page = pages[shown];
      const bottom = boxes.length ? pageBottom(pages, boxes, shown) : 0;
      flow.style.transform = `translateY(${-page.top}px)`;
      host.style.height = `${Math.max(0, Math.ceil(bottom - page.top))}px`;
    },
    highlight(i) {
      els[mark]?.classList.remove('cur');
      mark = i;
      els[i]?.classList.add('cur');
    },
    clear() {
      flow.replaceChildren();
      els = [];
      boxes = [];
      pages = [{ first: 0, top: 0 }];
      shown = 0;
      mark = -1;
      host.style.height = '';
    },
  };
}
