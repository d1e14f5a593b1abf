// Settings screen against a mock bridge: the preference rows, the erase confirmations, the table of
// contents, the feedback card with the settings dot, the update bar's failure, and screenshots.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, launch, shotDir } from './harness.mjs';
import { openMock, goTo, callsOf, toastSaying } from './review-kit.mjs';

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

const openSettings = async (answers = {}, opts = {}) => {
  const s = await openMock(browser, server.url, { app_version: '0.5.6', cloud_key_status: false, ...answers }, opts);
  await s.page.click('#gear');
  await s.page.waitForSelector('#screen-settings.active');
  return s;
};

const prefWrites = async (page, key) =>
  (await callsOf(page, 'set_pref')).filter((a) => a.key === key).map((a) => a.value);

describe('Settings screen', () => {
  test('daily review limit: 0, empty and letters store 20; -5 stores 0; 12.7 stores 12', async () => {
    const { context, page, errors } = await openSettings({ 'get_pref:daily_review_limit': '35' });
    await page.waitForFunction(() => document.getElementById('set-review-limit').value === '35');
    const cases = [['0', '20'], ['', '20'], ['abc', '20'], ['-5', '0'], ['12.7', '12'], ['40', '40']];
    for (const [typed, want] of cases) {
      await page.evaluate((v) => {
        const f = document.getElementById('set-review-limit');
        f.value = v;
        f.dispatchEvent(new Event('change'));
      }, typed);
      assert.equal(await page.inputValue('#set-review-limit'), want, `typed ${typed}`);
      await toastSaying(page, `每日复现上限 → ${want}`);
    }
    assert.deepEqual(await prefWrites(page, 'daily_review_limit'), cases.map((c) => c[1]));
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('stored values are shown; any close action but "exit" shows minimise; drill source gates the level', async () => {
    const { context, page } = await openSettings({
      'get_pref:close_action': 'hide',
      'get_pref:drill_source': 'vocab-local',
      'get_pref:jlpt_level': 'N3',
      'get_pref:deepseek_model': 'deepseek-reasoner',
      cloud_key_status: true,
    });
    await page.waitForFunction(() => document.getElementById('set-level').value === 'N3');
    await page.waitForFunction(() => document.getElementById('set-key').placeholder === '已安全保存 · 输入新值可替换');
    assert.equal(await page.inputValue('#set-close'), 'minimize');
    assert.equal(await page.inputValue('#set-model'), 'deepseek-reasoner');
    assert.equal(await page.inputValue('#set-review-limit'), '20');
    assert.equal(await page.locator('#set-level').isDisabled(), true);
    assert.equal(await page.locator('#set-drill-note').textContent(), '你收藏时的原句 · 本地');
    assert.equal(await page.locator('#set-level-note').textContent(), '句源是「收藏原句」时不生效');

    await page.selectOption('#set-drill', 'grammar');
    await toastSaying(page, '操练句源 → 语法点 · 已作废进行中的一组');
    assert.equal(await page.locator('#set-level').isDisabled(), false);
    assert.equal(await page.locator('#set-level-note').textContent(), '只影响「JLPT 语法点例句」');
    await page.selectOption('#set-close', 'exit');
    await toastSaying(page, '关闭 → 直接退出');
    assert.deepEqual(await prefWrites(page, 'drill_source'), ['grammar']);
    assert.deepEqual(await prefWrites(page, 'close_action'), ['exit']);
    await context.close();
  });

  test('the language-model key: saved, cleared, and a refusal shown', async () => {
    const { context, page } = await openSettings({ set_cloud_key: null });
    await page.fill('#set-key', '  sk-abc  ');
    await page.dispatchEvent('#set-key', 'change');
    await toastSaying(page, '云端 key 已保存到本机私有文件');
    assert.equal(await page.inputValue('#set-key'), '');
    assert.equal(await page.getAttribute('#set-key', 'placeholder'), '已安全保存 · 输入新值可替换');
    assert.deepEqual(await callsOf(page, 'set_cloud_key'), [{ value: 'sk-abc' }]);
    await page.fill('#set-key', ' ');
    await page.dispatchEvent('#set-key', 'change');
    await toastSaying(page, '云端 key 已清除');
    assert.equal(await page.getAttribute('#set-key', 'placeholder'), 'sk-…');
    await page.evaluate(() => (window.__mock.answers.set_cloud_key = { reject: '无法保存到系统凭据库: disk full' }));
    await page.fill('#set-key', 'sk-x');
    await page.dispatchEvent('#set-key', 'change');
    await toastSaying(page, '无法保存到系统凭据库: disk full');
    await context.close();
  });

  test('erasing all data needs the confirmation and the typed word; the count is the back end\'s', async () => {
    const saved = [{ id: 1, term: '猫' }, { id: 2, term: '犬' }];
    const { context, page } = await openSettings({ forget_all: null, list_vocab: saved });
    const run = async (yes, typed, questions) => {
      await page.evaluate(
        ([y, t]) => {
          window.__asked = [];
          window.confirm = (m) => (window.__asked.push(m), y);
          window.prompt = (m) => (window.__asked.push(m), t);
        },
        [yes, typed],
      );
      await page.click('#set-forget');
      await page.waitForFunction((n) => window.__asked.length >= n, questions);
      return page.evaluate(() => window.__asked);
    };
    assert.equal((await run(false, '清空', 1)).length, 1); // cancelled at the first question
    const asked = await run(true, '清  空', 2);
    assert.equal(asked[0], '将永久删除2 个词条、收藏原句、复习进度与统计。\n\n没有备份,无法撤销。\n\n继续?');
    assert.equal(asked[1], '确认删除请输入「清空」:');
    await toastSaying(page, '已取消');
    await run(true, null, 2);
    assert.equal((await callsOf(page, 'forget_all')).length, 0);

    await run(true, '  清空 ', 2);
    await toastSaying(page, '已清空(可遗忘权)');
    assert.equal((await callsOf(page, 'forget_all')).length, 1);
    assert.deepEqual(await prefWrites(page, 'lookup_history'), ['']);
    await context.close();
  });

  test('the erase mentions the cloud when sync is on, and shows a refusal', async () => {
    const { context, page } = await openSettings({
      sync_status: { configured: true, signedIn: true, email: 'a@b.c', enabled: true, lastSync: null },
      forget_all: { reject: '本地已清空,但云端没清干净:boom' },
    });
    await page.waitForFunction(() => document.getElementById('sync-enabled').checked);
    await page.evaluate(() => {
      window.confirm = (m) => ((window.__asked = m), true);
      window.prompt = () => '清空';
    });
    await page.click('#set-forget');
    await toastSaying(page, '本地已清空,但云端没清干净:boom');
    assert.ok((await page.evaluate(() => window.__asked)).includes('\n\n同步开着 —— 云端那份也会一起删。'));
    await context.close();
  });

  test('the table of contents lists every titled group in order and marks the first', async () => {
    const { context, page } = await openSettings({}, { viewport: { width: 1280, height: 800 } });
    const labels = await page.locator('#set-toc button').allTextContents();
    assert.deepEqual(labels, ['手机同步', '学习', '设备', '云端对话', '快捷键', '数据', '关于', '反馈']);
    assert.deepEqual(await page.locator('#set-toc button.on').allTextContents(), ['手机同步']);
    await context.close();
    const narrow = await openSettings({}, { viewport: { width: 1000, height: 800 } });
    assert.equal(await narrow.page.locator('#set-toc').isVisible(), false);
    await narrow.context.close();
  });

  test('version and update check: "v" and the version; the check button says it is current', async () => {
    const { context, page } = await openSettings({ check_update: null });
    await page.waitForFunction(() => document.getElementById('about-ver').textContent === 'v0.5.6');
    await page.click('#set-update');
    await toastSaying(page, '已经是最新版本(v0.5.6)');
    assert.equal(await page.locator('#set-update').textContent(), '检查更新');
    assert.equal(await page.locator('#set-update').isDisabled(), false);
    await context.close();
  });

  test('a failed update is shown in the bar and the button comes back', async () => {
    const { context, page } = await openMock(browser, server.url, {
      update_configured: true,
      check_update: { version: '0.6.0', notes: '' },
      run_update: { reject: '更新包的签名校验失败' },
    });
    await page.waitForSelector('#up-bar:not([hidden])');
    assert.equal(await page.locator('#up-text').textContent(), '有新版本 0.6.0 可更新');
    await page.click('#up-go');
    await page.waitForFunction(() => document.getElementById('up-text').textContent.startsWith('更新失败'));
    assert.equal(await page.locator('#up-text').textContent(), '更新失败:更新包的签名校验失败');
    assert.equal(await page.locator('#up-go').isDisabled(), false);
    await context.close();
  });
});

const ROWS = [
  { id: 2, kind: 'idea', body: '想要 <b>夜间</b> 模式', reply: '  已经有了  ', created_at: '2026-12-10T08:00:00Z', replied_at: '2026-12-11T09:00:00Z' },
  { id: 1, kind: 'bug', body: '查词卡卡住', reply: null, created_at: '2026-12-01T08:00:00Z', replied_at: null },
];

describe('Feedback card and the settings dot', () => {
  test('blank message refused on the page; a send clears the message and keeps the contact', async () => {
    const { context, page } = await openSettings({ send_feedback: null, my_feedback: [] });
    await page.fill('#msg-body', '  \n ');
    await page.click('#msg-send');
    assert.equal(await page.locator('#msg-note').textContent(), '写点内容再发 —— 空白的反馈没法处理');
    assert.equal(await page.locator('#msg-note.warn').count(), 1);
    assert.equal((await callsOf(page, 'send_feedback')).length, 0);

    await page.click('#msg-kind-seg button[data-kind="idea"]');
    await page.fill('#msg-body', '  加个夜间模式 ');
    await page.fill('#msg-contact', ' me@x ');
    await page.click('#msg-send');
    await toastSaying(page, '收到了 —— 谢谢');
    assert.deepEqual(await callsOf(page, 'send_feedback'), [{ kind: 'idea', body: '加个夜间模式', contact: 'me@x' }]);
    assert.equal(await page.inputValue('#msg-body'), '');
    assert.equal(await page.inputValue('#msg-contact'), ' me@x ');
    assert.equal(await page.locator('#msg-note').textContent(), '已记下 · 回复会显示在这里');
    assert.equal(await page.locator('#msg-note.warn').count(), 0);

    await page.evaluate(() => (window.__mock.answers.send_feedback = { reject: '这个版本没编进后端地址 —— 反馈发不出去' }));
    await page.fill('#msg-body', 'again');
    await page.click('#msg-send');
    await page.waitForFunction(() => document.getElementById('msg-note').classList.contains('warn'));
    assert.equal(await page.locator('#msg-note').textContent(), '这个版本没编进后端地址 —— 反馈发不出去');
    assert.equal(await page.inputValue('#msg-body'), 'again');
    assert.equal(await page.locator('#msg-send').textContent(), '发送');
    await context.close();
  });

  test('a new reply lights the dot; opening Settings lists it with its pill and marks it seen', async () => {
    const { context, page } = await openMock(browser, server.url, {
      my_feedback: ROWS,
      'get_pref:gear_seen_reply': '2026-12-05T00:00:00Z',
      'get_pref:gear_viewed_tips': '["sync"]',
    });
    await page.waitForSelector('#gear.has-dot');
    assert.equal(await page.getAttribute('#gear', 'aria-label'), '设置(有新消息)');
    await page.click('#gear');
    await page.waitForSelector('#msg-mine:not([hidden])');
    await page.waitForSelector('#gear:not(.has-dot)');
    assert.equal(await page.getAttribute('#gear', 'aria-label'), '设置');
    const items = page.locator('#msg-list .msg-item');
    assert.equal(await items.count(), 2);
    assert.equal(await items.nth(0).locator('.msg-meta').textContent(), '2026-12-10 · 建议新回复');
    assert.equal(await items.nth(0).locator('.msg-text').textContent(), '想要 <b>夜间</b> 模式');
    assert.equal(await items.nth(0).locator('.msg-reply').textContent(), '已经有了');
    assert.equal(await items.nth(1).locator('.msg-reply.faint').textContent(), '还没回复');
    assert.deepEqual(await prefWrites(page, 'gear_seen_reply'), ['2026-12-11T09:00:00Z']);

    await page.click('#msg-reload');
    await toastSaying(page, '已刷新 · 2 条,1 条有回复');
    // Seen now: the pill is gone after the reload.
    assert.equal(await page.locator('#msg-list .msg-pill').count(), 0);
    await context.close();
  });

  test('a reply at the seen time is not new; the pending sync guide lights the dot until Settings opens', async () => {
    const { context, page } = await openMock(browser, server.url, {
      my_feedback: ROWS,
      'get_pref:gear_seen_reply': '2026-12-11T09:00:00Z',
      'get_pref:gear_viewed_tips': 'not json',
      'get_pref:tips_seen': '[]',
    });
    await page.waitForSelector('#gear.has-dot'); // the sync guide, not yet viewed
    await page.click('#gear');
    await page.waitForSelector('#gear:not(.has-dot)');
    assert.deepEqual(await prefWrites(page, 'gear_viewed_tips'), ['["sync"]']);
    assert.deepEqual(await prefWrites(page, 'gear_seen_reply'), []);
    await context.close();
  });

  test('the dot checks again on focus only after ten minutes', async () => {
    const { context, page } = await openMock(browser, server.url, { my_feedback: [] });
    await page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === 'my_feedback'));
    for (let i = 0; i < 3; i++) await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.waitForTimeout(100);
    assert.equal((await callsOf(page, 'my_feedback')).length, 1);
    await page.evaluate(() => {
      const real = Date.now;
      Date.now = () => real() + 600001;
      window.dispatchEvent(new Event('focus'));
      window.dispatchEvent(new Event('focus'));
    });
    await page.waitForFunction(() => window.__mock.calls.filter((c) => c.cmd === 'my_feedback').length >= 2);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    assert.equal((await callsOf(page, 'my_feedback')).length, 2);
    await context.close();
  });

  test('reload with notice: error toast, or no rows yet', async () => {
    const { context, page } = await openSettings({ my_feedback: { reject: '连不上服务器:refused' } });
    await page.click('#msg-reload');
    await toastSaying(page, '连不上服务器:refused');
    await page.evaluate(() => (window.__mock.answers.my_feedback = []));
    await page.click('#msg-reload');
    await toastSaying(page, '这台电脑上还没有发过反馈');
    assert.equal(await page.locator('#msg-mine').isHidden(), true);
    await context.close();
  });
});

