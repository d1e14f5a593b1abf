// Chat screen on the real back end, whose language-model client talks to a loopback stand-in of the
// chat-completions service started here: the key card and guide, a scaffold conversation that
// misses its target, and model output holding markup, which must stay text.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { launch, openPage, shotDir } from './harness.mjs';
import { appBinary, startApp } from './app.mjs';
import { toastSaying } from './review-kit.mjs';

const bin = appBinary();

/** A chat-completions stand-in: answers each POST with the next scripted model text. */
async function startModel() {
  const requests = [];
  const script = [];
  let fallback = { reply: 'はい。', recast: null };
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      requests.push({ path: req.url, auth: req.headers.authorization, body: JSON.parse(body || '{}') });
      const content = JSON.stringify(script.length ? script.shift() : fallback);
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ id: 'fake', object: 'chat.completion', choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }] }));
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    next: (...answers) => script.push(...answers),
    setFallback: (a) => (fallback = a),
    close: () => new Promise((r) => server.close(r)),
  };
}

let browser;
let model;
before(async () => {
  if (!bin) return;
  browser = await launch();
  model = await startModel();
  fs.mkdirSync(shotDir(), { recursive: true });
});
after(async () => {
  await browser?.close();
  await model?.close();
});

/** Runs `fn` with the application and a page on it; both are closed however `fn` ends. */
async function withSession(env, fn) {
  const app = await startApp(bin, { env: { TESSORU_DEEPSEEK_URL: model.url, ...env } });
  let opened;
  try {
    opened = await openPage(browser, app.url, { bridge: false });
    await fn({ app, ...opened });
  } finally {
    await opened?.context.close();
    await app.stop();
  }
}

const visible = (page, ids) =>
  page.evaluate((list) => Object.fromEntries(list.map((id) => {
    const el = document.getElementById(id);
    return [id, !!el && !el.hidden && el.offsetParent !== null];
  })), ids);

const PARTS = ['dlg-nokey', 'dlg-list', 'dlg-input-row', 'dlg-clear'];

