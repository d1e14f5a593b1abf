// Chat screen against a mock bridge: the practised-word chips, a failed reply, used words, an empty
// scaffold target, a target used in the scaffold, and the English texts.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch } from './harness.mjs';
import { openMock, callsOf, ownErrors, toastSaying, untranslated } from './review-kit.mjs';

let browser;
let server;
before(async () => {
  browser = await launch();
  server = await startServer({ csp: true });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const answers = (over = {}) => ({
  cloud_key_status: true,
  dialogue_anchors: ['勉強', '図書館'],
  dialogue: { reply: 'こんにちは', recast: null, used: [], used_target: false },
  ...over,
});

async function openChat(over, opts) {
  const s = await openMock(browser, server.url, answers(over), opts);
  await s.page.click('#tabs button[data-screen="dialogue"]');
  await s.page.waitForSelector('#dlg-list .bubble.assistant');
  return s;
}

describe('Chat screen', () => {
  test('chips append their word (twice when clicked twice) and send nothing; a failed reply with a key saved says the service did not answer and is sent back later', async () => {
    const { context, page, errors } = await openChat();
    assert.deepEqual(await page.locator('#dlg-anchors .achip').allTextContents(), ['勉強', '図書館']);
    await page.click('#dlg-anchors .achip:text("勉強")');
    await page.click('#dlg-anchors .achip:text("勉強")');
    assert.equal(await page.inputValue('#dlg-in'), '勉強勉強');
    assert.equal((await callsOf(page, 'dialogue')).length, 1);

    await page.evaluate(() => (window.__mock.answers.dialogue = { reject: 'no reply' }));
    await page.fill('#dlg-in', '図書館に行きました');
    await page.press('#dlg-in', 'Enter');
    await page.waitForFunction(() => document.querySelectorAll('#dlg-list .bubble.assistant').length === 2);
    assert.equal(await page.locator('#dlg-list .bubble.assistant').last().textContent(), '(DeepSeek 这次没有回答 —— 服务出错或连不上,稍后再试)');

    await page.evaluate(() => (window.__mock.answers.dialogue = { reply: 'いいですね', recast: null, used: ['勉強', '図書館'], used_target: false }));
    await page.fill('#dlg-in', '勉強しました');
    await page.click('#dlg-send');
    await toastSaying(page, '用上了练过的:勉強、図書館');
    const last = (await callsOf(page, 'dialogue')).at(-1);
    assert.deepEqual(last.history.map((m) => m.role), ['assistant', 'user', 'assistant', 'user']);
    assert.equal(last.history[2].text, '(DeepSeek 这次没有回答 —— 服务出错或连不上,稍后再试)');
    assert.equal(last.scaffold, null);
    assert.deepEqual(ownErrors(errors).filter((e) => !e.includes('no reply')), []);
    await context.close();
  });

  test('scaffold: an empty target toasts and stays; a target used in any round ends with the ok bar; clearing leaves the scaffold', async () => {
    const { context, page } = await openChat();
    await page.click('#tabs button[data-screen="today"]');
    await page.evaluate(() => import('/screens/dialogue.js').then((d) => d.enterScaffold('收藏词 · ')));
    await toastSaying(page, '没有可练的目标结构');
    assert.equal(await page.locator('#screen-today.active').count(), 1);

    await page.evaluate(() => import('/screens/dialogue.js').then((d) => d.enterScaffold('〜たことがある')));
    await page.waitForSelector('#scaffold-bar:not([hidden])');
    assert.equal(await page.locator('#dlg-anchors .achip').count(), 0);
    const said = [false, true, false];
    for (const used of said) {
      await page.evaluate((u) => (window.__mock.answers.dialogue = { reply: 'へえ', recast: null, used: [], used_target: u }), used);
      const n = await page.locator('#dlg-list .bubble.assistant').count();
      await page.fill('#dlg-in', '行ったことがある');
      await page.press('#dlg-in', 'Enter');
      await page.waitForFunction((k) => document.querySelectorAll('#dlg-list .bubble.assistant:not(.pending)').length === k + 1, n);
    }
    await page.waitForSelector('#scaffold-bar.ok #sc-back');
    assert.equal(await page.locator('#scaffold-bar .sc-msg').textContent(), '桥通了 —— 你在对话里用出了 「〜たことがある」');
    assert.ok((await callsOf(page, 'dialogue')).slice(1).every((c) => c.scaffold === '〜たことがある'));
    await page.click('#dlg-clear');
    await toastSaying(page, '对话已清空');
    assert.equal(await page.locator('#scaffold-bar').isVisible(), false);
    assert.equal((await callsOf(page, 'dialogue')).at(-1).scaffold, null);
    await context.close();
  });

  test('in English the screen, the key card and the guide are translated', async () => {
    const { context, page } = await openChat({}, { query: '?lang=en' });
    await page.evaluate(() => import('/screens/dialogue.js').then((d) => d.enterScaffold('勉強')));
    await page.waitForSelector('#scaffold-bar:not([hidden])');
    assert.deepEqual(await untranslated(page, ['#screen-dialogue']), []);
    await page.evaluate(() => (window.__mock.answers.cloud_key_status = false));
    await page.click('#tabs button[data-screen="today"]');
    await page.click('#tabs button[data-screen="dialogue"]');
    await page.waitForSelector('#dlg-nokey:not([hidden])');
    await page.click('#dlg-guide');
    await page.waitForSelector('#key-guide');
    assert.deepEqual(await untranslated(page, ['#screen-dialogue', '#key-guide']), []);
    await context.close();
  });
});
