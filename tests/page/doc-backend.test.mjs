// The document reader on the real back end (test bridge, headless mode, Debian's UniDic): text
// documents opened by a drop through the bridge, their resume position, paging while reading
// on, saving a sentence and jumping back to it, the density gate; PDFs written by the fixture
// writer: skipped image pages, headings, wrapped lines, a page of empty items, scans, highlight
// boxes, clicks and the stored zoom. `speak` is answered by a route of the test with fixed PCM.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { openPage, shotDir, toastShown } from './harness.mjs';
import { appBinary, startApp, call } from './app.mjs';
import { writePdf, FIXTURES, jaLines } from '../fixtures/pdf/make-pdf.mjs';

const bin = appBinary();
const UNIDIC = '/var/lib/mecab/dic/unidic';
const haveUnidic = fs.existsSync(path.join(UNIDIC, 'sys.dic'));
const skip = !bin ? 'no built application' : !haveUnidic ? "Debian's UniDic is not installed" : false;

// 0.15 s of a quiet tone at 24 kHz: every sentence "reads" in that time.
function pcmB64(samples = 3600) {
  const buf = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++) buf.writeInt16LE(Math.round(Math.sin(i / 6) * 3000), i * 2);
  return buf.toString('base64');
}
const SPEECH = JSON.stringify({ audio: pcmB64(), sampleRate: 24000 });

// Forty sentences in paragraphs of four: more than one page at any window height used here.
const SENTENCES = Array.from({ length: 40 }, (_, i) =>
  `これは${i + 1}番目の文で、図書館で借りた本を毎日少しずつ読みながら、分からない言葉を調べています。`);
const paragraphs = (list) => {
  const out = [];
  for (let i = 0; i < list.length; i += 4) out.push(list.slice(i, i + 4).join(''));
  return out.join('\n\n');
};

async function waitAnalyser(app) {
  for (;;) {
    const st = await call(app, 'ja_status');
    if (st?.state !== 'loading') return st?.state;
    await new Promise((r) => setTimeout(r, 100));
  }
}

const posText = (page) => page.locator('#dc-pos').textContent();
const waitPos = (page, re) => page.waitForFunction((src) => new RegExp(src).test(document.querySelector('#dc-pos')?.textContent ?? ''), re.source);

