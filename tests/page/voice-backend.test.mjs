// Spoken answers judged by the real back end's pronunciation scorer: the application starts with
// a stand-in scorer in its assets folder (a model that spells the saved sentence whatever it
// hears), Chromium's fake microphone speaks into the practice screen, and the answer comes back
// as a confident verdict on the right candidate.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { openPage, shotDir } from './harness.mjs';
import { appBinary, startApp, call } from './app.mjs';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));
const bin = appBinary();
const UNIDIC = '/var/lib/mecab/dic/unidic';
const haveUnidic = fs.existsSync(path.join(UNIDIC, 'sys.dic'));
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tessoru-voice-be-'));
const wav = path.join(tmp, 'speech.wav');
const assets = path.join(tmp, 'assets');
const SENTENCE = '毎日図書館で本を読みます。';

const localDay = () => Math.floor((Date.now() - new Date().getTimezoneOffset() * 60000) / 86400000);

let browser;
before(async () => {
  if (!bin || !haveUnidic) return;
  execFileSync('/usr/bin/python3', [path.join(ROOT, 'tests/fixtures/score/make_scorer.py'), 'spell', path.join(assets, 'jp-speech'), SENTENCE]);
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

describe('Spoken answers scored by the back end', { skip }, () => {
  test('a spoken saved sentence is judged right with its confidence', async () => {
    const app = await startApp(bin, { env: { TESSORU_UNIDIC: UNIDIC, TESSORU_ASSETS_DIR: assets } });
    let opened;
    try {
      const doc = { schemaVersion: 1, clips: [{ id: 1, text: SENTENCE, lang: 'ja', origin: '查', createdDay: localDay() }], vocab: [], stats: [], practice: [], prefs: [] };
      await call(app, 'import_learning_backup', { text: JSON.stringify(doc) });
      await call(app, 'add_vocab', { lemma: '図書館', reading: 'としょかん', lang: 'ja', gloss: '图书馆', sourceId: 1 });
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
      await page.click('#mic');
      await page.waitForSelector('#mic.live');
      await page.waitForFunction(() => Number(document.querySelector('#screen-practice .micwrap').style.getPropertyValue('--lvl')) > 0.05);
      await page.click('#mic');
      await page.waitForSelector('#feedback .fb.ok');
      assert.equal(await page.locator('#feedback .fb.ok .fb-h span').first().textContent(), '念对了');
      assert.match(await page.locator('#feedback .fb.ok').textContent(), /置信 \d+%/);
      await page.screenshot({ path: path.join(shotDir(), 'voice-backend-confident.png') });
      assert.match(app.stderr(), /\[score-jp\] frames=\d+ gap=/);
    } finally {
      await opened?.context.close();
      await app.stop();
    }
  });
});
