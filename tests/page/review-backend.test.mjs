// Today, My words and Stats on the real back end, through the application's loopback test bridge.
// The data is made through the commands themselves (add_vocab, grade_vocab, add_clip, the backup
// import), so what the screens show is what the store and the scheduler computed.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, openPage, shotDir } from './harness.mjs';
import { appBinary, startApp, call } from './app.mjs';
import { answerConfirm, goTo as showScreen, toastSaying } from './review-kit.mjs';

const bin = appBinary();
const UNIDIC = '/var/lib/mecab/dic/unidic';
const haveUnidic = fs.existsSync(path.join(UNIDIC, 'sys.dic'));

/** Calls a command of the running application directly, as the page's bridge does. */
// The data here changes behind the page's back, so its 5-second read cache is emptied first.
async function goTo(page, screen) {
  await page.evaluate(() => import('/bridge.js').then((b) => b.apiCache.clear()));
  await showScreen(page, screen);
}

const localDay = () => Math.floor((Date.now() - new Date().getTimezoneOffset() * 60000) / 86400000);

/** Replaces the learning data with saved sentences (ids 1, 2, ...) and statistics rows. */
async function restore(app, { clips = [], stats = [] }) {
  const day = localDay();
  const doc = {
    schemaVersion: 1,
    clips: clips.map((text, i) => ({ id: i + 1, text, lang: 'ja', origin: '查', createdDay: day })),
    vocab: [],
    stats,
    practice: [],
    prefs: [],
  };
  await call(app, 'import_learning_backup', { text: JSON.stringify(doc) });
}

const addWord = (app, lemma, over = {}) =>
  call(app, 'add_vocab', { lemma, reading: '', lang: 'ja', gloss: '', sourceId: null, ...over });

async function addWords(app, n, prefix) {
  const ids = [];
  for (let i = 0; i < n; i++) ids.push(await addWord(app, `${prefix}${i + 1}`));
  return ids;
}

async function grade(app, ids, rating) {
  for (const id of ids) assert.equal(await call(app, 'grade_vocab', { id, rating }), true);
}

