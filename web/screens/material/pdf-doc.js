// A PDF on the document stage: its bytes from the back end, its text extracted in the page,
// sentences from the back end's splitter (`doc_split`), the items aligned with them, and the
// reader's pages (one per page with text) drawn one at a time. Newer documents and closes make
// the late results of older ones void.
import { tr, TR } from '../../i18n.js';
import { api, apiResult } from '../../bridge.js';
import { openPdf, extractPages, loadPdfjs, closePdf } from './pdf-load.js';
import { alignPages, readerPages, pageOfOffset, sentenceRange, sentenceAt } from './pdf-align.js';
import { createPdfView, ZOOMS } from './pdf-view.js';

export const isPdfPath = (path) => /\.pdf$/i.test(String(path ?? ''));

/**
 * host: the PDF viewport. hooks: toast, now, pick(i) (a click chose sentence i), turn(dir, opts),
 * state() → the stage's document state (sentences, index), zoomSelect (the zoom list).
 */
export function createPdfDoc(host, hooks) {
  const view = createPdfView(host, {
    now: hooks.now,
    pick: (item) => hooks.pick(sentenceAt(hooks.state().sentences, item.from)),
    turn: (dir, opts) => hooks.turn(dir, opts),
  });
  let gen = 0;
  let task = null;
  let aligned = [];
  let pages = [];
  let shown = 0;

  const zoomSel = hooks.zoomSelect;
  zoomSel.addEventListener('change', () => {
    view.zoom = zoomSel.value;
    api('set_pref', { key: 'doc_zoom', value: view.zoom });
    rerender();
  });

  const offsetOf = (i) => Number(hooks.state().sentences[i]?.char_start) || 0;
  const rangeOf = (i) => (i >= 0 && hooks.state().sentences[i] ? sentenceRange(hooks.state().sentences, i) : null);

  function draw(p, opts = {}) {
    shown = Math.max(0, Math.min(pages.length - 1, p));
    const page = pages[shown];
    if (!page) return Promise.resolve(false);
    const current = () => {
      const i = hooks.state().index;
      return pageOfOffset(pages, offsetOf(i)) === shown ? rangeOf(i) : null;
    };
    return view.show(page.pageNo, aligned[shown].items, current, opts).catch((err) => {
      console.error('[pdf] render', err);
      return false;
    });
  }

  function rerender() {
    if (pages.length) draw(shown);
  }

  async function dispose() {
    const t = task;
    task = null;
    view.close();
    aligned = [];
    pages = [];
    shown = 0;
    await closePdf(t);
  }

  return {
    /**
     * Loads the PDF at `path` up to its sentences: {doc, kindText, loaded} or null after a toast;
     * `loaded` goes to `present`. setTitle shows the loading text meanwhile.
     */
    async load(path, setTitle) {
      const mine = ++gen;
      const bytes = await apiResult('doc_bytes', { path });
      if (mine !== gen) return null;
      if (!bytes.ok) {
        hooks.toast(bytes.error || '读不到这个文件');
        return null;
      }
      if (!(bytes.value instanceof ArrayBuffer) || !bytes.value.byteLength) {
        hooks.toast('读不到这个文件');
        return null;
      }
      try {
        await loadPdfjs();
      } catch (err) {
        console.error('[pdf] load', err);
        hooks.toast('PDF 组件没装上 —— 重新安装一次,或先把文件另存成 .txt / .docx');
        return null;
      }
      const stored = await api('get_pref', { key: 'doc_zoom' });
      if (mine !== gen) return null;
      setTitle(tr('正在读这份 PDF…'));
      let opened;
      try {
        opened = await openPdf(new Uint8Array(bytes.value));
      } catch (err) {
        if (mine === gen) hooks.toast(TR`这份 PDF 打不开:${err?.message ?? String(err)}`);
        return null;
      }
      const dropLoaded = () => closePdf(opened.task);
      const alive = () => mine === gen;
      const got = await extractPages(opened.doc, alive);
      if (!got) return dropLoaded(), null;
      if (!got.pages.length) {
        dropLoaded();
        hooks.toast('这份 PDF 没有文本层(整份是扫描图)—— tessoru 不做 OCR');
        return null;
      }
      const doc = await api('doc_split', { paras: got.pages.map((p) => p.text) });
      if (!alive()) return dropLoaded(), null;
      if (!doc || !Array.isArray(doc.sentences) || !doc.sentences.length) {
        dropLoaded();
        hooks.toast('这份 PDF 里没抽到句子');
        return null;
      }
      const al = alignPages(got.pages, String(doc.text ?? ''));
      if (!al) {
        dropLoaded();
        hooks.toast('这份 PDF 的文字坐标对不上(内部错误)—— 高亮会错位,先不打开了');
        return null;
      }
      const total = opened.doc.numPages;
      const kindText = got.skipped ? TR`pdf · ${total} 页(${got.skipped} 页没有文本层,跳过)` : TR`pdf · ${total} 页`;
      const loaded = { opened, al, zoom: ZOOMS.includes(stored) ? stored : 'fit-w' };
      return { doc: { ...doc, kind: 'pdf' }, kindText, loaded };
    },
    /** Takes over a loaded document (the stage has reset itself); start = the first sentence shown. */
    present(p, start) {
      task = p.opened.task;
      aligned = p.al;
      pages = readerPages(aligned, hooks.state().sentences);
      view.setDocument(p.opened.doc);
      view.zoom = p.zoom;
      zoomSel.value = view.zoom;
      shown = pageOfOffset(pages, offsetOf(start));
    },
    get pageCount() {
      return Math.max(1, pages.length);
    },
    get shownPage() {
      return shown;
    },
    pageOf: (i) => pageOfOffset(pages, offsetOf(i)),
    showPage(p, opts) {
      draw(p, opts);
    },
    /** Paints sentence i's boxes when its page is the one drawn. */
    highlight(i) {
      if (pageOfOffset(pages, offsetOf(i)) === shown) view.highlight(rangeOf(i));
      else view.highlight(null);
    },
    rerender,
    /** Drops the document: drawing cancelled, the pdf.js document destroyed, zoom back to fit-width. */
    close() {
      gen++;
      dispose();
      zoomSel.value = 'fit-w';
    },
  };
}
