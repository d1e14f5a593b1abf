// The transcription panel against a mock bridge, for what the real back end cannot be made to do on
// demand: a request that is accepted and then never heard of (the 8-s watchdog), refusals of the
// transcribe-again and refinement requests, and the panel in English. The page's clock is
// Playwright's; a small WebM made by ffmpeg is served from a loopback server of the test.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, pauseClock } from './harness.mjs';
import { haveFfmpeg, serveWebm } from './webm.mjs';
import { openMock, callsOf, goTo, toastSaying, untranslated } from './review-kit.mjs';
import { ASR_ANSWERS, DRAFT_CUES, bareVideo, draftVideo as draftOf } from './mock-answers.mjs';

let browser;
let server;
let media;
let mediaUrl;
before(async () => {
  if (!haveFfmpeg) return;
  media = await serveWebm('tessoru-asr-mock-');
  mediaUrl = media.url;
  browser = await launch();
  server = await startServer({ csp: false });
});
after(async () => {
  await browser?.close();
  await server?.close();
  await media?.close();
});

const CUES = DRAFT_CUES;
const draftVideo = (over = {}) => draftOf(mediaUrl, over);

async function openDraft(answers, opts = {}) {
  const opened = await openMock(browser, server.url, {
    get_pref: null, set_pref: true, ...ASR_ANSWERS, ja_status: { state: 'ready' }, video_open: draftVideo(), ...answers,
  }, { ...opts, route: (p) => p.clock.install() });
  await goTo(opened.page, 'video');
  await opened.page.evaluate(() => window.__mock.emit('shell:drag-drop', { paths: ['/v/m.webm'] }));
  await opened.page.waitForFunction(() => document.getElementById('vd-video').dataset.primed === '1', null, { timeout: 20000 });
  return opened;
}

const note = (page) => page.textContent('#vd-note');
const setAnswer = (page, cmd, value) => page.evaluate(([c, v]) => (window.__mock.answers[c] = v), [cmd, value]);
const pause = (page) => pauseClock(page);

