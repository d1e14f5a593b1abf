import { test, describe, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { installFakeBridge, removeBridge, freshImport } from './fake-bridge.mjs';

const quiet = () => mock.method(console, 'error', () => {});

describe('read cache', () => {
  let b;
  let m;
  beforeEach(async () => {
    mock.timers.enable({ apis: ['Date'], now: 1_000_000 });
    quiet();
    b = installFakeBridge((cmd, args) => ({ cmd, args }));
    m = await freshImport('bridge.js');
  });
  afterEach(() => {
    mock.timers.reset();
    mock.restoreAll();
    removeBridge();
  });

  test('calls within five seconds share one back-end call; at six seconds there is a new one', async () => {
    const first = m.api('today', { lang: 'ja' });
    mock.timers.tick(1000);
    const second = m.api('today', { lang: 'ja' });
    assert.equal(first, second, 'the same promise is handed out');
    assert.deepEqual(await second, { cmd: 'today', args: { lang: 'ja' } });
    assert.equal(b.count('today'), 1);
    mock.timers.tick(5000); // 6 s after the first call
    await m.api('today', { lang: 'ja' });
    assert.equal(b.count('today'), 2);
  });

  test('other arguments are another entry; no arguments key as an empty object', async () => {
    await m.api('today', { lang: 'ja' });
    await m.api('today', { lang: 'en' });
    assert.equal(b.count('today'), 2);
    await m.api('stats');
    await m.api('stats', {});
    assert.equal(b.count('stats'), 1);
    assert.deepEqual(b.calls.at(-1).args, {});
  });

  const between = [
    ['lookup', false],
    ['get_pref', false],
    ['list_vocab', false],
    ['grade_vocab', true],
    ['set_pref', true],
    ['some_command_added_later', true],
  ];
  for (const [cmd, clears] of between) {
    test(`${cmd} between two today calls ${clears ? 'forces a new call' : 'keeps the cached one'}`, async () => {
      await m.api('today', {});
      await m.api(cmd, {});
      await m.api('today', {});
      assert.equal(b.count('today'), clears ? 2 : 1);
    });
  }

  test('apiResult of a writer clears the cache, of a pure command does not, and never reads it', async () => {
    await m.api('today', {});
    await m.apiResult('today', {});
    assert.equal(b.count('today'), 2, 'apiResult goes to the back end');
    await m.apiResult('lookup', {});
    await m.api('today', {});
    assert.equal(b.count('today'), 2, 'a pure command keeps the entry');
    await m.apiResult('save_vocab', {});
    await m.api('today', {});
    assert.equal(b.count('today'), 3);
  });

  test('a rejected cached call gives every sharer null and is retried next time', async () => {
    b.reply = () => Promise.reject('数据库坏了');
    const [x, y] = await Promise.all([m.api('stats'), m.api('stats')]);
    assert.equal(x, null);
    assert.equal(y, null);
    assert.equal(b.count('stats'), 1);
    b.reply = () => 7;
    assert.equal(await m.api('stats'), 7);
    assert.equal(b.count('stats'), 2);
    assert.match(String(console.error.mock.calls[0].arguments), /stats.*数据库坏了/);
  });

  test('a writer issued while a cached read is in flight empties the map but the read still answers', async () => {
    let release;
    b.reply = (cmd) => (cmd === 'today' ? new Promise((r) => (release = r)) : true);
    const pending = m.api('today', {});
    await m.api('set_pref', { key: 'a', value: 'b' });
    assert.equal(m.apiCache.size, 0);
    release({ due: 3 });
    assert.deepEqual(await pending, { due: 3 });
  });

  test('a failing uncached command answers null; an invoke that throws at once too', async () => {
    b.reply = () => {
      throw new Error('boom');
    };
    assert.equal(await m.api('save_vocab', {}), null);
    b.invoke = () => {
      throw new Error('sync throw');
    };
    assert.equal(await m.api('lookup', {}), null);
    assert.equal(await m.api('today', {}), null);
  });
});

describe('apiResult errors', () => {
  let b;
  let m;
  beforeEach(async () => {
    quiet();
    b = installFakeBridge();
    m = await freshImport('bridge.js');
  });
  afterEach(() => {
    mock.restoreAll();
    removeBridge();
  });

  test('answers ok with the value', async () => {
    b.reply = () => 'v1.2.3';
    assert.deepEqual(await m.apiResult('app_version'), { ok: true, value: 'v1.2.3' });
  });

  const cases = [
    ['a string rejection', '单词已存在', '单词已存在'],
    ['an object with a message', new Error('磁盘已满'), '磁盘已满'],
    ['an object without a message', { code: 3 }, '操作失败'],
    ['null', null, '操作失败'],
  ];
  for (const [name, rejection, error] of cases) {
    test(`${name} gives ${error}`, async () => {
      b.reply = () => Promise.reject(rejection);
      assert.deepEqual(await m.apiResult('save_vocab', {}), { ok: false, error });
    });
  }
});

describe('without the bridge', () => {
  test('api answers null and apiResult the browser-preview error, translated in English', async () => {
    removeBridge();
    const m = await freshImport('bridge.js');
    assert.equal(await m.api('today'), null);
    assert.equal(await m.api('save_vocab'), null);
    assert.deepEqual(await m.apiResult('today'), { ok: false, error: '浏览器预览:无后端' });
    const i18n = await import('../../web/i18n.js');
    await i18n.setLocale('en', { persist: false });
    try {
      assert.deepEqual(await m.apiResult('today'), { ok: false, error: 'Browser preview: no back end' });
    } finally {
      await i18n.setLocale('zh', { persist: false });
    }
  });
});

describe('one-time tips', () => {
  afterEach(() => removeBridge());

  const prefs = (tipsSeen, forced = false) => (cmd, args) => {
    if (cmd === 'onboarding_forced') return forced;
    if (cmd === 'get_pref' && args.key === 'tips_seen') return tipsSeen;
    return true;
  };

  const stored = [
    ['absent', null, { sync: true, 'practice-source': true }],
    ['an array', '["sync"]', { sync: false, 'practice-source': true }],
    ['a non-array value', '{"sync":1}', { sync: true, 'practice-source': true }],
    ['invalid JSON', '["sync"', { sync: true, 'practice-source': true }],
  ];
  for (const [name, value, want] of stored) {
    test(`tips_seen ${name}`, async () => {
      installFakeBridge(prefs(value));
      const m = await freshImport('bridge.js');
      for (const [id, shown] of Object.entries(want)) assert.equal(await m.tipShow(id), shown, id);
    });
  }

  test('initialisation runs once, starts on first use, and tipDone stores the ids in order', async () => {
    const b = installFakeBridge(prefs('["practice-source"]'));
    const m = await freshImport('bridge.js');
    assert.equal(b.calls.length, 0, 'nothing is asked at module load');
    await Promise.all([m.tipShow('sync'), m.tipShow('sync')]);
    await m.tipShow('x');
    assert.equal(b.count('get_pref'), 1);
    assert.equal(b.count('onboarding_forced'), 1);
    await m.tipDone('sync');
    assert.deepEqual(b.calls.at(-1), {
      cmd: 'set_pref',
      args: { key: 'tips_seen', value: '["practice-source","sync"]' },
    });
    assert.equal(await m.tipShow('sync'), false);
  });

  test('forced tips show even when seen, until acknowledged in this run', async () => {
    installFakeBridge(prefs('["sync"]', true));
    const m = await freshImport('bridge.js');
    assert.equal(await m.tipShow('sync'), true);
    await m.tipDone('sync');
    assert.equal(await m.tipShow('sync'), false);
  });

  test('tipDone clears the read cache', async () => {
    mock.timers.enable({ apis: ['Date'] });
    try {
      const b = installFakeBridge(prefs(null));
      const m = await freshImport('bridge.js');
      await m.api('today');
      await m.tipDone('sync');
      await m.api('today');
      assert.equal(b.count('today'), 2);
    } finally {
      mock.timers.reset();
    }
  });
});
