// The Look up screen and its word card on the real back end: Debian's UniDic and small JMdict,
// Chinese-gloss, accent and grammar databases written here, through the application's test bridge.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { launch, openPage, shotDir, toastShown } from './harness.mjs';
import { appBinary, startApp } from './app.mjs';

const bin = appBinary();
const UNIDIC = '/var/lib/mecab/dic/unidic';
const haveUnidic = fs.existsSync(path.join(UNIDIC, 'sys.dic'));
const skip = !bin ? 'no built application' : !haveUnidic ? "Debian's UniDic is not installed" : false;

const q = (v) => (v == null ? 'NULL' : typeof v === 'number' ? String(v) : `'${String(v).replace(/'/g, "''")}'`);
function writeDb(file, sql) {
  const r = spawnSync('sqlite3', [file], { input: sql, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`sqlite3 ${file}: ${r.stderr}`);
}

// [seq, kana, common, pos, brief, senses, forms, zh]
const ENTRIES = [
  [1, 'たべる', 1, '动词', 'to eat', 'to eat\nto live on (e.g. a salary)', ['食べる', 'たべる'], '吃'],
  [2, 'は', 1, '助词', 'topic marker', 'indicates sentence topic', ['は'], null],
  [3, 'ねこ', 1, '名词', 'cat', 'cat', ['猫', 'ねこ'], '猫'],
  [4, 'さかな', 1, '名词', 'fish', 'fish', ['魚', 'さかな'], '鱼'],
  [5, 'がくせい', 1, '名词', 'student', 'student', ['学生'], '学生'],
];

function writeDictionaries(dir) {
  let jm = 'CREATE TABLE entry (seq INTEGER PRIMARY KEY, kana TEXT, common INTEGER, pos TEXT, brief TEXT, senses TEXT);'
    + 'CREATE TABLE form (key TEXT NOT NULL, seq INTEGER NOT NULL); CREATE INDEX form_key ON form(key);';
  let zh = 'CREATE TABLE zh (seq INTEGER NOT NULL, gloss TEXT, q REAL); CREATE INDEX zh_seq ON zh(seq);';
  for (const [seq, kana, common, pos, brief, senses, forms, gloss] of ENTRIES) {
    jm += `INSERT INTO entry VALUES (${seq}, ${q(kana)}, ${common}, ${q(pos)}, ${q(brief)}, ${q(senses)});`;
    for (const f of forms) jm += `INSERT INTO form VALUES (${q(f)}, ${seq});`;
    if (gloss) zh += `INSERT INTO zh VALUES (${seq}, ${q(gloss)}, 2);`;
  }
  writeDb(path.join(dir, 'jmdict.db'), jm);
  writeDb(path.join(dir, 'zh-ja.db'), zh);
  writeDb(path.join(dir, 'accent.db'), "CREATE TABLE accent (surface TEXT, reading TEXT, accent INTEGER); INSERT INTO accent VALUES ('食べる','たべる',2),('猫','ねこ',1);");
  writeDb(path.join(dir, 'grammar.db'), 'CREATE TABLE grammar (level TEXT, point TEXT, meaning TEXT, usage TEXT, example TEXT);'
    + "INSERT INTO grammar VALUES ('N5','〜ている','表示动作正在进行或状态持续','动词て形 + いる','本を読んでいる。');");
}

const dictEnv = (dir) => ({
  TESSORU_UNIDIC: UNIDIC,
  TESSORU_DICT: path.join(dir, 'jmdict.db'),
  TESSORU_ACCENT: path.join(dir, 'accent.db'),
  TESSORU_GRAMMAR: path.join(dir, 'grammar.db'),
});

// Calls a command through the page's own bridge.
const invoke = (page, cmd, args = {}) => page.evaluate(([c, a]) => window.__TESSORU__.invoke(c, a), [cmd, args]);

async function analyse(page, text) {
  await page.fill('#parse-in', text);
  await page.press('#parse-in', 'Enter');
  await page.waitForFunction((t) => {
    const toks = [...document.querySelectorAll('#parse-out .tok')].map((el) => el.dataset.i);
    return toks.length > 0 && document.querySelector('#lk-hist .histrow.cur .ht')?.textContent === t;
  }, text);
}

describe('Look up on the real back end', { skip }, () => {
  let browser;
  let app;
  let dir;
  before(async () => {
    browser = await launch();
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessoru-lookup-dicts-'));
    writeDictionaries(dir);
    fs.mkdirSync(shotDir(), { recursive: true });
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  describe('with every dictionary loaded', () => {
    let page;
    let context;
    let errors;
    before(async () => {
      app = await startApp(bin, { env: dictEnv(dir) });
      ({ page, context, errors } = await openPage(browser, app.url, { bridge: false, viewport: { width: 1320, height: 860 } }));
      // Wait for the loader: the grammar library is its last dictionary.
      await page.waitForFunction(async () => {
        const hits = await window.__TESSORU__.invoke('grammar_in', { text: '本を読んでいる' });
        return Array.isArray(hits) && hits.length > 0;
      }, null, { timeout: 90000, polling: 300 });
    });
    after(async () => {
      await context?.close();
      await app?.stop();
      app = null;
    });

    test('食べている: tokens, the card on the first unsaved word with its breakdown, entry and pitch', async () => {
      await analyse(page, '食べている');
      const card = page.locator('#lookup');
      await card.locator('.lk-entries').waitFor();
      assert.equal(await card.locator('.lk-lemma').textContent(), '食べる');
      const chips = await card.locator('.lk-part').evaluateAll((els) =>
        els.map((el) => [el.querySelector('b').textContent, el.querySelector('small')?.textContent ?? '']));
      assert.deepEqual(chips, [['食べる', ''], ['て', '连接(て形)'], ['いる', '正在 · 状态']]);
      assert.equal(await card.locator('.lk-zh').first().textContent(), '吃');
      assert.deepEqual(await card.locator('.lk-senses li').allTextContents(), ['to eat', 'to live on (e.g. a salary)']);
      assert.deepEqual(await card.locator('.lk-tags .chip').allTextContents(), ['动词', '陌生', '常用']);
      assert.equal(await card.locator('.pitch1 circle').count(), 5);
      assert.equal(await page.locator('#parse-out .tok.sel').count(), 1);
      await page.locator('#parse-grammar .gchip').first().waitFor();
      assert.match(await page.locator('#parse-grammar').textContent(), /N5.*〜ている/);
      // Commands other engineers have not bound yet (saved sentences, speech) only log.
      assert.deepEqual(errors.filter((e) => !/check_update|Failed to load resource|is not built yet/.test(e)), []);
    });

    test('は shows its common uses first and the dictionary text folded', async () => {
      await analyse(page, '私は学生です');
      await page.locator('#parse-out .tok', { hasText: 'は' }).click();
      const card = page.locator('#lookup');
      await card.locator('.lk-uses .lk-fold .lk-entries').waitFor({ state: 'attached' });
      assert.equal(await card.locator('.lk-lemma').textContent(), 'は');
      const uses = await card.locator('.lk-uses li .lk-use').allTextContents();
      assert.deepEqual(uses, ['提示话题', '对比']);
      assert.equal(await card.locator('.lk-uses > .lk-fold > summary').textContent(), '词典释义');
      assert.equal(await card.locator('.lk-uses > .lk-fold').getAttribute('open'), null);
      assert.deepEqual(await card.locator('.lk-tags .chip').allTextContents(), ['助词', '常用']);
    });

    test('six sentences leave five recent rows, the same five in the preference', async () => {
      const six = ['猫が好きだ', '魚を食べる', '学生です', '本を読む', '雨が降る', '家を出る'];
      for (const s of six) await analyse(page, s);
      const rows = await page.locator('#lk-hist .histrow .ht').allTextContents();
      const expected = six.slice(1).reverse();
      assert.deepEqual(rows, expected);
      const stored = JSON.parse(await invoke(page, 'get_pref', { key: 'lookup_history' }));
      assert.deepEqual(stored.map((e) => e.t), expected);
      assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('tessoru.lookup.history'))), stored);
    });

    test('saving the selected chips toasts the count and the words appear in list_vocab', async () => {
      await analyse(page, '猫が魚を食べる');
      const row = page.locator('#parse-unknowns');
      await row.locator('.unkchip').first().waitFor();
      assert.deepEqual(await row.locator('.unkchip').allTextContents(), ['猫', '魚', '食べる']);
      await row.locator('.unkchip', { hasText: '猫' }).click();
      await row.locator('.unkchip', { hasText: '魚' }).click();
      assert.equal(await row.locator('.unk-save b').textContent(), '2');
      await row.locator('.unk-save').click();
      await toastShown(page, '已收藏 2 个词', { contains: true });
      const vocab = await invoke(page, 'list_vocab', { lang: 'ja' });
      const terms = vocab.map((v) => v.term ?? v.lemma);
      assert.ok(terms.includes('猫') && terms.includes('魚'), JSON.stringify(vocab));
      // After the re-analysis the saved words have left the row.
      await page.waitForFunction(() => document.querySelectorAll('#parse-unknowns .unkchip').length === 1);
      assert.equal(await row.locator('.unkchip').textContent(), '食べる');
    });

    test('a "selection" carrying markup arrives as literal text in the input and the recent list', async () => {
      const evil = '<img src=x onerror=alert(1)>猫';
      await page.click('#tabs button[data-screen="stats"]');
      await app.emit(page, 'selection', `  ${evil}  `);
      await page.locator('#screen-lookup.active').waitFor();
      await page.waitForFunction((t) => document.getElementById('parse-in').value === t, evil);
      await page.waitForFunction((t) => document.querySelector('#lk-hist .histrow .ht')?.textContent === t, evil);
      const first = page.locator('#lk-hist .histrow').first();
      assert.equal(await first.locator('.hm').textContent(), '当前');
      assert.equal(await page.evaluate(() => document.querySelectorAll('img').length), 0);
      const stored = JSON.parse(await invoke(page, 'get_pref', { key: 'lookup_history' }));
      assert.deepEqual([stored[0].t, stored[0].o], [evil, 'sel']);
      assert.ok(!errors.some((e) => e.startsWith('dialog:')));
    });

    test('S speaks the word; while speech cannot be rendered the message shows in a toast', async () => {
      const message = await page.evaluate(() =>
        window.__TESSORU__.invoke('speak', { text: 'ねこ', lang: 'ja', delivery: 'word' }).then(
          () => null,
          (e) => (typeof e === 'string' ? e : String(e?.message ?? e)),
        ));
      assert.ok(message, 'speak renders nothing here');
      await analyse(page, '猫が好きだ');
      await page.locator('#parse-out .tok', { hasText: '猫' }).click();
      await page.keyboard.press('s');
      await toastShown(page, message, { contains: true });
      const spoken = await page.evaluate(() => performance.getEntriesByType('resource').filter((r) => r.name.endsWith('/ipc/speak')).length);
      assert.ok(spoken >= 2);
    });

    test('screenshots: a sentence with an open card, light and dark', async () => {
      await analyse(page, '猫が魚を食べている');
      for (const theme of ['light', 'dark']) {
        if ((await page.locator('html').getAttribute('data-theme')) !== theme) await page.click('#theme');
        await page.locator('#parse-out .tok', { hasText: '食べている' }).click();
        await page.locator('#lookup .lk-entries').waitFor();
        await page.waitForTimeout(350);
        await page.screenshot({ path: path.join(shotDir(), `lookup-${theme}.png`) });
      }
    });
  });

  test('a word saved on Look up keeps its sentence, and its card shows it later', async () => {
    const local = await startApp(bin, { env: dictEnv(dir) });
    const { page, context } = await openPage(browser, local.url, { bridge: false });
    try {
      await page.waitForFunction(async () => (await window.__TESSORU__.invoke('ja_status', {})).state === 'ready', null, { timeout: 90000, polling: 200 });
      await analyse(page, '猫が魚を食べた。');
      const row = page.locator('#parse-unknowns');
      await row.locator('.unkchip', { hasText: '食べる' }).click();
      await row.locator('.unk-save').click();
      await toastShown(page, '已收藏 1 个词', { contains: true });
      const [word] = (await invoke(page, 'list_vocab', { lang: 'ja' })).filter((v) => (v.term ?? v.lemma) === '食べる');
      assert.ok(word, 'saved');
      const [clip] = await invoke(page, 'recent_clips', { lang: 'ja', limit: 5 });
      assert.deepEqual([clip.text, clip.origin, word.sourceId], ['猫が魚を食べた。', '查', clip.id]);

      await analyse(page, 'パンを食べる。');
      await page.locator('#parse-out .tok', { hasText: '食べる' }).click();
      const clips = page.locator('#lookup .lk-clips');
      await clips.locator('.lk-clip').first().waitFor();
      assert.equal(await clips.locator('.lk-sub').textContent(), '你收藏过的句子');
      assert.equal(await clips.locator('.lk-clip').count(), 1);
      assert.match(await clips.locator('.lk-clip').textContent(), /^猫が魚を食べた。/);
      assert.equal(await clips.locator('.lk-origin').textContent(), '查');
      assert.equal(await page.locator('#lookup button:visible', { hasText: '跳回' }).count(), 0);
    } finally {
      await context.close();
      await local.stop();
    }
  });

  test('an asset server that never answers does not hold up an analyser whose dictionary is here', async () => {
    // The asset server holds every answer until the test ends; the analyser's dictionary (the
    // system's UniDic) is already on the machine, so analysis must not wait for the server. The
    // page's waiting text and its retries are shown against the mock bridge (lookup.test.mjs).
    let release;
    const released = new Promise((r) => (release = r));
    let reached;
    const asked = new Promise((r) => (reached = r));
    const slow = http.createServer((req, res) => {
      reached();
      released.then(() => res.writeHead(404).end());
    });
    await new Promise((r) => slow.listen(0, '127.0.0.1', r));
    const local = await startApp(bin, { env: { ...dictEnv(dir), TESSORU_ASSETS_BASE: `http://127.0.0.1:${slow.address().port}` } });
    const { page, context } = await openPage(browser, local.url, { bridge: false });
    try {
      await asked;
      await page.fill('#parse-in', '猫が好きだ');
      await page.press('#parse-in', 'Enter');
      await page.locator('#parse-out .tok').first().waitFor({ timeout: 60000 });
      assert.equal(await page.locator('#lk-hist .histrow .ht').first().textContent(), '猫が好きだ');
    } finally {
      release();
      await context.close();
      await local.stop();
      slow.close();
    }
  });

  test('a failed analyser shows its folder as literal text and is not retried', async () => {
    // A folder that holds every dictionary file, none of them readable.
    const broken = path.join(dir, '<b>unidic</b>');
    fs.mkdirSync(broken, { recursive: true });
    for (const f of ['dicrc', 'sys.dic', 'matrix.bin', 'char.bin', 'unk.dic']) fs.writeFileSync(path.join(broken, f), 'garbage');
    const local = await startApp(bin, { env: { ...dictEnv(dir), TESSORU_UNIDIC: broken } });
    const { page, context } = await openPage(browser, local.url, { bridge: false });
    try {
      await page.waitForFunction(async () => (await window.__TESSORU__.invoke('ja_status', {})).state === 'failed', null, { timeout: 90000, polling: 200 });
      let analyses = 0;
      page.on('request', (r) => r.url().endsWith('/ipc/analyze') && analyses++);
      await page.fill('#parse-in', '猫');
      await page.press('#parse-in', 'Enter');
      const wait = page.locator('#parse-out .parse-wait');
      await wait.locator('code').waitFor();
      assert.equal(await wait.locator('code').textContent(), broken);
      assert.equal(await wait.locator('b').count(), 0);
      assert.match(await wait.textContent(), /^日语分词词典没能载入 —— 关掉 tessoru、删除 .* 再重开/);
      await page.waitForTimeout(2600);
      assert.equal(analyses, 1);
    } finally {
      await context.close();
      await local.stop();
    }
  });
});
