// Speaking practice and silent practice against a mock bridge, in Chromium with a fake microphone
// fed from WAV files made here with espeak-ng and sox: what a recording sends to the scorer, the
// verdict cards, the step cells, the rating labels and the silent blanks.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startServer, shotDir } from './harness.mjs';
import { openMock, callsOf, ownErrors, toastSaying, untranslated } from './review-kit.mjs';

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tessoru-practice-'));
const speechWav = path.join(tmp, 'speech.wav');
const silentWav = path.join(tmp, 'silent.wav');

function makeWavs() {
  const raw = path.join(tmp, 'raw.wav');
  execFileSync('espeak-ng', ['-v', 'ja', '-w', raw, 'わたしはがくせいです']);
  // Chromium's fake capture loops the file; a 48 kHz mono file checks the resampling too.
  execFileSync('sox', [raw, '-r', '48000', '-c', '1', '-b', '16', speechWav, 'pad', '0', '0.3']);
  execFileSync('sox', ['-n', '-r', '48000', '-c', '1', '-b', '16', silentWav, 'trim', '0', '3']);
}

const launchWith = (wav) =>
  chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
      `--use-file-for-fake-audio-capture=${wav}`, '--autoplay-policy=no-user-gesture-required',
    ],
  });

let speechBrowser;
let silentBrowser;
let server;
before(async () => {
  makeWavs();
  [speechBrowser, silentBrowser] = await Promise.all([launchWith(speechWav), launchWith(silentWav)]);
  server = await startServer({ csp: true });
  fs.mkdirSync(shotDir(), { recursive: true });
});
after(async () => {
  await speechBrowser?.close();
  await silentBrowser?.close();
  await server?.close();
  fs.rmSync(tmp, { recursive: true, force: true });
});

const cands = (right, ...wrong) => [
  { text: right, note: '', correct: true },
  ...wrong.map((text) => ({ text, note: '', correct: false })),
];

function step(over = {}) {
  return {
    kind: 'mechanical', done: 0, total: 6, pattern: 'N5 · は', cue: '换成「は」', candidates: cands('私は学生です', '私が学生です'),
    structure: null, instruction: null, reference: null, review_id: null, review_term: null, review_left: 0, ...over,
  };
}

const answers = (over = {}) => ({
  session_step: step(),
  'get_pref:drill_source': 'grammar',
  'get_pref:tips_seen': '["practice-source"]',
  'get_pref:practice_silent': '0',
  today: { due: [{ id: 1 }], doneToday: 0 },
  analyze: null,
  ...over,
});

async function openPractice(browser, over, opts) {
  const s = await openMock(browser, server.url, answers(over), opts);
  await s.page.click('#tabs button[data-screen="practice"]');
  await s.page.waitForSelector('#screen-practice.active[data-kind]:not([data-kind=""])');
  return s;
}

const render = (page, st) => page.evaluate((x) => import('/screens/practice.js').then((m) => m.renderStep(x)), st);

/**
 * Records for at least `ms` from the fake microphone, by the button. Unless the device is the
 * silent one, it also waits until the level meter has shown speech, so a slow audio thread cannot
 * end the recording before any speech reached it. Answers the wall time the recording could last.
 */
async function speak(page, ms = 1600, { speech = true } = {}) {
  await page.evaluate(() => {
    window.__peakLvl = 0;
    const wrap = document.querySelector('#screen-practice .micwrap');
    new MutationObserver(() => {
      window.__peakLvl = Math.max(window.__peakLvl, Number(wrap.style.getPropertyValue('--lvl')) || 0);
    }).observe(wrap, { attributes: true, attributeFilter: ['style'] });
  });
  const start = performance.now();
  await page.click('#mic');
  await page.waitForSelector('#mic.live');
  await page.waitForTimeout(ms);
  if (speech) await page.waitForFunction(() => window.__peakLvl > 0.05);
  await page.click('#mic');
  return performance.now() - start;
}

/** Decodes the Base64 of a rescore call into samples and measures them. */
const measure = (b64) => {
  const buf = Buffer.from(b64, 'base64');
  const n = buf.length / 2;
  let peak = 0;
  for (let i = 0; i < n; i++) peak = Math.max(peak, Math.abs(buf.readInt16LE(2 * i)));
  return { bytes: buf.length, n, peak };
};

