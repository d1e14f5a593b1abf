// Today screen against a mock bridge: the states the real back end cannot be brought into through
// commands alone (a session half done, spoken answers in the week), and the chips' limit and badge.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch } from './harness.mjs';
import { openMock, rows, goTo, ownErrors, untranslated } from './review-kit.mjs';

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

const base = (over = {}) => ({
  today: { due: [], reviewCount: 0, newCount: 0, doneToday: 0, dueTotal: 0, ...over.today },
  session_step: { kind: 'done', done: 0, total: 0 },
  practice_session_history: [],
  stats: null,
  ...over.rest,
});

describe('Today screen', () => {
  test('27 due with no limit: 20 chips and "+7", which expands to all 27', async () => {
    const due = rows(27, (i) => ({ status: i < 7 ? 'new' : 'learning' }));
    const { context, page, errors } = await openMock(
      browser,
      server.url,
      base({ today: { due, reviewCount: 20, newCount: 7, dueTotal: 27 } }),
    );
    await goTo(page, 'today');
    await page.waitForSelector('#today-list .wordchip');
    assert.equal(await page.locator('#today-list .wordchip:not(.more)').count(), 20);
    assert.equal(await page.locator('#today-list .wordchip.more').textContent(), '+7');
    assert.equal(await page.locator('#today-list .wordchip.new').count(), 7);
    // The figures line counts the rows the back end sent; 27 rows make 6 groups of about 3 minutes.
    assert.equal(await page.locator('#today-sub-note').textContent(), '20复现7新词约18分钟');
    assert.equal(await page.locator('#today-hint').textContent(), '6 组 · 每组 5 句');
    assert.equal(await page.locator('#today-head').textContent(), '该开口了');
    await page.click('#today-list .wordchip.more');
    assert.equal(await page.locator('#today-list .wordchip').count(), 27);
    assert.deepEqual(ownErrors(errors), []);
    await context.close();
  });

  test('the rail badge at page start: hidden at 0, the count, "99+" above 99', async () => {
    for (const [n, want] of [[0, null], [99, '99'], [120, '99+']]) {
      const { context, page } = await openMock(browser, server.url, base({ today: { due: rows(n) } }));
      const badge = page.locator('#nav-today-count');
      if (want === null) {
        // Once the start-up answer has been handled, the badge is still hidden.
        await page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === 'today'));
        await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
        assert.equal(await badge.isVisible(), false);
      } else {
        await page.waitForFunction(() => !document.getElementById('nav-today-count').hidden);
        assert.equal(await badge.textContent(), want);
      }
      await context.close();
    }
  });

  test('a session half done: "继续", the source and progress in the hint, restart shown with its steps', async () => {
    const { context, page } = await openMock(
      browser,
      server.url,
      base({
        today: { due: rows(4), reviewCount: 0, newCount: 4, dueTotal: 4 },
        rest: {
          session_step: { kind: 'mechanical', done: 3, total: 8 },
          'get_pref:drill_source': 'vocab-cloud',
        },
      }),
    );
    await goTo(page, 'today');
    await page.waitForFunction(() => document.getElementById('today-start').dataset.resume === '1');
    assert.equal(await page.locator('#today-head').textContent(), '上次练到一半');
    assert.equal(await page.locator('#today-start-lbl').textContent(), '继续');
    assert.equal(await page.locator('#today-hint').textContent(), 'AI 造句 · 3 / 8');
    assert.equal(await page.locator('#today-secondary').isVisible(), true);
    assert.equal(await page.locator('#today-restart').getAttribute('data-done'), '3');
    await context.close();
  });

  test('the daily limit from the preference, and what it defers to tomorrow', async () => {
    const { context, page } = await openMock(
      browser,
      server.url,
      base({
        today: { due: rows(10), reviewCount: 0, newCount: 10, dueTotal: 30 },
        rest: { 'get_pref:daily_review_limit': '4' },
      }),
    );
    await goTo(page, 'today');
    await page.waitForSelector('#today-sub-note .faint');
    assert.equal(await page.locator('#today-sub-note .faint').textContent(), '+20 明天');
    assert.equal(await page.locator('#today-list .wordchip.more').textContent(), '+6');
    await context.close();
  });

  test('week 0 0 0 0 0 0 5: one full bar for today, the others at the 4 % floor; last sessions', async () => {
    const history = [
      { target: '收藏词 · 食べる', completedAt: 1765800000, completedSteps: 5, totalSteps: 12 },
      { target: 'N3 · 〜ばかり', completedAt: 1765700000, completedSteps: 3, totalSteps: 3 },
    ];
    const { context, page } = await openMock(
      browser,
      server.url,
      base({
        today: { due: rows(2), newCount: 2, dueTotal: 2 },
        rest: { stats: { activity14: [1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 5] }, practice_session_history: history },
      }),
    );
    await goTo(page, 'today');
    await page.waitForSelector('#today-week:not([hidden]) #today-week-bars i');
    const got = await page.evaluate(() => {
      // Layout sizes, not the drawn ones: the bars grow in by a transform.
      const box = document.getElementById('today-week-bars').clientHeight;
      return [...document.querySelectorAll('#today-week-bars i')].map((b) => ({
        share: Math.round((b.offsetHeight / box) * 100),
        today: b.classList.contains('today'),
      }));
    });
    assert.deepEqual(got.map((b) => b.share), [4, 4, 4, 4, 4, 4, 100]);
    assert.deepEqual(got.map((b) => b.today), [false, false, false, false, false, false, true]);
    assert.equal(await page.locator('#today-week-sum').textContent(), '开口 5 次');
    assert.equal(await page.locator('#today-week-lbl span').last().textContent(), '今');
    // At most 8 cells, the done ones filled; the bookmark for a saved-word session.
    const first = page.locator('.session-history-row').first();
    assert.equal(await first.locator('.sh-cells i').count(), 8);
    assert.equal(await first.locator('.sh-cells i.x').count(), 3);
    assert.equal(await first.locator('.sh-cells').getAttribute('title'), '5/12');
    assert.equal(await first.locator('use').getAttribute('href'), '#i-bookmark');
    assert.equal(await page.locator('.session-history-row').nth(1).locator('use').getAttribute('href'), '#i-repeat');
    await context.close();
  });

  test('a word chip opens Look up on that word', async () => {
    const due = [{ ...rows(1)[0], term: '遅れる', reading: 'おくれる' }];
    const { context, page } = await openMock(browser, server.url, base({ today: { due, newCount: 1, dueTotal: 1 } }));
    await goTo(page, 'today');
    await page.click('#today-list .wordchip');
    await page.waitForSelector('#screen-lookup.active');
    assert.equal(await page.inputValue('#parse-in'), '遅れる');
    await context.close();
  });
});