describe('Settings in English', () => {
  test('every text of the screen is translated, and the word to type is "Clear"', async () => {
    const { context, page, errors } = await openSettings(
      { my_feedback: ROWS, forget_all: null, 'get_pref:drill_source': 'vocab-cloud' },
      { storage: { 'tessoru.lang': 'en' } },
    );
    await page.waitForSelector('#msg-mine:not([hidden])');
    const left = await page.evaluate(() => {
      const han = /[\u4e00-\u9fff]/;
      const out = [];
      const root = document.getElementById('screen-settings');
      const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let n = walk.nextNode(); n; n = walk.nextNode()) {
        if (han.test(n.nodeValue) && !n.parentElement.closest('.msg-text, .msg-reply:not(.faint), #set-uilang')) out.push(n.nodeValue.trim());
      }
      for (const el of root.querySelectorAll('[placeholder], [title], [aria-label]')) {
        for (const a of ['placeholder', 'title', 'aria-label']) {
          const v = el.getAttribute(a);
          if (v && han.test(v)) out.push(v);
        }
      }
      return out;
    });
    // The feedback rows carry the learner's own words and each interface language is named in
    // itself; everything else is English.
    assert.deepEqual(left, []);
    assert.equal(await page.locator('#set-level-note').textContent(), 'Not used when the source is "AI sentences"');
    await page.evaluate(() => {
      window.confirm = () => true;
      window.prompt = (m) => ((window.__asked = m), ' Clear ');
    });
    await page.click('#set-forget');
    await toastSaying(page, 'Erased (right to be forgotten)');
    assert.equal(await page.evaluate(() => window.__asked), 'Type 「Clear」 to confirm deletion:');
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('Settings screenshots', () => {
  for (const scheme of ['light', 'dark']) {
    test(`the whole screen, ${scheme}`, async () => {
      const { context, page, errors } = await openSettings(
        { my_feedback: ROWS, 'get_pref:gear_seen_reply': '2026-12-05T00:00:00Z' },
        { viewport: { width: 1280, height: 900 }, colorScheme: scheme, storage: { 'tessoru.theme': scheme } },
      );
      await page.waitForSelector('#msg-mine:not([hidden])');
      await page.waitForTimeout(300);
      for (const [part, group] of [['top', 'sync-card'], ['cloud', 'set-cloud'], ['bottom', 'msg-card']]) {
        await page.evaluate((id) => document.getElementById(id).scrollIntoView({ block: 'start' }), group);
        await page.waitForTimeout(150);
        const file = path.join(shotDir(), `settings-${scheme}-${part}.png`);
        await page.screenshot({ path: file });
        assert.ok(fs.statSync(file).size > 10000);
      }
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});
