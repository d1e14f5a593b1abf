// A new learner's first steps on the real back end, through the application's loopback test
// bridge, with no grammar library (none can be built here): practice started from Today, and the
// screens a first trial walks through.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { openPage, shotDir } from './harness.mjs';
import { appBinary, startApp, call } from './app.mjs';
import { toastSaying } from './review-kit.mjs';

const bin = appBinary();
const UNIDIC = '/var/lib/mecab/dic/unidic';
const haveUnidic = fs.existsSync(path.join(UNIDIC, 'sys.dic'));
const skip = !bin ? 'no application binary' : !haveUnidic ? "Debian's UniDic is not installed" : false;

const localDay = () => Math.floor((Date.now() - new Date().getTimezoneOffset() * 60000) / 86400000);

let browser;
before(async () => {
  if (skip) return;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  fs.mkdirSync(shotDir(), { recursive: true });
});
after(async () => {
  await browser?.close();
});

// The analyser's own pace on a busy machine: wait for its answer, not for a guessed time.
async function analyserReady(app) {
  let state = 'loading';
  while (state === 'loading') {
    state = (await call(app, 'ja_status')).state;
    if (state === 'loading') await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal(state, 'ready');
}

// Saved sentences come in through a backup (the clip command is another screen's).
async function importClips(app, clips) {
  const doc = { schemaVersion: 1, clips, vocab: [], stats: [], practice: [], prefs: [] };
  await call(app, 'import_learning_backup', { text: JSON.stringify(doc) });
}

async function withApp(fn, { env = {}, open = {} } = {}) {
  const app = await startApp(bin, { env: { TESSORU_UNIDIC: UNIDIC, ...env } });
  let opened;
  try {
    await analyserReady(app);
    const ctx = { app, open: async (more = {}) => (opened = await openPage(browser, app.url, { bridge: false, ...open, ...more })) };
    await fn(ctx);
  } finally {
    await opened?.context.close();
    await app.stop();
  }
}

describe('Practice from Today without a grammar library', { skip }, () => {
  test('the due words are drilled in their saved sentences, whatever source is chosen', async () => {
    await withApp(async ({ app, open }) => {
      await importClips(app, [{ id: 1, text: '毎日図書館で本を読みます。', lang: 'ja', origin: '查', createdDay: localDay() }]);
      await call(app, 'add_vocab', { lemma: '図書館', reading: 'としょかん', lang: 'ja', gloss: '图书馆', sourceId: 1 });
      for (const source of ['grammar', 'vocab-cloud']) {
        await call(app, 'set_pref', { key: 'drill_source', value: source });
        const { page } = await open();
        await page.click('#tabs button[data-screen="today"]');
        await page.waitForSelector('#today-list .wordchip');
        await page.click('#today-start');
        await page.waitForSelector('#screen-practice[data-kind="mechanical"]');
        const text = await page.locator('#screen-practice').innerText();
        assert.match(text, /図書館/, source);
        assert.doesNotMatch(text, /练习暂不可用/, source);
        assert.equal((await call(app, 'session_step')).pattern, '收藏原句 · 図書館', source);
        await page.context().close();
      }
    });
  });

  test('with nothing to drill, the text never suggests the source already chosen', async () => {
    await withApp(async ({ app, open }) => {
      await call(app, 'add_vocab', { lemma: '本', reading: 'ほん', lang: 'ja', gloss: '书' });
      for (const [source, says] of [
        ['grammar', /语法库没有载入,收藏的词也还没有原句/],
        ['vocab-cloud', /AI 造句这次没有可用的句子/],
      ]) {
        await call(app, 'set_pref', { key: 'drill_source', value: source });
        const { page } = await open();
        await page.click('#tabs button[data-screen="today"]');
        await page.waitForSelector('#today-list .wordchip');
        await page.click('#today-start');
        await page.waitForSelector('#screen-practice[data-kind="produce"]');
        const text = await page.locator('#screen-practice').innerText();
        assert.match(text, /练习暂不可用/, source);
        assert.match(text, says, source);
        assert.doesNotMatch(text, /切到|下载资源/, source);
        await page.screenshot({ path: path.join(shotDir(), `trial-nothing-to-drill-${source}.png`) });
        await page.context().close();
      }
    });
  });
});

// Endless animations that are running, with the element they run on (for the message).
const runningEndless = (page) =>
  page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => a.playState === 'running' && a.effect?.getTiming().iterations === Infinity)
      .map((a) => `${a.animationName || a.constructor.name} on ${a.effect.target?.id || a.effect.target?.className}`),
  );

