// Stats screen against a mock bridge: the spoken-answer figures that only the scoring and the
// conversation produce, the chart's empty and sample states, and geometry without style attributes.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch } from './harness.mjs';
import { openMock, goTo, ownErrors } from './review-kit.mjs';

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

const STATS = {
  streak: 3, todaySpeak: 5, weekSpeak: 30, newCount: 2, learningCount: 5, knownCount: 3,
  dueToday: 4, dueWeek: 6, dueTotal: 10, activity14: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 3, 5],
  recallRate: 75, recallOk: 9, recallTry: 12,
};

async function openStats(stats, opts) {
  const opened = await openMock(browser, server.url, { stats }, opts);
  await goTo(opened.page, 'stats');
  return opened;
}

// Layout sizes as shares of the parent, in per cent (the bars grow in by a transform).
const shares = (page, sel, dim) =>
  page.evaluate(
    ([s, d]) =>
      [...document.querySelectorAll(s)].map((el) =>
        Math.round((d === 'h' ? el.offsetHeight / el.parentElement.clientHeight : el.offsetWidth / el.parentElement.clientWidth) * 100),
      ),
    [sel, dim],
  );

describe('Stats screen', () => {
  test('chart and mastery bar sized through rules, with no style attribute on the screen', async () => {
    const { context, page, errors } = await openStats(STATS, { reducedMotion: 'reduce' });
    await page.waitForSelector('#stats-activity .slot');
    assert.deepEqual(await shares(page, '#stats-activity .bar', 'h'), [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 30, 50]);
    assert.deepEqual(
      await page.locator('#stats-activity .bar').evaluateAll((bs) => bs.map((b) => b.className.replace(/ ?(sz|dly)-\S+/g, ''))),
      [...Array(11).fill('bar'), 'bar nz', 'bar nz low', 'bar nz'],
    );
    assert.equal(await page.locator('#st-peak').textContent(), '最高 10');
    assert.equal(await page.locator('#stats-activity .slot').nth(12).getAttribute('title'), '3 次');
    assert.deepEqual(await shares(page, '#st-stack .sseg', 'w'), [20, 50, 30]);
    assert.equal(await page.locator('#st-total').textContent(), '共 10');
    assert.deepEqual(await page.locator('#st-legend .lg').allTextContents(), ['陌生2', '学习中5', '已掌握3']);
    assert.equal(await page.locator('#stats-activity-x span').last().textContent(), '今天');
    assert.deepEqual(
      [await page.locator('#st-due-today').textContent(), await page.locator('#st-due-week').textContent(), await page.locator('#st-due-total').textContent()],
      ['4', '6', '10'],
    );
    assert.equal(await page.locator('#screen-stats [style]').count(), 0);
    assert.deepEqual(ownErrors(errors), []);
    await context.close();
  });

  test('the change since yesterday shows only an increase', async () => {
    for (const [tail, want] of [[[3, 5], '↑ 2'], [[5, 3], null], [[4, 4], null]]) {
      const { context, page } = await openStats({ ...STATS, activity14: [...Array(12).fill(1), ...tail] });
      await page.waitForSelector('#stats-activity .slot');
      const delta = page.locator('#st-today-delta');
      assert.equal(await delta.isVisible(), want !== null, tail.join(' '));
      if (want) assert.equal(await delta.textContent(), want);
      await context.close();
    }
  });

  test('the recall tile: no rate, a fraction below 10 tries, a rate with a small % from 10', async () => {
    const cases = [
      [{ recallRate: -1, recallOk: 3, recallTry: 0 }, '暂无', true],
      [{ recallRate: 75, recallOk: 3, recallTry: 4 }, '3/4', false],
      [{ recallRate: 75, recallOk: 9, recallTry: 12 }, '75%', false],
    ];
    for (const [over, text, faint] of cases) {
      const { context, page } = await openStats({ ...STATS, ...over });
      await page.waitForFunction(() => document.getElementById('st-recall').textContent !== '—');
      const tile = page.locator('#st-recall');
      assert.equal(await tile.textContent(), text);
      assert.equal(await tile.evaluate((el) => el.classList.contains('faint')), faint);
      if (text === '75%') assert.equal(await tile.locator('small.pct').textContent(), '%');
      if (text === '3/4') {
        assert.equal(await tile.getAttribute('title'), '近 30 天只有 4 次复现 —— 太少,给分数不给百分比(满 10 次才换成百分数)');
      }
      await context.close();
    }
  });

  test('no spoken answers: the note instead of bars and no peak; all counts 0 give zero-width segments', async () => {
    const zero = { ...STATS, newCount: 0, learningCount: 0, knownCount: 0, activity14: Array(14).fill(0) };
    const { context, page } = await openStats(zero);
    await page.waitForSelector('#stats-activity .chart-empty');
    assert.equal(await page.locator('#stats-activity .slot').count(), 0);
    assert.equal(await page.locator('#st-peak').textContent(), '');
    assert.equal(await page.locator('#st-total').textContent(), '共 0');
    assert.deepEqual(await shares(page, '#st-stack .sseg', 'w'), [0, 0, 0]);
    await context.close();
  });

  test('without an answer the tiles stay and the sample chart is drawn', async () => {
    const { context, page, errors } = await openStats(null);
    await page.waitForSelector('#stats-activity .slot');
    assert.equal(await page.locator('#stats-activity .slot').count(), 14);
    assert.equal(await page.locator('#st-recall').textContent(), '—');
    assert.equal(await page.locator('#st-peak').textContent(), '最高 31');
    assert.deepEqual(ownErrors(errors), []);
    await context.close();
  });
});