describe('transcription panel (mock bridge)', { skip: haveFfmpeg ? false : 'no ffmpeg' }, () => {
  test('an accepted request with no event in 8 s is reported with what asr_state says; the next event clears it', async () => {
    const { context, page } = await openDraft({ video_transcribe: null, asr_state: true });
    await pause(page);
    await page.click('#vd-redo');
    assert.equal(await page.textContent('#vd-redo'), '听写中…');
    assert.equal(await page.isDisabled('#vd-redo'), true);
    assert.equal(await note(page), '机器听写草稿 · 共 2 句 —— 要收藏哪句,先由你核对哪句(其余不用管) · 命令已受理,等后端开口…');
    await page.clock.fastForward(7900);
    assert.deepEqual(await callsOf(page, 'asr_state'), []);
    await page.clock.fastForward(100);
    await page.waitForFunction(() => document.getElementById('vd-note').textContent.startsWith('⛔'));
    assert.equal(await note(page), '⛔ 点了 8 秒了,后端说它在跑但一条进度都没发出来 —— 多半卡在模型加载或解音轨');
    assert.equal(await page.isEnabled('#vd-redo'), true);
    assert.equal(await page.textContent('#vd-redo'), '重新识别');
    await page.evaluate(() => window.__mock.emit('asr-progress', { path: '/v/m.webm', phase: 'decode', done: 0, total: 0, message: '读音轨…' }));
    assert.equal(await note(page), '机器听写草稿 · 共 2 句 —— 要收藏哪句,先由你核对哪句(其余不用管)');
    assert.equal(await page.textContent('#vd-asr-prog .vd-asr-msg'), '读音轨…');
    assert.equal(await page.textContent('#vd-redo'), '读音轨…');

    // The back end knows of no run: the request got lost.
    await page.evaluate(() => window.__mock.emit('asr-progress', { path: '/v/m.webm', phase: 'error', done: 0, total: 0, message: '坏了' }));
    await setAnswer(page, 'asr_state', false);
    await page.click('#vd-redo');
    await page.clock.fastForward(8000);
    await page.waitForFunction(() => document.getElementById('vd-note').textContent.startsWith('⛔'));
    assert.equal(await note(page), '⛔ 点了 8 秒了,后端说它根本没在跑 —— 这次请求没落地,重开一次应用再试');
    await context.close();
  });

  test('a refused transcribe-again stays in the note line, by what asr_state says', async () => {
    const { context, page } = await openDraft({ video_transcribe: { reject: '磁盘满了' }, asr_state: false });
    await page.click('#vd-redo');
    await page.waitForFunction(() => document.getElementById('vd-note').textContent.startsWith('⛔'));
    assert.equal(await note(page), '⛔ 重新识别没起来:磁盘满了');
    await setAnswer(page, 'asr_state', true);
    await page.click('#vd-redo');
    await page.waitForFunction(() => document.getElementById('vd-note').textContent.includes('没收尾'));
    assert.equal(await note(page), '⛔ 后台还有一次听写没收尾 —— 等十几秒再点(一直这样就重开一次应用)');
    assert.equal(await page.textContent('#vd-redo'), '重新识别');
    await context.close();
  });

  test('a refinement refused for another reason than a busy back end is not tried again, and the note says why', async () => {
    const { context, page } = await openDraft({ video_open: draftVideo({ quick: true }), video_refine: { reject: '读不了文件' } });
    await page.waitForFunction(() => document.getElementById('vd-note').textContent.startsWith('⛔'));
    assert.equal(await note(page), '⛔ 后台补漏起不来:读不了文件 —— 草稿里可能缺句子');
    const [sent] = await callsOf(page, 'video_refine');
    assert.deepEqual(sent.cues, CUES.map(({ start_ms, end_ms, text, char_ms }) => ({ start_ms, end_ms, text, char_ms, confirmed: false })));
    await pause(page);
    await page.clock.fastForward(20000);
    assert.equal((await callsOf(page, 'video_refine')).length, 1);
    await context.close();
  });

  test('a long video: streamed cues, a confirmation the final list keeps, then the refinement fills a gap', async () => {
    const { context, page } = await openDraft({
      video_open: bareVideo(mediaUrl), video_transcribe: null, video_refine: null, asr_save_state: true,
    });
    const emit = (name, p) => page.evaluate(([n, q]) => window.__mock.emit(n, q), [name, p]);
    const cue = (s, e, text) => ({ start_ms: s, end_ms: e, text, speaker: null, char_ms: [s] });
    await page.click('#vd-asr');
    await emit('asr-progress', { path: '/v/m.webm', phase: 'run', done: 0, total: 3, message: '长视频 · 快速听写中…' });
    await emit('asr-progress', { path: '/v/m.webm', phase: 'partial', cues: [cue(1000, 3500, 'ああ')], quick: true });
    assert.equal(await page.isVisible('#vd-nosub'), false);
    // The message before the first batch was no streaming progress yet.
    assert.equal(await note(page), '机器听写草稿 · 共 1 句 · 还在往后听…');
    await emit('asr-progress', { path: '/v/m.webm', phase: 'run', done: 1, total: 3, message: '快速听写中 1/3' });
    assert.equal(await page.evaluate(() => document.querySelector('#vd-asr-prog .vd-asr-bar').style.width), '33%');
    assert.equal(await page.locator('#vd-asr-prog .vd-asr-msg').count(), 0);
    assert.equal(await note(page), '机器听写草稿 · 共 1 句 · 快速听写中 1/3');
    // The next batch starts before the last cue ends: that one is cut there.
    await emit('asr-progress', { path: '/v/m.webm', phase: 'partial', cues: [cue(3000, 4000, 'いい')], quick: true });
    if (!(await page.isVisible('#vd-list'))) await page.click('#vd-listbtn');
    assert.deepEqual(await page.locator('#vd-list .vd-li-t').allTextContents(), ['0:01', '0:03']);
    await page.click('#vd-list .vd-li[data-i="0"]');
    await page.click('#vd-draft .vd-draft-link');
    await page.click('#vd-draft .vd-draft-yes');
    // The final list holds another text over the confirmed cue; the confirmed one stays.
    await emit('asr-progress', {
      path: '/v/m.webm', phase: 'done', done: 3, total: 3, message: '', quick: true,
      cues: [cue(900, 3000, 'あああ'), cue(3000, 4000, 'いい'), cue(8000, 9000, 'ええ')],
    });
    assert.deepEqual(await page.locator('#vd-list .vd-li-x').allTextContents(), ['ああ', 'いい', 'ええ']);
    assert.equal(await page.locator('#vd-list .vd-li.draft').count(), 2);
    assert.equal(await page.isVisible('#vd-asr-prog'), false);
    const [sent] = await callsOf(page, 'video_refine');
    assert.deepEqual(sent.cues.map((c) => [c.text, c.confirmed]), [['ああ', true], ['いい', false], ['ええ', false]]);
    assert.equal(await note(page), '机器听写草稿 · 共 3 句 · 正在后台补漏(空洞里可能还有句子)');
    assert.equal(await page.isVisible('#vd-redo'), false);

    await emit('asr-refine', { phase: 'run', done: 0, total: 2 });
    assert.equal(await note(page), '机器听写草稿 · 共 3 句 · 正在后台补漏 0/2(空洞里可能还有句子)');
    // Sorted before the confirmed cue: the confirmation moves with its cue.
    await emit('asr-refine', { phase: 'cues', cues: [cue(0, 900, 'うう')] });
    await emit('asr-refine', { phase: 'run', done: 2, total: 2 });
    assert.equal(await note(page), '机器听写草稿 · 共 4 句 · 正在后台补漏 2/2 · 已补回 1 句');
    await emit('asr-refine', { phase: 'done', added: 1 });
    await toastSaying(page, '后台补漏:补回 1 句(都要确认)');
    assert.equal(await note(page), '机器听写草稿 · 共 4 句 · 已补漏,补回 1 句');
    assert.equal(await page.isVisible('#vd-redo'), true);
    await page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === 'asr_save_state' && c.args.refined));
    const saved = (await callsOf(page, 'asr_save_state')).at(-1);
    assert.equal(saved.quick, true);
    assert.deepEqual(saved.cues.map((c) => [c.text, c.confirmed]), [['うう', false], ['ああ', true], ['いい', false], ['ええ', false]]);
    await context.close();
  });

  test('the panel is translated in English', async () => {
    const { context, page } = await openDraft({ video_open: draftVideo({ confirmed: [0] }) }, { query: '?lang=en', locale: 'en-US' });
    assert.equal(await page.textContent('#vd-redo'), 'Transcribe again');
    if (!(await page.isVisible('#vd-list'))) await page.click('#vd-listbtn');
    await page.click('#vd-list .vd-li[data-i="1"]');
    await page.click('#vd-draft .vd-draft-link');
    assert.equal(await page.textContent('#vd-draft .vd-draft-q'), 'Heard right?');
    await page.click('#vd-redo');
    assert.equal(await page.textContent('#vd-redo'), 'Overwrite 1 checked line? Click again');
    assert.equal(await note(page), 'Machine transcription draft · you have checked 1 of 2 lines · Request sent…');
    assert.deepEqual(await untranslated(page, ['#vd-stage'], ['ああ', 'いい']), []);
    await context.close();
  });
});
