// The Material screen on the real back end: the application headless with its test bridge and
// Debian's UniDic, media made by ffmpeg here (a 30 s WebM with a Japanese and a Chinese subtitle
// beside it), opened by drops emitted through the test bridge.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, openPage, shotDir, toastShown } from './harness.mjs';
import { appBinary, startApp } from './app.mjs';

const bin = appBinary();
const UNIDIC = '/var/lib/mecab/dic/unidic';
const haveUnidic = fs.existsSync(path.join(UNIDIC, 'sys.dic'));
const haveFfmpeg = spawnSync('ffmpeg', ['-version']).status === 0;
const skip = !bin ? 'no built application' : !haveUnidic ? "Debian's UniDic is not installed" : !haveFfmpeg ? 'no ffmpeg' : false;

const CUES = [
  ['00:00:02,000', '00:00:04,000', '猫が魚を食べる', '猫吃鱼'],
  ['00:00:04,000', '00:00:06,000', '学生は本を読む', '学生读书'],
  ['00:00:09,000', '00:00:11,500', '今日は雨が降る', '今天下雨'],
  ['00:00:20,000', '00:00:23,000', '明日は家を出る', '明天出门'],
];
const srt = (col) => CUES.map((c, i) => `${i + 1}\n${c[0]} --> ${c[1]}\n${c[col]}\n`).join('\n');

function ffmpeg(args) {
  const r = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`ffmpeg ${args.join(' ')}: ${r.stderr}`);
}

function makeMedia(dir) {
  const webm = path.join(dir, 'clip.webm');
  // One encoder thread: libvpx's own threads cost many times the encoding's work on a busy machine.
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000',
    '-t', '30', '-c:v', 'libvpx', '-threads', '1', '-b:v', '300k', '-deadline', 'realtime', '-cpu-used', '8', '-g', '25', '-c:a', 'libopus', webm]);
  fs.writeFileSync(path.join(dir, 'clip.ja.srt'), srt(2));
  fs.writeFileSync(path.join(dir, 'clip.zh.srt'), srt(3));
  return webm;
}

const sql = (db, statement) => {
  const r = spawnSync('sqlite3', [db, statement], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`sqlite3: ${r.stderr}`);
  return r.stdout.trim();
};

const invoke = (page, cmd, args = {}) => page.evaluate(([c, a]) => window.__TESSORU__.invoke(c, a), [cmd, args]);
const video = (page, expr) => page.evaluate((e) => new Function('v', `return ${e}`)(document.getElementById('vd-video')), expr);