describe('Speaking practice: recording and judging', () => {
  test('a spoken answer goes to the scorer as 16 kHz 16-bit little-endian Base64 with the candidate texts; a right pick shows the ok card', async () => {
    const { context, page, errors } = await openPractice(speechBrowser, {
      fsi_voice_rescore: { kind: 'confident', picked: 0, confidence: 0.87 },
    });
    const lasted = await speak(page);
    await page.waitForSelector('#feedback .fb.ok');
    const [call] = await callsOf(page, 'fsi_voice_rescore');
    assert.equal(call.sampleRate, 16000);
    assert.deepEqual(call.candidates, ['私は学生です', '私が学生です']);
    const m = measure(call.audioB64);
    assert.equal(m.bytes % 2, 0);
    // At 16 kHz: at most as long as the recording could last (the fake device starts a little late
    // and stops on the click); a wrong rate (48 kHz kept) would be three times too many.
    assert.ok(m.n > 16000 * 0.8 && m.n < 16000 * (lasted / 1000 + 0.3), `samples: ${m.n} in ${lasted} ms`);
    assert.ok(m.peak > 500, `peak: ${m.peak}`);
    assert.equal(await page.locator('#feedback .fb.ok .fb-h span').first().textContent(), '念对了');
    assert.equal(await page.locator('#feedback .fb.ok .pill').textContent(), '置信 87%');
    assert.equal(await page.locator('#screen-practice').getAttribute('class'), 'screen active');
    await page.screenshot({ path: path.join(shotDir(), 'practice-ok.png') });
    assert.deepEqual(ownErrors(errors), []);
    await context.close();
  });

  test('a silent recording gives the no-speech toast and never reaches the scorer', async () => {
    const { context, page } = await openPractice(silentBrowser, {
      fsi_voice_rescore: { kind: 'confident', picked: 0, confidence: 0.9 },
    });
    await speak(page, 1200, { speech: false });
    await toastSaying(page, '没听到说话声 —— 检查麦克风(静音/没接入)');
    assert.deepEqual(await callsOf(page, 'fsi_voice_rescore'), []);
    assert.equal(await page.locator('#feedback .fb').count(), 0);
    await context.close();
  });

  test('verdicts: another pick marks only the differing middle; confidence null reads 0 %; no answer toasts the model not ready', async () => {
    const { context, page } = await openPractice(speechBrowser, {
      fsi_voice_rescore: { kind: 'confident', picked: 1, confidence: 0.7 },
    });
    await speak(page, 900);
    await page.waitForSelector('#feedback .fb.recast');
    assert.deepEqual(await page.locator('#feedback .said-diff').allTextContents(), ['が']);
    assert.deepEqual(await page.locator('#feedback .target-diff').allTextContents(), ['は']);
    await page.screenshot({ path: path.join(shotDir(), 'practice-recast.png') });

    await page.evaluate(() => (window.__mock.answers.fsi_voice_rescore = { kind: 'confident', picked: 0, confidence: null }));
    await speak(page, 900);
    await page.waitForSelector('#feedback .fb.ok');
    assert.equal(await page.locator('#feedback .fb.ok .pill').textContent(), '置信 0%');

    await page.evaluate(() => (window.__mock.answers.fsi_voice_rescore = { reject: 'command fsi_voice_rescore is not built yet' }));
    await speak(page, 900);
    await toastSaying(page, '语音模型未就绪');
    assert.equal(await page.locator('#feedback .fb').count(), 0);
    await context.close();
  });

  test('an abstention asks for the typed sentence; a miss shows the comparison note, a pass moves on', async () => {
    const next = step({ done: 1, candidates: cands('本を読みます') });
    const { context, page } = await openPractice(speechBrowser, {
      fsi_voice_rescore: { kind: 'abstain', picked: null, confidence: null },
      submit_mechanical: {
        passed: false,
        step: step(),
        comparison: {
          exact: false, only_functional: false,
          diffs: [
            { kind: 'match', expected: '私', got: '私', surface: '私' },
            { kind: 'particle', expected: 'は', got: 'が', surface: null },
            { kind: 'missing', expected: 'です', got: null, surface: null },
          ],
        },
      },
    });
    await speak(page, 900);
    await page.waitForSelector('#feedback .fb.notice input');
    assert.equal(await page.locator('#feedback input').getAttribute('placeholder'), '私は学生です');
    await page.click('#feedback .fb-btns button:first-child');
    await toastSaying(page, '打出你说的话');
    assert.deepEqual(await callsOf(page, 'submit_mechanical'), []);
    await page.fill('#feedback input', '  私が学生  ');
    await page.screenshot({ path: path.join(shotDir(), 'practice-confirm.png') });
    await page.click('#feedback .fb-btns button:first-child');
    await page.waitForSelector('#feedback .fb.recast');
    assert.deepEqual(await callsOf(page, 'submit_mechanical'), [{ confirmed: '私が学生', practiced: true }]);
    assert.equal(await page.locator('#feedback .fb.recast .pill').textContent(), '目标助词 が→は、missing');

    await page.evaluate((n) => (window.__mock.answers.submit_mechanical = { passed: true, step: n, comparison: { exact: true, only_functional: false, diffs: [] } }), next);
    await speak(page, 900);
    await page.fill('#feedback input', '私は学生です');
    await page.press('#feedback input', 'Enter');
    await page.waitForFunction(() => document.querySelector('#screen-practice .prompt').textContent === '本を読みます');
    await context.close();
  });

  test('at the default window size a long comparison note wraps inside the card and the head keeps its width', async () => {
    const diffs = Array.from({ length: 12 }, (_, i) => ({ kind: 'word', expected: `図書館の${i}番目の本`, got: `本屋の${i}番目の雑誌`, surface: null }));
    const { context, page } = await openPractice(speechBrowser, {
      fsi_voice_rescore: { kind: 'abstain', picked: null, confidence: null },
      submit_mechanical: { passed: false, step: step(), comparison: { exact: false, only_functional: false, diffs } },
    }, { viewport: { width: 1000, height: 800 } });
    await speak(page, 900);
    await page.fill('#feedback input', '本屋の雑誌');
    await page.press('#feedback input', 'Enter');
    const card = page.locator('#feedback .fb.recast');
    await card.waitFor();
    await card.scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(shotDir(), 'practice-note-1000x800.png') });
    const [box, head, pill] = await Promise.all([card, card.locator('.fb-h > span:not(.pill)'), card.locator('.pill')].map((l) => l.boundingBox()));
    const inside = (b) => b.x >= box.x && b.x + b.width <= box.x + box.width + 0.5;
    assert.ok(box.x >= 0 && box.x + box.width <= 1000 && box.y >= 0 && box.y + box.height <= 800, `card ${JSON.stringify(box)}`);
    assert.ok(inside(pill) && pill.height > 30, `the note ${JSON.stringify(pill)} wraps inside the card ${JSON.stringify(box)}`);
    assert.ok(inside(head) && head.height < 30 && head.width > 40, `the head ${JSON.stringify(head)} stays on one line`);
    await context.close();
  });

  test('pitch comparison: both lines drawn; an all-unvoiced contour keeps the standard line and asks to record again; an error is shown', async () => {
    const moras = [{ mora: 'わ', high: false }, { mora: 'た', high: true }, { mora: 'し', high: true }];
    const { context, page } = await openPractice(speechBrowser, {
      fsi_voice_rescore: { kind: 'confident', picked: 0, confidence: 0.9 },
      accent_pattern: { moras },
      pitch_contour: [{ mora: 'わ', f0: 180, level: 'low' }, { mora: 'た', f0: null, level: 'unvoiced' }, { mora: 'し', f0: 230, level: 'high' }],
    });
    await speak(page, 900);
    await page.click('#feedback .fb.ok button:has-text("声调")');
    await page.waitForSelector('#pitch-host svg.pitch2');
    const [call] = await callsOf(page, 'pitch_contour');
    assert.equal(call.target, 'わたし');
    assert.equal(call.sampleRate, 16000);
    const drawn = await page.evaluate(() => ({
      std: [...document.querySelectorAll('#pitch-host .std circle')].map((c) => c.getAttribute('cy')),
      mine: [...document.querySelectorAll('#pitch-host .mine circle')].map((c) => `${c.getAttribute('cy')}${c.getAttribute('class') || ''}`),
      paths: document.querySelectorAll('#pitch-host .mine path')[0].getAttribute('d'),
      width: document.querySelector('#pitch-host svg').getAttribute('width'),
    }));
    // Low 32, high 8; the unvoiced mora is hollow in the middle and breaks the learner's line.
    assert.deepEqual(drawn, { std: ['32', '8', '8'], mine: ['32', '20u', '8'], paths: 'M10 32 M70 8', width: '80' });
    assert.deepEqual(await page.locator('#pitch-host .pitch-legend span').allTextContents(), ['标准', '你的发音']);
    await page.screenshot({ path: path.join(shotDir(), 'practice-pitch.png') });

    await page.evaluate(() => (window.__mock.answers.pitch_contour = [{ mora: 'わ', f0: null, level: 'unvoiced' }]));
    await page.click('#feedback .fb.ok button:has-text("声调")');
    await page.waitForFunction(() => document.getElementById('pitch-host').textContent.includes('没听到说话声'));
    assert.equal(await page.locator('#pitch-host .mine circle').count(), 0);
    assert.equal(await page.locator('#pitch-host .std circle').count(), 3);
    assert.deepEqual(await page.locator('#pitch-host .pitch-legend span').allTextContents(), ['标准']);

    await page.evaluate(() => (window.__mock.answers.pitch_contour = { reject: '语音模型未加载' }));
    await page.click('#feedback .fb.ok button:has-text("声调")');
    await page.waitForFunction(() => document.getElementById('pitch-host').textContent === '语音模型未加载');
    await context.close();
  });

  test('a microphone that cannot be opened offers silent practice', async () => {
    const { context, page } = await openPractice(speechBrowser, {}, {
      route: (p) => p.addInitScript(() => {
        navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('denied', 'NotAllowedError'));
      }),
    });
    await page.click('#mic');
    await toastSaying(page, '麦克风不可用 —— 检查系统输入设备/权限(换过麦的去设置里重选)');
    await page.click('#feedback .fb.notice button');
    await page.waitForSelector('#screen-practice[data-silent="1"][data-face]');
    assert.deepEqual(await callsOf(page, 'set_pref'), [{ key: 'practice_silent', value: '1' }]);
    await context.close();
  });
});

