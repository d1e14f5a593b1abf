// pdf.js, loaded from the page's own assets when the first PDF opens: the library as a module,
// its worker as a module worker, character maps (packed; needed for CJK text) and the standard
// font data, all from the application's scheme. Text extraction runs page by page into the line
// rules of pdf-lines.js.
import { pageText } from './pdf-lines.js';

const BASE = '/vendor/pdfjs/';
// A character a reader can read: not white space, a control, a format or a private-use one.
const READABLE = /[^\s\p{Cc}\p{Cf}\p{Co}]/u;

let lib = null;
let worker = null;
let workerError = null;
let workerFailed = null;

const abs = (p) => new URL(BASE + p, globalThis.location.href).href;

/** The pdf.js module, loaded once; throws when it cannot be loaded. */
export async function loadPdfjs() {
  if (lib) return lib;
  // The worker first: it fetches and compiles its own large module on its thread while this one
  // imports the library.
  if (!worker) {
    worker = new Worker(abs('pdf.worker.mjs'), { type: 'module' });
    // A worker that fails to load would leave every document waiting for its answer.
    workerFailed = new Promise((_, reject) => {
      worker.addEventListener('error', (e) => {
        workerError = new Error(e?.message || 'pdf.js worker failed to load');
        reject(workerError);
      });
    });
    workerFailed.catch(() => {});
  }
  const m = await import(abs('pdf.mjs'));
  m.GlobalWorkerOptions.workerPort = worker;
  lib = m;
  return m;
}

// Documents share the one worker, and pdf.js refuses a new document on a worker while an older
// document is still being destroyed there: destroys are chained and awaited before opening.
let destroying = Promise.resolve();

/** Destroys a loading task (and its document); opening waits for it. */
export function closePdf(task) {
  destroying = destroying.then(() => task?.destroy()).catch(() => {});
  return destroying;
}

/** Opens a document from its bytes; answers the loading task and its document. */
export async function openPdf(bytes) {
  const m = await loadPdfjs();
  await destroying;
  if (workerError) throw workerError;
  const task = m.getDocument({
    data: bytes,
    cMapUrl: abs('cmaps/'),
    cMapPacked: true,
    standardFontDataUrl: abs('standard_fonts/'),
    isEvalSupported: false,
  });
  const doc = await Promise.race([task.promise, workerFailed]);
  return { task, doc };
}

/**
 * The text of every page: {pages: [{pageNo, text, ranges}] for pages with text, skipped: the
 * number of pages without}. A page of nothing but white space, control, format and private-use
 * characters has no text: pdf.js gives glyphs without a Unicode value as empty strings, or in
 * browsers as private-use characters, and such a page would reach the splitter as a paragraph
 * that holds no sentence. `alive()` false stops early (a newer document or a close) and answers
 * null.
 */
export async function extractPages(doc, alive = () => true) {
  const pages = [];
  let skipped = 0;
  for (let n = 1; n <= doc.numPages; n++) {
    const page = await doc.getPage(n);
    const content = await page.getTextContent();
    if (!alive()) return null;
    const { text, ranges } = pageText(content.items);
    if (!READABLE.test(text)) skipped++;
    else pages.push({ pageNo: n, text, ranges });
  }
  return { pages, skipped };
}
