// The media server as the page reaches it: video_open through the headless application's test
// bridge, then curl on the answered URL.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { appBinary, startApp } from '../page/app.mjs';

const bin = appBinary();
const haveCurl = spawnSync('curl', ['--version']).status === 0;
const haveFfmpeg = spawnSync('ffmpeg', ['-version']).status === 0;
const skip = !bin ? 'no built application' : !haveCurl ? 'no curl' : false;

// One curl run: the status, the head lines and the body of the answer, or the exit code when the
// connection failed.
function curl(args) {
  // -I prints the head itself; otherwise -D - puts it before the body.
  const head = args.includes('-I') ? [] : ['-D', '-'];
  // The time limit only ends a request that hangs.
  const r = spawnSync('curl', ['-s', '-S', ...head, '--max-time', '120', ...args], { encoding: 'latin1' });
  if (r.status !== 0) return { exit: r.status };
  const out = r.stdout;
  const end = out.indexOf('\r\n\r\n');
  const lines = out.slice(0, end).split('\r\n');
  return { exit: 0, status: Number(lines[0].split(' ')[1]), head: lines, body: out.slice(end + 4) };
}
const header = (r, name) => r.head.find((l) => l.toLowerCase().startsWith(name.toLowerCase() + ':'))?.slice(name.length + 1).trim();