describe('Speaking practice: steps', () => {
  test('progress cells and counter', async () => {
    const { context, page } = await openPractice(speechBrowser);
    const cases = [
      // total, done, cells, done cells, index of the current cell (-1 none), counter
      [15, 14, 12, 11, 11, '15 / 15'],
      [15, 15, 12, 12, -1, '15 / 15'],
      [6, 2, 6, 2, 2, '3 / 6'],
      [0, 0, 0, 0, -1, ''],
    ];
    for (const [total, done, n, k, cur, counter] of cases) {
      await render(page, step({ total, done }));
      const got = await page.evaluate(() => {
        const host = document.getElementById('step-progress');
        const cells = [...host.children];
        return {
          hidden: host.hidden, n: cells.length, k: cells.filter((c) => c.className === 'done').length,
          cur: cells.findIndex((c) => c.className === 'cur'), counter: document.getElementById('step-count').textContent,
        };
      });
      assert.deepEqual(got, { hidden: n === 0, n, k, cur, counter }, `${done} of ${total}`);
    }
    await context.close();
  });

  test('cue word: emphasised in the prompt and cue emptied, or the cue kept; readings only when the tokens join to the sentence', async () => {
    const { context, page } = await openPractice(speechBrowser, {
      analyze: [{ surface: '毎日' , reading: 'まいにち' }, { surface: '食べる', reading: 'たべる' }],
    });
    await render(page, step({ cue: '用「食べる」', candidates: cands('毎日食べる') }));
    await page.waitForSelector('#screen-practice .prompt ruby');
    assert.equal(await page.locator('#screen-practice .cue').textContent(), '');
    assert.equal(await page.locator('#screen-practice .prompt em').textContent(), '食べるたべる');
    assert.deepEqual(await page.locator('#screen-practice .prompt rt').allTextContents(), ['まいにち', 'たべる']);

    await render(page, step({ cue: '用「飲む」', candidates: cands('毎日食べる') }));
    await page.waitForTimeout(100);
    assert.equal(await page.locator('#screen-practice .cue').textContent(), '用「飲む」');
    assert.equal(await page.locator('#screen-practice .prompt em').count(), 0);

    await render(page, step({ cue: '用「食べる」', candidates: cands('毎朝食べる') }));
    await page.waitForTimeout(150);
    assert.equal(await page.locator('#screen-practice .prompt ruby').count(), 0);
    assert.equal(await page.locator('#screen-practice .prompt').textContent(), '毎朝食べる');
    await context.close();
  });

  test('rating rows: the cue counts the words to come, the preview labels, a grade moves on', async () => {
    const rateStep = (id, left) => step({ kind: 'done', done: 6, total: 6, candidates: [], review_id: id, review_term: `語${id}`, review_left: left });
    const { context, page, errors } = await openPractice(speechBrowser, {
      review_preview: [{ unit: 'min', n: 10 }, { unit: 'day', n: 400 }, { unit: 'day', n: 45 }, { unit: 'day', n: 29 }],
      grade_vocab: true,
    });
    await render(page, rateStep(7, 3));
    await page.waitForFunction(() => document.querySelector('#review-rating small.next')?.textContent);
    assert.equal(await page.locator('#screen-practice').getAttribute('data-kind'), 'rate');
    assert.equal(await page.locator('#screen-practice .cue').textContent(), '刚才回想它难不难 · 还有 2 个');
    assert.deepEqual(await page.locator('#review-rating small.next').allTextContents(), ['10 分钟', '1.1 年', '2 个月', '29 天']);
    await page.screenshot({ path: path.join(shotDir(), 'practice-rate.png') });

    await page.evaluate((s) => (window.__mock.answers.session_step = s), rateStep(8, 1));
    await page.click('#review-rating button.good');
    await page.waitForFunction(() => document.querySelector('#screen-practice .prompt').textContent === '語8');
    assert.deepEqual(await callsOf(page, 'grade_vocab'), [{ id: 7, rating: 'good' }]);
    assert.equal(await page.locator('#screen-practice .cue').textContent(), '刚才回想它难不难');

    // The last word: session_step fails, the finished step is drawn again without a word to rate.
    await page.evaluate(() => (window.__mock.answers.session_step = { reject: 'gone' }));
    await page.click('#review-rating button.easy');
    await page.waitForSelector('#screen-practice[data-kind="finish"]');
    assert.equal(await page.locator('#screen-practice .prompt').textContent(), '这一组练完了');
    assert.deepEqual(ownErrors(errors).filter((e) => !e.includes('gone')), []);
    await context.close();
  });

  test('production: a saved-word structure gives the bridge to Chat with the word alone', async () => {
    const prod = step({ kind: 'produce', done: 5, candidates: [], structure: '收藏词 · 勉強', instruction: '用「勉強」说一句你自己的事', reference: '毎日日本語を勉強しています' });
    const fin = step({ kind: 'done', done: 6, total: 6, candidates: [] });
    const { context, page } = await openPractice(speechBrowser, {
      submit_production: { hint: { kind: 'note', text: '可以加上时间' }, step: fin },
      cloud_key_status: false,
    });
    await render(page, prod);
    assert.equal(await page.locator('#screen-practice .ruby').textContent(), '参考你收藏的:毎日日本語を勉強しています');
    await page.click('#step-next');
    await toastSaying(page, '先打出你的句子');
    await page.fill('#produce-in', '昨日勉強しました');
    await page.press('#produce-in', 'Enter');
    await page.waitForSelector('#screen-practice[data-kind="finish"] #feedback .fb.recast');
    assert.equal(await page.locator('#feedback .fb-b .fb-line').textContent(), '可以加上时间');
    // The hint replaces the bridge card; the bridge comes with the finished step itself.
    await render(page, fin);
    assert.equal(await page.locator('#feedback .fb.bridge .fb-h span').textContent(), '把「勉強」带进真对话');
    await page.screenshot({ path: path.join(shotDir(), 'practice-finish.png') });
    await page.click('#to-dialogue');
    await page.waitForSelector('#screen-dialogue.active');
    await page.waitForSelector('#dlg-nokey:not([hidden])');
    await context.close();
  });
});

