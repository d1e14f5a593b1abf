// A PDF whose text layer gives common kanji as Kangxi radicals and compatibility ideographs, read
// on the real back end (test bridge, headless mode, Debian's UniDic and a small JMdict written
// here): the sentences `doc_split` answers hold the unified ideographs, and the word card of 雨
// shows its meaning.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, openPage, shotDir } from './harness.mjs';
import { appBinary, startApp } from './app.mjs';
import { writePdf, FIXTURES } from '../fixtures/pdf/make-pdf.mjs';

const bin = appBinary();
const UNIDIC = '/var/lib/mecab/dic/unidic';
const haveUnidic = fs.existsSync(path.join(UNIDIC, 'sys.dic'));
const skip = !bin ? 'no built application' : !haveUnidic ? "Debian's UniDic is not installed" : false;

const q = (v) => `'${String(v).replace(/'/g, "''")}'`;
function writeDb(file, sql) {
  const r = spawnSync('sqlite3', [file], { input: sql, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`sqlite3 ${file}: ${r.stderr}`);
}

function writeDictionaries(dir) {
  const entries = [
    [1, 'あめ', '名词', 'rain', ['雨', 'あめ'], '雨'],
    [2, 'ひ', '名词', 'day', ['日', 'ひ'], '日子'],
    [3, 'としょかん', '名词', 'library', ['図書館', 'としょかん'], '图书馆'],
  ];
  let jm = 'CREATE TABLE entry (seq INTEGER PRIMARY KEY, kana TEXT, common INTEGER, pos TEXT, brief TEXT, senses TEXT);'
    + 'CREATE TABLE form (key TEXT NOT NULL, seq INTEGER NOT NULL); CREATE INDEX form_key ON form(key);';
  let zh = 'CREATE TABLE zh (seq INTEGER NOT NULL, gloss TEXT, q REAL); CREATE INDEX zh_seq ON zh(seq);';
  for (const [seq, kana, pos, brief, forms, gloss] of entries) {
    jm += `INSERT INTO entry VALUES (${seq}, ${q(kana)}, 1, ${q(pos)}, ${q(brief)}, ${q(brief)});`;
    for (const f of forms) jm += `INSERT INTO form VALUES (${q(f)}, ${seq});`;
    zh += `INSERT INTO zh VALUES (${seq}, ${q(gloss)}, 2);`;
  }
  writeDb(path.join(dir, 'jmdict.db'), jm);
  writeDb(path.join(dir, 'zh-ja.db'), zh);
}

describe('A PDF with radicals in its text layer', { skip }, () => {
  let browser;
  let app;
  let dir;
  let context;
  let page;

  before(async () => {
    browser = await launch();
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessoru-pdf-radicals-'));
    writeDictionaries(dir);
    fs.mkdirSync(shotDir(), { recursive: true });
    app = await startApp(bin, { env: { TESSORU_UNIDIC: UNIDIC, TESSORU_DICT: path.join(dir, 'jmdict.db') } });
    ({ page, context } = await openPage(browser, app.url, { bridge: false, viewport: { width: 1200, height: 820 } }));
    // Wait for the dictionary: 雨 looks up.
    await page.waitForFunction(async () => {
      const hit = await window.__TESSORU__.invoke('lookup', { word: '雨' }).catch(() => null);
      return JSON.stringify(hit ?? '').includes('rain');
    }, null, { timeout: 90000, polling: 300 });
    await page.click('#tabs button[data-screen="video"]');
    await page.waitForSelector('#screen-video.active');
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await app?.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  test('the sentences hold the unified ideographs and 雨 has its word card', async () => {
    const file = path.join(dir, 'radicals.pdf');
    fs.writeFileSync(file, writePdf(FIXTURES.radicals()));
    // The first split's response, waited for itself: its body is read after the stage shows.
    const split = page.waitForResponse((r) => r.url().endsWith('/ipc/doc_split'), { timeout: 180_000 });
    await app.emit(page, 'shell:drag-drop', { paths: [file] });
    // The first PDF also loads pdf.js and its worker: minutes on a loaded two-core machine.
    await page.waitForFunction(() => {
      const s = document.querySelector('#dc-stage');
      return s && !s.hidden && document.querySelector('#dc-title')?.textContent === 'radicals'
        && document.querySelector('#dc-pos')?.textContent;
    }, null, { timeout: 180_000 });
    const first = await split;
    const seen = [{ paras: JSON.parse(first.request().postData()).paras, answer: await first.json() }];

    // The page sends what the text layer says; the back end answers the ideographs.
    assert.ok(seen[0].paras.join('').includes('\u2FAC'), JSON.stringify(seen[0].paras));
    assert.deepEqual(seen[0].answer.sentences.map((s) => s.text), ['雨が降る日は一人で図書館へ。', '晴れた日は公園へ。']);
    assert.equal(seen[0].answer.text, '雨が降る日は一人で図書館へ。晴れた日は公園へ。');

    const rain = page.locator('#dc-parse .tok', { hasText: '雨' }).first();
    await rain.waitFor();
    await rain.click();
    const card = page.locator('#dc-lookup');
    await card.locator('.lk-entries').waitFor();
    assert.equal(await card.locator('.lk-lemma').textContent(), '雨');
    assert.equal(await card.locator('.lk-zh').first().textContent(), '雨');
    assert.deepEqual(await card.locator('.lk-senses li').allTextContents(), ['rain']);
    await page.screenshot({ path: path.join(shotDir(), 'doc-pdf-radicals.png') });
  });
});
