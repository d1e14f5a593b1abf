// The account and sync card against a mock bridge: what each status shows, the checks made before
// anything is sent, the report of a run, and the guide.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch } from './harness.mjs';
import { openMock, callsOf, toastSaying } from './review-kit.mjs';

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

const OUT = { configured: true, signedIn: false, email: '', enabled: false, lastSync: 0 };
const IN = { configured: true, signedIn: true, email: 'ann@example.com', enabled: true, lastSync: 0 };

async function openCard(answers) {
  const s = await openMock(browser, server.url, { app_version: '0.5.6', cloud_key_status: false, ...answers });
  await s.page.click('#gear');
  await s.page.waitForSelector('#screen-settings.active');
  return s;
}
const visible = (page, sel) => page.locator(sel).isVisible();
const msg = (page) => page.locator('#sync-msg').textContent();

describe('Sync card', () => {
  test('without a backend only "同步不可用" shows', async () => {
    const { context, page } = await openCard({ sync_status: { ...OUT, configured: false } });
    await page.waitForSelector('#sync-off:not([hidden])');
    assert.equal(await visible(page, '#sync-off'), true);
    assert.equal(await page.locator('#sync-off b').textContent(), '同步不可用');
    for (const sel of ['#sync-out', '#sync-in', '#sync-email-in', '#sync-login', '#sync-tip-card']) {
      assert.equal(await visible(page, sel), false, sel);
    }
    await context.close();
  });

  test('a blank e-mail or password sends nothing and keeps what was typed', async () => {
    const { context, page } = await openCard({ sync_status: OUT });
    await page.waitForSelector('#sync-out:not([hidden])');
    await page.fill('#sync-email-in', '   ');
    await page.fill('#sync-password', 'pw');
    await page.click('#sync-login');
    assert.equal(await msg(page), '邮箱和密码都要填');
    await page.fill('#sync-email-in', 'a@b.c');
    await page.fill('#sync-password', '');
    await page.click('#sync-login');
    assert.equal(await msg(page), '邮箱和密码都要填');
    assert.equal((await callsOf(page, 'sync_sign_in')).length, 0);
    // The companion address is not set in this build: its row stays hidden.
    assert.equal(await page.locator('#sync-out [data-companion]').isVisible(), false);
    await context.close();
  });

  test('signed in: the account, the switch, the last sync, and the run report', async () => {
    const { context, page } = await openCard({
      sync_status: IN,
      sync_now: { pushed: 2, pulled: 0, imported: 0, words: 2, audio: 0 },
    });
    await page.waitForSelector('#sync-in:not([hidden])');
    assert.equal(await page.locator('#sync-email').textContent(), 'ann@example.com');
    assert.equal(await page.locator('#sync-enabled').isChecked(), true);
    assert.equal(await msg(page), '上次同步:还没同步过');
    assert.equal(await visible(page, '#sync-tip-card'), false);
    await page.click('#sync-now');
    await toastSaying(page, '同步完成');
    assert.equal(await msg(page), '共 2 个词、推送 2 条进度、拉回 0 条');
    await page.evaluate(() => {
      window.__mock.answers.sync_now = { pushed: 5, pulled: 1, imported: 3, words: 8, audio: 4 };
    });
    await page.click('#sync-now');
    await page.waitForFunction(() => document.getElementById('sync-msg').textContent.startsWith('从'));
    assert.equal(await msg(page), '从另一台机器新建 3 个词 · 共 8 个词、推送 5 条进度、拉回 1 条、上传 4 段发音');
    // With the switch off nothing is sent.
    await page.click('#sync-enabled');
    await page.waitForFunction(() => document.getElementById('sync-msg').textContent === '同步已关闭,数据只留在本机');
    assert.deepEqual(await callsOf(page, 'set_sync_enabled'), [{ enabled: false }]);
    await page.click('#sync-now');
    assert.equal(await msg(page), '先勾上「开启同步」');
    assert.equal((await callsOf(page, 'sync_now')).length, 2);
    await context.close();
  });

  test('the guide opens from the heading and leads to the e-mail field', async () => {
    const { context, page } = await openCard({ sync_status: OUT });
    await page.waitForSelector('#sync-out:not([hidden])');
    await page.click('#sync-howto');
    await page.waitForSelector('#sync-guide');
    assert.equal(await page.locator('#sync-guide h2').textContent(), '手机同步怎么用');
    assert.equal(await page.locator('#sync-guide .g-steps li').count(), 3);
    await page.click('#sync-guide-go');
    await page.waitForFunction(() => document.activeElement?.id === 'sync-email-in');
    await page.waitForSelector('#sync-guide', { state: 'detached' });
    await context.close();
  });
});