describe('Silent practice', () => {
  test('question faces: blanks by term length, the stem of a conjugated term, patterns never blanked, a meaning to say', async () => {
    const { context, page } = await openPractice(speechBrowser, { 'get_pref:practice_silent': '1', lookup: null });
    await page.waitForSelector('#screen-practice[data-silent="1"]');
    const cases = [
      // cue, pattern, target, face, prompt
      ['用「食べる」', 'N5 · ます', '私は食べます', 'q', '私は＿＿べます'],
      ['「本」', 'N5 · を', '本を読む', 'q', '＿＿を読む'],
      ['「図書館で勉強する」', 'N5 · で', '毎日図書館で勉強する', 'q', '毎日＿＿＿＿＿＿'],
      ['', 'N4 · 〜たことがある', '京都に行ったことがある', 'a', '京都に行ったことがある'],
      ['意思: 去过', 'N4 · 〜たことがある', '行ったことがある', 'q mean', '去过'],
    ];
    for (const [cue, pattern, target, face, prompt] of cases) {
      await render(page, step({ cue, pattern, candidates: cands(target) }));
      assert.equal(await page.locator('#screen-practice').getAttribute('data-face'), face, cue);
      assert.equal(await page.locator('#screen-practice .prompt').textContent(), prompt, cue);
    }
    await render(page, step({ cue: '用「食べる」', pattern: 'N5 · ます', candidates: cands('私は食べます') }));
    assert.deepEqual(await page.locator('#step-ctx .pill').allTextContents(), ['N5', '静音']);
    await page.screenshot({ path: path.join(shotDir(), 'practice-silent.png') });
    // Space reveals, Space again goes on without judging anything.
    await page.evaluate(() => (window.__mock.answers.submit_mechanical = null));
    await page.keyboard.press('Space');
    assert.equal(await page.locator('#screen-practice').getAttribute('data-face'), 'a');
    assert.equal(await page.locator('#step-next').textContent(), '下一句');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === 'submit_mechanical'));
    assert.deepEqual(await callsOf(page, 'submit_mechanical'), [{ confirmed: '私は食べます', practiced: false }]);
    assert.deepEqual(await callsOf(page, 'fsi_voice_rescore'), []);
    await context.close();
  });

  test('switching to silent while recording drops the recording and sends nothing', async () => {
    const { context, page } = await openPractice(speechBrowser, { fsi_voice_rescore: { kind: 'abstain' } });
    await page.click('#mic');
    await page.waitForSelector('#mic.live');
    await page.waitForTimeout(500);
    await page.click('#step-silent');
    await toastSaying(page, '静音练:只看、只听,不计分');
    await page.waitForTimeout(300);
    assert.deepEqual(await callsOf(page, 'fsi_voice_rescore'), []);
    assert.equal(await page.locator('#mic.live').count(), 0);
    await context.close();
  });
});

