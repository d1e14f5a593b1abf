// The transcription panel on the real back end: the application headless with its test bridge, the
// stand-in recogniser copied into its assets folder when a test needs it, a loopback asset server
// that can hold a run in the model's download (so it stays active until the test lets it go), and
// a 10 s WebM made here whose audio (Vorbis: the decoder takes no Opus) is silence with two noise
// bursts (the stand-in hears loud frames).
// The page's clock is Playwright's, so the 20-s retry is driven by the test, not waited for.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { launch, openPage, pauseClock, shotDir, toastShown } from './harness.mjs';
import { appBinary, startApp } from './app.mjs';

const bin = appBinary();
const MODELS = path.join(path.dirname(path.dirname(bin || '.')), 'fixtures', 'asr-models', 'asr-gtcrn');
const UNIDIC = '/var/lib/mecab/dic/unidic';
const haveFfmpeg = spawnSync('ffmpeg', ['-version']).status === 0;
const skip = !bin ? 'no built application'
  : !fs.existsSync(MODELS) ? 'the stand-in recogniser is not built'
  : !fs.existsSync(path.join(UNIDIC, 'sys.dic')) ? "Debian's UniDic is not installed"
  : !haveFfmpeg ? 'no ffmpeg' : false;

const VIEW = { width: 1000, height: 800 };
const RATE = 16000;

// 16-bit mono WAV: silence with uniform noise of amplitude 0.5 over [from, to) seconds.
function burstsWav(file, seconds, bursts) {
  const n = seconds * RATE;
  const data = Buffer.alloc(n * 2);
  let seed = 7;
  const rand = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32) * 2 - 1;
  for (const [from, to] of bursts) {
    for (let i = from * RATE; i < to * RATE; i++) data.writeInt16LE(Math.round(rand() * 16384), i * 2);
  }
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(RATE, 24);
  head.writeUInt32LE(RATE * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  fs.writeFileSync(file, Buffer.concat([head, data]));
}

function makeMedia(dir) {
  const wav = path.join(dir, 'bursts.wav');
  burstsWav(wav, 10, [[1, 2], [6, 7]]);
  const webm = path.join(dir, 'talk.webm');
  // One encoder thread: libvpx's own threads cost many times the encoding's work on a busy machine.
  const r = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25',
    '-i', wav, '-t', '10', '-c:v', 'libvpx', '-threads', '1', '-b:v', '200k', '-deadline', 'realtime', '-cpu-used', '8', '-g', '25',
    '-c:a', 'libvorbis', '-shortest', webm], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`ffmpeg: ${r.stderr}`);
  return webm;
}

// The model's asset server: every request fails with 404, except while held. A held manifest
// request waits until the test feeds it, then gets a manifest offering the model, whose archive
// then comes a few KiB a second and never ends, until the test releases it and the transfer is cut.
// The application gives up on a manifest after 30 s, on a download only when it stalls: a run held
// in the download stays active for as long as a test needs it, however slow the machine.
const ARCHIVE = 'asr-jp.tar.gz';
const ARCHIVE_BYTES = 64 << 20;
const manifestJson = (size = ARCHIVE_BYTES) => JSON.stringify({
  version: '1',
  assets: [{
    code: crypto.createHash('sha256').update('asr-jp').digest('hex').slice(0, 16),
    archive: ARCHIVE,
    sha256: '',
    size,
    enc: false,
  }],
});

