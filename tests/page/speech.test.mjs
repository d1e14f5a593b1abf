// Speech playback (web/speech.js) in Chromium with autoplay allowed, against a mock bridge whose
// `speak` answers synthetic PCM: the rendering cache, the one queue, sentence splitting, streams
// that give way to newer ones, failures shown once, and the shared speed. Renderings the test must
// hold (a stream in flight) wait until the test releases them.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { startServer, openPage } from './harness.mjs';

let browser;
let server;
before(async () => {
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--autoplay-policy=no-user-gesture-required'],
  });
  server = await startServer({ csp: true });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// Runs in the page before its scripts: `speak` answers `perChar` samples (0.1 s) per character
// (so each rendering's length tells its text), or rejects with `fail[text]`; with `hold` set each
// answer waits in `pending` until the test releases it. get_pref answers from `prefs`. Every
// started audio source is recorded with its buffer's length.
function mockSpeech({ prefs = {}, fail = {}, perChar = 2400 }) {
  const state = { hold: false, pending: [], speaks: [], started: [] };
  window.__speech = state;
  const pcm = (n) => {
    const bytes = new Uint8Array(n * 2);
    for (let i = 0; i < n; i++) {
      const v = Math.round(Math.sin(i / 8) * 12000) & 0xffff;
      bytes[2 * i] = v & 0xff;
      bytes[2 * i + 1] = v >> 8;
    }
    let bin = '';
    for (const b of bytes) bin += String.fromCharCode(b);
    return btoa(bin);
  };
  const answer = (args) => {
    if (Object.hasOwn(fail, args.text)) return Promise.reject(fail[args.text]);
    return Promise.resolve({ audio: pcm(perChar * [...args.text].length), sampleRate: 24000 });
  };
  const base = window.__TESSORU__;
  const orig = base.invoke.bind(base);
  base.invoke = (cmd, args) => {
    if (cmd === 'get_pref') return Promise.resolve(Object.hasOwn(prefs, args.key) ? prefs[args.key] : null);
    if (cmd !== 'speak') return orig(cmd, args);
    state.speaks.push(args);
    if (!state.hold) return answer(args);
    return new Promise((resolve) => state.pending.push({ args, release: () => resolve(answer(args)) }));
  };
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...a) {
    state.started.push(this.buffer.length);
    return start.apply(this, a);
  };
}

async function open(opts = {}) {
  const script = `(${mockSpeech.toString()})(${JSON.stringify(opts)});`;
  return openPage(browser, server.url, {
    bridge: {},
    route: (p) => p.addInitScript({ content: script }),
  });
}

const speech = (page, fn, arg) => page.evaluate(`import('/speech.js').then((m) => (${fn.toString()})(m, ${JSON.stringify(arg ?? null)}))`);
const speaks = (page) => page.evaluate(() => window.__speech.speaks.map((a) => `${a.text}|${a.delivery}|${a.speed}`));
const chars = (text) => [...text].length * 2400;

