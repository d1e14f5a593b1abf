// The English interface walked screen by screen on the real back end, through the application's
// loopback test bridge: no Chinese text is left outside Japanese content, and no text runs out of
// its box (cut off by an ellipsis or a field too narrow for its placeholder).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { openPage, shotDir } from './harness.mjs';
import { appBinary, startApp, call } from './app.mjs';

const bin = appBinary();
const UNIDIC = '/var/lib/mecab/dic/unidic';
const haveUnidic = fs.existsSync(path.join(UNIDIC, 'sys.dic'));
const skip = !bin ? 'no application binary' : !haveUnidic ? "Debian's UniDic is not installed" : false;
const localDay = () => Math.floor((Date.now() - new Date().getTimezoneOffset() * 60000) / 86400000);

let browser;
before(async () => {
  if (skip) return;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  fs.mkdirSync(shotDir(), { recursive: true });
});
after(async () => {
  await browser?.close();
});

// What the learner sees: visible texts and attributes holding Chinese outside Japanese content
// (tokens, sentences and words carry lang="ja"), and visible elements whose text is cut off.
const findings = (page, content) =>
  page.evaluate((content) => {
    const cjk = /[\u4e00-\u9fff。、，：；（）]/;
    const shown = (el) => el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    const japanese = (el) => el.closest('[lang="ja"], svg, code, .jp');
    // The learner's Japanese words and sentences, wherever the interface quotes them.
    const bare = (t) => content.reduce((s, c) => s.split(c).join(''), t);
    const chinese = new Set();
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const t = n.nodeValue.trim();
      const el = n.parentElement;
      if (t && cjk.test(bare(t)) && shown(el) && !japanese(el) && !el.closest('script, style')) chinese.add(t);
    }
    for (const el of document.body.querySelectorAll('[title], [placeholder], [aria-label]')) {
      if (!shown(el) || japanese(el)) continue;
      for (const a of ['title', 'placeholder', 'aria-label']) {
        const v = el.getAttribute(a);
        if (v && cjk.test(bare(v))) chinese.add(`${a}=${v}`);
      }
    }
    const cut = [];
    const ctx = document.createElement('canvas').getContext('2d');
    for (const el of document.body.querySelectorAll('*')) {
      if (!shown(el) || el.closest('svg')) continue;
      const cs = getComputedStyle(el);
      if (el.matches('input[placeholder]:placeholder-shown')) {
        ctx.font = `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
        const room = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
        if (ctx.measureText(el.placeholder).width > room + 1) cut.push(`placeholder: ${el.placeholder}`);
        continue;
      }
      if (cs.textOverflow === 'ellipsis' && el.scrollWidth > el.clientWidth + 1 && el.textContent.trim()) {
        cut.push(`${el.id || el.className}: ${el.textContent.trim().slice(0, 60)}`);
      }
    }
    return { chinese: [...chinese].sort(), cut };
  }, content);

describe('The English interface', { skip }, () => {
  test('every screen: no Chinese outside Japanese content, no text cut off', async () => {
    const app = await startApp(bin, { env: { TESSORU_UNIDIC: UNIDIC } });
    let opened;
    try {
      let state = 'loading';
      while (state === 'loading') {
        state = (await call(app, 'ja_status')).state;
        if (state === 'loading') await new Promise((r) => setTimeout(r, 100));
      }
      const doc = { schemaVersion: 1, clips: [{ id: 1, text: '毎日図書館で本を読みます。', lang: 'ja', origin: '查', createdDay: localDay() }], vocab: [], stats: [], practice: [], prefs: [] };
      await call(app, 'import_learning_backup', { text: JSON.stringify(doc) });
      await call(app, 'add_vocab', { lemma: '図書館', reading: 'としょかん', lang: 'ja', gloss: 'library', sourceId: 1 });
      opened = await openPage(browser, app.url, { bridge: false, storage: { 'tessoru.lang': 'en' }, locale: 'en-US' });
      const { page } = opened;
      const seen = {};
      const look = async (name) => {
        await page.waitForTimeout(300);
        const f = await findings(page, ['毎日図書館で本を読みます', '図書館', '私は学生です', '私', '学生']);
        if (f.chinese.length || f.cut.length) seen[name] = f;
        await page.screenshot({ path: path.join(shotDir(), `english-${name}.png`) });
      };

      await page.fill('#parse-in', '私は学生です');
      await page.press('#parse-in', 'Enter');
      await page.locator('#parse-out .tok', { hasText: 'は' }).click();
      await page.locator('#lookup .lk-lemma').waitFor();
      await look('lookup');
      for (const screen of ['video', 'today', 'practice', 'words', 'dialogue', 'stats']) {
        await page.click(`#tabs button[data-screen="${screen}"]`);
        await page.waitForSelector(`#screen-${screen}.active`);
        if (screen === 'practice') await page.waitForSelector('#screen-practice[data-kind]:not([data-kind=""])');
        await look(screen);
        if (screen === 'practice') {
          // The source menu, then the production step with its typed answer.
          await page.click('#step-src');
          await page.waitForSelector('#step-src-menu:not([hidden])');
          await look('practice-sources');
          await page.keyboard.press('Escape');
          await page.click('#step-next');
          await page.waitForSelector('#screen-practice[data-kind="produce"]');
          await look('practice-produce');
        }
      }
      await page.click('#gear');
      await page.waitForSelector('#screen-settings.active');
      await look('settings');
      assert.deepEqual(seen, {});
    } finally {
      await opened?.context.close();
      await app.stop();
    }
  });
});