let browser;
before(async () => {
  if (!bin) return;
  browser = await launch();
  fs.mkdirSync(shotDir(), { recursive: true });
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

describe('review screens on the real back end', { skip: bin ? false : 'no built application (build/bin/tessoru)' }, () => {
  test('Today and Stats from a fresh store to 27 due words, 12 graded recalls and a badge of 99+', async () => {
    const s = await session();
    const { app, page, errors } = s;
    try {
      await goTo(page, 'today');
      await page.waitForFunction(() => document.getElementById('today-head').textContent === '今天没有到期的词');
      assert.equal(await page.locator('#today-ring').isVisible(), false);
      assert.deepEqual(await page.locator('#today-list .btn').allTextContents(), ['去查一句', '导入单词本']);
      await goTo(page, 'stats');
      await page.waitForFunction(() => document.getElementById('st-recall').textContent === '暂无');
      assert.ok(await page.locator('#st-recall').evaluate((el) => el.classList.contains('faint')));

      // 27 new words are due today; without a limit 20 chips show and "+7".
      const ids = await addWords(app, 27, '単語');
      await goTo(page, 'today');
      await page.waitForSelector('#today-list .wordchip.more');
      assert.equal(await page.locator('#today-list .wordchip:not(.more)').count(), 20);
      assert.equal(await page.locator('#today-list .wordchip.more').textContent(), '+7');
      assert.equal(await page.locator('#nav-today-count').textContent(), '27');
      assert.equal(await page.locator('#today-sub-note').textContent(), '0复现27新词约18分钟');

      // 4 recalls with 3 right, then 12 at 75 %.
      await grade(app, ids.slice(0, 3), 'good');
      await grade(app, ids.slice(3, 4), 'again');
      await goTo(page, 'stats');
      await page.waitForFunction(() => document.getElementById('st-recall').textContent === '3/4');
      assert.equal(
        await page.locator('#st-recall').getAttribute('title'),
        '近 30 天只有 4 次复现 —— 太少,给分数不给百分比(满 10 次才换成百分数)',
      );
      await grade(app, ids.slice(4, 10), 'good');
      await grade(app, ids.slice(10, 12), 'again');
      await goTo(page, 'today');
      await goTo(page, 'stats');
      await page.waitForFunction(() => document.getElementById('st-recall').textContent === '75%');
      assert.equal(await page.locator('#st-recall small.pct').textContent(), '%');
      assert.equal(await page.locator('#st-recall').getAttribute('title'), '近 30 天 12 次复现,成功 9 次');
      assert.equal(await page.locator('#screen-stats [style]').count(), 0);

      // 120 due words: the badge at page start reads 99+.
      await addWords(app, 105, '追加');
      await page.reload();
      await page.waitForFunction(() => document.getElementById('nav-today-count').textContent === '99+');
      assert.deepEqual(errors.filter((e) => !/check_update|^Failed to load resource/.test(e)), []);
    } finally {
      await s.close();
    }
  });

  test('nothing due after 6 recalls: the finished state; then the word book with 25 words', async () => {
    const s = await session();
    const { app, page } = s;
    try {
      await restore(app, { clips: ['電車が遅れます。'] });
      const six = await addWords(app, 6, '済み');
      await grade(app, six, 'good');
      await goTo(page, 'today');
      await page.waitForFunction(() => document.getElementById('today-head').textContent === '今天练完了');
      const ring = page.locator('#today-ring');
      assert.equal(await ring.isVisible(), true);
      assert.ok(await ring.evaluate((el) => el.classList.contains('done')));
      assert.equal(await page.locator('#today-ring .ring-ok').isVisible(), true);
      assert.equal(await page.locator('#today-sub-note').textContent(), '已复现6次');
      assert.equal(await page.locator('#today-start-lbl').textContent(), '再练一组');
      assert.ok(await page.locator('#today-start').evaluate((el) => el.classList.contains('secondary')));
      assert.equal(await page.locator('#today-hint').textContent(), '不计入今天');
      assert.equal(await page.locator('#today-list').textContent(), '');

      // 25 entries: one with markup in its gloss, one saved from a sentence.
      await addWord(app, '遅れる', { reading: 'おくれる', gloss: '迟到', sourceId: 1 });
      await addWord(app, '罠', { gloss: '<img src=x onerror="window.__pwned=1"><b>trap</b>' });
      await addWords(app, 17, '語');
      await goTo(page, 'words');
      await page.waitForFunction(() => document.getElementById('wb-count').textContent === '共 25 条');
      const pageSizes = [];
      for (let p = 0; p < 3; p++) {
        pageSizes.push(await page.locator('#wb-list .wbrow').count());
        if (p < 2) await page.click('#wb-pager .pg-next');
      }
      assert.deepEqual(pageSizes, [12, 12, 1]);
      assert.ok(await page.locator('#wb-pager .pg-next').isDisabled());

      await page.fill('#wb-search', '罠');
      const trap = page.locator('#wb-list .wbrow', { hasText: '罠' });
      assert.equal(await trap.locator('.wb-g').textContent(), '<img src=x onerror="window.__pwned=1"><b>trap</b>');
      assert.equal(await trap.locator('.wb-g img, .wb-g b').count(), 0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      await page.fill('#wb-search', '遅れる');
      assert.equal(await page.locator('#wb-list .wbrow .wb-ex mark').textContent(), '遅');
      await page.fill('#wb-search', '');

      // Batch removal of 5 where one was already removed elsewhere: the real count in the toast.
      await answerConfirm(page, true);
      const boxes = page.locator('#wb-list .wb-sel');
      for (let i = 0; i < 5; i++) await boxes.nth(i).check({ force: true });
      const gone = Number(await boxes.nth(2).getAttribute('data-id'));
      assert.equal(await call(app, 'remove_vocab', { id: gone }), true);
      await page.click('#wb-batch-del');
      await toastSaying(page, '移除了 4 / 5 个 —— 其余没删掉');
      await page.waitForFunction(() => document.getElementById('wb-count').textContent === '共 20 条');
      assert.equal(await page.locator('#wb-batch').isVisible(), false);
    } finally {
      await s.close();
    }
  });

  test('a realistic word book of 300 words, light and dark screenshots of the three screens', { skip: haveUnidic ? false : "Debian's UniDic is not installed" }, async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessoru-review-'));
    const accent = path.join(dir, 'accent.db');
    const rowsSql = WORDS.filter((w) => w[3] != null)
      .map(([l, r, , a]) => `('${l}','${r}',${a})`)
      .join(',');
    const made = spawnSync('sqlite3', [accent], {
      input: `CREATE TABLE accent (surface TEXT, reading TEXT, accent INTEGER); INSERT INTO accent VALUES ${rowsSql};`,
      encoding: 'utf8',
    });
    assert.equal(made.status, 0, made.stderr);
    const s = await session({ TESSORU_UNIDIC: UNIDIC, TESSORU_ACCENT: accent });
    const { app, page, errors } = s;
    try {
      // Spoken answers of the last two weeks arrive with a restored backup (only the scoring and
      // the conversation add them otherwise).
      const today = localDay();
      const speak = [6, 0, 12, 9, 15, 0, 20, 18, 7, 24, 31, 16, 22, 19];
      const stats = speak.map((value, i) => ({ day: today - 13 + i, metric: 'speak', value })).filter((r) => r.value);

      // 240 saved from real sentences (their lemmas, with the sentence as the example), then 60
      // common words with Chinese glosses, the newest.
      const sentences = fs.readFileSync('/work/shared/data/ja-sentences.txt', 'utf8').split('\n');
      const seen = new Set(WORDS.map((w) => w[0]));
      const harvested = [];
      for (const text of sentences.slice(2000, 4000)) {
        if (harvested.length >= 240) break;
        if (text.length < 8 || text.length > 60 || /[A-Za-z]/.test(text)) continue;
        const toks = (await call(app, 'tokenize', { text, lang: 'ja' })) || [];
        for (const t of toks) {
          const lemma = t.lemma || '';
          if (!['noun', 'verb', 'adj'].includes(t.pos) || !/[\u4e00-\u9fff]/.test(lemma) || seen.has(lemma) || lemma.length < 2) continue;
          seen.add(lemma);
          harvested.push({ lemma, reading: t.lemma_reading || t.reading || '', text });
          break;
        }
      }
      await restore(app, { clips: harvested.map((w) => w.text), stats });
      const ids = [];
      for (const [i, w] of harvested.entries()) {
        ids.push(await addWord(app, w.lemma, { reading: w.reading, sourceId: i + 1 }));
      }
      for (const [lemma, reading, gloss] of WORDS) ids.push(await addWord(app, lemma, { reading, gloss }));
      const total = harvested.length + WORDS.length;
      const tags = ['N3', 'N2', '动词', '旅行', '工作'];
      for (let i = 0; i < ids.length; i += 7) {
        await call(app, 'set_vocab_tags', { id: ids[i], tags: [tags[i % 5], tags[(i + 2) % 5]].join(',') });
      }
      for (let i = 0; i < ids.length; i += 11) await call(app, 'set_vocab_learning', { id: ids[i], learning: false });
      // Reviews: most of the older words once or several times, some forgotten.
      for (let i = 0; i < ids.length - 40; i++) {
        const rounds = i % 6;
        for (let r = 0; r < rounds; r++) await call(app, 'grade_vocab', { id: ids[i], rating: r === 1 && i % 4 === 0 ? 'hard' : 'good' });
        if (i % 9 === 0) await call(app, 'grade_vocab', { id: ids[i], rating: 'again' });
      }

      // The one-time reading repair runs now, so no reload moves the cards while they are shot.
      await call(app, 'repair_vocab_readings');
      await goTo(page, 'words');
      await page.waitForFunction((n) => document.getElementById('wb-count').textContent === `共 ${n} 条`, total);
      // A long list at page 10: the first, the neighbours, the last, and "…" for each other run.
      for (let i = 0; i < 9; i++) await page.click('#wb-pager .pg-next');
      const pages = Math.ceil(total / 12);
      assert.deepEqual(
        (await page.locator('#wb-pager > :not(.pg-prev):not(.pg-next)').allTextContents()).map((t) => t.trim()),
        ['1', '…', '9', '10', '11', '…', String(pages)],
      );
      assert.equal(await page.locator('#wb-pager .pg.cur').textContent(), '10');

      for (const theme of ['light', 'dark']) {
        if ((await page.locator('html').getAttribute('data-theme')) !== theme) await page.click('#theme');
        await goTo(page, 'today');
        await page.waitForSelector('#today-list .wordchip');
        await page.waitForTimeout(900);
        await page.screenshot({ path: path.join(shotDir(), `today-${theme}.png`) });
        await goTo(page, 'words');
        await page.waitForFunction(() => document.querySelector('#wb-pager .pg.cur')?.textContent === '1');
        await page.locator('#wb-list .wb-sel').nth(1).check({ force: true });
        await page.hover('#wb-list .wbrow:nth-child(3) .wb-due');
        await page.waitForTimeout(300);
        await page.screenshot({ path: path.join(shotDir(), `words-${theme}.png`) });
        await page.click('#wb-batch-clear');
        await goTo(page, 'stats');
        await page.waitForSelector('#stats-activity .slot');
        await page.waitForTimeout(900);
        await page.screenshot({ path: path.join(shotDir(), `stats-${theme}.png`) });
      }
      assert.equal(await page.locator('#st-peak').textContent(), '最高 31');
      assert.equal(await page.locator('#screen-stats [style]').count(), 0);
      assert.deepEqual(errors.filter((e) => !/check_update|^Failed to load resource/.test(e)), []);
    } finally {
      await s.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});

// Common words: lemma, reading, Chinese gloss, accent kernel (null when unknown).
const WORDS = [
  ['食べる', 'たべる', '吃', 2], ['飲む', 'のむ', '喝', 1], ['行く', 'いく', '去', 0], ['来る', 'くる', '来', 1],
  ['見る', 'みる', '看', 1], ['聞く', 'きく', '听;问', 0], ['話す', 'はなす', '说话', 2], ['読む', 'よむ', '读', 1],
  ['書く', 'かく', '写', 1], ['買う', 'かう', '买', 0], ['待つ', 'まつ', '等', 1], ['遅れる', 'おくれる', '迟到', 0],
  ['約束', 'やくそく', '约定', 0], ['雰囲気', 'ふんいき', '气氛', 3], ['懐かしい', 'なつかしい', '怀念的', 4],
  ['勘違い', 'かんちがい', '误会', 3], ['片付ける', 'かたづける', '收拾', 4], ['相変わらず', 'あいかわらず', '依旧', 0],
  ['届く', 'とどく', '送到;够得着', 2], ['物足りない', 'ものたりない', '不够满足', 0], ['気持ち', 'きもち', '心情', 0],
  ['経験', 'けいけん', '经验', 0], ['準備', 'じゅんび', '准备', 1], ['予定', 'よてい', '计划', 0], ['天気', 'てんき', '天气', 1],
  ['電車', 'でんしゃ', '电车', 0], ['駅', 'えき', '车站', 1], ['切符', 'きっぷ', '车票', 0], ['旅行', 'りょこう', '旅行', 0],
  ['荷物', 'にもつ', '行李', 1], ['会議', 'かいぎ', '会议', 1], ['資料', 'しりょう', '资料', 1], ['締め切り', 'しめきり', '截止日期', 0],
  ['残業', 'ざんぎょう', '加班', 0], ['給料', 'きゅうりょう', '工资', 1], ['頑張る', 'がんばる', '努力', 3],
  ['諦める', 'あきらめる', '放弃', 4], ['比べる', 'くらべる', '比较', 0], ['調べる', 'しらべる', '调查', 3],
  ['決める', 'きめる', '决定', 0], ['続ける', 'つづける', '继续', 0], ['忘れる', 'わすれる', '忘记', 0],
  ['覚える', 'おぼえる', '记住', 3], ['慣れる', 'なれる', '习惯', 2], ['優しい', 'やさしい', '温柔的', 0],
  ['厳しい', 'きびしい', '严格的', 3], ['珍しい', 'めずらしい', '少见的', 4], ['詳しい', 'くわしい', '详细的', 3],
  ['大切', 'たいせつ', '重要', 0], ['丁寧', 'ていねい', '礼貌;仔细', 1], ['確か', 'たしか', '确实', 1],
  ['すっかり', 'すっかり', '完全', 3], ['なかなか', 'なかなか', '相当;怎么也', 0], ['せっかく', 'せっかく', '好不容易', 0],
  ['ついでに', 'ついでに', '顺便', 0], ['とにかく', 'とにかく', '总之', 1], ['やっと', 'やっと', '终于', 0],
  ['気にする', 'きにする', '在意', null], ['間に合う', 'まにあう', '来得及', 3], ['駅まで歩いて十分ぐらいです。', '', '走到车站大约十分钟。', null],
];
