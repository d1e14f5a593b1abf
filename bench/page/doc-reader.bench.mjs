// The document reader's two costly steps, measured in headless Chromium against the real back end:
// rendering and paging 8,000 sentences of a text document up to its first painted page (aim:
// under 150 ms), a resume in the middle and the idle paging of the rest, and opening a
// generated 100-page PDF through pdf.js extraction, `doc_split` and alignment (aim: under 3 s).
// Sentences come from /work/shared/data/ja-sentences.txt (or $TESSORU_BENCH_SENTENCES).
//
//   node bench/page/doc-reader.bench.mjs        (after a build; build/bin/tessoru is used)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { appBinary, startApp } from '../../tests/page/app.mjs';
import { writePdf, jaLines } from '../../tests/fixtures/pdf/make-pdf.mjs';

const SOURCE = process.env.TESSORU_BENCH_SENTENCES || '/work/shared/data/ja-sentences.txt';
const RUNS = 5;

const lines = fs.readFileSync(SOURCE, 'utf8').split('\n').map((l) => l.trim()).filter(Boolean);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessoru-doc-bench-'));
const txt = path.join(dir, 'novel.txt');
const paras = [];
for (let i = 0; i < 8000; i += 5) paras.push(lines.slice(i, i + 5).join(''));
fs.writeFileSync(txt, paras.join('\n\n'));

const pages = [];
for (let p = 0; p < 100; p++) {
  // 40 lines of 30 characters a page, cut from the sentences so that lines wrap mid-sentence.
  const text = lines.slice(p * 12, p * 12 + 12).join('');
  const rows = [];
  for (let i = 0; i < 40; i++) rows.push([...text].slice(i * 30, i * 30 + 30).join('') || '。');
  pages.push({ runs: jaLines(rows, { size: 10.5, step: 18, top: 790 }) });
}
const pdf = path.join(dir, 'hundred.pdf');
fs.writeFileSync(pdf, writePdf(pages));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const app = await startApp(appBinary());
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--headless', '--no-sandbox', '--disable-gpu'] });
try {
  const page = await (await browser.newContext({ viewport: { width: 1200, height: 820 } })).newPage();
  await page.goto(app.url);
  await page.waitForSelector('#tabs.has-ind');
  // Per run: a fresh body renders and shows its first page (timed to the first painted frame),
  // then a body opened at the middle sentence (a resume point), then the idle paging of the rest.
  const text = await page.evaluate(async ([file, runs]) => {
    const doc = await window.__TESSORU__.invoke('doc_open', { path: file });
    const { createTextBody } = await import('/screens/material/doc-text.js');
    const host = document.createElement('div');
    host.className = 'dc-body';
    Object.assign(host.style, { width: '676px', overflow: 'hidden' });
    document.body.append(host);
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const open = async (at) => {
      let paged;
      const done = new Promise((r) => (paged = r));
      const body = createTextBody(host, () => {}, { onPaged: () => paged(performance.now()) });
      const t0 = performance.now();
      body.render(doc.sentences);
      body.paginate(560);
      body.showPage(body.pageOf(at));
      body.highlight(at);
      const shown = performance.now();
      await frame();
      const painted = performance.now();
      const end = await done;
      return { shown: shown - t0, painted: painted - t0, paged: end - t0, pages: body.pageCount };
    };
    const runsOut = [];
    for (let r = 0; r < runs; r++) {
      const first = await open(0);
      const middle = await open(Math.floor(doc.sentences.length / 2));
      runsOut.push({ first, middle });
    }
    return { sentences: doc.sentences.length, runs: runsOut };
  }, [txt, RUNS]);
  const ms = (xs) => `median ${median(xs).toFixed(1)} ms (runs ${xs.map((t) => t.toFixed(1)).join(', ')})`;
  const col = (f) => text.runs.map(f);
  const opened = await page.evaluate(async ([file, runs]) => {
    const load = await import('/screens/material/pdf-load.js');
    const { alignPages } = await import('/screens/material/pdf-align.js');
    const times = [];
    let sentences = 0;
    for (let r = 0; r < runs; r++) {
      const t0 = performance.now();
      const bytes = await window.__TESSORU__.invoke('doc_bytes', { path: file });
      const { task, doc } = await load.openPdf(new Uint8Array(bytes));
      const got = await load.extractPages(doc);
      const split = await window.__TESSORU__.invoke('doc_split', { paras: got.pages.map((p) => p.text) });
      if (!alignPages(got.pages, split.text)) throw new Error('alignment failed');
      times.push(performance.now() - t0);
      sentences = split.sentences.length;
      await task.destroy();
    }
    return { sentences, times };
  }, [pdf, RUNS]);
  console.log(`text: ${text.sentences} sentences, ${text.runs[0].first.pages} pages of 560 px`);
  console.log(`  first page shown: ${ms(col((r) => r.first.shown))}`);
  console.log(`  first page painted: ${ms(col((r) => r.first.painted))}`);
  console.log(`  resumed at the middle sentence, painted: ${ms(col((r) => r.middle.painted))}`);
  console.log(`  whole document paged (idly, after the first paint): ${ms(col((r) => r.first.paged))}`);
  console.log(`pdf: 100 pages, ${opened.sentences} sentences, opened in median ${median(opened.times).toFixed(0)} ms (runs ${opened.times.map((t) => t.toFixed(0)).join(', ')})`);
} finally {
  await browser.close();
  await app.stop();
  fs.rmSync(dir, { recursive: true, force: true });
}