describe('Idle after speaking', { skip }, () => {
  test('a speak press without a speech model leaves no animation running on any screen', async () => {
    await withApp(async ({ app, open }) => {
      await importClips(app, [{ id: 1, text: '毎日図書館で本を読みます。', lang: 'ja', origin: '查', createdDay: localDay() }]);
      await call(app, 'add_vocab', { lemma: '図書館', reading: 'としょかん', lang: 'ja', gloss: '图书馆', sourceId: 1 });
      await call(app, 'set_pref', { key: 'drill_source', value: 'vocab-local' });
      const { page } = await open();
      await page.click('#tabs button[data-screen="practice"]');
      await page.waitForSelector('#screen-practice[data-kind="mechanical"]');
      await page.click('#play');
      // The notice comes up while the synthesis is asked for, and goes once it is refused.
      await page.waitForSelector('#tts-loading');
      await page.waitForSelector('#tts-loading:not(.show)', { state: 'attached' });
      for (const screen of await page.$$eval('#tabs button[data-screen], #gear', (l) => l.map((b) => b.dataset.screen))) {
        await page.click(screen === 'settings' ? '#gear' : `#tabs button[data-screen="${screen}"]`);
        await page.waitForSelector(`#screen-${screen}.active`);
        // Loading placeholders of a screen settle once its answers are in.
        await page.waitForFunction(() => !document.querySelector('.active .lk-skel, .active .skel'), null, { timeout: 20000 }).catch(() => {});
        assert.deepEqual(await runningEndless(page), [], screen);
      }
    });
  });
});

