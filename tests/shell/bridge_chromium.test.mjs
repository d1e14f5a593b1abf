// The bridge global over the loopback test bridge, in headless Chromium against the real binary:
// commands reach the router and answer, back-end events reach the page's listeners.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from '../page/harness.mjs';
import { appBinary, startApp } from '../page/app.mjs';

const bin = appBinary();

describe('bridge in headless Chromium', { skip: bin ? false : 'no built application' }, () => {
  let browser;
  let app;
  let page;
  before(async () => {
    browser = await launch();
    app = await startApp(bin);
    page = await (await browser.newContext()).newPage();
    await page.goto(app.url);
    await page.waitForFunction(() => typeof window.__TESSORU__?.invoke === 'function');
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
  });

  test('a command answers through the router, an unknown one rejects with its text', async () => {
    assert.equal(await page.evaluate(() => window.__TESSORU__.invoke('app_version', {})), '0.5.6');
    const rejected = await page.evaluate(() => window.__TESSORU__.invoke('no_such', {}).then(() => 'resolved', (e) => e));
    assert.equal(rejected, 'Command no_such not found');
  });

  test('an event emitted by the back end reaches a listener, other names do not', async () => {
    await page.evaluate(async () => {
      window.heard = [];
      await window.__TESSORU__.listen('selection', (e) => window.heard.push(e.payload));
    });
    await app.emit(page, 'assets-ready', null);
    await app.emit(page, 'selection', '日本語のテキスト');
    await page.waitForFunction(() => window.heard.length > 0);
    assert.deepEqual(await page.evaluate(() => window.heard), ['日本語のテキスト']);
  });

  test('an event emitted while the listen call is on its way waits for its handler, and is heard', async () => {
    // The page's listen call is held on its way to the back end: its handler is not in place yet.
    let release;
    const held = new Promise((r) => (release = r));
    let reached;
    const asked = new Promise((r) => (reached = r));
    const isListen = (url) => url.pathname.endsWith('/ipc/' + encodeURIComponent('shell|event.listen'));
    await page.route(isListen, async (route) => {
      if (JSON.parse(route.request().postData()).event !== 'test-held') return route.continue();
      reached();
      await held;
      await route.continue();
    });
    await page.evaluate(() => {
      window.late = [];
      window.__TESSORU__.listen('test-held', (e) => window.late.push(e.payload));
    });
    await asked;
    const counts = [await page.evaluate(() => window.__TESSORU__.__listening('test-held'))];
    const sent = app.emit(page, 'test-held', { done: 1 });
    release();
    await sent;
    counts.push(await page.evaluate(() => window.__TESSORU__.__listening('test-held')));
    assert.deepEqual(counts, [0, 1]);
    await page.waitForFunction(() => window.late.length > 0);
    assert.deepEqual(await page.evaluate(() => window.late), [{ done: 1 }]);
    await page.unroute(isListen);
  });

  test('the page is refused without the token', async () => {
    const res = await fetch(`${app.base}/`);
    assert.equal(res.status, 403);
  });
});
