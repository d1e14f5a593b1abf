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
  fs.mkdirSync(shotDir(), { recursive: true });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const open = (opts) => openPage(browser, server.url, opts);
const text = (page, sel) => page.locator(sel).textContent();
const classes = (page, sel) => page.locator(sel).evaluate((el) => [...el.classList]);

describe('frame', () => {
  test('loads under the strict policy without console errors, light and dark screenshots', async () => {
    for (const theme of ['light', 'dark']) {
      const { context, page, errors } = await open({ storage: { 'tessoru.theme': theme } });
      assert.equal(await page.locator('html').getAttribute('data-theme'), theme);
      assert.equal(await page.locator('#tabs button[data-screen]').count(), 7);
      assert.equal(await page.locator('main > section.screen').count(), 8);
      assert.equal(await page.locator('section.screen.active').getAttribute('id'), 'screen-lookup');
      const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      assert.equal(bg, theme === 'dark' ? 'rgb(18, 18, 17)' : 'rgb(246, 246, 244)');
      await page.screenshot({ path: path.join(shotDir(), `frame-${theme}.png`) });
      assert.deepEqual(errors, []);
      await context.close();
    }
  });

  test('a stored dark theme paints #191919 before any style sheet or module loads', async () => {
    const { context, page, errors } = await open({
      storage: { 'tessoru.theme': 'dark' },
      waitReady: false,
      route: (p) => p.route(/styles\.css|main\.js/, (r) => r.abort()),
    });
    const bg = await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
    assert.equal(bg, 'rgb(25, 25, 25)');
    assert.ok(!errors.some((e) => /Content Security Policy/.test(e)), errors.join('\n'));
    await context.close();
  });

  test('without a stored theme the system scheme decides', async () => {
    const { context, page } = await open({ colorScheme: 'dark' });
    assert.equal(await page.locator('html').getAttribute('data-theme'), 'dark');
    await page.click('#theme');
    assert.equal(await page.locator('html').getAttribute('data-theme'), 'light');
    assert.equal(await page.evaluate(() => localStorage.getItem('tessoru.theme')), 'light');
    assert.equal(await page.locator('#theme use').getAttribute('href'), '#i-moon');
    await context.close();
  });

  test('at 900 px the rail looks collapsed even when stored expanded, and shows its tooltip', async () => {
    const { context, page } = await open({ viewport: { width: 900, height: 700 }, storage: { 'tessoru.rail': '0' } });
    const w = await page.locator('#side').evaluate((el) => el.getBoundingClientRect().width);
    assert.equal(Math.round(w), 64);
    assert.equal(await page.locator('#tabs .lbl').first().isVisible(), false);
    await page.hover('#tabs button[data-screen="lookup"]');
    const tip = page.locator('.railtip');
    assert.equal(await tip.isVisible(), true);
    assert.equal((await tip.textContent()).trim(), '查/');
    assert.equal(await tip.locator('kbd').textContent(), '/');
    await page.screenshot({ path: path.join(shotDir(), 'frame-900.png') });
    await page.hover('main');
    assert.equal(await tip.isVisible(), false);
    await context.close();
  });

  test('stored collapsed rail starts collapsed without animation; Ctrl+B expands and stores 0', async () => {
    const { context, page } = await open({ storage: { 'tessoru.rail': '1' } });
    assert.ok((await classes(page, '#app')).includes('collapsed'));
    assert.equal(await page.locator('#sidetog').getAttribute('title'), '展开侧栏 (Ctrl+B)');
    await page.waitForFunction(() => !document.getElementById('app').classList.contains('notrans'));
    await page.keyboard.press('Control+b');
    assert.ok(!(await classes(page, '#app')).includes('collapsed'));
    assert.equal(await page.evaluate(() => localStorage.getItem('tessoru.rail')), '0');
    assert.equal(await page.locator('#sidetog').getAttribute('title'), '收起侧栏 (Ctrl+B)');
    await context.close();
  });

  test('screen switching: the gear hides the rail marker and lights the gear; "/" jumps to Look up', async () => {
    const { context, page } = await open();
    await page.click('#gear');
    assert.equal(await page.locator('section.screen.active').getAttribute('id'), 'screen-settings');
    assert.ok((await classes(page, '#tabs .navind')).includes('off'));
    assert.equal(await page.locator('#gear').getAttribute('aria-selected'), 'true');
    await page.click('#tabs button[data-screen="video"]');
    assert.ok((await classes(page, '#app')).includes('app-video'));
    assert.ok(!(await classes(page, '#tabs .navind')).includes('off'));
    await page.keyboard.press('/');
    assert.equal(await page.locator('section.screen.active').getAttribute('id'), 'screen-lookup');
    assert.ok(!(await classes(page, '#app')).includes('app-video'));
    // Inside an input "/" is typed, not a jump.
    await page.click('#gear');
    await page.evaluate(() => {
      const i = document.createElement('input');
      i.id = 'probe';
      document.getElementById('set-general').append(i);
    });
    await page.focus('#probe');
    await page.keyboard.press('/');
    assert.equal(await page.inputValue('#probe'), '/');
    assert.equal(await page.locator('section.screen.active').getAttribute('id'), 'screen-settings');
    await context.close();
  });

  test('with reduced motion countUp writes the end value at once and the rail marker does not slide', async () => {
    const { context, page } = await open({ reducedMotion: 'reduce' });
    const got = await page.evaluate(async () => {
      const f = await import('/frame.js');
      const el = document.createElement('b');
      f.countUp(el, 42);
      const counted = el.textContent;
      f.show('stats');
      const ind = document.querySelector('#tabs .navind');
      return { counted, reduce: f.reduceMotion(), transform: ind.style.transform };
    });
    assert.deepEqual(got, { counted: '42', reduce: true, transform: '' });
    await context.close();
  });

  test('countUp ends on the exact value by 770 ms even without animation frames', async () => {
    const { context, page } = await open();
    await page.clock.install();
    await pauseClock(page);
    await page.evaluate(async () => {
      const f = await import('/frame.js');
      window.__n = document.createElement('b');
      window.requestAnimationFrame = () => 0; // a throttled window
      f.countUp(window.__n, 1234);
    });
    await page.clock.runFor(700);
    assert.notEqual(await page.evaluate(() => window.__n.textContent), '1234');
    await page.clock.runFor(100);
    assert.equal(await page.evaluate(() => window.__n.textContent), '1234');
    await context.close();
  });

  test('markTokSel boxes the selected word below its reading; paintSeg follows the selected button', async () => {
    const { context, page } = await open();
    const got = await page.evaluate(async () => {
      const f = await import('/frame.js');
      const block = document.createElement('div');
      block.id = 'probe-parse';
      block.className = 'parse';
      block.innerHTML =
        '<div><span class="tok" data-i="0"><ruby>食<rt>た</rt></ruby>べる</span>' +
        '<span class="tok" data-i="1">から</span></div>';
      document.getElementById('screen-lookup').append(block);
      const tokens = [{ surface: '食べる', lemma: '食べる' }, { surface: 'から', lemma: 'から' }];
      const view = { block, tokens };
      const box = () => block.querySelector('.selbox');
      f.markTokSel(view, { surface: 'から', lemma: 'から' }); // not the same object: found by surface and lemma
      const second = { sel: block.querySelector('.tok.sel').dataset.i, left: box().offsetLeft };
      f.markTokSel(view, tokens[0]);
      const tok = block.querySelector('.tok[data-i="0"]');
      const first = {
        sel: [...block.querySelectorAll('.tok.sel')].map((e) => e.dataset.i),
        cut: box().offsetTop - tok.offsetTop,
        height: box().offsetHeight,
        tokHeight: tok.offsetHeight,
      };
      f.markTokSel(view, null);
      const cleared = { box: box(), sel: block.querySelectorAll('.tok.sel').length };

      const seg = document.createElement('div');
      seg.className = 'seg';
      seg.id = 'probe-seg';
      seg.innerHTML = '<button>一</button><button class="on">二二二</button>';
      document.getElementById('screen-lookup').append(seg);
      f.paintSeg(seg);
      const ind = seg.querySelector('.segind');
      const on = seg.querySelector('.on');
      const segState = { hasInd: seg.classList.contains('has-ind'), left: ind.offsetLeft === on.offsetLeft, width: ind.offsetWidth === on.offsetWidth };
      on.classList.remove('on');
      f.paintSeg(seg);
      segState.hiddenWithoutOn = ind.hidden;
      return { second, first, cleared, segState };
    });
    assert.equal(got.second.sel, '1');
    assert.ok(got.second.left > 0);
    assert.deepEqual(got.first.sel, ['0']);
    assert.ok(got.first.cut > 0, `the box starts below the reading (cut ${got.first.cut})`);
    assert.ok(Math.abs(got.first.cut + got.first.height - got.first.tokHeight) <= 1, "the box still ends at the bottom of the word");
    assert.deepEqual(got.cleared, { box: null, sel: 0 });
    assert.deepEqual(got.segState, { hasInd: true, left: true, width: true, hiddenWithoutOn: true });
    await context.close();
  });

  test('?lang=en shows the rail in English and translates attributes', async () => {
    const { context, page, errors } = await open({ query: '?lang=en' });
    assert.equal(await page.locator('html').getAttribute('lang'), 'en');
    assert.equal(await text(page, '#tabs button[data-screen="lookup"] .lbl'), 'Look up');
    assert.equal(await page.locator('#gear').getAttribute('title'), 'Settings');
    assert.equal(await page.locator('#sidetog').getAttribute('title'), 'Collapse sidebar (Ctrl+B)');
    await page.click('#gear');
    assert.deepEqual(await page.evaluate(() => window.__i18nMissing), [], 'every text of the frame has a translation');
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('interface language setting', () => {
  test('lists auto and the languages, selects the saved choice, and reloads in the new language', async () => {
    const { context, page, errors } = await open();
    await page.click('#gear');
    const sel = page.locator('#set-uilang');
    assert.deepEqual(await sel.locator('option').allTextContents(), ['跟随系统', '简体中文', 'English']);
    assert.equal(await sel.inputValue(), 'auto');
    await Promise.all([page.waitForEvent('load'), sel.selectOption('en')]);
    await page.waitForSelector('#tabs.has-ind');
    assert.equal(await page.evaluate(() => localStorage.getItem('tessoru.lang')), 'en');
    assert.equal(await text(page, '#tabs button[data-screen="lookup"] .lbl'), 'Look up');
    await page.click('#gear');
    assert.equal(await page.locator('#set-uilang').inputValue(), 'en');
    assert.deepEqual(await page.locator('#set-uilang option').allTextContents(), ['Follow system', '简体中文', 'English']);
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('download and update bars', () => {
  const emit = (page, name, payload) => page.evaluate(([n, p]) => window.__mock.emit(n, p), [name, payload]);

  test('assets-progress drives the bar; an error stays through assets-ready', async () => {
    const { context, page } = await open();
    const bar = '#dl-bar';
    const cases = [
      [{ id: 'dict', phase: 'download', received: 50, total: 100 }, '首次运行 · 正在准备词典(下载中 50%)', '50%'],
      [{ id: 'unidic', phase: 'extract', received: 10, total: 0 }, '首次运行 · 正在准备分词词典(解压中 0%)', '0%'],
      [{ id: 'kokoro', phase: 'done', received: 300, total: 200 }, '首次运行 · 正在准备发音合成(完成 100%)', '100%'],
      [{ id: 'other-asset', phase: 'verify', received: 1, total: 3 }, '首次运行 · 正在准备other-asset(下载中 33%)', '33%'],
    ];
    for (const [payload, want, width] of cases) {
      await emit(page, 'assets-progress', payload);
      assert.equal(await text(page, '#dl-text'), want);
      assert.equal(await page.locator('#dl-fill').evaluate((el) => el.style.width), width);
      assert.deepEqual(await classes(page, bar), ['dl-bar', 'show']);
    }
    await emit(page, 'assets-progress', { id: 'jp-speech', phase: 'error', received: 0, total: 10 });
    assert.equal(await text(page, '#dl-text'), '语音模型下载失败,将稍后重试或降级运行');
    assert.deepEqual(await classes(page, bar), ['dl-bar', 'show', 'err']);
    await page.clock.install();
    await pauseClock(page);
    await emit(page, 'assets-ready', null);
    await page.clock.runFor(1000);
    assert.deepEqual(await classes(page, bar), ['dl-bar', 'show', 'err']);
    await page.screenshot({ path: path.join(shotDir(), 'dl-bar-error.png'), clip: { x: 0, y: 0, width: 1200, height: 120 } });
    await context.close();
  });

  test('assets-ready hides a healthy bar 600 ms later; the bars height follows', async () => {
    const { context, page } = await open();
    await emit(page, 'assets-progress', { id: 'dict', phase: 'done', received: 1, total: 1 });
    await page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue('--bars-h') === '30px');
    // The page's timers run on a paused clock, so a busy machine cannot let the 600 ms pass early.
    await page.clock.install();
    await pauseClock(page);
    await emit(page, 'assets-ready', null);
    await page.clock.runFor(599);
    assert.ok((await classes(page, '#dl-bar')).includes('show'), 'still shown before 600 ms');
    await page.clock.runFor(1);
    assert.ok(!(await classes(page, '#dl-bar')).includes('show'), 'hidden at 600 ms');
    await page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue('--bars-h') === '0px', null, { polling: 100 });
    await context.close();
  });

  test('in English the bar text and asset names are translated', async () => {
    const { context, page } = await open({ query: '?lang=en' });
    await emit(page, 'assets-progress', { id: 'dict', phase: 'download', received: 1, total: 4 });
    assert.equal(await text(page, '#dl-text'), 'First run · preparing the dictionary (downloading 25%)');
    await context.close();
  });

  test('version label, update offer and update progress', async () => {
    const { context, page } = await open({
      bridge: { app_version: '0.5.6', update_configured: true, check_update: { version: '0.6.0', notes: '  修复\n\n若干  问题 ' } },
    });
    await page.waitForSelector('#up-bar:not([hidden])');
    assert.equal(await text(page, '#app-ver'), 'v0.5.6');
    assert.equal(await text(page, '#up-text'), '新版本 0.6.0 —— 修复 若干 问题');
    await page.click('#up-go');
    assert.equal(await text(page, '#up-text'), '准备更新…');
    assert.equal(await page.locator('#up-x').isVisible(), false);
    assert.ok((await page.evaluate(() => window.__mock.calls.map((c) => c.cmd))).includes('run_update'));
    await emit(page, 'update-progress', { received: 512, total: null });
    assert.equal(await text(page, '#up-text'), '下载更新中 0%…');
    await emit(page, 'update-progress', { received: 512, total: 1024 });
    assert.equal(await text(page, '#up-text'), '下载更新中 50%…');
    await context.close();
  });
});

describe('toasts and outside text', () => {
  test('a back-end message with markup in a toast is literal text and creates no element', async () => {
    const evil = '<img src=x onerror=alert(1)>';
    const { context, page, errors } = await open({ bridge: { open_link: { reject: evil } } });
    await page.evaluate(() => {
      window.__imgs = 0;
      new MutationObserver((ms) => {
        for (const m of ms) for (const n of m.addedNodes) if (n.nodeName === 'IMG' || n.querySelector?.('img')) window.__imgs++;
      }).observe(document.body, { childList: true, subtree: true });
    });
    await page.evaluate(() => document.getElementById('up-log').click());
    assert.deepEqual(await toastShown(page, evil), { text: evil, children: 0 });
    assert.equal(await page.evaluate(() => window.__imgs + document.images.length), 0);
    assert.deepEqual(errors.filter((e) => !/open_link/.test(e)), []);
    await context.close();
  });

  test('a link failure without text shows the fallback; esc escapes the five characters', async () => {
    const { context, page } = await open({ bridge: { open_link: { reject: null } } });
    await page.evaluate(() => document.getElementById('up-log').click());
    await toastShown(page, '操作失败');
    const escaped = await page.evaluate(async () => (await import('/frame.js')).esc(`<a href="x">&'</a>`));
    assert.equal(escaped, '&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;');
    await context.close();
  });

  test('two toasts in quick succession are both shown and each leaves 2.6 s after its own start', async () => {
    const { context, page } = await open();
    await page.clock.install();
    await pauseClock(page);
    await page.evaluate(async () => {
      const { toast } = await import('/frame.js');
      toast('第一条');
      window.__t2 = () => toast('第二条');
    });
    await page.clock.runFor(1000);
    await page.evaluate(() => window.__t2());
    await page.clock.runFor(100);
    assert.equal(await page.locator('.toast.show').count(), 2);
    await page.clock.runFor(1600); // 2.7 s after the first, 1.7 s after the second
    assert.deepEqual(await page.locator('.toast.show').allTextContents(), ['第二条']);
    await page.clock.runFor(300);
    assert.deepEqual(await page.locator('.toast').allTextContents(), ['第二条']);
    await page.clock.runFor(1000);
    assert.equal(await page.locator('.toast').count(), 0);
    await context.close();
  });

  test('in English a back-end message in a toast is translated by pattern', async () => {
    const { context, page } = await open({ query: '?lang=en' });
    await page.evaluate(async () => (await import('/frame.js')).toast('收藏原句 · 遅れる'));
    await toastShown(page, 'Saved sentence · 遅れる');
    await context.close();
  });
});

describe('page translation in place', () => {
  test('switching back to Chinese restores texts and attributes; code and values stay untouched', async () => {
    const { context, page } = await open();
    const got = await page.evaluate(async () => {
      const i18n = await import('/i18n.js');
      const box = document.createElement('div');
      box.innerHTML = '<p title="设置">查</p><code>查</code><input value="查" placeholder="设置"><kbd>空格</kbd>';
      document.getElementById('set-data').append(box);
      const read = () => [
        box.querySelector('p').textContent,
        box.querySelector('p').title,
        box.querySelector('code').textContent,
        box.querySelector('input').value,
        box.querySelector('input').placeholder,
        box.querySelector('kbd').textContent,
        document.querySelector('#tabs .lbl').textContent,
      ];
      await i18n.setLocale('en', { persist: false });
      const en = read();
      await i18n.setLocale('zh', { persist: false });
      return { en, zh: read() };
    });
    assert.deepEqual(got.en, ['Look up', 'Settings', '查', '查', 'Settings', 'Space', 'Look up']);
    assert.deepEqual(got.zh, ['查', '设置', '查', '查', '设置', '空格', '查']);
    await context.close();
  });
});

describe('one-time tips on the page', () => {
  test('paintTip hides a seen card; a data-tip-done click hides its card and stores the id', async () => {
    const { context, page } = await open({ bridge: { get_pref: '["practice-source"]', onboarding_forced: false, set_pref: true } });
    const got = await page.evaluate(async () => {
      const b = await import('/bridge.js');
      const host = document.getElementById('set-data');
      host.innerHTML =
        '<div class="card" id="t1" data-tip="practice-source">old</div>' +
        '<div class="card" id="t2" data-tip="sync"><span>new <button id="t2-ok" data-tip-done>知道了</button></span></div>';
      await b.paintTip(document.getElementById('t1'));
      await b.paintTip(document.getElementById('t2'));
      const before = [document.getElementById('t1').hidden, document.getElementById('t2').hidden];
      document.getElementById('t2-ok').click();
      await new Promise((r) => setTimeout(r, 50));
      const stored = window.__mock.calls.filter((c) => c.cmd === 'set_pref').map((c) => c.args);
      return { before, after: document.getElementById('t2').hidden, stored };
    });
    assert.deepEqual(got.before, [true, false]);
    assert.equal(got.after, true);
    assert.deepEqual(got.stored, [{ key: 'tips_seen', value: '["practice-source","sync"]' }]);
    await context.close();
  });
});

describe('plain browser', () => {
  test('served by a plain static server with no bridge: no console errors, no listeners', async () => {
    const plain = await startServer({ csp: false });
    try {
      const { context, page, errors } = await openPage(browser, plain.url, { bridge: false });
      assert.equal(await page.evaluate(() => typeof window.__TESSORU__), 'undefined');
      await page.click('#tabs button[data-screen="today"]');
      assert.equal(await page.locator('section.screen.active').getAttribute('id'), 'screen-today');
      await page.evaluate(() => document.getElementById('up-log').click());
      await toastShown(page, '浏览器预览:无后端');
      assert.deepEqual(errors, []);
      await context.close();
    } finally {
      await plain.close();
    }
  });
});
