// The real page against the real back end, through the application's loopback test bridge.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch, openPage, shotDir, toastShown } from './harness.mjs';
import { appBinary, startApp } from './app.mjs';

const bin = appBinary();

describe('page on the real back end', { skip: bin ? false : 'no built application (build/bin/tessoru)' }, () => {
  let browser;
  let app;
  let page;
  let context;
  let errors;
  let failed;
  before(async () => {
    browser = await launch();
    app = await startApp(bin);
    // No update server answers here, so check_update fails as it would offline; every other
    // failed request is a fault.
    failed = [];
    ({ page, context, errors } = await openPage(browser, app.url, {
      bridge: false,
      route: (p) =>
        p.on('response', (r) => {
          if (r.status() >= 400 && !r.url().endsWith('/ipc/check_update')) failed.push(`${r.status()} ${r.url()}`);
        }),
    }));
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await app?.stop();
  });

  test('loads under the served policy with the bridge and the version label, without console errors', async () => {
    assert.equal(await page.evaluate(() => typeof window.__TESSORU__?.invoke), 'function');
    await page.waitForFunction(() => document.getElementById('app-ver').textContent.startsWith('v'));
    assert.match(await page.locator('#app-ver').textContent(), /^v\d+\.\d+/);
    assert.deepEqual(errors.filter((e) => !/check_update|^Failed to load resource/.test(e)), []);
    assert.deepEqual(failed, []);
    await page.screenshot({ path: path.join(shotDir(), 'backend.png') });
  });

  test('an assets-progress event emitted by the back end drives the download bar', async () => {
    await app.emit(page, 'assets-progress', { id: 'dict', phase: 'download', received: 3, total: 4 });
    await page.waitForFunction(() => document.getElementById('dl-text').textContent.includes('75%'));
    assert.equal(await page.locator('#dl-text').textContent(), '首次运行 · 正在准备词典(下载中 75%)');
    await app.emit(page, 'assets-progress', { id: 'unidic', phase: 'error', received: 0, total: 9 });
    await page.waitForFunction(() => document.getElementById('dl-bar').classList.contains('err'));
    assert.equal(await page.locator('#dl-text').textContent(), '分词词典下载失败,将稍后重试或降级运行');
  });

  test('cached reads share one request; an acknowledged tip is stored in the real preferences', async () => {
    const seen = [];
    const onRequest = (r) => {
      const m = /\/ipc\/([^/?]+)$/.exec(r.url());
      if (m) seen.push(m[1]);
    };
    page.on('request', onRequest);
    const got = await page.evaluate(async () => {
      const b = await import('/bridge.js');
      const [x, y] = await Promise.all([b.api('today', { lang: 'ja' }), b.api('today', { lang: 'ja' })]);
      const before = await b.tipShow('sync');
      await b.tipDone('sync');
      return { same: JSON.stringify(x) === JSON.stringify(y), before, stored: await b.api('get_pref', { key: 'tips_seen' }) };
    });
    page.off('request', onRequest);
    assert.equal(seen.filter((c) => c === 'today').length, 1);
    assert.deepEqual(got, { same: true, before: true, stored: '["sync"]' });
  });

  test('a back-end error holding markup shows in a toast as literal text', async () => {
    const evil = '<img src=x onerror=alert(1)>';
    await page.evaluate((target) => {
      const b = document.createElement('button');
      b.id = 'probe-link';
      b.dataset.link = target;
      document.getElementById('set-about').append(b);
      b.click();
    }, evil);
    const t = await toastShown(page, evil, { contains: true });
    assert.equal(t.children, 0);
    assert.equal(await page.evaluate(() => document.images.length), 0);
    assert.ok(!errors.some((e) => e.startsWith('dialog:')));
  });
});
