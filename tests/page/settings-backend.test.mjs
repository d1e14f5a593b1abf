// Settings on the real back end, through the application's loopback test bridge: preferences
// written by the rows, feedback sent to and read from a loopback stand-in of the cloud backend,
// and an update server that this build does not ask (it carries no release key).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { launch, openPage } from './harness.mjs';
import { appBinary, startApp, call } from './app.mjs';
import { toastSaying } from './review-kit.mjs';

const bin = appBinary();

/** A loopback server answering through `handle(req, body)` → {status, body}; records requests. */
async function fakeServer(handle) {
  const seen = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      seen.push({ method: req.method, url: req.url, headers: req.headers, body });
      const a = handle(req, body);
      res.writeHead(a.status ?? 200, { 'Content-Type': 'application/json' });
      res.end(typeof a.body === 'string' ? a.body : JSON.stringify(a.body));
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${server.address().port}`, seen, close: () => new Promise((r) => server.close(r)) };
}

async function openSettings(page) {
  await page.click('#gear');
  await page.waitForSelector('#screen-settings.active');
}

let browser;
before(async () => {
  if (bin) browser = await launch();
});
after(async () => {
  await browser?.close();
});

async function session(env = {}) {
  const app = await startApp(bin, { env });
  const opened = await openPage(browser, app.url, { bridge: false });
  return {
    app,
    ...opened,
    async close() {
      await opened.context.close();
      await app.stop();
    },
  };
}

describe('Settings on the real back end', { skip: !bin && 'no application binary' }, () => {
  test('rows write the preferences the back end then answers', async () => {
    const s = await session();
    try {
      await rowsWritePreferences(s);
    } finally {
      await s.close();
    }
  });

  async function rowsWritePreferences(s) {
    await openSettings(s.page);
    await s.page.waitForFunction(() => document.getElementById('about-ver').textContent.startsWith('v'));
    for (const [typed, want] of [['12.7', '12'], ['-5', '0'], ['0', '20']]) {
      await s.page.fill('#set-review-limit', typed);
      await s.page.dispatchEvent('#set-review-limit', 'change');
      await toastSaying(s.page, `每日复现上限 → ${want}`);
      await s.page.waitForFunction(
        async ([w]) => (await window.__TESSORU__.invoke('get_pref', { key: 'daily_review_limit' })) === w,
        [want],
      );
    }
    // Headless there is no tray: closing can only quit, and that is the one choice offered.
    assert.equal(await s.page.inputValue('#set-close'), 'exit');
    assert.equal(await s.page.locator('#set-close option[value="minimize"]').isDisabled(), true);
    await s.page.selectOption('#set-drill', 'vocab-cloud');
    // Stored by the back end once the page's writes arrive, however long that takes.
    for (const [key, want] of [['drill_source', 'vocab-cloud']]) {
      await s.page.waitForFunction(
        async ([k, w]) => (await window.__TESSORU__.invoke('get_pref', { key: k })) === w,
        [key, want],
        { polling: 100 },
      );
    }
    assert.equal(await call(s.app, 'get_pref', { key: 'drill_source' }), 'vocab-cloud');
    // Shown again from the store on the next visit.
    await s.page.reload();
    await s.page.waitForSelector('#tabs.has-ind');
    await openSettings(s.page);
    // The close row is filled after the others.
    await s.page.waitForFunction(() => document.getElementById('set-close').value === 'exit');
    assert.equal(await s.page.inputValue('#set-drill'), 'vocab-cloud');
    assert.equal(await s.page.inputValue('#set-review-limit'), '20');
    assert.equal(await s.page.locator('#set-level').isDisabled(), true);
    // Rejected calls (the update check and the feedback reads against closed ports, the sync
    // status of this build) are logged by the bridge wrappers; nothing else may fail.
    assert.deepEqual(s.errors.filter((e) => !e.includes('[api]') && !e.startsWith('Failed to load resource')), []);
  }

  test('without a backend key a message is refused with the build text', async () => {
    const s = await session();
    await openSettings(s.page);
    await s.page.fill('#msg-body', '查词卡不出来');
    await s.page.click('#msg-send');
    await s.page.waitForFunction(() => document.getElementById('msg-note').classList.contains('warn'));
    assert.equal(await s.page.locator('#msg-note').textContent(), '这个版本没编进后端地址 —— 反馈发不出去');
    assert.equal(await s.page.inputValue('#msg-body'), '查词卡不出来');
    await s.close();
  });

  test('a message reaches the backend and the replies come back into the list', async () => {
    const rows = [
      { id: 7, kind: 'bug', body: '查词卡不出来', reply: '修好了', created_at: '2026-12-10T08:00:00Z', replied_at: '2026-12-11T08:00:00Z' },
    ];
    const backend = await fakeServer((req, body) => {
      if (req.method === 'POST' && JSON.parse(body).op === 'inbox') return { body: { items: rows } };
      if (req.method === 'POST') return { body: {} };
      return { status: 404, body: { error: 'none' } };
    });
    const s = await session({ TESSORU_SUPABASE_URL: backend.url, TESSORU_SUPABASE_ANON_KEY: 'anon-k' });
    // The dot's start-up check already finds the reply.
    await s.page.waitForSelector('#gear.has-dot');
    await openSettings(s.page);
    await s.page.fill('#msg-body', '  查词卡不出来 ');
    await s.page.fill('#msg-contact', 'me@example.com');
    await s.page.click('#msg-send');
    await toastSaying(s.page, '收到了 —— 谢谢');
    const sent = backend.seen.find((r) => r.method === 'POST' && JSON.parse(r.body).op === undefined);
    assert.ok(sent, 'the message was posted');
    assert.equal(sent.url, '/functions/v1/feedback');
    assert.equal(sent.headers.apikey, 'anon-k');
    const msg = JSON.parse(sent.body);
    assert.deepEqual(Object.keys(msg), ['app_version', 'body', 'client_key', 'contact', 'kind', 'machine', 'os']);
    assert.equal(msg.body, '查词卡不出来');
    assert.equal(msg.kind, 'bug');
    assert.match(msg.client_key, /^[0-9a-f]{32}$/);
    assert.equal(msg.app_version, await call(s.app, 'app_version'));
    await s.page.waitForSelector('#msg-mine:not([hidden])');
    assert.equal(await s.page.locator('#msg-list .msg-reply').textContent(), '修好了');
    assert.equal(await call(s.app, 'get_pref', { key: 'gear_seen_reply' }), '2026-12-11T08:00:00Z');
    await s.page.waitForSelector('#gear:not(.has-dot)');
    await s.close();
    await backend.close();
  });

  test('a build without a release key offers no update and fetches nothing', async () => {
    const server = await fakeServer((req) => {
      if (req.url === '/releases/latest-linux.json') {
        return {
          body: {
            version: '9.9.9',
            notes: '新的\n  一版',
            platforms: {
              'linux-x86_64': { url: `${addr}/pkg`, signature: 'bm90IGEgc2lnbmF0dXJl' },
              'linux-aarch64': { url: `${addr}/pkg`, signature: 'bm90IGEgc2lnbmF0dXJl' },
            },
          },
        };
      }
      return { body: Buffer.alloc(4096, 7).toString('latin1') };
    });
    const addr = server.url;
    const s = await session({ TESSORU_UPDATE_URL: `${addr}/releases/latest-linux.json` });
    // Nothing it could not verify is offered: the check answers no update without asking.
    assert.equal(await s.page.evaluate(() => window.__TESSORU__.invoke('check_update')), null);
    assert.equal(await s.page.evaluate(() => window.__TESSORU__.invoke('run_update')), null);
    assert.equal(await s.page.locator('#up-bar').isHidden(), true);
    assert.deepEqual(server.seen.map((r) => r.url), [], 'nothing was asked of the update server');
    assert.equal(s.app.stderr().includes('已安装更新'), false);
    await s.close();
    await server.close();
  });
});
