// The Look up screen and word card against a scripted bridge: card states and folds, dropped late
// answers, the breakdown and particle tables, the unsaved-word row, the recent list, retries.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, launch, openPage, pauseClock, shotDir, toastShown } from './harness.mjs';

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

const tok = (surface, o = {}) => ({
  surface, lemma: surface, reading: '', lemma_reading: '', pos: 'noun', status: 'new', in_vocab: false,
  vocab_id: null, gloss: '', accent: null, suggest: true, ...o,
});

/**
 * A page whose bridge answers through `logic(cmd, args, state)` (a function run in the page, which
 * may call `scripted` below; its `undefined` falls back to the static answers). `data` is handed to
 * it as state.data.
 */
async function open(logic, { data = {}, storage = {}, answers = {}, clock = false, locale, viewport = { width: 1300, height: 860 } } = {}) {
  const src = `(() => {
    const scripted = ${scripted.toString()};
    const logic = ${logic.toString()};
    const state = { data: ${JSON.stringify(data)}, calls: [] };
    window.__state = state;
    const base = window.__TESSORU__;
    const orig = base.invoke.bind(base);
    base.invoke = (cmd, args) => {
      state.calls.push({ cmd, args, at: performance.now() });
      const r = logic(cmd, args, state);
      if (r === undefined) return orig(cmd, args);
      if (r && typeof r === 'object' && 'reject' in r) return Promise.reject(r.reject);
      return Promise.resolve(r);
    };
  })();`;
  return openPage(browser, server.url, {
    bridge: { get_pref: null, ...answers },
    storage,
    locale,
    viewport,
    route: async (p) => {
      if (clock) await p.clock.install();
      await p.addInitScript({ content: src });
    },
  });
}