/** A chat-completions stand-in that fails every request with the status given; keeps the bodies. */
async function failingModel(status) {
  const bodies = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      bodies.push(JSON.parse(body || '{}'));
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ error: { message: 'Internal error' } }));
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${server.address().port}`, bodies, close: () => new Promise((r) => server.close(r)) };
}

describe('Chat with a saved key and a failing service', { skip }, () => {
  test('the bubble says the service failed, and the model sent is the one Settings shows', async () => {
    const model = await failingModel(500);
    try {
      await withApp(async ({ app, open }) => {
        await call(app, 'set_cloud_key', { value: 'sk-abcdefgh12345678' });
        const { page } = await open();
        await page.click('#gear');
        await page.waitForSelector('#screen-settings.active');
        const shown = await page.locator('#set-model').inputValue();
        await page.click('#tabs button[data-screen="dialogue"]');
        await page.waitForSelector('#dlg-input-row:not([hidden])');
        // The opening call may already have failed; the learner's own message is what counts.
        await page.waitForFunction(() => !document.querySelector('#dlg-list .bubble.pending'));
        await page.fill('#dlg-in', 'こんにちは');
        await page.press('#dlg-in', 'Enter');
        await page.waitForFunction(() => {
          const all = [...document.querySelectorAll('#dlg-list .bubble.assistant:not(.pending)')];
          return all.length && document.querySelector('#dlg-list .bubble.user') && !document.querySelector('#dlg-list .bubble.pending');
        });
        const last = await page.locator('#dlg-list .bubble.assistant').last().textContent();
        assert.equal(last, '(DeepSeek 这次没有回答 —— 服务出错或连不上,稍后再试)');
        assert.doesNotMatch(last, /未配置|填 DeepSeek key/);
        assert.ok(model.bodies.length >= 1);
        for (const b of model.bodies) assert.equal(b.model, shown);
      }, { env: { TESSORU_DEEPSEEK_URL: model.url } });
    } finally {
      await model.close();
    }
  });
});

describe('Erasing the learning data', { skip }, () => {
  test('the Today badge clears at once and the log goes on in its folder', async () => {
    await withApp(async ({ app, open }) => {
      for (const [lemma, reading] of [['本', 'ほん'], ['水', 'みず'], ['山', 'やま']]) {
        await call(app, 'add_vocab', { lemma, reading, lang: 'ja', gloss: '' });
      }
      const { page } = await open();
      await page.waitForSelector('#nav-today-count:not([hidden])');
      assert.equal(await page.locator('#nav-today-count').textContent(), '3');
      await page.evaluate(() => {
        window.confirm = () => true;
        window.prompt = () => '清空';
      });
      await page.click('#gear');
      await page.waitForSelector('#screen-settings.active');
      await page.click('#set-forget');
      await toastSaying(page, '已清空(可遗忘权)');
      // At once: no wait for a later load of Today.
      await page.waitForSelector('#nav-today-count[hidden]', { state: 'attached', timeout: 2000 });
      assert.equal((await call(app, 'today', { lang: 'ja' })).due.length, 0);

      const find = (dir) =>
        fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
          e.isDirectory() ? find(path.join(dir, e.name)) : e.name === 'startup.log' ? [path.join(dir, e.name)] : []);
      const [log] = find(app.home);
      assert.ok(log, 'the log file is still there');
      // Emptied, not removed: the application keeps writing to it (the unit test of the erase
      // follows a later line into it).
      assert.doesNotMatch(fs.readFileSync(log, 'utf8'), /==== 启动/, 'the lines before the erase are gone');
    });
  });
});

describe('A backup restored into a fresh data root', { skip }, () => {
  test('the saved sentences of a video and of a document both jump back to their place', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessoru-trial-backup-'));
    try {
      const webm = path.join(dir, 'clip.webm');
      // One encoder thread: libvpx's own threads cost many times the encoding's work on a busy machine.
      const made = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=25',
        '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000', '-t', '20', '-c:v', 'libvpx', '-threads', '1', '-b:v', '200k', '-deadline', 'realtime',
        '-cpu-used', '8', '-g', '25', '-c:a', 'libopus', webm]);
      assert.equal(made.status, 0, String(made.stderr));
      const book = path.join(dir, 'book.txt');
      const sentences = ['最初の文はここにあります。', '二番目の文で猫が寝ています。', '三番目の文で本を読みます。'];
      fs.writeFileSync(book, sentences.join('\n\n') + '\n');

      // The first installation saves one sentence from each and makes the backup.
      let text;
      await withApp(async ({ app }) => {
        await call(app, 'video_open', { path: webm });
        const videoClip = await call(app, 'video_add_clip', { text: '猫が好きです。', atMs: 12000, title: 'clip', lang: 'ja' });
        await call(app, 'video_close');
        const opened = await call(app, 'doc_open', { path: book });
        const charAt = opened.sentences[2].char_start;
        const docClip = await call(app, 'doc_add_clip', { text: sentences[2], charAt, lang: 'ja' });
        await call(app, 'add_vocab', { lemma: '猫', reading: 'ねこ', lang: 'ja', gloss: '猫', sourceId: videoClip });
        await call(app, 'add_vocab', { lemma: '本', reading: 'ほん', lang: 'ja', gloss: '书', sourceId: docClip });
        text = await call(app, 'export_learning_backup');
      });

      // A fresh data root restores it: both jump-backs are offered and land where they were saved.
      await withApp(async ({ app, open }) => {
        await call(app, 'import_learning_backup', { text });
        const { page } = await open();
        await page.click('#tabs button[data-screen="words"]');
        const jumps = page.locator('#wb-list button.jump:not([hidden])');
        await page.waitForFunction(() => document.querySelectorAll('#wb-list button.jump:not([hidden])').length === 2);
        assert.deepEqual((await jumps.allTextContents()).sort(), ['跳回 0:12', '跳回原文']);

        await page.locator('#wb-list button.jump:not([hidden])', { hasText: '跳回原文' }).click();
        await page.waitForFunction((want) => document.querySelector('.dc-s.cur')?.textContent === want, sentences[2]);
        await page.click('#tabs button[data-screen="words"]');
        await page.locator('#wb-list button.jump:not([hidden])', { hasText: '跳回 0:12' }).click();
        await page.locator('#screen-video.active #vd-stage:not([hidden])').waitFor();
        await page.waitForFunction(() => Math.abs((document.getElementById('vd-video')?.currentTime ?? 0) - 12) < 0.1, null, { timeout: 30000 });
        await page.screenshot({ path: path.join(shotDir(), 'trial-restored-jump.png') });
      });
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('A build without an update server', { skip }, () => {
  test('the start asks nothing that fails, and the manual check says there is no server', async () => {
    await withApp(async ({ open }) => {
      const failed = [];
      const { page, errors } = await open({
        route: async (p) => p.on('response', (r) => r.status() >= 400 && failed.push(`${r.status()} ${r.url()}`)),
      });
      await page.click('#gear');
      await page.waitForSelector('#screen-settings.active');
      await page.click('#set-update');
      await toastSaying(page, '这个版本没有配置更新服务器,不能在应用里检查更新');
      // Only the manual check asked, and its refusal is the one failure.
      assert.deepEqual(failed.filter((f) => !f.endsWith('/ipc/check_update')), []);
      assert.equal(failed.length, 1, failed.join('\n'));
      assert.equal(errors.filter((e) => /^\[api\] check_update/.test(e)).length, 1, errors.join('\n'));
    }, { env: { TESSORU_UPDATE_URL: '' } });
  });
});

describe('Small things a first trial meets', { skip }, () => {
  test('no tray: no close-to-tray choice; the rail labels cannot be selected; a short saved sentence is a sentence without a part of speech', async () => {
    await withApp(async ({ app, open }) => {
      // A subtitle line saved whole (no full stop, under nine characters) and a word beside it.
      const clip = await call(app, 'add_clip', { text: '雨が降る', lang: 'ja', origin: '视频:a' });
      await call(app, 'add_vocab', { lemma: '雨が降る', reading: '', lang: 'ja', gloss: '', sourceId: clip });
      await call(app, 'add_vocab', { lemma: '本', reading: 'ほん', lang: 'ja', gloss: '书' });
      const { page } = await open();

      await page.click('#gear');
      await page.waitForSelector('#screen-settings.active');
      await page.waitForFunction(() => document.querySelector('#set-close option[value="minimize"]')?.hidden === true);
      assert.equal(await page.locator('#set-close').inputValue(), 'exit');
      assert.deepEqual(await page.$$eval('#set-close option:not([hidden])', (l) => l.map((o) => o.textContent)), ['直接退出']);

      await page.locator('#tabs button[data-screen="stats"] .lbl').click({ clickCount: 3 });
      assert.equal(await page.evaluate(() => String(window.getSelection())), '');

      await page.click('#tabs button[data-screen="words"]');
      const card = (term) => page.locator('#wb-list .wb-t', { has: page.locator(`.jp:first-child:text-is("${term}")`) });
      await card('雨が降る').waitFor();
      assert.equal(await card('雨が降る').locator('.jp.sent').count(), 1);
      assert.equal(await card('雨が降る').locator('.wb-pos').count(), 0);
      await page.click('#wb-types .fchip[data-t="word"]');
      await page.waitForFunction(() => document.querySelectorAll('#wb-list .wb-t > .jp:first-child').length === 1);
      assert.deepEqual(await page.locator('#wb-list .wb-t > .jp:first-child').allTextContents(), ['本']);
    });
  });
});

// The selected text of a select, with the room it has left of the arrow the page draws for it
// (the two 5 px triangles placed 8 and 13 px from the right edge).
const selectRoom = (page, sel) =>
  page.$eval(sel, (el) => {
    const cs = getComputedStyle(el);
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
    const text = el.options[el.selectedIndex].textContent;
    const textRight = parseFloat(cs.paddingLeft) + parseFloat(cs.borderLeftWidth) + ctx.measureText(text).width;
    const arrowLeft = el.getBoundingClientRect().width - 13 - 5;
    return { text, textRight, arrowLeft };
  });

describe('Layout', { skip }, () => {
  test('the document menus keep their text clear of the arrow, and the word card bar covers nothing above it', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessoru-trial-layout-'));
    try {
      const book = path.join(dir, 'book.txt');
      fs.writeFileSync(book, '最初の文です。\n\n二番目の文です。\n');
      await withApp(async ({ app, open }) => {
        await call(app, 'set_pref', { key: 'tts_speed', value: '1' });
        for (const locale of ['zh-CN', 'en-US']) {
          const { page } = await open({ storage: { 'tessoru.lang': locale.startsWith('en') ? 'en' : 'zh' } });
          await page.click('#tabs button[data-screen="video"]');
          await page.evaluate((p) => import('/screens/material/doc-stage.js').then((d) => d.openDoc(p)), book);
          await page.waitForSelector('#dc-rate');
          // The zoom menu is the PDF reader's; its look is the same select, shown here by hand.
          await page.$eval('#dc-zoom', (el) => { el.hidden = false; });
          for (const sel of ['#dc-rate', '#dc-zoom']) {
            const r = await selectRoom(page, sel);
            assert.ok(r.textRight <= r.arrowLeft, `${locale} ${sel} "${r.text}": text ends at ${r.textRight}, arrow starts at ${r.arrowLeft}`);
          }
          await page.context().close();
        }

        const { page } = await open({ viewport: { width: 760, height: 560 } });
        await page.fill('#parse-in', '私は学生です');
        await page.press('#parse-in', 'Enter');
        await page.locator('#parse-out .tok', { hasText: 'は' }).click();
        await page.locator('#lookup .lk-uses li').last().waitFor();
        // Each line above the actions, brought to the bottom edge of the window, is itself there.
        const covered = await page.evaluate(async () => {
          const out = [];
          const main = document.querySelector('main');
          const bar = document.querySelector('#lookup .lk-actions');
          for (const el of document.querySelectorAll('#lookup .lk-uses li, #lookup .lk-pitch')) {
            if (!(el.compareDocumentPosition(bar) & Node.DOCUMENT_POSITION_FOLLOWING)) continue;
            main.scrollTop += el.getBoundingClientRect().bottom - main.getBoundingClientRect().bottom + 2;
            await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            const box = el.getBoundingClientRect();
            const hit = document.elementFromPoint(box.left + 8, box.bottom - 6);
            if (!el.contains(hit)) out.push(`${el.className}: ${el.textContent.slice(0, 20)} under ${hit?.className}`);
          }
          return out;
        });
        assert.deepEqual(covered, []);
      }, {});
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
