// The mock answers of the page tests (tests/page/mock-answers.mjs) against the real commands: each
// mock answer has the keys and value kinds of the real command's answer in the same case, so a
// page test cannot pass on a shape the back end never sends (a subtitle path where the back end
// answers a file name, a draft without its note).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { appBinary, call, startApp } from './app.mjs';
import { ASR_ANSWERS, DRAFT_CUES, bareVideo, draftVideo, shape, subtitledVideo } from './mock-answers.mjs';

const bin = appBinary();

const ASS = `[Script Info]
ScriptType: v4.00+

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:01.00,0:00:02.00,Default,太郎,0,0,0,,猫が好き
Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,魚も好き
`;
const ZH = '1\n00:00:01,000 --> 00:00:02,000\n喜欢猫\n';

describe('mock answers have the real commands\' shapes', { skip: bin ? false : 'no built application' }, () => {
  let app;
  let dir;
  const file = (name, body = 'not really a video') => {
    const p = path.join(dir, name);
    fs.writeFileSync(p, body);
    return p;
  };
  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessoru-shapes-'));
    app = await startApp(bin);
  });
  after(async () => {
    await app?.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  test('video_open: a subtitle beside the video, none at all, one that cannot be read, a cached draft', async () => {
    const video = file('m.webm');
    file('m.ja.ass', ASS);
    file('m.zh.srt', ZH);
    const subtitled = await call(app, 'video_open', { path: video, subtitle: null });
    assert.equal(subtitled.subtitle, 'm.ja.ass');
    assert.deepEqual(shape(subtitledVideo('http://127.0.0.1:1/t')), shape(subtitled));

    const bare = await call(app, 'video_open', { path: file('bare.webm'), subtitle: null });
    assert.deepEqual(shape(bareVideo('http://127.0.0.1:1/t')), shape(bare));
    assert.deepEqual(bareVideo('').note, bare.note);
    const unread = await call(app, 'video_open', { path: video, subtitle: path.join(dir, 'gone.srt') });
    assert.deepEqual(shape(bareVideo('http://127.0.0.1:1/t', { note: '读字幕失败:没有权限' })), shape(unread));

    const drafted = file('d.webm');
    for (const confirmed of [[], [0]]) {
      const cues = DRAFT_CUES.map(({ start_ms, end_ms, text, char_ms }, i) => ({ start_ms, end_ms, text, char_ms, confirmed: confirmed.includes(i) }));
      assert.equal(await call(app, 'asr_save_state', { path: drafted, cues, quick: false, refined: false }), true);
      const real = await call(app, 'video_open', { path: drafted, subtitle: null });
      const mock = draftVideo('http://127.0.0.1:1/t', { confirmed });
      assert.deepEqual(shape(mock), shape(real));
      assert.equal(mock.note, real.note);
    }
    await call(app, 'video_close');
  });

  test('the transcription commands', async () => {
    const video = file('t.webm');
    const real = {
      asr_model_ready: await call(app, 'asr_model_ready'),
      asr_state: await call(app, 'asr_state'),
      asr_save_state: await call(app, 'asr_save_state', { path: video, cues: [], quick: false, refined: false }),
      // Without a model the run ends at once with an event; the answer is the command's own.
      video_transcribe: await call(app, 'video_transcribe', { path: video }),
    };
    const deadline = Date.now() + 60000;
    while ((await call(app, 'asr_state')) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    real.video_refine = await call(app, 'video_refine', { path: video, cues: [], fromMs: 0 });
    assert.deepEqual(shape(ASR_ANSWERS), shape(real));
  });
});