const calls = (page, cmd) => page.evaluate((c) => window.__state.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
async function analyse(page, text) {
  await page.fill('#parse-in', text);
  await page.press('#parse-in', 'Enter');
}

// Lets every held look-up answer, then waits a task so that the page has handled the answers.
async function releaseHeld(page) {
  await page.waitForFunction(() => window.__held?.length > 0);
  await page.evaluate(() => window.__held.splice(0).forEach((release) => release()));
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
}

// A bridge that analyses from state.data.sentences and looks up from state.data.dict.
function scripted(cmd, args, state) {
  const d = state.data;
  if (cmd === 'analyze') return d.sentences?.[args.text] ?? [];
  if (cmd === 'ja_status') return { state: 'ready', unidic: '/u' };
  if (cmd === 'lookup') {
    // A held look-up answers only when the test calls window.__release().
    if (d.held?.includes(args.lemma)) return new Promise((r) => (window.__held ||= []).push(() => r(d.dict[args.lemma])));
    return d.dict?.[args.lemma] ?? { status: 'ready', entries: [] };
  }
  if (cmd === 'accent_pattern') return [];
  if (cmd === 'grammar_in') return d.grammar?.[args.text] ?? [];
  if (cmd === 'clips_with') return d.clips ?? [];
  return undefined;
}

describe('word card', () => {
  test('dictionary states: loading retries after a second, unavailable, no entry, folds of entries and senses', async () => {
    const entry = (n, senses, extra = {}) => ({ readings: [`よみ${n}`], pos: '名词', brief: `b${n}`, senses, common: n === 1, ...extra });
    const data = {
      sentences: { 甲乙丙丁: [tok('甲', { reading: 'こう' }), tok('乙', { reading: 'おつ' }), tok('丙', { reading: 'へい' }), tok('丁')] },
      dict: {
        甲: { status: 'loading', entries: [] },
        乙: { status: 'unavailable', entries: [] },
        丁: {
          status: 'ready',
          entries: [
            entry(1, ['1. one', '2. two', 'three', 'four', 'five', 'six'], { zh: '中文释义' }),
            entry(2, ['other']),
            entry(3, ['third']),
          ],
        },
      },
    };
    const { page, context, errors } = await open(scripted, { data });
    await analyse(page, '甲乙丙丁');
    const card = page.locator('#lookup');
    await card.locator('.lk-def', { hasText: '词典正在加载…' }).waitFor();
    await page.waitForFunction(() => window.__state.calls.filter((c) => c.cmd === 'lookup').length >= 2);
    // A second later by the page's own clock (a lower bound that load cannot break).
    const [t1, t2] = await page.evaluate(() => window.__state.calls.filter((c) => c.cmd === 'lookup').map((c) => c.at));
    assert.ok(t2 - t1 >= 999, `${t2 - t1} ms`);

    await page.click('.tok[data-i="1"]');
    await card.locator('.lk-def', { hasText: '词典资源不可用 · 辞書形 乙' }).waitFor();
    await page.click('.tok[data-i="2"]');
    await card.locator('.lk-def', { hasText: '词典无此词条 · 辞書形 丙 · へい' }).waitFor();
    // The loading card of 甲 is no longer current: no more look-ups of it.
    const looked = (await calls(page, 'lookup')).filter((a) => a.lemma === '甲').length;

    await page.click('.tok[data-i="3"]');
    await card.locator('.lk-entries').waitFor();
    assert.equal(await card.locator('.lk-reading').textContent(), 'よみ1');
    assert.deepEqual(await card.locator('.lk-tags .chip').allTextContents(), ['名词', '陌生', '常用']);
    assert.equal(await card.locator('.lk-zh').textContent(), '中文释义');
    const first = card.locator('.lk-entries > .lk-entry');
    assert.deepEqual(await first.locator(':scope > .lk-senses li').allTextContents(), ['one', 'two', 'three', 'four']);
    assert.equal(await first.locator('.lk-fold > summary').textContent(), '还有 2 条释义');
    assert.deepEqual(await first.locator('.lk-fold ol li').allTextContents(), ['five', 'six']);
    assert.equal(await first.locator('.lk-fold ol').getAttribute('start'), '5');
    const more = card.locator('.lk-entries > .lk-fold');
    assert.equal(await more.locator(':scope > summary').textContent(), '另有 2 个词条');
    assert.deepEqual(await more.locator('.lk-entry-head').allTextContents(), ['よみ2 · 名词', 'よみ3 · 名词']);
    await page.waitForTimeout(1100);
    assert.equal((await calls(page, 'lookup')).filter((a) => a.lemma === '甲').length, looked);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a late dictionary answer does not overwrite a newer word card or the pattern card', async () => {
    const data = {
      sentences: { 遅い猫: [tok('遅い', { pos: 'adj' }), tok('猫')] },
      dict: { 遅い: { status: 'ready', entries: [{ readings: ['おそい'], pos: '形容词', brief: 'slow', senses: ['LATE-ANSWER'], common: true }] } },
      held: ['遅い'],
      grammar: { 遅い猫: [{ level: 'N4', point: '〜い形容词', brief: '形容词', meaning: '意思', usage: '接续说明', surface: '遅い' }] },
    };
    const { page, context } = await open(scripted, { data });
    await analyse(page, '遅い猫');
    // The card of 遅い opened by itself and waits; the learner opens the pattern card meanwhile.
    await page.locator('#parse-grammar .gchip').click();
    await page.locator('#lookup .lk-drill').waitFor();
    await releaseHeld(page);
    assert.equal(await page.locator('#lookup .lk-lemma').textContent(), '〜い形容词');
    assert.equal(await page.locator('#lookup mark').textContent(), '遅い');
    assert.ok(!(await page.locator('#lookup').textContent()).includes('LATE-ANSWER'));

    await page.click('.tok[data-i="0"]');
    await page.click('.tok[data-i="1"]');
    await page.locator('#lookup .lk-def, #lookup .lk-entries').first().waitFor();
    await releaseHeld(page);
    assert.equal(await page.locator('#lookup .lk-lemma').textContent(), '猫');
    assert.ok(!(await page.locator('#lookup').textContent()).includes('LATE-ANSWER'));
    await context.close();
  });

  test('breakdown notes and written forms of merged words', async () => {
    const { page, context } = await open(scripted);
    const p = (surface, reading, pos = 'aux', cform = '') => ({ surface, lemma: reading, reading, pos, cform });
    const cases = [
      // [lemma, parts, expected chips or null]
      ['行く', [p('行っ', 'いく', 'verb'), p('て', 'て', 'particle'), p('来る', 'くる', 'verb')], [['行く', ''], ['て', '连接(て形)'], ['くる', '']]],
      ['見る', [p('見', 'みる', 'verb'), p('て', 'て', 'particle'), p('みる', 'みる', 'verb')], [['見る', ''], ['て', '连接(て形)'], ['みる', '试着做']]],
      ['飛行機', [p('飛行', 'ひこう', 'noun'), p('機', 'き', 'noun')], null],
      ['静か', [p('静か', 'しずか', 'adj'), p('な', 'だ', 'aux', '連体形-一般')], [['静か', ''], ['な', '接名词(な形容词)']]],
      ['読む', [p('読ん', 'よむ', 'verb'), p('で', 'で', 'particle'), p('ある', 'ある', 'verb')], [['読む', ''], ['で', '连接(て形)'], ['ある', '(被)做好的状态']]],
      ['本', [p('本', 'ほん', 'noun'), p('で', 'だ', 'aux', '連用形-一般'), p('ある', 'ある', 'verb')], [['本', ''], ['で', '并列 · 中顿'], ['ある', '是(书面)']]],
      ['来る', [p('来', 'くる', 'verb'), p('ましょう', 'ます', 'aux', '意志推量形')], [['来る', ''], ['ましょう', '礼貌 · 劝诱']]],
      ['下さる', [p('読ん', 'よむ', 'verb'), p('で', 'で', 'particle'), p('ください', 'くださる', 'verb', '命令形')], [['下さる', ''], ['で', '连接(て形)'], ['ください', '请']]],
      ['良い', [p('来', 'くる', 'verb'), p('て', 'て', 'particle'), p('いい', 'よい', 'adj')], [['良い', ''], ['て', '连接(て形)'], ['いい', '可以 · ……就好']]],
    ];
    const got = await page.evaluate(async (cs) => {
      const m = await import('/screens/lookup-card.js');
      return cs.map(([lemma, parts]) => m.breakdown({ lemma, parts })?.map((c) => [c.text, c.note]) ?? null);
    }, cases);
    assert.deepEqual(got, cases.map((c) => c[2]));
    await context.close();
  });

  test('particles: one-part は shows its uses first; a merged unit starting with a particle shows none', async () => {
    const data = {
      sentences: {
        猫は: [tok('猫'), tok('は', { pos: 'particle', status: 'particle', suggest: false })],
        猫では: [tok('猫'), tok('では', { lemma: 'で', pos: 'particle', status: 'particle', suggest: false, parts: [{ surface: 'で', lemma: 'で', reading: 'で', pos: 'particle', cform: '' }, { surface: 'は', lemma: 'は', reading: 'は', pos: 'particle', cform: '' }] })],
      },
      dict: { は: { status: 'ready', entries: [{ readings: ['は'], pos: '助词', brief: 'topic', senses: ['topic marker'], common: true }] } },
    };
    const { page, context } = await open(scripted, { data });
    await analyse(page, '猫は');
    await page.click('.tok[data-i="1"]');
    await page.locator('#lookup .lk-uses .lk-entries').waitFor({ state: 'attached' });
    assert.deepEqual(await page.locator('#lookup .lk-use-ex').allTextContents(), ['私は学生です', '肉は食べるが、魚は食べない']);
    assert.deepEqual(await page.locator('#lookup .lk-tags .chip').allTextContents(), ['助词', '常用']);
    // No saved-sentence request for particles.
    assert.deepEqual((await calls(page, 'clips_with')).map((a) => a.lemma), ['猫']);
    await analyse(page, '猫では');
    await page.click('.tok[data-i="1"]');
    await page.locator('#lookup .lk-def').waitFor();
    await page.waitForTimeout(100);
    assert.equal(await page.locator('#lookup .lk-uses').count(), 0);
    await context.close();
  });

  test('saved sentences: the current sentence dropped, three shown with the word marked; F on a saved word does nothing', async () => {
    const long = '昨日は朝からずっと雨が降っていたので、家で遅れる電車のことを考えながら本を読んでいました。';
    const data = {
      sentences: { 遅れる: [tok('遅れる', { pos: 'verb', status: 'learning', in_vocab: true, vocab_id: 4 })] },
      clips: [
        { id: 1, text: '遅れる', origin: '查', has_media: false },
        { id: 2, text: '電車が遅れます。', origin: '查', has_media: false },
        { id: 3, text: long, origin: '视频', has_media: true },
        { id: 4, text: '<b>遅れる</b>', origin: '<i>x</i>', has_media: false },
        { id: 5, text: 'four', origin: '', has_media: false },
      ],
    };
    const { page, context } = await open(scripted, { data });
    await analyse(page, '遅れる');
    await page.click('.tok[data-i="0"]');
    const clips = page.locator('#lookup .lk-clip');
    await clips.first().waitFor();
    assert.equal(await clips.count(), 3);
    assert.deepEqual(await page.locator('#lookup .lk-clip mark').allTextContents(), ['遅', '遅れる', '遅れる']);
    const cut = await clips.nth(1).locator('.lk-ex').textContent();
    assert.equal(cut, '…' + [...long.slice(0, long.indexOf('遅れる'))].slice(-12).join('') + '遅れる' + [...long.slice(long.indexOf('遅れる') + 3)].slice(0, 16).join('') + '…');
    assert.equal(await clips.nth(1).locator('.lk-ex').getAttribute('title'), long);
    assert.equal(await clips.nth(1).locator('button.jump[hidden]').count(), 1);
    assert.equal(await clips.nth(2).locator('.lk-origin').textContent(), '<i>x</i>');
    assert.equal(await page.locator('#lookup b, #lookup i:not(.lk-check)').count(), 0);
    // Saved: no save button, so F saves nothing.
    assert.equal(await page.locator('#lookup .lk-save').count(), 0);
    await page.locator('body').press('f');
    await page.waitForTimeout(100);
    assert.deepEqual(await calls(page, 'add_vocab'), []);
    await context.close();
  });
});

describe('Look up screen', () => {
  test('saving from the card files the dictionary brief and reopens it saved; unsaving, and its failure', async () => {
    const data = {
      sentences: { 猫: [tok('猫', { reading: 'ねこ', lemma_reading: 'ねこ', gloss: 'old' })] },
      dict: { 猫: { status: 'ready', entries: [{ readings: ['ねこ'], pos: '名词', brief: 'cat', senses: ['cat'], common: true }] } },
    };
    const { page, context } = await open(function (cmd, args, state) {
      if (cmd === 'add_clip') return 11;
      if (cmd === 'add_vocab') {
        state.saved = true;
        return 21;
      }
      if (cmd === 'vocab_id_for') return state.noId ? null : 21;
      if (cmd === 'remove_vocab') {
        state.saved = false;
        return true;
      }
      if (cmd === 'analyze') {
        const t = { ...state.data.sentences[args.text][0] };
        if (state.saved) Object.assign(t, { in_vocab: true, vocab_id: 21, status: 'learning' });
        return [t];
      }
      return scripted(cmd, args, state);
    }, { data });
    await analyse(page, '猫');
    await page.locator('#lookup .lk-entries').waitFor();
    await page.locator('#parse-in').blur();
    await page.keyboard.press('f');
    await page.locator('#lookup .lk-saved').waitFor();
    assert.deepEqual(await calls(page, 'add_vocab'), [{ lemma: '猫', reading: 'ねこ', lang: 'ja', gloss: 'cat', sourceId: 11 }]);
    assert.deepEqual(await calls(page, 'add_clip'), [{ text: '猫', lang: 'ja', origin: '查' }]);
    assert.deepEqual(await page.locator('#lookup .lk-tags .chip').allTextContents(), ['名词', '学习中', '常用']);

    await page.evaluate(() => (window.__state.noId = true));
    await page.click('#lookup .lk-unsave');
    await toastShown(page, '取消失败', { contains: true });
    await page.evaluate(() => (window.__state.noId = false));
    await page.click('#lookup .lk-unsave');
    await toastShown(page, '已取消收藏', { contains: true });
    await page.locator('#lookup .lk-save').waitFor();
    assert.deepEqual(await calls(page, 'remove_vocab'), [{ id: 21 }]);
    await context.close();
  });


  test('the unsaved-word row: one chip per lemma, no digits or Latin, particles-only opens no card', async () => {
    const data = {
      sentences: {
        s1: [tok('猫'), tok('5'), tok('ABC'), tok('５'), tok('ＡＢＣ'), tok('猫'), tok('走る', { pos: 'verb', status: 'learning' }),
          tok('よく', { pos: 'adv', status: 'known' }), tok('を', { pos: 'particle', status: 'new', suggest: undefined }),
          tok('ひらがな', { reading: 'ひらがな', accent: 0 })],
        s2: [tok('は', { pos: 'particle', status: 'particle', suggest: false }), tok('を', { pos: 'particle', status: 'particle', suggest: false })],
      },
    };
    // を comes without its `suggest` key: the part-of-speech rule then keeps it out.
    const { page, context } = await open(function (cmd, args, state) {
      if (cmd === 'analyze') {
        const list = (state.data.sentences[args.text] || []).map((t) => ({ ...t }));
        if (args.text === 's1') delete list[8].suggest;
        return list;
      }
      if (cmd === 'ja_status') return { state: 'ready', unidic: '' };
      if (cmd === 'lookup') return { status: 'ready', entries: [] };
      if (cmd === 'accent_pattern' || cmd === 'grammar_in' || cmd === 'clips_with') return [];
      return undefined;
    }, { data });
    await analyse(page, 's1');
    await page.locator('#parse-unknowns .unkchip').first().waitFor();
    assert.deepEqual(await page.locator('#parse-unknowns .unkchip').allTextContents(), ['猫', '走る', 'ひらがな']);
    assert.equal(await page.locator('#lookup .lk-lemma').textContent(), '猫');
    // ひらがな: no ruby, the accent label as a superscript.
    const hira = page.locator('.tok[data-i="9"]');
    assert.equal(await hira.locator('ruby').count(), 0);
    assert.equal(await hira.locator('sup.acc').textContent(), '⓪');
    // Select all, then clear all.
    await page.click('#parse-unknowns .unk-all');
    assert.equal(await page.locator('#parse-unknowns .unk-all').textContent(), '全不选');
    assert.equal(await page.locator('#parse-unknowns .unk-save b').textContent(), '3');
    await page.click('#parse-unknowns .unk-all');
    assert.equal(await page.locator('#parse-unknowns .unk-save').isDisabled(), true);

    await analyse(page, 's2');
    await page.locator('#parse-out .tok').first().waitFor();
    await page.waitForTimeout(100);
    assert.equal(await page.locator('#parse-unknowns').isHidden(), true);
    assert.equal(await page.locator('#lookup').isHidden(), true);
    await context.close();
  });

  test('saving words from the row: without a sentence clip they are still saved; none saved says so', async () => {
    const data = { sentences: { 猫犬: [tok('猫', { gloss: 'cat' }), tok('犬')] } };
    const { page, context } = await open(function (cmd, args, state) {
      if (cmd === 'analyze') return state.data.sentences[args.text] ?? [];
      if (cmd === 'add_clip') return { reject: 'command add_clip is not built yet' };
      if (cmd === 'add_vocab') return state.failSave ? null : 7;
      if (cmd === 'lookup') return { status: 'ready', entries: [] };
      if (['accent_pattern', 'grammar_in', 'clips_with'].includes(cmd)) return [];
      return undefined;
    }, { data });
    await analyse(page, '猫犬');
    await page.click('#parse-unknowns .unk-all');
    await page.click('#parse-unknowns .unk-save');
    await toastShown(page, '已收藏 2 个词', { contains: true });
    const saved = await calls(page, 'add_vocab');
    assert.deepEqual(saved, [
      { lemma: '猫', reading: '', lang: 'ja', gloss: 'cat', sourceId: null },
      { lemma: '犬', reading: '', lang: 'ja', gloss: '', sourceId: null },
    ]);
    await page.evaluate(() => (window.__state.failSave = true));
    await page.locator('#parse-unknowns .unkchip').first().waitFor();
    await page.locator('#parse-unknowns .unkchip').first().click();
    await page.click('#parse-unknowns .unk-save');
    await toastShown(page, '收藏失败', { contains: true });
    await context.close();
  });

  test('a save that ends after the next sentence is analysed saves its own words and leaves that sentence and its card alone, but no longer offers the word saved', async () => {
    // The next sentence has the word being saved; its analysis comes before the save.
    const data = { sentences: { 猫犬: [tok('猫'), tok('犬')], 鳥猫魚: [tok('鳥'), tok('猫'), tok('魚')] } };
    const { page, context } = await open(function (cmd, args, state) {
      // The sentence clip answers only when the test lets it.
      if (cmd === 'add_clip') return new Promise((r) => (window.__held ||= []).push(() => r(11)));
      if (cmd === 'add_vocab') return 7;
      return scripted(cmd, args, state);
    }, { data, clock: true });
    await pauseClock(page);
    await analyse(page, '猫犬');
    await page.locator('#parse-unknowns .unkchip', { hasText: '猫' }).click();
    await page.click('#parse-unknowns .unk-save');
    await page.waitForFunction(() => window.__held?.length > 0);

    // Meanwhile the learner goes on: the next sentence, a word of it picked and another opened.
    await analyse(page, '鳥猫魚');
    assert.deepEqual(await page.locator('#parse-unknowns .unkchip').allTextContents(), ['鳥', '猫', '魚']);
    await page.locator('#parse-unknowns .unkchip', { hasText: '魚' }).click();
    await page.locator('#parse-out .tok', { hasText: '鳥' }).click();
    await page.locator('#lookup .lk-lemma', { hasText: '鳥' }).waitFor();
    await page.evaluate(() => window.__held.splice(0).forEach((release) => release()));
    await toastShown(page, '已收藏 1 个词', { contains: true });
    // Past the chips' leaving, after which the sentence saved from is drawn again.
    await page.clock.runFor(1000);

    assert.deepEqual((await calls(page, 'add_vocab')).map((a) => [a.lemma, a.sourceId]), [['猫', 11]]);
    assert.deepEqual((await calls(page, 'analyze')).map((a) => a.text), ['猫犬', '鳥猫魚']);
    assert.equal(await page.locator('#lookup').isVisible(), true);
    assert.equal(await page.locator('#lookup .lk-lemma').textContent(), '鳥');
    // The word saved is no longer offered, and shows as a word in review; the pick stays.
    assert.deepEqual(await page.locator('#parse-unknowns .unkchip').allTextContents(), ['鳥', '✓魚']);
    assert.deepEqual(await page.locator('#parse-unknowns .unkchip.on').allTextContents(), ['✓魚']);
    assert.equal(await page.locator('#parse-unknowns .unkchip.out').count(), 0);
    assert.match(await page.locator('#parse-out .tok', { hasText: '猫' }).getAttribute('class'), /\bst-learning\b/);
    await context.close();
  });

  test('a save or unsave from the card that ends after the next sentence is analysed leaves that sentence and its card alone', async () => {
    const data = { sentences: { 猫犬: [tok('猫'), tok('犬')], 鳥魚: [tok('鳥'), tok('魚')] } };
    const { page, context } = await open(function (cmd, args, state) {
      // Saving and finding the saved word answer only when the test lets them.
      const held = (value) => new Promise((r) => (window.__held ||= []).push(() => r(value)));
      if (cmd === 'add_vocab') return held(7);
      if (cmd === 'vocab_id_for') return held(7);
      if (cmd === 'remove_vocab') return true;
      const answer = scripted(cmd, args, state);
      // Once saved, 猫 comes back as a saved word.
      if (cmd === 'analyze' && state.saved && Array.isArray(answer)) {
        return answer.map((t) => (t.lemma === '猫' ? { ...t, in_vocab: true, vocab_id: 7, status: 'learning' } : t));
      }
      return answer;
    }, { data });
    const analysed = async () => (await calls(page, 'analyze')).map((a) => a.text);
    for (const [button, saved] of [['.lk-save', true], ['.lk-unsave', false]]) {
      await page.evaluate((s) => (window.__state.saved = s), !saved);
      await analyse(page, '猫犬');
      await page.locator('#parse-out .tok', { hasText: '猫' }).click();
      await page.click(`#lookup ${button}`);
      await page.waitForFunction(() => window.__held?.length > 0);

      // Meanwhile the learner goes on to the next sentence and opens a word of it.
      await analyse(page, '鳥魚');
      await page.locator('#parse-out .tok', { hasText: '鳥' }).click();
      await page.locator('#lookup .lk-lemma', { hasText: '鳥' }).waitFor();
      const before = await analysed();
      await releaseHeld(page);
      await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));

      assert.deepEqual((await analysed()).slice(before.length), [], button);
      assert.equal(await page.locator('#lookup .lk-lemma').textContent(), '鳥', button);
    }
    assert.deepEqual((await calls(page, 'add_vocab')).map((a) => a.lemma), ['猫']);
    assert.deepEqual(await calls(page, 'remove_vocab'), [{ id: 7 }]);
    await context.close();
  });

  test('at the default window size the card follows the sentence, above the recent list, its save button in view', async () => {
    const senses = Array.from({ length: 4 }, (_, i) => `meaning number ${i + 1} of a word with a long card`);
    const entry = (n) => ({ readings: [`よみ${n}`], pos: '名词', brief: `b${n}`, senses, common: true });
    const sentence = '今日は駅の前の古い本屋で日本語の辞書を買ってから友達と長い時間話しました';
    const data = {
      sentences: { [sentence]: [...sentence].map((c) => tok(c, { reading: 'よみ' })) },
      dict: { 今: { status: 'ready', entries: [entry(1), entry(2), entry(3)] } },
    };
    const now = Date.now();
    const recent = JSON.stringify(['一', '二', '三', '四', '五'].map((t, i) => ({ t, at: now - i * 60000, o: '' })));
    fs.mkdirSync(shotDir(), { recursive: true });
    for (const width of [1000, 1300]) {
      const { page, context, errors } = await open(scripted, { data, storage: { 'tessoru.lookup.history': recent }, viewport: { width, height: 800 } });
      await analyse(page, sentence);
      await page.locator('#lookup .lk-entries').waitFor();
      await page.locator('#lk-hist .histrow').nth(4).waitFor();
      const box = async (sel) => page.locator(sel).boundingBox();
      const [sent, card, hist, save] = await Promise.all(['#lk-sent', '#lookup', '#lk-hist', '#lookup .lk-save'].map(box));
      if (width === 1000) {
        await page.screenshot({ path: path.join(shotDir(), 'lookup-1000x800.png') });
        assert.ok(card.y >= sent.y + sent.height && card.y + card.height <= hist.y, `card ${JSON.stringify(card)}, sentence ${JSON.stringify(sent)}, recent ${JSON.stringify(hist)}`);
        assert.ok(card.x >= 0 && card.x + card.width <= width, JSON.stringify(card));
        assert.ok(card.y < 800, JSON.stringify(card));
      } else {
        assert.ok(card.x >= sent.x + sent.width && card.y < hist.y, `card ${JSON.stringify(card)} beside the sentence ${JSON.stringify(sent)}`);
      }
      assert.ok(save.y >= 0 && save.y + save.height <= 800 && save.x + save.width <= width, `save button ${JSON.stringify(save)} at ${width}`);
      assert.deepEqual(errors, []);
      await context.close();
    }
  });

  test('the white space of the input stays between tokens; none is added where the input has none', async () => {
    const data = {
      sentences: {
        'Apple Music で聴く': [tok('Apple'), tok('Music'), tok('で', { pos: 'particle' }), tok('聴く', { pos: 'verb' })],
        'ねこ\u3000と  いぬの本': [tok('ねこ'), tok('と', { pos: 'particle' }), tok('いぬ'), tok('の', { pos: 'particle' }), tok('本')],
      },
    };
    const { page, context, errors } = await open(scripted, { data });
    for (const text of Object.keys(data.sentences)) {
      await analyse(page, text);
      await page.waitForFunction((n) => document.querySelectorAll('#parse-out .tok').length === n, data.sentences[text].length);
      const shown = await page.locator('#parse-out .toks').evaluate((el) => el.textContent);
      assert.equal(shown, text);
    }
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('recent list: the preference replaces page storage at start; an older sentence moves up keeping its origin', async () => {
    const now = Date.now();
    const pref = JSON.stringify([
      { t: '一', at: now - 30 * 1000, o: '' },
      { t: '二', at: now - 5 * 60 * 1000, o: 'sel' },
      { t: '三', at: now - 3 * 3600 * 1000, o: 'today' },
      { t: '四', at: now - 30 * 3600 * 1000, o: '' },
      { t: '五', at: now - 3 * 86400 * 1000, o: '' },
      { t: '六', at: now, o: '' },
    ]);
    const { page, context } = await open(function (cmd, args, state) {
      if (cmd === 'get_pref' && args.key === 'lookup_history') return state.data.pref;
      if (cmd === 'analyze') return [{ surface: args.text, lemma: args.text, reading: '', pos: 'particle', status: 'particle', in_vocab: false, suggest: false }];
      if (cmd === 'grammar_in') return [];
      return undefined;
    }, { data: { pref }, storage: { 'tessoru.lookup.history': JSON.stringify([{ t: 'old', at: 1, o: '' }]) } });
    await page.locator('#lk-hist .histrow').nth(4).waitFor();
    assert.deepEqual(await page.locator('#lk-hist .hm').allTextContents(), ['刚刚', '划词 · 5 分钟前', '今天 · 3 小时前', '昨天', '3 天前']);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('tessoru.lookup.history'))).length, 5);
    await analyse(page, '二');
    await page.locator('#lk-hist .histrow.cur').waitFor();
    assert.deepEqual(await page.locator('#lk-hist .ht').allTextContents(), ['二', '一', '三', '四', '五']);
    const stored = JSON.parse((await calls(page, 'set_pref')).filter((a) => a.key === 'lookup_history').at(-1).value);
    assert.deepEqual([stored[0].t, stored[0].o], ['二', 'sel']);
    await page.evaluate(async () => (await import('/screens/lookup.js')).forgetHist());
    assert.equal(await page.locator('#lk-hist').isHidden(), true);
    assert.equal(await page.evaluate(() => localStorage.getItem('tessoru.lookup.history')), null);
    assert.deepEqual((await calls(page, 'set_pref')).at(-1), { key: 'lookup_history', value: '' });
    await context.close();
  });

  test('a still-loading analyser is retried every 1.2 s, at most 60 times; a blank selection changes nothing', async () => {
    const { page, context } = await open(function (cmd) {
      if (cmd === 'analyze') return [];
      if (cmd === 'ja_status') return { state: 'loading', unidic: '/u' };
      return undefined;
    }, { clock: true });
    await analyse(page, '猫');
    await page.locator('.parse-wait', { hasText: '日语分析还在载入…' }).waitFor();
    await page.clock.runFor(1200 * 70);
    await page.clock.runFor(1000);
    assert.equal((await calls(page, 'analyze')).length, 61);
    await page.evaluate(() => window.__mock.emit('selection', '   '));
    assert.equal(await page.inputValue('#parse-in'), '猫');
    await context.close();
  });

  test('a word opened from Today that the analysis splits differently still opens a card for itself', async () => {
    const { page, context } = await open(function (cmd, args) {
      if (cmd === 'analyze') return [{ surface: '日本', lemma: '日本', reading: 'にほん', pos: 'noun', status: 'known', in_vocab: true, suggest: true }, { surface: '語', lemma: '語', reading: 'ご', pos: 'noun', status: 'known', in_vocab: true, suggest: true }];
      if (cmd === 'lookup') return { status: 'ready', entries: [] };
      if (['accent_pattern', 'grammar_in', 'clips_with'].includes(cmd)) return [];
      return undefined;
    });
    await page.evaluate(async () => (await import('/screens/lookup.js')).openFromToday('日本語', 'にほんご'));
    await page.locator('#lookup .lk-lemma').waitFor();
    assert.equal(await page.locator('#lookup .lk-lemma').textContent(), '日本語');
    assert.equal(await page.locator('#lookup .lk-reading').textContent(), 'にほんご');
    assert.equal(await page.locator('#lookup .lk-saved').count(), 1);
    const stored = JSON.parse((await calls(page, 'set_pref')).at(-1).value);
    assert.equal(stored[0].o, 'today');
    await context.close();
  });

  test('the English interface translates the card and screen texts', async () => {
    const { page, context, errors } = await openPage(browser, server.url, { bridge: false, query: '?lang=en' });
    await analyse(page, 'x');
    await page.click('.tok[data-i="2"]');
    await page.locator('#lookup .lk-saved').waitFor();
    assert.equal(await page.locator('#parse-go').textContent(), 'Analyse');
    assert.deepEqual(await page.locator('#lookup .lk-tags .chip').allTextContents(), ['verb', 'learning']);
    const missing = await page.evaluate(() => window.__i18nMissing);
    assert.deepEqual(missing.filter((t) => !/^(素材|今天|开口练|我的词|对话|统计|设置)/.test(t)), []);
    assert.deepEqual(errors.filter((e) => !/Failed to load resource/.test(e)), []);
    await context.close();
  });
});
