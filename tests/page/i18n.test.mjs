import { test, describe, before, after, beforeEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { freshImport } from './fake-bridge.mjs';

function setGlobal(name, value) {
  Object.defineProperty(globalThis, name, { value, configurable: true, writable: true });
}

function fakeStorage(init = {}) {
  const data = new Map(Object.entries(init));
  return {
    getItem: (k) => (data.has(k) ? data.get(k) : null),
    setItem: (k, v) => data.set(k, String(v)),
    data,
  };
}

describe('tr and TR in English', () => {
  let m;
  before(async () => {
    m = await freshImport('i18n.js');
    assert.equal(await m.setLocale('en', { persist: false }), 'en');
    assert.equal(m.locale(), 'en');
  });

  const cases = [
    ['an exact key', '查', 'Look up'],
    ['surrounding line break and indentation stay', '\n      查\n    ', '\n      Look up\n    '],
    ['a back-end message matched as a pattern', '收藏原句 · 遅れる', 'Saved sentence · 遅れる'],
    ['a pattern keeps the white space around it', '  收藏原句 · 遅れる ', '  Saved sentence · 遅れる '],
    ['swapped placeholders', '3月14日 09:05', '14/3 09:05'],
    ['a missing translation falls back to the Chinese text', '这句没有译文', '这句没有译文'],
    ['an empty string', '', ''],
    ['white space only', '  ', '  '],
  ];
  for (const [name, text, want] of cases) {
    test(name, () => assert.equal(m.tr(text), want));
  }

  test('TR builds the placeholder key from the template and never translates a value', () => {
    assert.equal(m.TR`${3} 天前`, '3 days ago');
    assert.equal(m.TR`收藏原句 · ${'查'}`, 'Saved sentence · 查');
    assert.equal(m.TR`${null} 天前`, ' days ago');
    assert.equal(m.TR`没有译文${1}`, '没有译文1');
  });

  test('counted words take the singular for 1 only, in templates and in matched texts', () => {
    assert.equal(m.TR`${1} 天前`, '1 day ago');
    assert.equal(m.TR`已收藏 ${1} 个词`, 'Saved 1 word');
    assert.equal(m.TR`已收藏 ${0} 个词`, 'Saved 0 words');
    assert.equal(m.TR`${2} 组 · 每组 5 句`, '2 sets · 5 sentences each');
    assert.equal(m.tr('共 1 条'), '1 entry');
    assert.equal(m.tr('共 11 条'), '11 entries');
    assert.equal(m.TR`意思:${'表示请求'}`, 'Meaning: 表示请求');
  });

  test('missed texts record only interface Chinese, sorted', () => {
    m.tr('未翻译的文字');
    m.tr('（括号）');
    m.tr('たべる');
    m.tr('123 abc');
    const missed = m.missing();
    assert.ok(missed.includes('未翻译的文字'));
    assert.ok(missed.includes('（括号）'));
    assert.ok(!missed.includes('たべる'));
    assert.ok(!missed.includes('123 abc'));
    assert.deepEqual(missed, [...missed].sort());
  });
});

describe('language choice', () => {
  let storage;
  beforeEach(() => {
    storage = fakeStorage();
    setGlobal('localStorage', storage);
    setGlobal('location', { search: '' });
    setGlobal('navigator', { languages: ['zh-CN'] });
  });
  after(() => {
    for (const g of ['localStorage', 'location', 'navigator']) delete globalThis[g];
  });

  const detects = [
    [['fr-FR', 'en-GB'], 'en'],
    [['ja-JP'], 'zh'],
    [['zh-Hans'], 'zh'],
    [['EN-us'], 'en'],
    [['english'], 'zh'],
    [[], 'zh'],
  ];
  for (const [langs, want] of detects) {
    test(`browser languages ${JSON.stringify(langs)} give ${want}`, async () => {
      setGlobal('navigator', { languages: langs });
      const m = await freshImport('i18n.js');
      assert.equal(m.detect(), want);
    });
  }

  test('a single navigator.language is used when there is no list', async () => {
    setGlobal('navigator', { language: 'en-US' });
    const m = await freshImport('i18n.js');
    assert.equal(m.detect(), 'en');
  });

  const choices = [
    ['?lang=en wins over the stored choice', '?lang=en', 'zh', 'en'],
    ['?lang=auto is taken', '?lang=auto', 'en', 'auto'],
    ['?lang=fr is ignored', '?lang=fr', 'en', 'en'],
    ['nothing stored means auto', '', null, 'auto'],
  ];
  for (const [name, search, stored, want] of choices) {
    test(name, async () => {
      setGlobal('location', { search });
      if (stored) storage.setItem('tessoru.lang', stored);
      const m = await freshImport('i18n.js');
      assert.equal(m.savedChoice(), want);
    });
  }

  test('savedLocale follows the system for auto and unknown codes', async () => {
    setGlobal('navigator', { languages: ['en-GB'] });
    const m = await freshImport('i18n.js');
    assert.equal(m.savedLocale(), 'en');
    storage.setItem('tessoru.lang', 'zh');
    assert.equal(m.savedLocale(), 'zh');
    storage.setItem('tessoru.lang', 'xx');
    assert.equal(m.savedLocale(), 'en');
  });

  test('setLocale persists unless told not to; auto resolves through detect', async () => {
    setGlobal('navigator', { languages: ['en-US'] });
    const m = await freshImport('i18n.js');
    assert.equal(await m.setLocale('auto'), 'en');
    assert.equal(storage.getItem('tessoru.lang'), 'auto');
    assert.equal(await m.setLocale('zh', { persist: false }), 'zh');
    assert.equal(storage.getItem('tessoru.lang'), 'auto');
    assert.equal(m.tr('查'), '查');
  });

  test('a table that cannot be loaded leaves Chinese with a console warning', async () => {
    const warn = mock.method(console, 'warn', () => {});
    try {
      const m = await freshImport('i18n.js');
      assert.equal(await m.setLocale('xx', { persist: false }), 'zh');
      assert.equal(m.tr('查'), '查');
      const args = warn.mock.calls[0].arguments;
      assert.deepEqual(args.slice(0, 3), ['[i18n] 载 ', 'xx', ' 失败,退回中文']);
    } finally {
      mock.restoreAll();
    }
  });

  test('a storage that throws counts as empty', async () => {
    setGlobal('localStorage', {
      getItem() {
        throw new Error('denied');
      },
      setItem() {
        throw new Error('denied');
      },
    });
    const m = await freshImport('i18n.js');
    assert.equal(m.savedChoice(), 'auto');
    assert.equal(await m.setLocale('zh'), 'zh');
  });
});
