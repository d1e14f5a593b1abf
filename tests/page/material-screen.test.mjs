// The Material screen against a mock bridge: dispatch of drops (ignored on other screens, a
// subtitle alone, a subtitle for the open video), a video without cues, the recent list and a
// jump button whose source is gone, and the English interface. A small WebM made by ffmpeg is
// served from a loopback server of the test.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch } from './harness.mjs';
import { haveFfmpeg, serveWebm } from './webm.mjs';
import { openMock, callsOf, goTo, toastSaying, untranslated } from './review-kit.mjs';
import { ASR_ANSWERS, subtitledVideo } from './mock-answers.mjs';

let browser;
let server;
let media;
let mediaUrl;
before(async () => {
  if (!haveFfmpeg) return;
  media = await serveWebm('tessoru-material-mock-');
  mediaUrl = media.url;
  browser = await launch();
  server = await startServer({ csp: false });
});
after(async () => {
  await browser?.close();
  await server?.close();
  await media?.close();
});

const answer = (over = {}) => subtitledVideo(mediaUrl, over);

async function openScreen(answers, opts) {
  const opened = await openMock(browser, server.url, { get_pref: null, set_pref: true, ...ASR_ANSWERS, video_open: answer(), ...answers }, opts);
  await goTo(opened.page, 'video');
  return opened;
}
const drop = (page, paths) => page.evaluate((p) => window.__mock.emit('shell:drag-drop', { paths: p }), paths);
const primed = (page) => page.waitForFunction(() => document.getElementById('vd-video').dataset.primed === '1', null, { timeout: 20000 });

describe('Material screen (mock bridge)', { skip: haveFfmpeg ? false : 'no ffmpeg' }, () => {
  test('drops: ignored on another screen; a subtitle alone toasts; a subtitle for the open video reopens it in place', async () => {
    const { context, page } = await openScreen({});
    await goTo(page, 'today');
    await drop(page, ['/v/m.webm']);
    await page.waitForTimeout(300);
    assert.deepEqual(await callsOf(page, 'video_open'), []);
    await goTo(page, 'video');
    await drop(page, ['/v/m.srt']);
    await toastSaying(page, '先拖一个视频或音频进来,再拖字幕');
    await drop(page, ['/v/notes.txt', '/v/m.webm']);
    await primed(page);
    assert.deepEqual(await callsOf(page, 'video_open'), [{ path: '/v/m.webm', subtitle: null }]);
    await page.evaluate(() => (document.getElementById('vd-video').currentTime = 3.5));
    await page.waitForFunction(() => !document.getElementById('vd-video').seeking);
    await drop(page, ['/v/other.ass']);
    await primed(page);
    assert.deepEqual((await callsOf(page, 'video_open'))[1], { path: '/v/m.webm', subtitle: '/v/other.ass' });
    await page.waitForTimeout(900);
    assert.ok(Math.abs((await page.evaluate(() => document.getElementById('vd-video').currentTime)) - 3.5) < 0.05);
    await context.close();
  });

  test('without cues the answer\'s note shows, the cue controls are disabled and the no-subtitle box is drawn', async () => {
    const note = '读字幕失败:没有权限';
    const { context, page } = await openScreen({ video_open: answer({ cues: [], subtitle: null, note }) });
    await drop(page, ['/v/m.webm']);
    await primed(page);
    assert.equal(await page.textContent('#vd-note'), note);
    for (const id of ['vd-prev', 'vd-next', 'vd-replay', 'vd-listbtn', 'vd-shadow', 'vd-save', 'vd-dense']) {
      assert.equal(await page.getAttribute(`#${id}`, 'title'), '需要字幕文件 —— 拖一份 .srt / .vtt / .ass 进来', id);
      assert.equal(await page.isDisabled(`#${id}`), true, id);
    }
    assert.equal(await page.textContent('#vd-nosub b'), '这个文件旁边没有字幕');
    assert.equal(await page.textContent('#vd-asr'), '让 tessoru 听一遍');
    assert.equal(await page.isVisible('#vd-parse-box'), false);
    await page.keyboard.press('f');
    await toastSaying(page, '需要字幕文件 —— 拖一份 .srt / .vtt / .ass 进来');
    await context.close();
  });

  test('recent list: rows by kind, a remove that keeps the others, clearing stores []', async () => {
    const list = [
      { path: '/v/a.mp4', title: 'a', at: 30000, dur: 60000 },
      { path: '/d/b.epub', title: 'b', si: 4 },
      { path: '/m/c.m4a', title: 'c', at: 0, dur: 0 },
    ];
    const { context, page } = await openScreen({ 'get_pref:video_recent': JSON.stringify(list) });
    await page.locator('#vd-recent .vd-rec-row').nth(2).waitFor();
    assert.deepEqual(await page.locator('#vd-recent .vd-rec-time').allTextContents(), ['0:30 / 1:00']);
    assert.deepEqual(await page.locator('#vd-recent .vd-rec-ic use').evaluateAll((u) => u.map((x) => x.getAttribute('href'))), ['#i-material', '#i-book', '#i-speak']);
    await page.locator('#vd-recent .vd-rec-rm').nth(1).click();
    await page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === 'set_pref' && c.args.key === 'video_recent'));
    const stored = (await callsOf(page, 'set_pref')).filter((a) => a.key === 'video_recent');
    assert.deepEqual(JSON.parse(stored[0].value).map((e) => e.path), ['/v/a.mp4', '/m/c.m4a']);
    await page.click('#vd-recent .vd-rec-clear');
    await page.waitForFunction(() => window.__mock.calls.filter((c) => c.cmd === 'set_pref' && c.args.key === 'video_recent').length === 2);
    assert.equal((await callsOf(page, 'set_pref')).filter((a) => a.key === 'video_recent')[1].value, '[]');
    await context.close();
  });

  test('the opened stage and the drop zone are translated in English', async () => {
    const { context, page } = await openScreen({}, { query: '?lang=en', locale: 'en-US' });
    assert.deepEqual(await untranslated(page, ['#vd-drop']), []);
    await drop(page, ['/v/m.webm']);
    await primed(page);
    await page.click('#vd-listbtn').catch(() => {});
    assert.deepEqual(await untranslated(page, ['#vd-stage'], ['猫が好き', '魚も好き', '喜欢猫', '太郎:']), []);
    await context.close();
  });
});
