// Text capture on the page against a mock bridge: the settings row for each permission state, the
// first-run offer and the misplaced notice at start, the guide's texts, the grant's arrival, and
// the guide page's icon drag.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch, openPage } from './harness.mjs';
import { callsOf, toastSaying } from './review-kit.mjs';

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

const OFFER = '开启划词?';
const MISPLACED = '先把 tessoru 放进「应用程序」';
const headings = (page) => page.$$eval('.modal-ov .modal-h', (hs) => hs.map((h) => h.textContent));
// Past the 1.2 s the page waits before an offer or notice.
const pastOfferDelay = (page) => page.waitForTimeout(1800);
const rowPainted = (page) => page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === 'capture_permission'));

describe('Capture permission on the main page', () => {
  test('"missing": the offer once, again once its key is removed; its button opens the guide', async () => {
    const { context, page, errors } = await openPage(browser, server.url, { bridge: { capture_permission: 'missing' } });
    await page.waitForSelector('.modal-ov .modal-h');
    assert.deepEqual(await headings(page), [OFFER]);
    assert.equal(await page.evaluate(() => localStorage.getItem('tessoru.captureAsked')), '1');
    assert.equal(await page.textContent('#set-capture-btn'), '去授权');

    await page.reload();
    await page.waitForSelector('#tabs.has-ind');
    await rowPainted(page);
    await pastOfferDelay(page);
    assert.deepEqual(await headings(page), []);

    await page.evaluate(() => localStorage.removeItem('tessoru.captureAsked'));
    await page.reload();
    await page.waitForSelector('.modal-ov .modal-h');
    assert.deepEqual(await headings(page), [OFFER]);
    await page.click('.modal-ov button.primary');
    await page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === 'capture_permission_guide'));
    assert.deepEqual(await callsOf(page, 'capture_permission_guide'), [
      {
        texts: {
          title: '按住图标,拖进上面的列表',
          sub: '拖进「辅助功能」列表就行,不用重启',
          done: '划词已开启',
          doneSub: '在任何应用里选中日语,双击 Control',
        },
      },
    ]);
    assert.deepEqual(await headings(page), []);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('"misplaced": the notice at every start, and the button shows it instead of the guide', async () => {
    const { context, page } = await openPage(browser, server.url, {
      bridge: { capture_permission: 'misplaced' },
      storage: { 'tessoru.captureAsked': '1' },
    });
    await page.waitForSelector('.modal-ov .modal-h');
    assert.deepEqual(await headings(page), [MISPLACED]);
    await page.click('.modal-ov button');
    await page.reload();
    await page.waitForSelector('.modal-ov .modal-h');
    assert.deepEqual(await headings(page), [MISPLACED]);
    await page.click('.modal-ov button');
    assert.equal(await page.textContent('#set-capture-btn'), '先挪位置');
    await page.evaluate(() => document.getElementById('set-capture-btn').click());
    await page.waitForSelector('.modal-ov .modal-h');
    assert.deepEqual(await headings(page), [MISPLACED]);
    assert.deepEqual(await callsOf(page, 'capture_permission_guide'), []);
    await context.close();
  });

  test('"granted": 已开启 and disabled, nothing offered; any other answer hides the row', async () => {
    const granted = await openPage(browser, server.url, { bridge: { capture_permission: 'granted' } });
    await granted.page.waitForSelector('#set-capture-row:not([hidden]) #set-capture-btn', { state: 'attached' });
    assert.equal(await granted.page.textContent('#set-capture-btn'), '已开启');
    assert.equal(await granted.page.isDisabled('#set-capture-btn'), true);
    await pastOfferDelay(granted.page);
    assert.deepEqual(await headings(granted.page), []);
    await granted.context.close();

    for (const answer of ['unsupported', null]) {
      const { context, page } = await openPage(browser, server.url, { bridge: { capture_permission: answer } });
      await rowPainted(page);
      await page.waitForFunction(() => document.getElementById('set-capture-row').hidden);
      assert.equal(await page.$('#set-capture-btn'), null);
      await context.close();
    }
  });

  test('the grant refreshes the row and says so; another payload does nothing', async () => {
    const { context, page } = await openPage(browser, server.url, {
      bridge: { capture_permission: 'missing' },
      storage: { 'tessoru.captureAsked': '1' },
    });
    await page.waitForSelector('#set-capture-btn', { state: 'attached' });
    await page.evaluate(() => {
      window.__mock.answers.capture_permission = 'granted';
      window.__mock.emit('capture-permission', 'denied');
    });
    await page.evaluate(() => window.__mock.emit('capture-permission', 'granted'));
    await toastSaying(page, '划词已开启 —— 在任何应用里选中日语,双击 Control');
    await page.waitForFunction(() => document.getElementById('set-capture-btn').textContent === '已开启');
    assert.equal(await page.evaluate(() => window.__toastLog.length), 1);
    await context.close();
  });
});

describe('Capture guide page', () => {
  test('texts as text, a 2 px drag calls nothing, 3 px one drag, and the grant shows the done texts', async () => {
    const context = await browser.newContext({ viewport: { width: 400, height: 168 } });
    await context.addInitScript(() => {
      window.__PERM_TEXT = { title: '"</script><b>x</b>', sub: '拖进列表', done: '划词已开启', doneSub: '双击 Control' };
      const calls = [];
      const handlers = {};
      window.__mock = { calls, emit: (n, p) => (handlers[n] || []).forEach((h) => h({ event: n, payload: p })) };
      window.__TESSORU__ = {
        invoke: (cmd, args) => (calls.push({ cmd, args }), Promise.resolve(null)),
        listen: (n, h) => ((handlers[n] ||= []).push(h), Promise.resolve(() => {})),
      };
    });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`${server.url}perm.html`);
    await page.waitForFunction(() => document.getElementById('perm-title').textContent !== '');
    assert.equal(await page.textContent('#perm-title'), '"</script><b>x</b>');
    assert.equal(await page.textContent('#perm-sub'), '拖进列表');
    assert.equal(await page.$$eval('b', (b) => b.length), 0);

    const box = await page.locator('#perm-icon').boundingBox();
    const [x, y] = [box.x + 40, box.y + 40];
    const drags = () => page.evaluate(() => window.__mock.calls.filter((c) => c.cmd === 'capture_permission_drag').length);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 2, y);
    await page.mouse.move(x, y + 2);
    await page.mouse.up();
    await page.mouse.click(x, y);
    assert.equal(await drags(), 0);
    await page.mouse.down();
    await page.mouse.move(x + 3, y);
    await page.mouse.move(x + 30, y + 30);
    await page.mouse.up();
    assert.equal(await drags(), 1);

    await page.evaluate(() => window.__mock.emit('capture-permission', 'granted'));
    await page.waitForFunction(() => document.body.classList.contains('done'));
    assert.equal(await page.textContent('#perm-title'), '划词已开启');
    assert.equal(await page.textContent('#perm-sub'), '双击 Control');
    assert.deepEqual(errors, []);
    await context.close();
  });
});