describe('Material screen on the real back end', { skip }, () => {
  let browser;
  let app;
  let dir;
  let webm;
  let page;
  let context;
  let errors;
  let db;
  const analyses = [];

  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessoru-material-'));
    webm = makeMedia(dir);
    fs.mkdirSync(shotDir(), { recursive: true });
    browser = await launch();
    app = await startApp(bin, { env: { TESSORU_UNIDIC: UNIDIC } });
    db = path.join(app.home, '.tessoru', 'tessoru.db');
    ({ page, context, errors } = await openPage(browser, app.url, { bridge: false, viewport: { width: 1280, height: 900 } }));
    page.on('request', (r) => {
      if (r.url().includes('/ipc/analyze')) analyses.push(JSON.parse(r.postData() || '{}').text);
    });
    // The analyser is ready once it answers with tokens.
    await page.waitForFunction(async () => {
      const t = await window.__TESSORU__.invoke('analyze', { text: '猫', lang: 'ja' });
      return Array.isArray(t) && t.length > 0;
    }, null, { timeout: 120000, polling: 500 });
    await page.click('#tabs button[data-screen="video"]');
    await page.locator('#vd-drop').waitFor();
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await app?.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  // Waits until the warm-up of the opened video is over: unmuted, paused, no seek in flight.
  const warmedUp = () =>
    page.waitForFunction(() => {
      const v = document.getElementById('vd-video');
      return v.readyState >= 2 && !v.muted && v.paused && !v.seeking && v.dataset.primed === '1';
    }, null, { timeout: 30000 });

  async function drop(paths) {
    await page.evaluate(() => document.getElementById('vd-video').removeAttribute('data-primed'));
    await app.emit(page, 'shell:drag-drop', { paths });
    await page.locator('#vd-stage:not([hidden])').waitFor();
    await warmedUp();
  }

  test('a drop opens the video with its subtitle note, translations and cue list', async () => {
    await drop([webm]);
    assert.equal(await page.textContent('#vd-note'), '字幕:clip.ja.srt(4 句)· 只在内存里解析,只有你收藏的句子会保存');
    assert.deepEqual(await page.locator('#vd-list .vd-li-x').allTextContents(), CUES.map((c) => c[2] + c[3]));
    assert.match(await page.textContent('#vd-list .vd-list-h'), /字幕 · 4 句/);
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => document.querySelectorAll('#vd-parse .tok').length > 0);
    assert.equal(await page.textContent('#vd-tr'), '猫吃鱼');
    assert.equal(await page.isVisible('#vd-tr'), true);
    await page.screenshot({ path: path.join(shotDir(), 'material-open.png') });
  });

  test('the decoding note stands only while decoding is waited for, and clears once playback moves on', async () => {
    const DECODING = '正在解码…(高分辨率的片子在这台机器上要等几秒)';
    const HELD = JSON.stringify(['waiting', 'stalled', 'canplay', 'playing']);
    const subNote = await page.textContent('#vd-note');
    // Playback runs on between the cues without pausing by itself.
    await page.keyboard.press('a');
    await toastShown(page, '逐句自动暂停:关');
    // From the third cue on, through the gap after it, by the screen's own seek.
    await page.locator('#vd-list .vd-li[data-i="2"]').click();
    await page.waitForFunction(() => Math.abs(document.getElementById('vd-video').currentTime - 9) < 0.05);
    await page.evaluate(() => {
      window.__notes = [];
      new MutationObserver(() => window.__notes.push(document.getElementById('vd-note').textContent))
        .observe(document.getElementById('vd-note'), { childList: true, characterData: true, subtree: true });
    });
    await page.click('#vd-play');
    await page.waitForFunction(() => document.getElementById('vd-video').currentTime > 9.2, null, { timeout: 10000 });
    try {
      // The media's own events that start or end a wait are held back throughout, and the test
      // sets how much is decoded: on a busy machine the element's decoding falls behind for a
      // moment now and then (readyState 2 at once, its "waiting" queued behind, then "canplay" and
      // "playing"), which could stand in for the state a step is about and show or cancel the note.
      await video(page, `(v.__hold = (e) => e.isTrusted && e.stopImmediatePropagation(), ${HELD}.forEach((n) => v.addEventListener(n, v.__hold, true)))`);

      // A "stalled" (the download paused) while enough is decoded: no note, while 1.5 s play on.
      await video(page, "Object.defineProperty(v, 'readyState', { get: () => 4, configurable: true })");
      const t0 = await video(page, 'v.currentTime');
      await video(page, "v.dispatchEvent(new Event('stalled'))");
      await page.waitForFunction((t) => document.getElementById('vd-video').currentTime > t + 1.5, t0, { timeout: 10000 });
      assert.deepEqual(await page.evaluate(() => window.__notes), []);

      // A real wait: the note comes, and goes once playback moves on though no "playing" follows.
      await video(page, "(Object.defineProperty(v, 'readyState', { get: () => 1, configurable: true }), v.dispatchEvent(new Event('waiting')))");
      await page.waitForFunction((d) => document.getElementById('vd-note').textContent === d, DECODING, { timeout: 10000 });
      await video(page, 'delete v.readyState');
      await page.waitForFunction((d) => document.getElementById('vd-note').textContent !== d, DECODING, { timeout: 5000 });
      assert.equal(await page.textContent('#vd-note'), subNote);
      assert.equal(await video(page, 'v.paused'), false);
    } finally {
      await video(page, `v.__hold && ${HELD}.forEach((n) => v.removeEventListener(n, v.__hold, true))`);
      await video(page, 'delete v.readyState');
      if (!(await video(page, 'v.paused'))) await page.click('#vd-play');
      await page.keyboard.press('a');
      await toastShown(page, '逐句自动暂停:开');
    }
  });

  test('autopause stops at the end of each of two back-to-back cues', async () => {
    await page.locator('#vd-list .vd-li[data-i="0"]').click();
    await page.waitForFunction(() => Math.abs(document.getElementById('vd-video').currentTime - 2) < 0.05);
    await page.click('#vd-play');
    await page.waitForFunction(() => document.getElementById('vd-video').paused, null, { timeout: 15000, polling: 50 });
    const first = await video(page, 'v.currentTime');
    assert.ok(first > 3.9 && first < 4.4, `paused at ${first}`);
    await page.click('#vd-play');
    await page.waitForFunction(() => !document.getElementById('vd-video').paused);
    await page.waitForFunction(() => document.getElementById('vd-video').paused, null, { timeout: 15000, polling: 50 });
    const second = await video(page, 'v.currentTime');
    assert.ok(second > 5.9 && second < 6.4, `paused at ${second}`);
    assert.equal(await page.textContent('#vd-list .vd-li.on .vd-li-x'), CUES[1][2] + CUES[1][3]);
  });

  test('a slider drag across three cues sends one seek and analyses only where it lands', async () => {
    await page.evaluate(() => {
      const v = document.getElementById('vd-video');
      window.__seeks = 0;
      v.addEventListener('seeking', () => window.__seeks++);
    });
    analyses.length = 0;
    // Every text the parse pane shows during the gesture.
    await page.evaluate(() => {
      window.__shown = [];
      new MutationObserver(() => window.__shown.push(document.getElementById('vd-parse').textContent))
        .observe(document.getElementById('vd-parse'), { childList: true, subtree: true });
    });
    const box = await page.locator('#vd-seek').boundingBox();
    const at = (s) => box.x + 8 + ((box.width - 16) * s) / 30;
    await page.mouse.move(at(1), box.y + box.height / 2);
    await page.mouse.down();
    for (const s of [3, 5, 7, 10, 15, 19, 21]) await page.mouse.move(at(s), box.y + box.height / 2, { steps: 3 });
    await page.mouse.up();
    await page.waitForFunction(() => document.querySelector('#vd-parse')?.textContent.includes('家'), null, { timeout: 10000 });
    await page.waitForTimeout(1500);
    assert.equal(await page.evaluate(() => window.__seeks), 1);
    // The landing cue may already be in the cache from the read-ahead; no other cue is analysed.
    assert.ok(analyses.every((t) => t === CUES[3][2]), JSON.stringify(analyses));
    const shown = (await page.evaluate(() => window.__shown)).filter(Boolean);
    assert.ok(shown.length > 0 && shown.every((t) => !CUES.slice(0, 3).some((c) => t.includes(c[2][0]))), JSON.stringify(shown));
    const t = await video(page, 'v.currentTime');
    assert.ok(t > 20 && t < 23, `landed at ${t}`);
  });

  test('F saves the cue (已收藏), F again removes it', async () => {
    await page.locator('#vd-list .vd-li[data-i="2"]').click();
    await page.waitForFunction(() => document.querySelector('#vd-parse')?.textContent.includes('雨'));
    await page.keyboard.press('f');
    await toastShown(page, '已收藏这句 · 出自 clip 0:09');
    await page.waitForFunction(() => document.getElementById('vd-save').textContent === '已收藏');
    assert.equal(await page.getAttribute('#vd-save', 'title'), '已收藏 · 点击取消');
    await page.keyboard.press('f');
    await toastShown(page, '已取消收藏');
    await page.waitForFunction(() => document.getElementById('vd-save').textContent === '收藏');
  });

  test('three words saved from one cue make one saved sentence with its time', async () => {
    await page.locator('#vd-list .vd-li[data-i="0"]').click();
    const row = page.locator('#vd-unknowns');
    await row.locator('.unkchip').first().waitFor();
    for (const w of ['猫', '魚', '食べる']) await row.locator('.unkchip', { hasText: w }).click();
    await row.locator('.unk-save').click();
    await toastShown(page, '已收藏 3 个词', { contains: true });
    assert.equal(sql(db, `select count(*), media_at_ms, media_path from clip_source where text = '${CUES[0][2]}'`), `1|2000|${webm}`);
    assert.equal(sql(db, `select count(*), count(distinct source_id) from vocab where lemma in ('猫','魚','食べる')
      and source_id = (select id from clip_source where text = '${CUES[0][2]}')`), '3|1');
  });

  test('a stored position of 11 s resumes at 0:11 with its toast and stays there after the warm-up', async () => {
    await page.click('#vd-close');
    await page.locator('#vd-drop:not([hidden])').waitFor();
    const list = JSON.parse(await invoke(page, 'get_pref', { key: 'video_recent' }));
    const mine = list.find((e) => e.path === webm);
    assert.ok(mine && mine.title === 'clip', JSON.stringify(list));
    await invoke(page, 'set_pref', { key: 'video_recent', value: JSON.stringify([{ ...mine, at: 11000, dur: 30000 }]) });
    await page.locator('#vd-recent .vd-rec-open').first().click();
    await toastShown(page, '从上次的 0:11 继续');
    await page.waitForFunction(() => document.getElementById('vd-video').dataset.primed === '1', null, { timeout: 30000 });
    await page.waitForTimeout(1000);
    const t = await video(page, 'v.currentTime');
    assert.ok(Math.abs(t - 11) < 0.05, `at ${t}`);
    assert.equal(await video(page, 'v.paused'), true);
  });

  test('a cached draft highlights the word under the playhead', async () => {
    const draft = path.join(dir, 'draft.webm');
    fs.copyFileSync(webm, draft);
    const st = fs.statSync(draft);
    const key = crypto.createHash('sha256').update(`asr|${fs.realpathSync(draft)}|${st.size}|${Math.floor(st.mtimeMs / 1000)}`).digest('hex');
    const text = '猫が魚を食べる';
    // One time per character: 猫 1.0 s, が 1.5 s, 魚 2.0 s, を 2.5 s, 食べる 3.0 s.
    const doc = { cues: [{ start_ms: 1000, end_ms: 5000, text, char_ms: [1000, 1500, 2000, 2500, 3000, 3000, 3000], confirmed: true }], quick: false, refined: false };
    sql(db, `insert or replace into asr_cache(key, json, updated_at) values ('${key}', '${JSON.stringify(doc)}', 0)`);
    await page.click('#vd-close');
    await drop([draft]);
    await page.locator('#vd-list .vd-li[data-i="0"]').click();
    await page.waitForFunction(() => document.querySelectorAll('#vd-parse .tok').length >= 4);
    // Every change of the lit word is recorded with the playhead at that moment, so that a busy
    // machine, which may skip ahead between two looks, cannot miss a word while it is lit.
    await page.evaluate(() => {
      const box = document.getElementById('vd-parse');
      const v = document.getElementById('vd-video');
      globalThis.__lit = [];
      new MutationObserver(() => {
        const word = box.querySelector('.tok.speaking')?.textContent ?? null;
        const last = globalThis.__lit.at(-1);
        if (word && word !== last?.word) globalThis.__lit.push({ word, at: v.currentTime });
      }).observe(box, { subtree: true, attributes: true, attributeFilter: ['class'] });
    });
    await page.click('#vd-play');
    await page.waitForFunction(() => document.getElementById('vd-video').currentTime > 3.2, null, { timeout: 15000, polling: 50 });
    await page.click('#vd-play');
    const lit = await page.evaluate(() => globalThis.__lit);
    // Where each word starts, from the cue's character times. A word is lit from its start until
    // the next word's, at the page's next time update, which a busy machine may hold back: never
    // early, and up to 0.6 s late.
    const starts = [['猫', 1.0], ['が', 1.5], ['魚', 2.0], ['を', 2.5], ['食べる', 3.0]];
    const litWithin = (k, from, to) => starts[k][1] <= to && (starts[k + 1]?.[1] ?? Infinity) > from;
    assert.ok(lit.some((l) => l.word.includes('魚')), JSON.stringify(lit));
    for (const { word, at } of lit) {
      const k = starts.findIndex(([w]) => word.includes(w));
      assert.ok(k >= 0 && litWithin(k, at - 0.6, at + 0.05), `${word} lit at ${at}: ${JSON.stringify(lit)}`);
    }
    const order = lit.map((l) => starts.findIndex(([w]) => l.word.includes(w)));
    assert.deepEqual(order, [...order].sort((a, b) => a - b), JSON.stringify(lit));
  });

  test('the jump button of a word saved here reopens the video paused at its cue, and is disabled once the file is gone', async () => {
    await page.click('#vd-close');
    await page.click('#tabs button[data-screen="words"]');
    const jump = page.locator('#wb-list button.jump:not([hidden])').first();
    await jump.waitFor();
    assert.equal(await jump.textContent(), '跳回 0:02');
    await jump.click();
    await page.locator('#screen-video.active #vd-stage:not([hidden])').waitFor();
    await page.waitForFunction(() => document.getElementById('vd-video').dataset.primed === '1', null, { timeout: 30000 });
    await page.waitForFunction(() => document.querySelector('#vd-parse')?.textContent.includes('猫'));
    // The warm-up's last seek may still be cooling down.
    await page.waitForFunction(() => Math.abs(document.getElementById('vd-video').currentTime - 2) < 0.05, null, { timeout: 5000 });
    assert.equal(await video(page, 'v.paused'), true);
    assert.equal(await page.textContent('#vd-list .vd-li.on .vd-li-t'), '0:02');
    await page.click('#vd-close');
    fs.renameSync(webm, `${webm}.gone`);
    try {
      await page.click('#tabs button[data-screen="today"]');
      await page.click('#tabs button[data-screen="words"]');
      const gone = page.locator('#wb-list button.jump:not([hidden])').first();
      await page.waitForFunction(() => document.querySelector('#wb-list button.jump:not([hidden])')?.disabled === true);
      assert.equal(await gone.textContent(), '原片已不在这台机器上');
      assert.equal(await gone.getAttribute('title'), webm);
    } finally {
      fs.renameSync(`${webm}.gone`, webm);
    }
  });

  // The answer names a subtitle by its file name; reopening the open video must still find it,
  // whether it lay beside the video or was dropped from another folder.
  test('a jump back into the open video, and a return to the screen, keep its subtitle', async () => {
    const opened = [];
    const onResponse = async (r) => {
      if (r.url().includes('/ipc/video_open')) opened.push(await r.json().catch(() => null));
    };
    page.on('response', onResponse);
    // The handler reads each answer's body after the response event: wait for it to have read one.
    const answered = async () => {
      for (let i = 0; i < 1500 && opened.length === 0; i++) await new Promise((r) => setTimeout(r, 20));
    };
    const texts = () => page.locator('#vd-list .vd-li-x').allTextContents();
    const jumpBack = async () => {
      await page.click('#tabs button[data-screen="words"]');
      await page.evaluate(() => document.getElementById('vd-video').removeAttribute('data-primed'));
      opened.length = 0;
      const jump = page.locator('#wb-list button.jump:not([hidden])', { hasText: '跳回 0:02' }).first();
      await jump.click();
      await page.locator('#screen-video.active #vd-stage:not([hidden])').waitFor();
      await warmedUp();
      await answered();
    };
    // Left for My words and back by the tab: the page reopens the video and warms it up again. The
    // next drop must not take the end of this warm-up for its own, so it is waited for here.
    const returnByTab = async () => {
      await page.click('#tabs button[data-screen="words"]');
      await page.evaluate(() => document.getElementById('vd-video').removeAttribute('data-primed'));
      opened.length = 0;
      await page.click('#tabs button[data-screen="video"]');
      await warmedUp();
      await answered();
    };
    try {
      await page.click('#tabs button[data-screen="video"]');
      await drop([webm]);
      // Left for My words with the video open, then back by the jump.
      await jumpBack();
      assert.deepEqual(await texts(), CUES.map((c) => c[2] + c[3]));
      assert.equal(await page.textContent('#vd-note'), '字幕:clip.ja.srt(4 句)· 只在内存里解析,只有你收藏的句子会保存');
      assert.equal(await page.textContent('#vd-list .vd-li.on .vd-li-t'), '0:02');
      assert.equal(opened.length, 1);
      assert.equal(opened[0]?.subtitle, 'clip.ja.srt');

      // Left and back by the tab: the fresh answer still reads the subtitle.
      await returnByTab();
      assert.equal(opened.length, 1);
      assert.equal(opened[0]?.subtitle, 'clip.ja.srt');
      assert.equal(opened[0]?.cues.length, CUES.length);
      assert.equal(opened[0]?.note, null);

      // A subtitle dropped from another folder is the one the jump and the return read again.
      const other = fs.mkdtempSync(path.join(os.tmpdir(), 'tessoru-material-sub-'));
      try {
        const sub = path.join(other, 'other.srt');
        fs.writeFileSync(sub, '1\n00:00:01,000 --> 00:00:03,000\n犬が走る\n\n2\n00:00:03,000 --> 00:00:05,000\n鳥が鳴く\n');
        await drop([sub]);
        assert.deepEqual(await texts(), ['犬が走る', '鳥が鳴く']);
        await jumpBack();
        assert.deepEqual(await texts(), ['犬が走る', '鳥が鳴く']);
        assert.equal(opened[0]?.subtitle, 'other.srt');
        await returnByTab();
        assert.equal(opened.length, 1);
        assert.equal(opened[0]?.subtitle, 'other.srt');
        assert.equal(opened[0]?.cues.length, 2);
      } finally {
        fs.rmSync(other, { recursive: true, force: true });
      }
      await page.click('#vd-close');
    } finally {
      page.off('response', onResponse);
    }
  });

  // A Linux file name cannot hold "/", so the markup is one without it.
  test('a file named with markup shows that title as text', async () => {
    const title = '<i>x<i><img src=x onerror=alert(1)>';
    const odd = path.join(dir, `${title}.webm`);
    fs.copyFileSync(webm, odd);
    await page.click('#tabs button[data-screen="video"]');
    await drop([odd]);
    assert.equal(await page.textContent('#vd-name'), title);
    assert.equal(await page.locator('#screen-video i:not(.vd-rec-bar):not(.selbox), #screen-video img').count(), 0);
    assert.deepEqual(errors.filter((e) => !/check_update|Failed to load resource|is not built yet/.test(e)), []);
  });
});