describe('Practice entry', () => {
  test('side rail: empty state when nothing is due; a step already on screen sends nothing more', async () => {
    const { context, page } = await openPractice(speechBrowser, {
      session_step: { kind: 'done', done: 0, total: 0, candidates: [], review_id: null, review_left: 0 },
      today: { due: [], doneToday: 4 },
    });
    await page.waitForSelector('#screen-practice[data-kind="empty"]');
    assert.equal(await page.locator('#screen-practice .cue').textContent(), '今天已经复现了 4 次');
    assert.deepEqual(await callsOf(page, 'start_session'), []);

    await page.evaluate((s) => (window.__mock.answers.start_session = s), step());
    await page.click('#pr-anyway');
    await page.waitForSelector('#screen-practice[data-kind="mechanical"]');
    await page.click('#tabs button[data-screen="today"]');
    const before = (await page.evaluate(() => window.__mock.calls.length));
    await page.click('#tabs button[data-screen="practice"]');
    await page.waitForTimeout(150);
    const cmds = await page.evaluate((n) => window.__mock.calls.slice(n).map((c) => c.cmd), before);
    assert.ok(!cmds.includes('session_step') && !cmds.includes('start_session') && !cmds.includes('today'), cmds.join());
    await context.close();
  });

  test('source label with and without a level, an unknown source as stored; the same source again does nothing', async () => {
    for (const [src, lvl, want] of [['grammar', 'N3', 'JLPT 语法点 · N3'], ['grammar', null, 'JLPT 语法点'], ['mystery', null, 'mystery']]) {
      const { context, page } = await openPractice(speechBrowser, { 'get_pref:drill_source': src, 'get_pref:jlpt_level': lvl });
      await page.waitForFunction((w) => document.getElementById('step-src-lbl').textContent === w, want);
      await context.close();
    }
    const { context, page } = await openPractice(speechBrowser);
    await page.click('#step-src');
    await page.click('#step-src-menu [data-src="grammar"]');
    await page.waitForTimeout(100);
    assert.deepEqual(await callsOf(page, 'set_pref'), []);
    await page.click('#step-src');
    await page.click('#step-src-menu [data-src="vocab-local"]');
    await toastSaying(page, '句源 → 收藏原句');
    assert.deepEqual(await callsOf(page, 'set_pref'), [{ key: 'drill_source', value: 'vocab-local' }]);
    await context.close();
  });

  test('Today buttons: resume asks the back end for the step; restarting a set half done asks first and stops when refused', async () => {
    const half = step({ done: 3 });
    const { context, page } = await openMock(speechBrowser, server.url, answers({ session_step: half, start_session: step({ done: 0, cue: '新' }) }));
    await page.click('#tabs button[data-screen="today"]');
    await page.waitForSelector('#today-start[data-resume="1"]');
    await page.evaluate(() => {
      window.confirm = (m) => ((window.__asked ||= []).push(m), false);
    });
    await page.evaluate(() => document.getElementById('today-restart').click());
    assert.deepEqual(await page.evaluate(() => window.__asked), ['重开一组会丢掉当前这组已完成的 3 步,确定?']);
    assert.deepEqual(await callsOf(page, 'start_session'), []);
    await page.click('#today-start');
    await page.waitForSelector('#screen-practice.active[data-kind="mechanical"]');
    assert.equal(await page.locator('#step-count').textContent(), '4 / 6');
    assert.deepEqual(await callsOf(page, 'start_session'), []);
    await context.close();
  });

  test('the source tip shows until it is dismissed, and its options choose the source', async () => {
    const { context, page } = await openPractice(speechBrowser, { 'get_pref:tips_seen': '[]', start_session: step() });
    await page.waitForSelector('[data-tip="practice-source"]:not([hidden])');
    await page.click('[data-tip="practice-source"] [data-src="vocab-cloud"]');
    await toastSaying(page, '句源 → AI 造句');
    await page.click('[data-tip="practice-source"] [data-tip-done]');
    await page.waitForSelector('[data-tip="practice-source"][hidden]', { state: 'attached' });
    assert.deepEqual(await callsOf(page, 'set_pref'), [
      { key: 'drill_source', value: 'vocab-cloud' },
      { key: 'tips_seen', value: '["practice-source"]' },
    ]);
    await context.close();
  });

  test('quitting with nothing done asks nothing and abandons', async () => {
    const { context, page, errors } = await openPractice(speechBrowser, { abandon_session: true });
    await page.click('#step-quit');
    await page.waitForSelector('#screen-today.active');
    assert.equal((await callsOf(page, 'abandon_session')).length, 1);
    assert.deepEqual(errors.filter((e) => e.startsWith('dialog')), []);
    await context.close();
  });

  test('in English every text of a step is translated', async () => {
    const { context, page } = await openPractice(speechBrowser, { fsi_voice_rescore: { kind: 'confident', picked: 1, confidence: 0.5 } }, { query: '?lang=en' });
    await speak(page, 900);
    await page.waitForSelector('#feedback .fb.recast');
    assert.deepEqual(await untranslated(page, ['#screen-practice'], ['N5 · は']), []);
    await context.close();
  });
});
