// The sync card on the real back end: the application headless, signed in against the loopback
// cloud backend program (build/bin/tessoru-fake-backend), which the test starts.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { launch, openPage } from './harness.mjs';
import { appBinary, startApp, call } from './app.mjs';
import { toastSaying } from './review-kit.mjs';

const bin = appBinary();
const fakeBin = bin && path.join(path.dirname(bin), 'tessoru-fake-backend');
const ready = bin && fs.existsSync(fakeBin);

async function startFake() {
  const child = spawn(fakeBin, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    child.once('exit', () => reject(new Error('the fake backend ended before its address')));
  });
  const control = async (p, body) => {
    const res = await fetch(`${url}/_fake/${p}`, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) });
    if (!res.ok) throw new Error(`${p}: ${res.status}`);
    return res.json().catch(() => null);
  };
  const stop = () => new Promise((r) => {
    if (child.exitCode !== null) return r();
    child.once('exit', r);
    child.kill('SIGTERM');
  });
  return { url, control, stop };
}

let browser;
let fake;
before(async () => {
  if (!ready) return;
  browser = await launch();
  fake = await startFake();
  await fake.control('users', { email: 'ann@example.com', password: 'pw-Ann-1', confirmed: true });
});
after(async () => {
  await browser?.close();
  await fake?.stop();
});

async function session(env) {
  const app = await startApp(bin, { env });
  const opened = await openPage(browser, app.url, { bridge: false });
  await opened.page.click('#gear');
  await opened.page.waitForSelector('#screen-settings.active');
  return {
    app,
    ...opened,
    async close() {
      await opened.context.close();
      await app.stop();
    },
  };
}
const msg = (page) => page.locator('#sync-msg').textContent();
// The fake's log without the reads of the learner's sent messages, which Settings makes on its own
// (when it opens, and again later) and which may reach the fake at any moment of a test.
const inboxRead = (r) =>
  r.target.startsWith('/functions/v1/feedback') && !r.body_base64 && JSON.parse(r.body || '{}').op === 'inbox';
const requests = async () => (await fake.control('log')).filter((r) => !inboxRead(r));
const waitMsg = (page, text) =>
  page.waitForFunction((t) => document.getElementById('sync-msg').textContent === t, text);

describe('Sync card on the real back end', { skip: !ready && 'no application or fake backend binary' }, () => {
  test('sign-in refusals, then sign in, switch on and sync two words', async () => {
    const s = await session({ TESSORU_SUPABASE_URL: fake.url, TESSORU_SUPABASE_ANON_KEY: 'anon-test' });
    try {
      const { page } = s;
      await page.waitForSelector('#sync-out:not([hidden])');
      await fake.control('reset', {});
      await page.fill('#sync-email-in', '  ');
      await page.fill('#sync-password', 'pw-Ann-1');
      await page.click('#sync-login');
      assert.equal(await msg(page), '邮箱和密码都要填');
      assert.deepEqual(await requests(), []);

      await page.fill('#sync-email-in', ' ann@example.com ');
      await page.fill('#sync-password', 'wrong-pw');
      await page.click('#sync-login');
      await waitMsg(page, '邮箱或密码不对');
      assert.equal(await page.inputValue('#sync-password'), 'wrong-pw');
      const [refused] = await requests();
      assert.deepEqual(JSON.parse(refused.body), { email: 'ann@example.com', password: 'wrong-pw' });

      for (const lemma of ['食べる', '飲む']) {
        await call(s.app, 'add_vocab', { lemma, reading: '', lang: 'ja', gloss: '' });
      }
      await page.fill('#sync-password', 'pw-Ann-1');
      await page.click('#sync-login');
      await toastSaying(page, '已登录');
      await page.waitForSelector('#sync-in:not([hidden])');
      assert.equal(await page.inputValue('#sync-password'), '');
      assert.equal(await page.locator('#sync-email').textContent(), 'ann@example.com');
      assert.equal(await msg(page), '上次同步:还没同步过');

      await page.click('#sync-enabled');
      await waitMsg(page, '同步已开启 —— 点「立即同步」推一次');
      await page.click('#sync-now');
      await toastSaying(page, '同步完成');
      assert.equal(await msg(page), '共 2 个词、推送 2 条进度、拉回 0 条');
      const cards = await fake.control('rows/vocab_sync');
      assert.equal(cards.length, 2);
    } finally {
      await s.close();
    }
  });

  test('without a backend only "同步不可用" shows', async () => {
    const s = await session({ TESSORU_SUPABASE_URL: '' });
    try {
      await s.page.waitForSelector('#sync-off:not([hidden])');
      assert.equal(await s.page.locator('#sync-off b').textContent(), '同步不可用');
      for (const sel of ['#sync-out', '#sync-in', '#sync-email-in']) {
        assert.equal(await s.page.locator(sel).isVisible(), false, sel);
      }
    } finally {
      await s.close();
    }
  });
});