describe('Chat on the real back end', { skip: !bin && 'no application binary' }, () => {
  test('without a key only the key card shows; the guide checks the form and saves the key, and the conversation opens', async () => {
    await withSession({}, async ({ page }) => {
    const before = model.requests.length;
    await page.click('#tabs button[data-screen="dialogue"]');
    await page.waitForSelector('#dlg-nokey:not([hidden])');
    assert.deepEqual(await visible(page, PARTS), { 'dlg-nokey': true, 'dlg-list': false, 'dlg-input-row': false, 'dlg-clear': false });
    assert.equal(await page.locator('#dlg-anchors').isVisible(), false);
    await page.screenshot({ path: path.join(shotDir(), 'dialogue-nokey.png') });

    await page.click('#dlg-guide');
    await page.waitForFunction(() => document.activeElement?.id === 'g-key');
    assert.equal(await page.locator('#g-save').isDisabled(), true);
    await page.fill('#g-key', 'not-a-key');
    await page.press('#g-key', 'Enter');
    await page.waitForSelector('.g-err:not([hidden])');
    await page.screenshot({ path: path.join(shotDir(), 'dialogue-guide.png') });
    model.next({ reply: 'こんにちは!今日は何をしましたか?', recast: null });
    await page.fill('#g-key', '  sk-abcdefgh12345678 ');
    await page.click('#g-save');
    await toastSaying(page, '云端 key 已保存到本机私有文件');
    await page.waitForSelector('#dlg-list .bubble.assistant');
    assert.equal(await page.locator('#dlg-list .bubble.assistant').textContent(), 'こんにちは!今日は何をしましたか?');
    assert.deepEqual(await visible(page, PARTS), { 'dlg-nokey': false, 'dlg-list': true, 'dlg-input-row': true, 'dlg-clear': true });
    const opening = model.requests.slice(before);
    assert.equal(opening.length, 1);
    assert.equal(opening[0].auth, 'Bearer sk-abcdefgh12345678');
    });
  });

  test('a scaffold conversation that never uses its target ends after three rounds with the not-used bar', async () => {
    await withSession({ DEEPSEEK_API_KEY: 'sk-test1234567890' }, async ({ page, errors }) => {
    model.next({ reply: '勉強の話をしましょう。', recast: null });
    await page.evaluate(() => import('/screens/dialogue.js').then((d) => d.enterScaffold('收藏词 · 勉強')));
    await page.waitForSelector('#dlg-list .bubble.assistant');
    assert.equal(await page.locator('#scaffold-bar .sc-msg').textContent(), '目标:用出 「勉強」');
    assert.equal(await page.locator('#scaffold-bar .sc-round').textContent(), '第 1 / 3 轮');
    for (let round = 1; round <= 3; round++) {
      await page.fill('#dlg-in', `ゲームをしました${round}`);
      await page.press('#dlg-in', 'Enter');
      await page.waitForFunction((n) => document.querySelectorAll('#dlg-list .bubble.assistant:not(.pending)').length === n + 1, round);
      if (round < 3) assert.equal(await page.locator('#scaffold-bar .sc-round').textContent(), `第 ${round + 1} / 3 轮`);
    }
    await page.waitForSelector('#sc-exit');
    assert.equal(await page.locator('#scaffold-bar').getAttribute('class'), 'scaffold-bar');
    assert.equal(await page.locator('#scaffold-bar .sc-msg').textContent(), '这轮没用上 「勉強」,下次再试');
    await page.screenshot({ path: path.join(shotDir(), 'dialogue-scaffold.png') });
    // The model received the target with every call.
    const last = model.requests.at(-1).body;
    assert.ok(JSON.stringify(last.messages).includes('勉強'));
    // Blanks only: nothing sent.
    const n = model.requests.length;
    await page.fill('#dlg-in', '   ');
    await page.press('#dlg-in', 'Enter');
    await page.waitForTimeout(200);
    assert.equal(model.requests.length, n);
    await page.click('#sc-exit');
    await page.waitForSelector('#scaffold-bar[hidden]', { state: 'attached' });
    // Other screens' start-up calls fail here (no update or sync server); only this screen's count.
    const own = errors.filter((e) => !/^Failed to load resource/.test(e) && (!e.startsWith('[api]') || /^\[api\] (dialogue|cloud_key_status)/.test(e)));
    assert.deepEqual(own, []);
    });
  });

  test('a reply and a recast holding markup are shown as text', async () => {
    await withSession({ DEEPSEEK_API_KEY: 'sk-test1234567890' }, async ({ page }) => {
    model.next({ reply: 'こんにちは', recast: null });
    await page.click('#tabs button[data-screen="dialogue"]');
    await page.waitForSelector('#dlg-list .bubble.assistant');
    const evil = '<img src=x onerror="window.__pwned=1">映画を<b>見た</b>';
    model.next({ reply: evil, recast: { wrong: '<i>映画が見た</i>', right: '<script>1</script>映画を見た', note: '' } });
    await page.fill('#dlg-in', '映画が見た');
    await page.click('#dlg-send');
    await page.waitForSelector('#dlg-list .dlg-recast');
    const got = await page.evaluate(() => {
      const bubbles = [...document.querySelectorAll('#dlg-list .bubble.assistant')];
      const rc = document.querySelector('#dlg-list .dlg-recast');
      return {
        text: bubbles.at(-1).textContent,
        injected: document.querySelectorAll('#dlg-list img, #dlg-list script, #dlg-list i, #dlg-list .bubble b').length,
        wrong: rc.querySelector('s').textContent,
        right: rc.querySelector('b').textContent,
        note: rc.querySelector('.rc-note'),
        pwned: window.__pwned ?? null,
      };
    });
    assert.deepEqual(got, { text: evil, injected: 0, wrong: '<i>映画が見た</i>', right: '<script>1</script>映画を見た', note: null, pwned: null });
    await page.screenshot({ path: path.join(shotDir(), 'dialogue-markup.png') });
    });
  });
});