describe('speech playback', () => {
  test('a replay comes from the cache; word and sentence, and another speed, render anew', async () => {
    const { context, page, errors } = await open();
    const lengths = await speech(page, async (m) => {
      const a = await m.synthAndPlay('猫', 'ja', 'word');
      const b = await m.synthAndPlay('猫', 'ja', 'word');
      const c = await m.synthBuffer(' 猫 ', 'ja', true, 'sentence');
      m.applySpeed(1.05);
      const d = await m.synthBuffer('猫', 'ja', true, 'word');
      m.applySpeed(1);
      return [a.src.buffer.length, b.src.buffer.length, c.length, d.length, m.ttsCache.size];
    });
    assert.deepEqual(lengths, [2400, 2400, 2400, 2400, 3]);
    assert.deepEqual(await speaks(page), ['猫|word|1', '猫|sentence|1', '猫|word|1.05']);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the cache keeps the 64 latest renderings, a hit counting as the latest', async () => {
    const { context, page } = await open();
    const out = await speech(page, async (m) => {
      for (let i = 0; i < 64; i++) await m.synthBuffer(`文${i}`, 'ja', true);
      await m.synthBuffer('文0', 'ja', true);
      await m.synthBuffer('新', 'ja', true);
      return [m.ttsCache.size, m.ttsCache.has('ja|1|sentence|文0'), m.ttsCache.has('ja|1|sentence|文1')];
    });
    assert.deepEqual(out, [64, true, false]);
    assert.equal((await speaks(page)).length, 65);
    await context.close();
  });

  test('sentences split at punctuation, never inside a number, at 40 without it', async () => {
    const { context, page } = await open();
    const texts = (chunks) => chunks.map((c) => c.text);
    const cases = [
      ['今日は晴れ。', ['今日は晴れ。']],
      ['東京の今日の最高気温は40.8℃、湿度は低めで過ごしやすい一日になるでしょう。', ['東京の今日の最高気温は40.8℃、', '湿度は低めで過ごしやすい一日になるでしょう。']],
      ['会議は12:30から、資料は1,000部、参加者は全員です。', ['会議は12:30から、', '資料は1,000部、', '参加者は全員です。']],
      ['あ'.repeat(45), ['あ'.repeat(45)]],
      ['あ'.repeat(46), ['あ'.repeat(40), 'あ'.repeat(6)]],
      ['はい、そうです。では、始めましょう。よろしく。ね', ['はい、そうです。', 'では、始めましょう。', 'よろしく。ね']],
      [`${'あ'.repeat(21)}。${' '.repeat(40)}いいいいいい`, [`${'あ'.repeat(21)}。`, 'いいいいいい']],
      [`${'あ'.repeat(21)}。いいい`, [`${'あ'.repeat(21)}。いいい`]],
    ];
    for (const [text, want] of cases) {
      const got = await speech(page, (m, t) => m.splitForTts(t), text);
      assert.deepEqual(texts(got), want, text);
      for (const c of got) assert.equal(text.slice(c.start, c.end), c.text);
    }
    await context.close();
  });

  test('a second stream stops the first, whose later chunks never start', async () => {
    const { context, page } = await open();
    const first = '一番目の文はここで終わります。二番目の文もここで終わります。三番目の文はとても長いです。';
    const second = '別の文を読みます、今すぐ読みます。最後まで読みます。';
    await page.evaluate(() => {
      window.__speech.hold = true;
    });
    await page.evaluate(`import('/speech.js').then((m) => { window.__first = m.playStream(${JSON.stringify(first)}, 'ja'); })`);
    const release = async (text) => {
      await page.waitForFunction((t) => window.__speech.pending.some((p) => p.args.text === t), text);
      await page.evaluate((t) => {
        const i = window.__speech.pending.findIndex((p) => p.args.text === t);
        window.__speech.pending.splice(i, 1)[0].release();
      }, text);
    };
    await release('一番目の文はここで終わります。');
    await page.waitForFunction(() => window.__speech.started.length === 1);
    await page.waitForFunction(() => window.__speech.pending.length === 1);
    await page.evaluate(`import('/speech.js').then((m) => { window.__second = m.playStream(${JSON.stringify(second)}, 'ja'); })`);
    await release('二番目の文もここで終わります。');
    assert.equal(await page.evaluate(() => window.__first), null);
    await release('別の文を読みます、');
    await release('今すぐ読みます。');
    await release('最後まで読みます。');
    const timeline = await page.evaluate(() => window.__second);
    assert.deepEqual(timeline.map((s) => second.slice(s.start, s.end)), ['別の文を読みます、', '今すぐ読みます。', '最後まで読みます。']);
    for (let i = 1; i < timeline.length; i++) assert.ok(timeline[i].startAt >= timeline[i - 1].startAt + timeline[i - 1].duration - 1e-6);
    const started = await page.evaluate(() => window.__speech.started);
    assert.deepEqual(started, [chars('一番目の文はここで終わります。'), chars('別の文を読みます、'), chars('今すぐ読みます。'), chars('最後まで読みます。')]);
    assert.ok(!(await speaks(page)).some((s) => s.startsWith('三番目')));
    await context.close();
  });

  test('of two plays asked close together the newer one plays, whichever renders first', async () => {
    const { context, page } = await open();
    await page.evaluate(() => {
      window.__speech.hold = true;
    });
    const release = async (text) => {
      await page.waitForFunction((t) => window.__speech.pending.some((p) => p.args.text === t), text);
      await page.evaluate((t) => {
        const i = window.__speech.pending.findIndex((p) => p.args.text === t);
        window.__speech.pending.splice(i, 1)[0].release();
      }, text);
    };
    // Word A, then word B while A renders: A finishes rendering first (the queue is in order).
    await page.evaluate(`import('/speech.js').then((m) => {
      window.__a = m.synthAndPlay('猫', 'ja', 'word');
      window.__b = m.synthAndPlay('犬です', 'ja', 'word');
    })`);
    await release('猫');
    await release('犬です');
    const [a, b] = await page.evaluate(async () => [await window.__a, (await window.__b)?.duration]);
    assert.equal(a, null);
    assert.ok(Math.abs(b - 0.3) < 1e-6, String(b));
    assert.deepEqual(await page.evaluate(() => window.__speech.started), [chars('犬です')]);
    // The same through the screens' fire-and-forget calls, with a sentence after a word.
    await page.evaluate(`import('/speech.js').then((m) => {
      window.__speech.started.length = 0;
      m.playWord('鳥');
      m.playTTS('魚です');
    })`);
    await release('鳥');
    await release('魚です');
    await page.waitForFunction(() => window.__speech.started.length > 0);
    assert.deepEqual(await page.evaluate(() => window.__speech.started), [chars('魚です')]);
    await context.close();
  });

  test('a failing speak shows its message once and the queue carries on', async () => {
    const { context, page } = await open({ fail: { 坏: '发音模型尚未就绪或资源缺失' } });
    const out = await speech(page, async (m) => {
      const bad = m.synthBuffer('坏', 'ja');
      const good = m.synthBuffer('好', 'ja');
      return [await bad, (await good)?.length];
    });
    assert.deepEqual(out, [null, 2400]);
    assert.equal(await page.locator('.toast', { hasText: '发音模型尚未就绪或资源缺失' }).count(), 1);
    assert.equal(await page.locator('#tts-loading.show').count(), 0);
    await context.close();
  });

  for (const [stored, shown] of [['2', '1.5×'], ['abc', '1.0×'], ['0.85', '0.85×'], ['0.1', '0.5×'], [null, '1.0×']]) {
    test(`a stored speed of ${stored} shows ${shown}`, async () => {
      const { context, page } = await open({ prefs: { tts_speed: stored } });
      await page.waitForFunction((s) => document.getElementById('tts-speed-val')?.textContent === s, shown);
      const speed = await speech(page, (m) => m.ttsSpeed);
      assert.equal(`${speed.toFixed(2).replace(/0$/, '')}×`, shown);
      await context.close();
    });
  }

  test('reading along marks each token in turn and clears the marks at the end', async () => {
    const { context, page } = await open({ perChar: 12000 });
    const seen = await speech(page, async (m) => {
      const host = document.createElement('div');
      const toks = [{ surface: '今日は', reading: 'きょうは' }, { surface: '雨', reading: 'あめ' }, { surface: 'です' }];
      toks.forEach((t, i) => {
        const el = document.createElement('span');
        el.className = 'tok';
        el.dataset.i = String(i);
        el.textContent = t.surface;
        host.append(el);
      });
      document.body.append(host);
      const marked = [];
      new MutationObserver(() => {
        const on = host.querySelector('.tok.speaking');
        const i = on ? Number(on.dataset.i) : -1;
        if (i >= 0 && marked[marked.length - 1] !== i) marked.push(i);
      }).observe(host, { subtree: true, attributes: true, attributeFilter: ['class'] });
      // The audio clock the marks follow is held by the test and moved into each token's share of
      // the sentence in turn (by reading length: 4, 2 and 2 of 8), so that a renderer left without
      // frames on a busy machine cannot skip a token's whole share.
      const ac = m.wakeAudio();
      let clock = ac.currentTime;
      Object.defineProperty(ac, 'currentTime', { get: () => clock, configurable: true });
      // Frames until `test` holds; the time-out only ends a wait for a mark that never comes.
      const frames = (test, what) =>
        new Promise((resolve, reject) => {
          const end = performance.now() + 20000;
          const wait = () => (test() ? resolve() : performance.now() > end ? reject(new Error(what)) : requestAnimationFrame(wait));
          wait();
        });
      try {
        const timeline = await m.speakWithHint('今日は雨です', host, toks);
        const seg = timeline[0];
        for (const [i, at] of [[0, 2 / 8], [1, 5 / 8], [2, 7 / 8]]) {
          clock = seg.startAt + at * seg.duration;
          await frames(() => host.querySelector(`.tok.speaking[data-i="${i}"]`), `token ${i} never marked; marked ${marked}`);
        }
        clock = seg.startAt + seg.duration + 0.5;
        await frames(() => !host.querySelector('.speaking') && !m.sentencePlaying, `marks or button left at the end; marked ${marked}`);
        return { marked, segments: timeline.length, button: m.sentencePlaying };
      } finally {
        delete ac.currentTime;
      }
    });
    assert.deepEqual(seen, { marked: [0, 1, 2], segments: 1, button: false });
    await context.close();
  });

  test('the speed pop-over opens from the read-out and stores the slider value', async () => {
    const { context, page } = await open();
    await page.click('#speed-btn');
    assert.equal(await page.getAttribute('#speed-btn', 'aria-expanded'), 'true');
    await page.locator('#tts-speed').fill('0.85');
    await page.locator('#tts-speed').dispatchEvent('change');
    assert.equal(await page.textContent('#tts-speed-val'), '0.85×');
    await page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === 'set_pref' && c.args.key === 'tts_speed' && c.args.value === '0.85'));
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#speed-pop').isHidden(), true);
    await context.close();
  });
});