describe('the media server behind video_open', { skip }, () => {
  let app;
  let dir;
  const call = async (cmd, args = {}) => {
    const res = await fetch(`${app.base}/ipc/${cmd}`, {
      method: 'POST',
      headers: { 'X-Tessoru-Token': app.token, 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
    const text = await res.text();
    return res.ok ? { ok: true, value: JSON.parse(text) } : { ok: false, error: text };
  };
  const open = async (file, subtitle) => {
    const r = await call('video_open', subtitle === undefined ? { path: file } : { path: file, subtitle });
    assert.ok(r.ok, r.error);
    return r.value;
  };

  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessoru-video-bridge-'));
    fs.writeFileSync(path.join(dir, 'ten.mp4'), '0123456789');
    fs.writeFileSync(path.join(dir, 'empty.mp4'), '');
    app = await startApp(bin);
  });
  after(async () => {
    await app?.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  test('ranges of a 10-byte file', async () => {
    const { url } = await open(path.join(dir, 'ten.mp4'));
    const cases = [
      ['bytes=0-', 206, 'bytes 0-9/10', '0123456789'],
      ['bytes=-4', 206, 'bytes 6-9/10', '6789'],
      ['bytes=-20', 206, 'bytes 0-9/10', '0123456789'],
      ['bytes=10-', 416, 'bytes */10', ''],
      ['bytes=3-1', 416, 'bytes */10', ''],
      ['bytes=0-0', 206, 'bytes 0-0/10', '0'],
      ['bytes=0-1,4-5', 200, undefined, '0123456789'],
      ['items=0-1', 200, undefined, '0123456789'],
      ['bytes=x-', 200, undefined, '0123456789'],
    ];
    for (const [range, status, contentRange, body] of cases) {
      const r = curl(['-H', `Range: ${range}`, url]);
      assert.equal(r.status, status, range);
      assert.equal(header(r, 'Content-Range'), contentRange, range);
      assert.equal(r.body, body, range);
      assert.equal(header(r, 'Content-Length'), String(body.length), range);
    }
  });

  test('methods, tokens, HEAD and an empty file', async () => {
    const { url } = await open(path.join(dir, 'ten.mp4'));
    assert.equal(curl(['-X', 'POST', url]).status, 405);
    assert.equal(curl([url.replace(/[0-9a-f]{32}$/, '0'.repeat(32))]).status, 404);
    const get = curl([url]);
    const head = curl(['-I', url]);
    assert.deepEqual(head.head, get.head);
    assert.equal(header(head, 'Content-Type'), 'video/mp4');
    assert.equal(head.body, '');
    assert.equal(curl(['-I', '-H', 'Range: bytes=2-3', url]).head[0], 'HTTP/1.1 206 Partial Content');

    const empty = curl([(await open(path.join(dir, 'empty.mp4'))).url]);
    assert.equal(empty.status, 416);
    assert.equal(header(empty, 'Content-Range'), 'bytes */0');
  });

  test('a second video_open and video_close stop the servers before them', async () => {
    const first = (await open(path.join(dir, 'ten.mp4'))).url;
    const second = (await open(path.join(dir, 'ten.mp4'))).url;
    assert.notEqual(first, second);
    assert.equal(curl([first]).exit, 7);  // connection refused
    assert.equal(curl([second]).status, 200);
    assert.deepEqual(await call('video_close'), { ok: true, value: null });
    assert.equal(curl([second]).exit, 7);
  });

  test('a WebM beside its Japanese and Chinese subtitles', { skip: !haveFfmpeg && 'no ffmpeg' }, async () => {
    const video = path.join(dir, 'Ep01.webm');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=5:duration=2',
      '-f', 'lavfi', '-i', 'sine=frequency=440:duration=2', '-c:v', 'libvpx', '-c:a', 'libvorbis', video]);
    fs.writeFileSync(path.join(dir, 'Ep01.ja.srt'), '1\n00:00:00,100 --> 00:00:01,000\n行くぞ\n\n2\n00:00:01,000 --> 00:00:01,900\n来い\n');
    fs.writeFileSync(path.join(dir, 'Ep01.chs.srt'), '1\n00:00:00,200 --> 00:00:01,000\n走吧\n\n2\n00:00:01,000 --> 00:00:01,800\n过来\n');
    const dto = await open(video);
    assert.match(dto.url, /^http:\/\/127\.0\.0\.1:[0-9]+\/[0-9a-f]{32}$/);
    assert.equal(dto.subtitle, 'Ep01.ja.srt');
    assert.deepEqual(dto.cues.map((c) => [c.text, c.tr]), [['行くぞ', '走吧'], ['来い', '过来']]);
    const head = curl(['-I', dto.url]);
    assert.equal(head.status, 200);
    assert.equal(header(head, 'Content-Type'), 'video/webm');
    assert.equal(header(head, 'Content-Length'), String(fs.statSync(video).size));

    // Only a Chinese subtitle beside the video, opened as its subtitle: with Chinese as the native
    // language it is its own translation, with English there is none.
    const other = path.join(dir, 'Ep02.webm');
    fs.copyFileSync(video, other);
    fs.copyFileSync(path.join(dir, 'Ep01.chs.srt'), path.join(dir, 'Ep02.chs.srt'));
    const zh = await open(other, path.join(dir, 'Ep02.chs.srt'));
    assert.deepEqual(zh.cues.map((c) => c.tr), ['走吧', '过来']);
    assert.ok((await call('set_pref', { key: 'native_lang', value: 'en' })).ok);
    const en = await open(other, path.join(dir, 'Ep02.chs.srt'));
    assert.equal(en.cues.length, 2);
    assert.ok(en.cues.every((c) => !('tr' in c)));
    assert.ok((await call('set_pref', { key: 'native_lang', value: 'zh' })).ok);
  });

  test('subtitle notes, a cached draft and a folder', async () => {
    const video = path.join(dir, 'ten.mp4');
    const missing = await open(video, path.join(dir, 'gone.srt'));
    assert.match(missing.note, /^读字幕失败:/);
    assert.equal(missing.subtitle, null);
    assert.deepEqual(missing.cues, []);

    // A transcription of 12 cues, 3 confirmed, cached under the file's media key.
    const real = fs.realpathSync(video);
    const st = fs.statSync(video);
    const key = crypto.createHash('sha256').update(`asr|${real}|${st.size}|${Math.floor(st.mtimeMs / 1000)}`).digest('hex');
    const cues = Array.from({ length: 12 }, (_, i) => ({ start_ms: i * 1000, end_ms: i * 1000 + 800, text: 'はい', char_ms: null, confirmed: i < 3 }));
    const db = path.join(app.home, '.tessoru', 'tessoru.db');
    const sql = `INSERT INTO asr_cache (key, json, updated_at) VALUES ('${key}', '${JSON.stringify({ cues, quick: false, refined: false })}', 0);`;
    const r = spawnSync('sqlite3', [db], { input: sql, encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    const draft = await open(video);
    assert.equal(draft.draft, true);
    assert.deepEqual(draft.confirmed, [0, 1, 2]);
    assert.equal(draft.note, '机器听写草稿 · 你核对过 3 句(共 12 句)');

    const folder = await call('video_open', { path: dir });
    assert.deepEqual(folder, { ok: false, error: `不是普通文件:${fs.realpathSync(dir)}` });
  });
});