describe('review screens in English', () => {
  test('every text the three screens draw has a translation', async () => {
    const due = rows(25, (i) => ({ status: i % 2 ? 'new' : 'learning', example: i === 0 ? '語1を使った例文です。' : '', tags: i === 1 ? ['N3'] : [] }));
    const { context, page, errors } = await openMock(
      browser,
      server.url,
      base({
        today: { due, reviewCount: 12, newCount: 13, doneToday: 2, dueTotal: 40 },
        rest: {
          list_vocab: due.map((r, i) => ({ ...r, dueIn: i - 2, sourceId: i === 0 ? 5 : null, learning: i !== 3 })),
          stats: {
            streak: 2, todaySpeak: 4, weekSpeak: 9, newCount: 1, learningCount: 2, knownCount: 3, dueToday: 1,
            dueWeek: 2, dueTotal: 3, activity14: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4], recallRate: 50, recallOk: 2, recallTry: 4,
          },
          practice_session_history: [{ target: '收藏词 · 食べる', completedAt: 1765800000, completedSteps: 2, totalSteps: 4 }],
        },
      }),
      { query: '?lang=en' },
    );
    const left = [];
    await goTo(page, 'today');
    await page.waitForSelector('#today-list .wordchip.more');
    assert.equal(await page.locator('#today-start-lbl').textContent(), 'Start');
    // The history's target is translated around its word, which is the learner's own data.
    left.push(...(await untranslated(page, '#screen-today', ['Saved word · 食べる'])));
    await goTo(page, 'words');
    await page.waitForSelector('#wb-list .wbrow[data-id]');
    await page.check('#wb-list .wb-sel >> nth=0', { force: true });
    await page.click('#wb-export');
    left.push(...(await untranslated(page, '#screen-words')));
    await page.click('#wb-batch-tag');
    left.push(...(await untranslated(page, '.modal')));
    await page.click('#ptag-cancel');
    await page.hover('#wb-list .wbrow:first-child .wb-due');
    await page.click('#wb-list .wbrow:first-child .wb-edit');
    left.push(...(await untranslated(page, '.modal')));
    await page.click('#ed-cancel');
    await goTo(page, 'stats');
    await page.waitForSelector('#stats-activity .slot');
    assert.equal(await page.locator('#st-recall').textContent(), '2/4');
    left.push(...(await untranslated(page, '#screen-stats')));
    assert.deepEqual(left, [], 'every drawn text has a translation');
    assert.deepEqual(ownErrors(errors), []);
    await context.close();
  });
});
