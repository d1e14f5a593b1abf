// My words screen against a mock bridge: search, example marking, tagging, editing, imports and
// exports — the answers are chosen per command, so each case shows one rule of the screen.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launch } from './harness.mjs';
import { openMock, row, rows, callsOf, answerConfirm, goTo, toastSaying, ownErrors } from './review-kit.mjs';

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

async function openWords(list, answers = {}) {
  const opened = await openMock(browser, server.url, { list_vocab: list, ...answers });
  await goTo(opened.page, 'words');
  await opened.page.waitForFunction(() => document.querySelector('#wb-list .wbrow[data-id]'));
  return opened;
}

const cardTerms = (page) => page.locator('#wb-list .wbrow .wb-t > .jp:first-child').allTextContents();

describe('My words screen', () => {
  test('with a bridge no sample words show while list_vocab has not answered: a loading state, then the answer', async () => {
    const { context, page } = await openMock(browser, server.url, {}, {
      route: (p) => p.addInitScript(() => {
        const plain = window.__TESSORU__.invoke;
        window.__TESSORU__.invoke = function invoke(cmd, args) {
          if (cmd !== 'list_vocab') return plain.call(this, cmd, args);
          return new Promise((resolve) => (window.__releaseVocab = resolve));
        };
      }),
    });
    await goTo(page, 'words');
    await page.waitForFunction(() => typeof window.__releaseVocab === 'function');
    assert.equal(await page.locator('#wb-list .wbrow').count(), 0);
    assert.equal(await page.locator('#wb-list .wb-empty').textContent(), '加载中…');
    assert.equal(await page.locator('#wb-count').textContent(), '');
    await page.evaluate((list) => window.__releaseVocab(list), [row(1, { term: '猫' }), row(2, { term: '犬' })]);
    await page.waitForFunction(() => document.querySelectorAll('#wb-list .wbrow[data-id]').length === 2);
    assert.equal(await page.locator('#wb-count').textContent(), '共 2 条');
    await context.close();
  });

  test('search covers term, reading, gloss and tags, not the part-of-speech label', async () => {
    const list = [
      row(1, { term: '猫', reading: 'ねこ', gloss: 'cat', pos: 'noun' }),
      row(2, { term: '犬', reading: 'いぬ', gloss: '狗 (名词)', pos: 'noun' }),
      row(3, { term: '走る', reading: 'はしる', gloss: 'run', pos: 'verb', tags: ['N5', '动作'] }),
    ];
    const { context, page } = await openWords(list);
    const search = async (q) => {
      await page.fill('#wb-search', q);
      return cardTerms(page);
    };
    for (const [q, want] of [['名词', ['犬']], ['ねこ', ['猫']], ['N5动作', ['走る']], ['cat', ['猫']], ['Cat', []]]) {
      assert.deepEqual(await search(q), want, q);
    }
    assert.equal(await page.locator('#wb-list .wb-empty').textContent(), '没有符合条件的词条');
    await search('');
    assert.equal(await page.locator('#wb-count').textContent(), '共 3 条');
    // A tag chip searches for its tag.
    await page.click('#wb-list .tagchip[data-tag="N5"]', { position: { x: 6, y: 6 } });
    assert.equal(await page.inputValue('#wb-search'), 'N5');
    assert.equal(await page.locator('#wb-count').textContent(), '筛出 1 条 · 共 3 条');
    await context.close();
  });

  test('status and kind segments count over the search; choosing the chosen kind clears it', async () => {
    const list = [
      row(1, { status: 'new', dueIn: 0 }),
      row(2, { status: 'learning', dueIn: -2 }),
      row(3, { status: 'known', dueIn: 9 }),
      row(4, { status: 'learning', dueIn: 0, learning: false }),
      row(5, { term: '駅まで歩いて十分ぐらいです。', kind: 'sentence', status: 'new', dueIn: 3 }),
    ];
    const { context, page } = await openWords(list);
    const counts = () => page.locator('#wb-filters .fchip .n').allTextContents();
    assert.deepEqual(await counts(), ['5', '2', '2', '1', '2']);
    await page.click('#wb-types [data-t="sentence"]');
    assert.deepEqual(await counts(), ['1', '1', '0', '0', '0']);
    await page.click('#wb-types [data-t="sentence"]');
    assert.deepEqual(await counts(), ['5', '2', '2', '1', '2']);
    await page.click('#wb-filters [data-f="due"]');
    assert.deepEqual(await cardTerms(page), ['語1', '語2']);
    // Sorting by due keeps the filter; a word out of reviews reads 仅收藏.
    await page.click('#wb-filters [data-f="all"]');
    await page.selectOption('#wb-sort', 'due');
    assert.deepEqual((await cardTerms(page)).slice(0, 2), ['語2', '語1']);
    const dueOf = (id) => page.locator(`#wb-list .wbrow[data-id="${id}"] .due-l`).textContent();
    assert.deepEqual(
      [await dueOf(2), await dueOf(1), await dueOf(3), await dueOf(4), await dueOf(5)],
      ['逾期 2 天', '今天', '9 天后', '仅收藏', '3 天后'],
    );
    await context.close();
  });

  test('the example marks the word, the stem of a kana-ending word, and cuts long sentences', async () => {
    const long = 'きのうは朝から雨がずっと降っていたので駅まで歩くのが大変で、結局約束に遅れてしまいました。';
    const list = [
      row(1, { term: '遅れる', example: '電車が遅れます。' }),
      row(2, { term: '約束', example: long }),
      row(3, { term: '雨', example: '晴れです。' }),
    ];
    const { context, page } = await openWords(list);
    const ex = (id) => page.locator(`#wb-list .wbrow[data-id="${id}"] .wb-ex`);
    assert.equal(await ex(1).locator('mark').textContent(), '遅');
    assert.equal(await ex(1).textContent(), '電車が遅れます。');
    const cut = await ex(2).textContent();
    const at = long.indexOf('約束');
    assert.ok(long.length - at - 2 <= 16);
    assert.equal(cut, `…${long.slice(at - 12, at)}約束${long.slice(at + 2)}`);
    assert.equal(await ex(2).getAttribute('title'), long);
    assert.equal(await ex(3).locator('mark').count(), 0);
    assert.equal(await ex(3).textContent(), '晴れです。');
    await context.close();
  });

  test('batch tagging adds the chosen tags once; a single word gets exactly the chosen set', async () => {
    const list = [row(1, { tags: ['N3'] }), row(2, { tags: ['N3', 'verb'] }), row(3)];
    const { context, page } = await openWords(list, { set_vocab_tags: true });
    await page.check('#wb-list .wbrow[data-id="1"] .wb-sel', { force: true });
    await page.check('#wb-list .wbrow[data-id="2"] .wb-sel', { force: true });
    assert.equal(await page.locator('#wb-sel-count').textContent(), '已选 2');
    await page.click('#wb-batch-tag');
    assert.equal(await page.locator('.modal h3').textContent(), '批量标记 · 2 词');
    await page.click('.modal .pchip:text-is("N3")');
    await page.click('#ptag-ok');
    await toastSaying(page, '已更新标记');
    assert.deepEqual(await callsOf(page, 'set_vocab_tags'), [
      { id: 1, tags: 'N3' },
      { id: 2, tags: 'N3,verb' },
    ]);
    assert.equal(await page.locator('#wb-batch').isVisible(), false);
    // One word: unchoosing N3 and typing a new tag sets exactly that.
    await page.hover('#wb-list .wbrow[data-id="2"]');
    await page.click('#wb-list .wbrow[data-id="2"] .tag-add');
    assert.equal(await page.locator('.modal h3').textContent(), '标记这个词');
    await page.click('.modal .pchip:text-is("N3")');
    await page.fill('#ptag-new', ' 动词 ');
    await page.click('#ptag-ok');
    await page.waitForFunction(() => window.__mock.calls.filter((c) => c.cmd === 'set_vocab_tags').length === 3);
    assert.deepEqual((await callsOf(page, 'set_vocab_tags'))[2], { id: 2, tags: 'verb,动词' });
    await context.close();
  });

  test('the edit dialog: a blank dictionary form is refused, a refused save keeps the dialog', async () => {
    const { context, page } = await openWords([row(7, { term: '食べる', reading: 'たべる', gloss: 'eat' })], {
      edit_vocab: false,
    });
    await page.hover('#wb-list .wbrow[data-id="7"]');
    await page.click('#wb-list .wbrow[data-id="7"] .wb-edit');
    assert.equal(await page.inputValue('#ed-lemma'), '食べる');
    await page.fill('#ed-lemma', '   ');
    await page.click('#ed-ok');
    await toastSaying(page, '辞書形不能为空');
    assert.deepEqual(await callsOf(page, 'edit_vocab'), []);
    await page.fill('#ed-lemma', ' 食う ');
    await page.click('#ed-ok');
    await toastSaying(page, '保存失败(辞書形可能与已有词重复)');
    assert.deepEqual(await callsOf(page, 'edit_vocab'), [{ id: 7, lemma: '食う', reading: 'たべる', gloss: 'eat' }]);
    assert.equal(await page.locator('.modal-ov').count(), 1);
    // A click on the overlay outside the dialog closes it.
    await page.mouse.click(5, 5);
    assert.equal(await page.locator('.modal-ov').count(), 0);
    await context.close();
  });

  test('import: a backup of another version is refused before any command; word lists by extension', async () => {
    const { context, page } = await openWords(rows(2), {
      import_vocab: { added: 2, updated: 0, skipped: 1 },
    });
    await answerConfirm(page, true);
    const choose = (name, text) =>
      page.setInputFiles('#wb-file', { name, mimeType: 'text/plain', buffer: Buffer.from(text) });
    const sentBefore = (await page.evaluate(() => window.__mock.calls.length));
    await choose('backup.json', JSON.stringify({ schemaVersion: 2, clips: [], vocab: [], stats: [] }));
    await toastSaying(page, '不支持的备份版本: 2');
    assert.equal(await page.evaluate(() => window.__mock.calls.length), sentBefore);
    assert.equal(await page.evaluate(() => (window.__confirms || []).length), 0);
    for (const [name, format] of [['words.txt', 'auto'], ['Words.CSV', 'csv'], ['list.tsv', 'tsv'], ['a.json', 'json'], ['noext', 'auto']]) {
      const sent = (await callsOf(page, 'import_vocab')).length;
      await choose(name, '猫,cat\n');
      await page.waitForFunction(
        (n) => window.__mock.calls.filter((c) => c.cmd === 'import_vocab').length === n,
        sent + 1,
      );
      const last = (await callsOf(page, 'import_vocab')).at(-1);
      assert.deepEqual(last, { text: '猫,cat\n', format, lang: 'ja' }, name);
    }
    await toastSaying(page, '新增 2 · 跳过 1');
    // The file input is cleared, so the same file can be chosen again.
    assert.equal(await page.evaluate(() => document.getElementById('wb-file').value), '');
    await context.close();
  });

  test('a version-1 backup is restored after confirmation with the counts in the question', async () => {
    const { context, page } = await openWords(rows(1), { import_learning_backup: null });
    await answerConfirm(page, true);
    const doc = { schemaVersion: 1, clips: [{}, {}], vocab: [{}, {}, {}], stats: 'x', practice: [], prefs: [] };
    await page.setInputFiles('#wb-file', { name: 'b.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(doc)) });
    await toastSaying(page, '学习数据已恢复');
    const asked = await page.evaluate(() => window.__confirms);
    assert.deepEqual(asked, ['恢复备份会覆盖当前全部学习数据。\n\n来源 2 条 · 词条 3 个 · 统计 0 条\n\n确定继续?']);
    assert.equal((await callsOf(page, 'import_learning_backup')).length, 1);
    await context.close();
  });

  test('export: an error is shown, a cancelled dialog says nothing, a path is announced', async () => {
    const { context, page } = await openWords(rows(1), {
      'export_to_file:csv': '/home/me/tessoru.csv',
      'export_to_file:txt': null,
      'export_to_file:json': { reject: '写文件失败' },
    });
    const pick = async (fmt) => {
      await page.click('#wb-export');
      assert.equal(await page.locator('#wb-export').getAttribute('aria-expanded'), 'true');
      await page.click(`#wb-export-menu [data-fmt="${fmt}"]`);
    };
    await pick('csv');
    await toastSaying(page, '已导出到 /home/me/tessoru.csv');
    await pick('json');
    await toastSaying(page, '写文件失败');
    await pick('txt');
    // Every toast ever shown is recorded, so the first two expiring on a slow machine cannot hide a third.
    await page.waitForFunction(() => window.__mock.calls.filter((c) => c.cmd === 'export_to_file').length === 3);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    assert.deepEqual(await page.evaluate(() => window.__toastLog.map((t) => t.text)), ['已导出到 /home/me/tessoru.csv', '写文件失败']);
    assert.deepEqual((await callsOf(page, 'export_to_file')).map((a) => a.kind), ['csv', 'json', 'txt']);
    // A click elsewhere closes the menu.
    await page.click('#wb-export');
    await page.click('#wb-count');
    assert.equal(await page.locator('#wb-export-menu').isVisible(), false);
    await context.close();
  });

  test('without a back end the sample entries show, with no controls that need one', async () => {
    const { context, page, errors } = await openMock(browser, server.url, false);
    await goTo(page, 'words');
    assert.equal(await page.locator('#wb-list .wbrow').count(), 12);
    assert.equal(await page.locator('#wb-count').textContent(), '共 14 条');
    assert.equal(await page.locator('#wb-list .wb-sel, #wb-list .wb-edit, #wb-list .rv-switch').count(), 0);
    assert.deepEqual(ownErrors(errors), []);
    await context.close();
  });
});