async function assetServer() {
  let held = null; // manifest answers waiting while held
  let fed = false;
  let archive = null; // a real archive fed by the test, served whole in place of the trickle
  const streams = new Set();
  const trickle = (res) => {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': ARCHIVE_BYTES });
    const timer = setInterval(() => res.write(Buffer.alloc(4096)), 250);
    const s = { res, timer };
    streams.add(s);
    res.on('close', () => {
      clearInterval(timer);
      streams.delete(s);
    });
  };
  const manifest = () => manifestJson(archive ? archive.length : ARCHIVE_BYTES);
  const server = http.createServer((req, res) => {
    if (held && fed && archive && req.url.endsWith(`/${ARCHIVE}`)) {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': archive.length }).end(archive);
    } else if (held && fed && req.url.endsWith(`/${ARCHIVE}`)) trickle(res);
    else if (held && fed && req.url.endsWith('/manifest.json')) res.writeHead(200, { 'Content-Type': 'application/json' }).end(manifest());
    else if (held && req.url.endsWith('/manifest.json')) held.push(res);
    else res.writeHead(404).end('not here');
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    hold: () => {
      held = [];
      fed = false;
    },
    waiting: () => held?.length ?? 0,
    streaming: () => streams.size,
    // With `real` (a gzip-compressed tar of the model) the download delivers it; else it trickles.
    feed: (real = null) => {
      fed = true;
      archive = real;
      for (const res of held ?? []) res.writeHead(200, { 'Content-Type': 'application/json' }).end(manifest());
      if (held) held.length = 0;
    },
    release: () => {
      for (const res of held ?? []) res.writeHead(404).end('not here');
      for (const { res, timer } of streams) {
        clearInterval(timer);
        res.destroy();
      }
      streams.clear();
      held = null;
      fed = false;
      archive = null;
    },
    close: () => new Promise((ok) => { server.closeAllConnections?.(); server.close(ok); }),
  };
}

const sql = (db, statement) => {
  const r = spawnSync('sqlite3', [db, statement], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`sqlite3: ${r.stderr}`);
  return r.stdout.trim();
};

// Waits for a condition of the back end's files; the deadline only ends a test that hangs.
async function until(what, fn, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

describe('transcription panel on the real back end', { skip }, () => {
  let browser;
  let app;
  let assets;
  let dir;
  let talk; // the video transcribed from the button
  let other; // a copy with a quick draft in the cache
  let page;
  let context;
  let errors;
  let db;
  const calls = { video_transcribe: 0, video_refine: 0 };

  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessoru-asr-page-'));
    talk = makeMedia(dir);
    other = path.join(dir, 'other.webm');
    fs.copyFileSync(talk, other);
    fs.mkdirSync(shotDir(), { recursive: true });
    assets = await assetServer();
    browser = await launch();
    app = await startApp(bin, { env: { TESSORU_UNIDIC: UNIDIC, TESSORU_ASSETS_BASE: assets.base } });
    db = path.join(app.home, '.tessoru', 'tessoru.db');
    ({ page, context, errors } = await openPage(browser, app.url, {
      bridge: false,
      viewport: VIEW,
      route: (p) => p.clock.install(),
    }));
    page.on('request', (r) => {
      const cmd = /\/ipc\/([a-z_]+)$/.exec(r.url())?.[1];
      if (cmd in calls) calls[cmd]++;
    });
    await page.waitForFunction(async () => {
      const t = await window.__TESSORU__.invoke('analyze', { text: '猫', lang: 'ja' });
      return Array.isArray(t) && t.length > 0;
    }, null, { timeout: 120000, polling: 500 });
    await page.click('#tabs button[data-screen="video"]');
    await page.locator('#vd-drop').waitFor();
  });
  after(async () => {
    assets?.release();
    await context?.close();
    await browser?.close();
    await app?.stop();
    await assets?.close();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  const invoke = (cmd, args = {}) => page.evaluate(([c, a]) => window.__TESSORU__.invoke(c, a), [cmd, args]);
  const text = (sel) => page.textContent(sel);
  const visible = (sel) => page.isVisible(sel);
  const note = () => text('#vd-note');
  // The stored transcription documents (the two videos' documents differ in their cues).
  const savedDocs = () => {
    try {
      const rows = sql(db, 'select json from asr_cache');
      return rows ? rows.split('\n').map((r) => JSON.parse(r)) : [];
    } catch {
      return []; // busy while the application writes: asked again
    }
  };

  // Every event the back end sent before this call has reached the page: a last event of the
  // test's own, whose handler is in place before it is emitted, comes after them.
  async function eventsDelivered() {
    await page.evaluate(async () => {
      let synced;
      window.__synced = new Promise((ok) => { synced = ok; });
      await window.__TESSORU__.listen('test-sync', () => synced(true));
    });
    await app.emit(page, 'test-sync', {});
    assert.equal(await page.evaluate(() => window.__synced), true);
  }

  async function drop(file) {
    await app.emit(page, 'shell:drag-drop', { paths: [file] });
    await page.waitForFunction((name) => document.getElementById('vd-name')?.textContent === name && !document.getElementById('vd-stage').hidden,
      path.basename(file, '.webm'));
  }

  // Every element of the panel that is shown lies inside the 1000×800 window.
  async function shot(name) {
    await page.screenshot({ path: path.join(shotDir(), `asr-${name}.png`) });
    for (const sel of ['#vd-asr', '#vd-asr-hint', '#vd-asr-prog', '#vd-note', '#vd-draft', '#vd-redo']) {
      const loc = page.locator(sel);
      if (!(await loc.count()) || !(await loc.isVisible())) continue;
      const b = await loc.boundingBox();
      assert.ok(b.x >= 0 && b.y >= 0 && b.x + b.width <= VIEW.width && b.y + b.height <= VIEW.height,
        `${sel} of ${name} at ${JSON.stringify(b)}`);
    }
  }

  test('a model that cannot be fetched: the hint says where its files go, the download\'s own error stays at hand', async () => {
    await drop(talk);
    await page.waitForFunction(() => document.getElementById('vd-asr')?.textContent === '下载听写模型(153MB)并听一遍');
    await page.click('#vd-asr');
    const dir = path.join(app.home, '.tessoru', 'assets', 'v1', 'asr-jp');
    const want = `听写模型没能就位:下载不到。也可以把听写模型的文件(tokens.txt 等)放进 ${dir},再点一次`;
    await page.waitForFunction((w) => document.getElementById('vd-asr-hint')?.textContent === w, want, { timeout: 60000 });
    assert.match(await page.getAttribute('#vd-asr-hint', 'title'), /^听写模型没能就位:拉 manifest/);
    assert.equal(await page.isEnabled('#vd-asr'), true);
    assert.equal(await visible('#vd-asr-prog'), false);
    assert.equal(await invoke('asr_state'), false);
    await shot('no-model-error');
    await page.click('#vd-close');
  });

  test('without the model the button offers the download; the run shows its progress while the model is fetched', async () => {
    assets.hold();
    await drop(talk);
    await page.waitForFunction(() => document.getElementById('vd-asr')?.textContent === '下载听写模型(153MB)并听一遍');
    assert.equal(await text('#vd-asr-hint'), '只下这一次;不下也能看,只是没有解析');
    await shot('no-model');
    // The other video will open as a quick draft whose gap after its only cue holds the second burst.
    const seed = [{ start_ms: 800, end_ms: 2200, text: 'ああ', char_ms: [1000, 1500], confirmed: false }];
    assert.equal(await invoke('asr_save_state', { path: other, cues: seed, quick: true, refined: false }), true);
    await page.click('#vd-asr');
    await page.waitForFunction(() => !document.getElementById('vd-asr-prog').hidden);
    assert.equal(await text('#vd-asr-prog .vd-asr-msg'), '准备听写模型…');
    assert.equal(await page.isDisabled('#vd-asr'), true);
    await until('the manifest request', () => assets.waiting() > 0);
    // From here the run waits in the model's never-ending download.
    assets.feed();
    await until('the model download', () => assets.streaming() > 0);
    assert.equal(await invoke('asr_state'), true);
    await shot('progress');
  });

  test('a refinement refused while a run is active is tried again after 20 s of the page\'s clock', async () => {
    await pauseClock(page);
    const before = calls.video_refine;
    try {
      await drop(other);
      await until('the refinement request', () => calls.video_refine === before + 1);
      await page.waitForFunction(() => !document.getElementById('vd-redo').hidden);
      assert.equal(await note(), '机器听写草稿 · 共 1 句 —— 要收藏哪句,先由你核对哪句(其余不用管)');
      // At this width the cue list is a panel; it stays open for the videos opened after.
      if (!(await visible('#vd-list'))) await page.click('#vd-listbtn');

      await page.clock.fastForward(19000);
      assert.equal(calls.video_refine, before + 1);
      assert.equal(await visible('#vd-redo'), true);
      await page.clock.fastForward(1000);
      await until('the second refinement request', () => calls.video_refine === before + 2);
      await page.waitForFunction(() => !document.getElementById('vd-redo').hidden);

      // The held run fails; its error is the other video's, not this one's: no toast here.
      const toastsBefore = await page.evaluate(() => window.__toastLog.length);
      assets.release();
      await until('the held run\'s end', async () => (await invoke('asr_state')) === false);
      await eventsDelivered();
      assert.deepEqual(await page.evaluate((n) => window.__toastLog.slice(n).map((t) => t.text), toastsBefore), []);
      fs.cpSync(MODELS, path.join(app.home, '.tessoru', 'assets', 'v1', 'asr-jp'), { recursive: true });
      await page.clock.fastForward(20000);
      await until('the third refinement request', () => calls.video_refine === before + 3);
    } finally {
      // A failure must not leave the page's clock stopped, or the run held, for the tests after it.
      await page.clock.resume();
      assets.release();
    }

    await toastShown(page, '后台补漏:补回 1 句(都要确认)');
    await page.waitForFunction(() => document.getElementById('vd-note').textContent === '机器听写草稿 · 共 2 句 · 已补漏,补回 1 句');
    assert.equal(await page.locator('#vd-list .vd-li.draft').count(), 2);
    const doc = await until('the refined draft saved', () => savedDocs().find((d) => d.refined && d.cues.length === 2));
    assert.equal(doc.quick, true);
    assert.equal(doc.cues[0].text, 'ああ');
    assert.ok(doc.cues[1].start_ms >= 5000, JSON.stringify(doc.cues[1]));
    assert.deepEqual(doc.cues.map((c) => c.confirmed), [false, false]);
    assert.equal(await visible('#vd-redo'), true);
    await shot('refined');
  });

  test('with the model the button transcribes the video into a draft of two cues', async () => {
    await page.click('#vd-close');
    await drop(talk);
    // The box is drawn with the button's text; the hint follows once the model's state is known.
    await page.waitForFunction(() => document.getElementById('vd-asr-hint')?.textContent);
    assert.equal(await text('#vd-asr'), '让 tessoru 听一遍');
    assert.equal(await text('#vd-asr-hint'), '会有听错 —— 要收藏的句子由你核对过才能进单词本');
    await shot('ready');
    const before = calls.video_transcribe;
    await page.click('#vd-asr');
    await toastShown(page, '听写完成:2 句');
    assert.equal(calls.video_transcribe, before + 1);
    assert.equal(await note(), '机器听写草稿 · 共 2 句 —— 要收藏哪句,先由你核对哪句');
    assert.equal(await visible('#vd-asr-prog'), false);
    assert.equal(await visible('#vd-nosub'), false);
    assert.equal(await page.locator('#vd-list .vd-li.draft').count(), 2);
    assert.equal(await text('#vd-redo'), '重新识别');
    assert.equal(await page.isEnabled('#vd-redo'), true);
    assert.equal(await text('#vd-draft .vd-draft-link'), '核对这句');
    const doc = await until('the transcription cached', () => savedDocs().find((d) => !d.quick && d.cues.length === 2 && d.cues[0].start_ms < 2500 && !d.refined));
    assert.ok(doc.cues.every((c) => Array.isArray(c.char_ms) && c.confirmed === false));
    await shot('draft');
  });

  test('"asr-refine" events of an earlier refinement change nothing on the video open now', async () => {
    const cuesBefore = await page.locator('#vd-list .vd-li').allTextContents();
    const noteBefore = await note();
    const toastsBefore = await page.evaluate(() => window.__toastLog.length);
    // A last event of the test's own, delivered after the four in order, says they were handled.
    // Its handler is in place before anything is emitted: an event that comes before the listen
    // call has settled reaches no handler.
    await page.evaluate(async () => {
      let synced;
      window.__synced = new Promise((ok) => { synced = ok; });
      await window.__TESSORU__.listen('test-sync', () => synced(true));
    });
    await app.emit(page, 'asr-refine', { phase: 'run', done: 0, total: 2 });
    await app.emit(page, 'asr-refine', { phase: 'cues', cues: [{ start_ms: 8000, end_ms: 9000, text: 'うう', speaker: null, char_ms: [8000, 8500] }] });
    await app.emit(page, 'asr-refine', { phase: 'run', done: 2, total: 2 });
    await app.emit(page, 'asr-refine', { phase: 'done', added: 1 });
    await app.emit(page, 'test-sync', {});
    assert.equal(await page.evaluate(() => window.__synced), true);
    assert.deepEqual(await page.locator('#vd-list .vd-li').allTextContents(), cuesBefore);
    assert.equal(await note(), noteBefore);
    assert.deepEqual(await page.evaluate((n) => window.__toastLog.slice(n).map((t) => t.text), toastsBefore), []);
  });

  test('the gate refuses an unchecked cue; "对" confirms it and the confirmation is saved', async () => {
    await page.locator('#vd-list .vd-li[data-i="0"]').click();
    await page.keyboard.press('f');
    await toastShown(page, '这句是机器听写的 —— 先确认(或改正)再收藏');
    assert.equal(await text('#vd-draft .vd-draft-q'), '听对了吗?');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), '对');
    await shot('bar-open');
    await page.click('#vd-draft .vd-draft-yes');
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('vd-draft')).visibility), 'hidden');
    assert.equal(await note(), '机器听写草稿 · 你核对过 1 句(共 2 句)');
    assert.equal(await page.locator('#vd-list .vd-li.draft').count(), 1);
    const doc = await until('the confirmation saved', () => savedDocs().find((d) => !d.quick && d.cues[0]?.confirmed));
    assert.equal(doc.cues[1].confirmed, false);
  });

  test('"改一下" refuses blanks and saves a corrected cue without its character times', async () => {
    await page.locator('#vd-list .vd-li[data-i="1"]').click();
    await page.click('#vd-draft .vd-draft-link');
    await page.click('#vd-draft .vd-draft-fix');
    assert.equal(await page.getAttribute('#vd-draft input', 'aria-label'), '改正这句');
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('vd-draft-in')), true);
    await page.fill('#vd-draft input', ' \u3000 ');
    await page.keyboard.press('Enter');
    await toastShown(page, '句子不能为空');
    assert.equal(await visible('#vd-draft input'), true);
    await shot('bar-edit');
    await page.fill('#vd-draft input', ' いいえ ');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#vd-list .vd-li[data-i="1"] .vd-li-x')?.textContent === 'いいえ');
    assert.equal(await note(), '机器听写草稿 · 你核对过 2 句(共 2 句)');
    const doc = await until('the correction saved', () => savedDocs().find((d) => d.cues[1]?.text === 'いいえ'));
    assert.deepEqual(doc.cues.map((c) => c.confirmed), [true, true]);
    assert.equal(doc.cues[1].char_ms, null);
  });

  test('with two checked cues "重新识别" asks first and transcribes only on the second click', async () => {
    const before = calls.video_transcribe;
    await page.click('#vd-redo');
    assert.equal(await text('#vd-redo'), '覆盖已确认的 2 句?再点一次');
    assert.equal(await note(), '机器听写草稿 · 你核对过 2 句(共 2 句) · 已发出请求…');
    await shot('redo-armed');
    assert.equal(calls.video_transcribe, before);
    await page.click('#vd-redo');
    await toastShown(page, '听写完成:2 句');
    assert.equal(calls.video_transcribe, before + 1);
    // A run that did not stream replaces the draft: nothing is checked any more.
    assert.equal(await page.locator('#vd-list .vd-li.draft').count(), 2);
    assert.equal(await note(), '机器听写草稿 · 共 2 句 —— 要收藏哪句,先由你核对哪句');
    assert.equal(await text('#vd-redo'), '重新识别');
    assert.equal(await page.isEnabled('#vd-redo'), true);
    // The refusals of the retried refinement are logged by the bridge; nothing else went wrong.
    assert.deepEqual(errors.filter((e) => !/check_update|Failed to load resource|is not built yet|^\[api\] video_refine 已经在听了$/.test(e)), []);
  });
  test('a run started on one video lands in that video only, while another is open', async () => {
    const modelDir = path.join(app.home, '.tessoru', 'assets', 'v1', 'asr-jp');
    fs.rmSync(modelDir, { recursive: true, force: true });
    const tgz = path.join(dir, 'asr-jp.tar.gz');
    const tar = spawnSync('tar', ['-czf', tgz, '-C', path.dirname(MODELS), '--transform', `s,^${path.basename(MODELS)},asr-jp,`,
      path.basename(MODELS)], { encoding: 'utf8' });
    assert.equal(tar.status, 0, tar.stderr);
    const first = path.join(dir, 'first.webm');
    const second = path.join(dir, 'second.webm');
    fs.copyFileSync(talk, first);
    fs.copyFileSync(talk, second);
    const key = (file) => {
      const st = fs.statSync(file);
      return crypto.createHash('sha256').update(`asr|${fs.realpathSync(file)}|${st.size}|${Math.floor(st.mtimeMs / 1000)}`).digest('hex');
    };
    const stored = (file) => sql(db, `select json from asr_cache where key = '${key(file)}'`);
    assets.hold();
    try {
      await page.click('#vd-close');
      await drop(first);
      await page.waitForFunction(() => document.getElementById('vd-asr')?.textContent === '下载听写模型(153MB)并听一遍');
      await page.click('#vd-asr');
      await until('the manifest request', () => assets.waiting() > 0);
      // The run waits for its manifest while the learner opens another video.
      await drop(second);
      await page.waitForFunction(() => document.getElementById('vd-asr')?.textContent === '下载听写模型(153MB)并听一遍');
      const toastsBefore = await page.evaluate(() => window.__toastLog.length);
      assets.feed(fs.readFileSync(tgz));
      const doc = JSON.parse(await until('the first video\'s transcription stored', () => {
        try {
          return stored(first);
        } catch {
          return ''; // busy while the application writes: asked again
        }
      }));
      assert.equal(doc.cues.length, 2);
      await until('the run\'s end', async () => (await invoke('asr_state')) === false);
      await eventsDelivered();

      // The second video shows none of it, and nothing is stored under its key.
      assert.equal(await visible('#vd-nosub'), true);
      assert.equal(await page.locator('#vd-list .vd-li').count(), 0);
      assert.equal(await visible('#vd-asr-prog'), false);
      assert.equal(await page.isEnabled('#vd-asr'), true);
      assert.deepEqual(await page.evaluate((n) => window.__toastLog.slice(n).map((t) => t.text), toastsBefore), []);
      assert.equal(stored(second), '');

      // The first reopens with its own draft.
      await drop(first);
      await page.waitForFunction(() => document.querySelectorAll('#vd-list .vd-li.draft').length === 2);
      assert.equal(await note(), '机器听写草稿 · 共 2 句 —— 要收藏哪句,先由你核对哪句');
      assert.deepEqual(await page.locator('#vd-list .vd-li-x').allTextContents(), doc.cues.map((c) => c.text));
    } finally {
      assets.release();
    }
  });
});