describe('Document reader on the real back end', { skip }, () => {
  let browser;
  let app;
  let dir;
  let ctx;
  let page;
  // The page writes the recent list itself (on every open, and 1.2 s after the sentence changes);
  // on a busy machine such a write can land after a list the test has just set. Until the document
  // opened next is shown, the page's reads of the list answer the test's list.
  let recentSet = null;

  before(async () => {
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--autoplay-policy=no-user-gesture-required'],
    });
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessoru-doc-be-'));
    fs.mkdirSync(shotDir(), { recursive: true });
    app = await startApp(bin, { env: { TESSORU_UNIDIC: UNIDIC } });
    assert.equal(await waitAnalyser(app), 'ready');
    ({ context: ctx, page } = await openPage(browser, app.url, {
      bridge: false,
      viewport: { width: 1200, height: 820 },
      route: async (p) => {
        await p.route('**/ipc/speak', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: SPEECH }));
        await p.route('**/ipc/get_pref', (r) => {
          const key = JSON.parse(r.request().postData() ?? '{}').key;
          if (key !== 'video_recent' || recentSet === null) return r.continue();
          return r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(recentSet) });
        });
      },
    }));
    await page.click('#tabs button[data-screen="video"]');
    await page.waitForSelector('#screen-video.active');
  });
  after(async () => {
    await ctx?.close();
    await browser?.close();
    await app?.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  // Opens a file as a drop on the Material screen and waits for its stage.
  async function drop(file) {
    await app.emit(page, 'shell:drag-drop', { paths: [file] });
  }
  async function openDoc(file) {
    await page.evaluate(() => document.querySelector('#dc-stage')?.setAttribute('data-wait', '1'));
    await drop(file);
    // The first PDF also loads pdf.js and its worker: minutes on a loaded two-core machine.
    await page.waitForFunction((t) => {
      const s = document.querySelector('#dc-stage');
      return s && !s.hidden && document.querySelector('#dc-title')?.textContent === t && document.querySelector('#dc-pos')?.textContent;
    }, path.basename(file).replace(/\.[^.]+$/, ''), { timeout: 180_000 });
    recentSet = null;
  }
  async function closeDoc() {
    await page.click('#dc-close');
    await page.waitForSelector('#dc-stage', { state: 'hidden' });
  }
  const setRecent = (entries) => {
    recentSet = JSON.stringify(entries);
    return call(app, 'set_pref', { key: 'video_recent', value: recentSet });
  };

  test('a stored sentence index resumes there, one beyond the end at the last sentence', async () => {
    const file = path.join(dir, 'forty.txt');
    fs.writeFileSync(file, paragraphs(SENTENCES));
    await setRecent([{ path: file, title: 'forty', si: 5 }]);
    await openDoc(file);
    await toastShown(page, '从上次的第 6 句继续');
    assert.match(await posText(page), /^第 6 \/ 40 句 · 1\/\d+ 页$/);
    assert.ok(Number((await posText(page)).match(/\/(\d+) 页/)[1]) >= 3, 'several pages');
    assert.equal(await page.locator('.dc-s.cur').textContent(), SENTENCES[5]);
    assert.ok(!(await page.locator('#dc-pager').isHidden()));
    await page.screenshot({ path: path.join(shotDir(), 'doc-reader.png') });
    await closeDoc();

    await setRecent([{ path: file, title: 'forty', si: 999 }]);
    await openDoc(file);
    await toastShown(page, '从上次的第 40 句继续');
    const pos = await posText(page);
    const [, p, n] = pos.match(/· (\d+)\/(\d+) 页$/);
    assert.equal(p, n, 'the last page shows');
    assert.match(pos, /^第 40 \/ 40 句/);
    await closeDoc();
  });

  test('paging away during read-on keeps the view while the reading advances', async () => {
    const file = path.join(dir, 'forty.txt');
    await setRecent([]);
    await openDoc(file);
    // Reading on runs in real time, a sentence in well under a second; on a busy machine the test's
    // own steps take longer. The analysis of sentence 3 is held, so the reading stops there (each
    // sentence is voiced once its analysis is in) for as long as the test needs it.
    let let3go;
    const held3 = new Promise((r) => (let3go = r));
    const hold3 = async (r) => {
      if (JSON.parse(r.request().postData() ?? '{}').text === SENTENCES[2]) await held3;
      await r.continue();
    };
    await page.route('**/ipc/analyze', hold3);
    try {
      await page.click('#dc-readon');
      assert.equal(await page.locator('#dc-readon').textContent(), '结束连读');
      await page.click('#dc-pg-next');
      await page.waitForFunction(() => document.querySelector('#dc-back')?.textContent === '回到朗读处 · 第 1 页' && !document.querySelector('#dc-back').hidden);
      await waitPos(page, /^第 3 \/ 40 句 · 1\//);
      assert.match(await page.locator('#dc-pg-num').textContent(), /^2 \//, 'the view stayed on page 2');
      // Back: the current sentence's page again, reading still on.
      await page.click('#dc-back');
      await page.waitForFunction(() => document.querySelector('#dc-pg-num')?.textContent.startsWith('1 /'));
      assert.ok(await page.locator('#dc-back').isHidden());
      await page.click('#dc-readon');
      assert.equal(await page.locator('#dc-readon').textContent(), '连读');
      // The analysis comes in after the stop: sentence 3 shows analysed and is not voiced.
      await page.evaluate(() => {
        window.__voiced = 0;
        document.addEventListener('tts-sentence', (e) => e.detail && window.__voiced++);
      });
      let3go();
      await page.waitForFunction(() => [...document.querySelectorAll('#dc-parse .tok')].slice(0, 3).map((e) => e.textContent).join('') === 'これは3');
      assert.equal(await page.evaluate(() => window.__voiced), 0, 'no speech after the stop');
      assert.equal(await page.locator('#dc-readon').textContent(), '连读');
    } finally {
      let3go();
      await page.unroute('**/ipc/analyze', hold3);
    }
    await closeDoc();
  });

  test('saving sentence 3 keeps its offset, and its jump button finds it after the file grew at the top', async () => {
    const file = path.join(dir, 'forty.txt');
    fs.writeFileSync(file, paragraphs(SENTENCES));
    await setRecent([]);
    await openDoc(file);
    await page.click('.dc-s[data-i="2"]');
    await waitPos(page, /^第 3 \/ 40 句/);
    const opened = await call(app, 'doc_open', { path: file });
    const charStart = opened.sentences[2].char_start;
    await page.keyboard.press('f');
    await toastShown(page, '已收藏这句 · 出自 forty 第 3 句');
    await page.waitForFunction(() => document.querySelector('#dc-save')?.textContent === '已收藏');
    const clips = await call(app, 'recent_clips', { lang: 'ja', limit: 10 });
    assert.equal(clips.length, 1);
    assert.equal(clips[0].text, SENTENCES[2]);
    const media = await call(app, 'clip_media', { id: clips[0].id });
    assert.equal(media.doc_char, charStart);
    assert.equal(media.at_ms, 0);
    await closeDoc();

    // A new first sentence: the stored offset now falls inside the old second sentence's place.
    const grown = ['冒頭に新しく加えた、とても長い一文がここに入りました。', ...SENTENCES];
    fs.writeFileSync(file, paragraphs(grown));
    const now = await call(app, 'doc_open', { path: file });
    let want = 0;
    now.sentences.forEach((s, i) => {
      if (s.char_start <= charStart) want = i;
    });
    assert.notEqual(now.sentences[want].text, SENTENCES[2], 'the fixture moves the sentence');
    await page.click('#tabs button[data-screen="words"]');
    const jump = page.locator('button.jump:not([hidden])').first();
    await jump.waitFor();
    assert.equal(await jump.textContent(), '跳回原文');
    await jump.click();
    await waitPos(page, new RegExp(`^第 ${want + 1} / 41 句`));
    assert.equal(await page.locator('.dc-s.cur').textContent(), now.sentences[want].text);
    await closeDoc();
  });

  test('a long text is paged as it is reached; a narrower window keeps the current sentence in view', async () => {
    // Many more sentences than are laid out before the first page shows.
    const long = Array.from({ length: 150 }, (_, i) => `${i + 1}番目の文として、長い小説の一節のような文章をここに置いておきます。`);
    const file = path.join(dir, 'long.txt');
    fs.writeFileSync(file, paragraphs(long));
    await setRecent([{ path: file, title: 'long', si: 100 }]);
    await openDoc(file);
    await toastShown(page, '从上次的第 101 句继续');
    const inView = () => {
      const s = document.querySelector('.dc-s.cur').getBoundingClientRect();
      const v = document.querySelector('#dc-body').getBoundingClientRect();
      return s.top >= v.top - 1 && s.bottom <= v.bottom + 1 && s.height > 0;
    };
    assert.ok(await page.evaluate(inView), 'the resumed sentence shows');
    assert.equal(await page.locator('.dc-s.cur').textContent(), long[100]);
    // Below 960 px the rail folds in, its width animated: the text's width keeps changing after
    // the window's resize event, and the pages settle once the size does.
    const width = () => page.evaluate(() => document.querySelector('#dc-body').getBoundingClientRect().width);
    const settled = async () => {
      await page.waitForFunction(() => !document.querySelector('.shell').getAnimations().length);
      await page.waitForSelector('#dc-body[data-paged]', { state: 'attached' });
    };
    const wide = await width();
    await page.setViewportSize({ width: 700, height: 820 });
    await page.waitForFunction((w) => document.querySelector('#dc-body').getBoundingClientRect().width < w - 100, wide);
    await settled();
    assert.ok(await page.evaluate(inView), 'after the re-page');
    assert.equal(await page.locator('#dc-back').isHidden(), true);
    const shown = (await page.locator('#dc-pg-num').textContent()).split(' / ').map(Number);
    assert.match(await posText(page), new RegExp(`^第 101 / 150 句 · ${shown[0]}/${shown[1]} 页$`));
    // Paging to the end: the last page is the count shown, and it holds the last sentence.
    for (let i = 0; i < 200 && !(await page.locator('#dc-pg-next').isDisabled()); i++) await page.keyboard.press('PageDown');
    const [p, n] = (await page.locator('#dc-pg-num').textContent()).split(' / ').map(Number);
    assert.equal(p, n);
    assert.match(await posText(page), new RegExp(`^第 101 / 150 句 · \\d+/${n} 页$`));
    const lastShown = await page.evaluate(() => {
      const s = document.querySelector('.dc-s[data-i="149"]').getBoundingClientRect();
      const v = document.querySelector('#dc-body').getBoundingClientRect();
      return s.bottom <= v.bottom + 1 && s.top >= v.top - 1;
    });
    assert.ok(lastShown, 'the last page shows the last sentence');
    await page.setViewportSize({ width: 1200, height: 820 });
    await page.waitForFunction((w) => document.querySelector('#dc-body').getBoundingClientRect().width === w, wide);
    await settled();
    await closeDoc();
  });

  test('a table of numbers shows the gate with its density to one decimal', async () => {
    const file = path.join(dir, 'table.txt');
    const rows = Array.from({ length: 12 }, (_, i) => `${2010 + i}年 ${1000 + i * 37} ${20 + i}.${i} ${i * 3}%`);
    fs.writeFileSync(file, `売上の表です。\n\n${rows.join('\n')}`);
    const opened = await call(app, 'doc_open', { path: file });
    assert.ok(opened.particle_density < 3);
    await openDoc(file);
    const gate = page.locator('#dc-gate');
    assert.ok(await gate.isVisible());
    assert.match(await gate.textContent(), /^这份文档几乎全是表格 \/ 数字/);
    assert.ok((await gate.textContent()).includes(`每 100 字里只有 ${opened.particle_density.toFixed(1)} 个助词(正常文章 15 以上)`));
    await closeDoc();
    await openDoc(path.join(dir, 'forty.txt'));
    assert.ok(await gate.isHidden(), 'prose has no gate');
    await closeDoc();
  });

  test('a word saved in one sentence shows as saved in a sentence analysed before the save', async () => {
    const file = path.join(dir, 'cats.txt');
    fs.writeFileSync(file, '猫が窓の外を見ている。\n\n隣の家の猫は黒い。');
    await setRecent([]);
    await openDoc(file);
    const cat = page.locator('#dc-parse .tok', { hasText: '猫' });
    // The second sentence is analysed first, then the first one, where 猫 is saved.
    await page.click('.dc-s[data-i="1"]');
    await waitPos(page, /^第 2 \/ 2 句/);
    await page.locator('#dc-parse .tok.st-new', { hasText: '猫' }).waitFor();
    await page.click('.dc-s[data-i="0"]');
    await waitPos(page, /^第 1 \/ 2 句/);
    await page.locator('#dc-parse .tok', { hasText: '窓' }).waitFor();
    await cat.click();
    await page.click('#dc-lookup .lk-save');
    await page.locator('#dc-lookup .lk-saved').waitFor();
    await page.locator('#dc-parse .tok.st-learning', { hasText: '猫' }).waitFor();

    await page.click('.dc-s[data-i="1"]');
    await waitPos(page, /^第 2 \/ 2 句/);
    await page.locator('#dc-parse .tok', { hasText: '黒' }).waitFor();
    assert.deepEqual(await cat.evaluate((el) => [...el.classList].filter((c) => c.startsWith('st-'))), ['st-learning']);
    assert.ok(!(await page.locator('#dc-unknowns .unkchip', { hasText: '猫' }).count()), 'no chip offers 猫 again');
    await closeDoc();
  });

  test('a save from the row that ends after the next sentence is shown leaves no sentence offering the word', async () => {
    const file = path.join(dir, 'cats-again.txt');
    // A word no other test of this file saves.
    fs.writeFileSync(file, '犬が庭で遊んでいる。\n\n隣の家の犬は白い。');
    await setRecent([]);
    await openDoc(file);
    const chip = (word) => page.locator('#dc-unknowns .unkchip', { hasText: word });
    const status = (word) => page.locator('#dc-parse .tok', { hasText: word }).evaluate((el) => [...el.classList].filter((c) => c.startsWith('st-')));
    // Both sentences are analysed, and kept, before the save.
    await page.click('.dc-s[data-i="1"]');
    await waitPos(page, /^第 2 \/ 2 句/);
    await chip('犬').waitFor();
    await page.click('.dc-s[data-i="0"]');
    await waitPos(page, /^第 1 \/ 2 句/);
    await chip('庭').waitFor();
    // The save is held until the second sentence is shown again.
    let release;
    const held = new Promise((r) => (release = r));
    const hold = async (r) => {
      await held;
      await r.continue();
    };
    await page.route('**/ipc/add_vocab', hold);
    try {
      await chip('犬').click();
      await page.click('#dc-unknowns .unk-save');
      await page.click('.dc-s[data-i="1"]');
      await waitPos(page, /^第 2 \/ 2 句/);
      await page.locator('#dc-parse .tok', { hasText: '白' }).waitFor();
      release();
      await toastShown(page, '已收藏 1 个词', { contains: true });
    } finally {
      await page.unroute('**/ipc/add_vocab', hold);
    }
    // The sentence shown no longer offers it, nor does the one saved from when shown again.
    await page.waitForFunction(() => ![...document.querySelectorAll('#dc-unknowns .unkchip')].some((c) => c.textContent.includes('犬')));
    assert.deepEqual(await status('犬'), ['st-learning']);
    await page.click('.dc-s[data-i="0"]');
    await waitPos(page, /^第 1 \/ 2 句/);
    await chip('庭').waitFor();
    assert.deepEqual(await status('犬'), ['st-learning']);
    assert.equal(await chip('犬').count(), 0);
    await closeDoc();
  });

  describe('PDF', () => {
    const pdfFile = (name, pages) => {
      const file = path.join(dir, `${name}.pdf`);
      fs.writeFileSync(file, writePdf(pages));
      return file;
    };

    // The paragraphs the page sends to `doc_split` and the sentences the back end answers.
    function splits() {
      const seen = [];
      const onResponse = async (r) => {
        if (!r.url().endsWith('/ipc/doc_split')) return;
        seen.push({ paras: JSON.parse(r.request().postData()).paras, answer: await r.json() });
      };
      page.on('response', onResponse);
      return { seen, stop: () => page.off('response', onResponse) };
    }

    test('image pages are counted, a heading is its own sentence, wrapped lines join by script', async () => {
      const file = pdfFile('mixed', FIXTURES.mixed());
      const split = splits();
      await openDoc(file);
      split.stop();
      assert.equal(await page.locator('#dc-kind').textContent(), 'pdf · 3 页(1 页没有文本层,跳过)');
      await page.screenshot({ path: path.join(shotDir(), 'doc-pdf.png') });
      assert.deepEqual(split.seen[0].paras, [
        '第一章\n今日はとても良い天気なので、公園へ散歩に行きました。𠮷野家で昼ご飯を食べました。',
        'The quick brown fox jumps over the dog.\n最後のページです。',
      ]);
      assert.deepEqual(split.seen[0].answer.sentences.map((s) => s.text), [
        '第一章', '今日はとても良い天気なので、公園へ散歩に行きました。', '𠮷野家で昼ご飯を食べました。',
        'The quick brown fox jumps over the dog.', '最後のページです。',
      ]);
      await closeDoc();
    });

    test('a page of empty items is skipped, not refused', async () => {
      const split = splits();
      await openDoc(pdfFile('blank', FIXTURES.blank()));
      split.stop();
      assert.equal(await page.locator('#dc-kind').textContent(), 'pdf · 3 页(1 页没有文本层,跳过)');
      assert.deepEqual(split.seen[0].paras, ['一ページ目です。', '三ページ目です。']);
      assert.match(await posText(page), /^第 1 \/ 2 句 · 1\/2 页$/);
      await page.keyboard.press('ArrowRight');
      await waitPos(page, /^第 2 \/ 2 句 · 2\/2 页$/);
      await closeDoc();
    });

    test('a scan is refused', async () => {
      await drop(pdfFile('scanned', FIXTURES.scanned()));
      await toastShown(page, '这份 PDF 没有文本层(整份是扫描图)—— tessoru 不做 OCR');
      assert.ok(await page.locator('#dc-stage').isHidden());
    });

    test('highlight boxes lie over the sentence\'s items; a click picks a sentence, one far away nothing', async () => {
      const file = pdfFile('lines', [{ runs: [
        ...jaLines(['一つ目の文です。二つ目の文は', '次の行まで続きます。'], { top: 760 }),
        ...jaLines(['三つ目の文です。'], { top: 700 }),
      ] }]);
      await openDoc(file);
      // Sentence 2 spans the end of line 1 and all of line 2.
      await page.keyboard.press('ArrowRight');
      await waitPos(page, /^第 2 \/ 3 句$/);
      const geo = await page.evaluate(() => {
        const c = document.querySelector('#dc-pdf canvas').getBoundingClientRect();
        const boxes = [...document.querySelectorAll('#dc-pdf .dc-box')].map((b) => {
          const r = b.getBoundingClientRect();
          return { left: r.left - c.left, top: r.top - c.top, width: r.width, height: r.height };
        });
        return { scale: c.width / 595, boxes };
      });
      const s = geo.scale;
      assert.equal(geo.boxes.length, 2);
      const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1.5, `${what}: ${a} vs ${b}`);
      // Line 1 from its 9th character (8 of 14 code points are sentence 1), line 2 whole.
      near(geo.boxes[0].left, (72 + 12 * 8) * s, 'first box left');
      near(geo.boxes[0].width, 12 * 6 * s, 'first box width');
      near(geo.boxes[0].top, (842 - 760 - 12) * s, 'first box top');
      near(geo.boxes[1].left, 72 * s, 'second box left');
      near(geo.boxes[1].width, 12 * 10 * s, 'second box width');
      near(geo.boxes[1].top, (842 - 744 - 12) * s, 'second box top');
      near(geo.boxes[1].height, 12 * s * 1.15, 'box height');

      const canvas = page.locator('#dc-pdf canvas');
      await canvas.click({ position: { x: (72 + 30) * s, y: (842 - 700 - 6) * s } });
      await waitPos(page, /^第 3 \/ 3 句$/);
      await canvas.click({ position: { x: (72 + 24) * s, y: (842 - 760 - 6) * s } });
      await waitPos(page, /^第 1 \/ 3 句$/);
      // 100 px below the last line: nothing changes.
      await canvas.click({ position: { x: 100 * s, y: (842 - 700) * s + 100 } });
      await new Promise((r) => setTimeout(r, 300));
      assert.match(await posText(page), /^第 1 \/ 3 句$/);
      await closeDoc();
    });

    test('a zoom of 1.5 is stored and restored on reopening', async () => {
      const file = path.join(dir, 'mixed.pdf');
      await openDoc(file);
      const fitWidth = await page.evaluate(() => document.querySelector('#dc-pdf canvas').getBoundingClientRect().width);
      await page.selectOption('#dc-zoom', '1.5');
      await page.waitForFunction((w) => document.querySelector('#dc-pdf canvas').getBoundingClientRect().width > w * 1.4, fitWidth);
      await closeDoc();
      assert.equal(await call(app, 'get_pref', { key: 'doc_zoom' }), '1.5');
      await openDoc(file);
      assert.equal(await page.locator('#dc-zoom').inputValue(), '1.5');
      await page.waitForFunction((w) => Math.abs(document.querySelector('#dc-pdf canvas').getBoundingClientRect().width - w * 1.5) < 2, fitWidth);
      await closeDoc();
    });
  });
});
