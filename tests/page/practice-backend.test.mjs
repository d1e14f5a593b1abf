// Speaking practice on the real back end, through the application's loopback test bridge, with
// Chromium's fake microphone fed a WAV made here: a saved word with its saved sentence becomes a
// session from the side rail, its prompt gets the analyser's readings, a spoken answer meets the
// scorer's refusal while it is not loaded, and the session runs through production and the rating
// of the word to the bridge to Chat.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { openPage, shotDir } from './harness.mjs';
import { appBinary, startApp, call } from './app.mjs';
import { toastSaying } from './review-kit.mjs';

const bin = appBinary();
const UNIDIC = '/var/lib/mecab/dic/unidic';
const haveUnidic = fs.existsSync(path.join(UNIDIC, 'sys.dic'));
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tessoru-practice-be-'));
const wav = path.join(tmp, 'speech.wav');

const localDay = () => Math.floor((Date.now() - new Date().getTimezoneOffset() * 60000) / 86400000);

let browser;
before(async () => {
  if (!bin || !haveUnidic) return;
  const raw = path.join(tmp, 'raw.wav');
  execFileSync('espeak-ng', ['-v', 'ja', '-w', raw, 'まいにちとしょかんでほんをよみます']);
  execFileSync('sox', [raw, '-r', '48000', '-c', '1', '-b', '16', wav]);
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream', `--use-file-for-fake-audio-capture=${wav}`,
    ],
  });
  fs.mkdirSync(shotDir(), { recursive: true });
});
after(async () => {
  await browser?.close();
  fs.rmSync(tmp, { recursive: true, force: true });
});

const skip = !bin ? 'no application binary' : !haveUnidic ? "Debian's UniDic is not installed" : false;

describe('Speaking practice on the real back end', { skip }, () => {
  test('a saved-word session from the side rail to the rating and the bridge', async () => {
    const app = await startApp(bin, { env: { TESSORU_UNIDIC: UNIDIC } });
    let opened;
    try {
      // The saved sentence comes in through a backup (the clip command is another screen's).
      const doc = { schemaVersion: 1, clips: [{ id: 1, text: '毎日図書館で本を読みます。', lang: 'ja', origin: '查', createdDay: localDay() }], vocab: [], stats: [], practice: [], prefs: [] };
      await call(app, 'import_learning_backup', { text: JSON.stringify(doc) });
      const id = await call(app, 'add_vocab', { lemma: '図書館', reading: 'としょかん', lang: 'ja', gloss: '图书馆', sourceId: 1 });
      await call(app, 'set_pref', { key: 'drill_source', value: 'vocab-local' });
      // The loader's own pace on a busy machine: wait for its answer, not for a guessed time.
      let state = 'loading';
      while (state === 'loading') {
        state = (await call(app, 'ja_status')).state;
        if (state === 'loading') await new Promise((r) => setTimeout(r, 100));
      }
      assert.equal(state, 'ready');

      opened = await openPage(browser, app.url, { bridge: false });
      const { page } = opened;
      await page.click('#tabs button[data-screen="practice"]');
      await page.waitForSelector('#screen-practice[data-kind="mechanical"]');
      assert.equal(await page.locator('#step-src-lbl').textContent(), '收藏原句');
      assert.equal(await page.locator('#step-count').textContent(), '1 / 2');
      // The cue's word is emphasised and the cue line emptied; the analyser's readings come as ruby.
      await page.waitForSelector('#screen-practice .prompt ruby');
      assert.equal(await page.locator('#screen-practice .cue').textContent(), '');
      assert.equal(await page.locator('#screen-practice .prompt em rt').textContent(), 'としょかん');

      // The scorer is not loaded here: the spoken answer is not judged, the learner is asked to
      // type what was said.
      await page.click('#mic');
      await page.waitForSelector('#mic.live');
      await page.waitForTimeout(1200);
      // Speech has reached the recording (the level meter moved), however slow the audio thread.
      await page.waitForFunction(() => Number(document.querySelector('#screen-practice .micwrap').style.getPropertyValue('--lvl')) > 0.05);
      await page.screenshot({ path: path.join(shotDir(), 'practice-backend-recording.png') });
      await page.click('#mic');
      await page.waitForSelector('#feedback .fb.notice input');
      assert.equal(await page.locator('#screen-practice.mic-busy').count(), 0);

      await page.click('#step-next');
      await page.waitForSelector('#screen-practice[data-kind="produce"]');
      assert.equal(await page.locator('#step-ctx .pill').first().textContent(), '收藏词 · 図書館');
      await page.fill('#produce-in', '昨日図書館で勉強しました');
      await page.press('#produce-in', 'Enter');
      await page.waitForSelector('#screen-practice[data-kind="rate"]');
      assert.equal(await page.locator('#screen-practice .prompt').textContent(), '図書館');
      // A new word comes back in 10 minutes, 1, 2 or 4 days.
      await page.waitForFunction(() => document.querySelector('#review-rating small.next')?.textContent);
      assert.deepEqual(await page.locator('#review-rating small.next').allTextContents(), ['10 分钟', '1 天', '2 天', '4 天']);
      await page.screenshot({ path: path.join(shotDir(), 'practice-backend-rate.png') });
      await page.click('#review-rating button.good');
      await page.waitForSelector('#screen-practice[data-kind="finish"] #to-dialogue');
      assert.equal(await page.locator('#feedback .fb.bridge .fb-h span').textContent(), '把「図書館」带进真对话');
      // The grade reached the scheduler: "good" on a new word moves it a day on.
      assert.deepEqual(await call(app, 'review_preview', { id }).then((l) => l.map((e) => e.unit)), ['min', 'day', 'day', 'day']);
      assert.notDeepEqual(await call(app, 'review_preview', { id }).then((l) => l.map((e) => e.n)), [10, 1, 2, 4]);
    } finally {
      await opened?.context.close();
      await app.stop();
    }
  });
});
