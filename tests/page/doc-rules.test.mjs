// The document reader's pure rules under node: PDF line and block rules with item ranges, the
// alignment with the back end's sentences, highlight boxes and clicks, paging over measured
// sentence boxes, and reading on over mock timers with a scripted speech layer.
import { test, describe, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { pageText, startsList, groupLines } from '../../web/screens/material/pdf-lines.js';
import {
  alignPages, readerPages, sentenceAt, sentenceBoxes, sentenceRange, itemAt, pageOfOffset,
} from '../../web/screens/material/pdf-align.js';
import {
  paginate, pagesFrom, estimatePages, pageOf, pageBottom, keptPage, positionText, backText, gate, clampIndex,
} from '../../web/screens/material/doc-pages.js';
import { createReadOn } from '../../web/screens/material/doc-readon.js';
import { extractPages } from '../../web/screens/material/pdf-load.js';

// A text item as pdf.js gives it: horizontal text of size h at baseline (x, y), one h per character.
function item(str, x, y, h, { eol = true, w } = {}) {
  return { str, transform: [h, 0, 0, h, x, y], width: w ?? h * [...str].length, height: h, hasEOL: eol };
}
// Lines of equal size stacked `step` apart from y = 700.
const stacked = (texts, { h = 12, step = 14, x = 72 } = {}) => texts.map((t, i) => item(t, x, 700 - i * step, h));

describe('PDF line and block rules', () => {
  const cases = [
    ['wrapped Latin joins with one space', stacked(['hello', 'world']), 'hello world'],
    ['wrapped Japanese joins without one', stacked(['日本', '語']), '日本語'],
    ['Latin after Japanese joins without a space', stacked(['日本', 'abc']), '日本abc'],
    ['a line already ending in a blank gets no second one', stacked(['hello ', 'world']), 'hello world'],
    ['a 24 pt heading over 12 pt text is its own block', [item('見出し', 72, 720, 24), item('本文です', 72, 700, 12)], '見出し\n本文です'],
    ['a height change of 7 % keeps the block', [item('あ', 72, 700, 12), item('い', 72, 686, 12.84)], 'あい'],
    ['a height change above 7 % breaks', [item('あ', 72, 700, 12), item('い', 72, 686, 13)], 'あ\nい'],
    ['a gap of 1.8 × the height breaks', stacked(['あ', 'い'], { step: 12 * 1.8 }), 'あ\nい'],
    ['a gap of 1.6 × the height does not', stacked(['あ', 'い'], { step: 12 * 1.6 }), 'あい'],
    ['a baseline above the last one breaks (a new column)', [item('あ', 72, 500, 12), item('い', 300, 700, 12)], 'あ\nい'],
    ['left edges 2.5 × the height apart break', [item('あ', 72, 700, 12), item('い', 102, 686, 12)], 'あ\nい'],
    ['the last line adds no break of its own', stacked(['終わり。']), '終わり。'],
  ];
  for (const [name, items, want] of cases) test(name, () => assert.equal(pageText(items).text, want));

  test('list marks start a block; other starts do not', () => {
    for (const mark of ['①', '⑳', '1)', '12.', '（2）', '(3)', '３、', '1 項目', 'ア.', '・', '■', '※', '【', '→']) {
      assert.ok(startsList(mark + 'テキスト'), mark);
      assert.equal(pageText(stacked(['前の行', mark + 'テキスト'])).text, '前の行\n' + mark + 'テキスト', mark);
    }
    for (const plain of ['123)', '1998年', 'アイ', 'ア', '21世紀', '(a)', '12:30']) assert.ok(!startsList(plain), plain);
  });

  test('empty end-of-line items at the next line\'s place end a line without measuring it', () => {
    // pdf.js puts the empty EOL item where the next line starts: were it measured, this line's
    // baseline would be the next one's and the gap rule would see no gap at all.
    const items = [
      item('一行目', 72, 700, 12, { eol: false }), item('', 72, 650, 12, { eol: true }),
      item('二行目', 72, 650, 12, { eol: false }), item('', 0, 0, 0, { eol: true }),
    ];
    const lines = groupLines(items);
    assert.deepEqual(lines.map((l) => [l.text, l.y, l.left]), [['一行目', 700, 72], ['二行目', 650, 72]]);
    assert.equal(pageText(items).text, '一行目\n二行目');
    assert.equal(pageText([item('', 72, 700, 12), item('', 72, 686, 12)]).text, '');
  });

  test('item ranges count code points, so a character beyond the BMP leaves the next range right', () => {
    const { text, ranges } = pageText([item('𠮷野家', 72, 700, 12, { eol: false }), item('で食べた。', 108, 700, 12)]);
    assert.equal(text, '𠮷野家で食べた。');
    assert.deepEqual(ranges.map((r) => [r.from, r.to]), [[0, 3], [3, 8]]);
    const aligned = alignPages([{ pageNo: 1, text, ranges }], text);
    const sentences = [{ text: '𠮷野家で食べた。', char_start: 0 }];
    // The sentence covers all 8 code points: the second item wholly, not its first 7 of 9 units.
    const vp = { transform: [1, 0, 0, -1, 0, 800], scale: 1 };
    const boxes = sentenceBoxes(vp, aligned[0].items, ...sentenceRange(sentences, 0));
    assert.equal(boxes.length, 2);
    assert.equal(boxes[1].left, 108);
    assert.equal(boxes[1].width, 60);
  });
});

describe('page extraction', () => {
  // A document as pdf.js answers it: page n's text items.
  const fakeDoc = (pages) => ({
    numPages: pages.length,
    getPage: async (n) => ({ getTextContent: async () => ({ items: pages[n - 1] }) }),
  });

  test('a page of empty items, or of blanks only, counts as a page without text', async () => {
    // As pdf.js gives characters without Unicode: empty strings with a width (node), private-use
    // characters (browsers), or controls from a character map that maps them to nothing.
    const empty = [item('', 72, 700, 12, { w: 24 }), item('', 72, 684, 12, { w: 24, eol: false })];
    const blankPages = [empty, [item('  ', 72, 700, 12)], [item('\ue000\ue001', 72, 700, 12)], [item('\0\0 \u200b', 72, 700, 12)]];
    const got = await extractPages(fakeDoc([stacked(['一ページ目です。']), ...blankPages, [item('\ue000「注」', 72, 700, 12)]]));
    assert.equal(got.skipped, 4);
    assert.deepEqual(got.pages.map((p) => [p.pageNo, p.text]), [[1, '一ページ目です。'], [6, '\ue000「注」']]);
  });

  test('a newer document stops the extraction', async () => {
    let n = 0;
    assert.equal(await extractPages(fakeDoc([stacked(['あ']), stacked(['い'])]), () => ++n < 2), null);
  });
});

describe('alignment with the back end\'s sentences', () => {
  const page = (pageNo, text) => ({ pageNo, text, ranges: [{ item: item(text, 72, 700, 12), from: 0, to: [...text].length }] });

  test('pages are offset by their lengths plus the "\\n\\n" between them', () => {
    const pages = [page(1, 'あいう。'), page(3, '𠮷です。')];
    const aligned = alignPages(pages, 'あいう。\n\n𠮷です。');
    assert.deepEqual(aligned.map((p) => [p.pageNo, p.start, p.items[0].from, p.items[0].to]), [[1, 0, 0, 4], [3, 6, 6, 10]]);
    const sentences = [{ text: 'あいう。', char_start: 0 }, { text: '𠮷です。', char_start: 6 }];
    assert.deepEqual(readerPages(aligned, sentences).map((p) => [p.first, p.pageNo]), [[0, 1], [1, 3]]);
    assert.equal(pageOfOffset(readerPages(aligned, sentences), 6), 1);
  });

  test('a text of another length is refused', () => {
    assert.equal(alignPages([page(1, 'あいう。')], 'あいう。x'), null);
    assert.equal(alignPages([page(1, 'あいう。'), page(2, 'え。')], 'あいう。\nえ。'), null);
  });

  test('the sentence at an offset is the last one starting at or before it', () => {
    const s = [0, 10, 25].map((c) => ({ char_start: c, text: 'x' }));
    for (const [offset, want] of [[0, 0], [9, 0], [10, 1], [24, 1], [25, 2], [999, 2]]) assert.equal(sentenceAt(s, offset), want, offset);
  });
});

describe('highlight boxes and clicks', () => {
  // A page 800 pt high drawn at scale 1.5: y flips, everything grows by 1.5.
  const vp = { transform: [1.5, 0, 0, -1.5, 0, 1200], scale: 1.5 };
  const items = [
    { item: item('あいうえ', 100, 700, 10), from: 0, to: 4 },
    { item: item('かきく', 100, 686, 10), from: 4, to: 7 },
  ];

  test('a sentence part of an item is cut in proportion to its characters', () => {
    const [box] = sentenceBoxes(vp, items, 2, 4);
    assert.deepEqual(box, { left: 150 + 60 * 0.5, top: 1200 - 1050 - 15, width: 30, height: 15 * 1.15 });
    assert.equal(sentenceBoxes(vp, items, 1, 6).length, 2);
    assert.equal(sentenceBoxes(vp, items, 7, 9).length, 0);
  });

  test('a click takes the nearest item within 60 px; 100 px from any text nothing', () => {
    assert.equal(itemAt(vp, items, 160, 140)?.from, 0);
    assert.equal(itemAt(vp, items, 160, 168)?.from, 4);
    assert.equal(itemAt(vp, items, 150 + 60 + 55, 140)?.from, 0);
    assert.equal(itemAt(vp, items, 150 + 60 + 100, 140), null);
    assert.equal(itemAt(vp, items, 160, 135 - 16), null, 'a vertical gap counts four times');
  });
});

describe('pages over measured sentence boxes', () => {
  const boxes = (heights, gap = 0) => {
    let y = 10;
    return heights.map((h) => {
      const b = { top: y, bottom: y + h };
      y += h + gap;
      return b;
    });
  };

  test('a short document has one page, so no pager', () => {
    const pages = paginate(boxes([20, 20, 20]), 300);
    assert.deepEqual(pages, [{ first: 0, top: 10 }]);
    assert.equal(positionText(1, 3, 0, pages.length), '第 2 / 3 句');
  });

  test('pages break only at sentence starts, where the next one would not fit', () => {
    const b = boxes([40, 40, 40, 40, 40]);
    const pages = paginate(b, 100);
    assert.deepEqual(pages.map((p) => p.first), [0, 2, 4]);
    assert.deepEqual([0, 1, 2, 3, 4].map((i) => pageOf(pages, i)), [0, 0, 1, 1, 2]);
    assert.equal(pageBottom(pages, b, 0), b[2].top);
    assert.equal(positionText(2, 5, 1, pages.length), '第 3 / 5 句 · 2/3 页');
  });

  test('a page shows all of its last sentence, also the line it shares with the next page', () => {
    // Inline sentences: each ends on the line where the next one starts.
    const b = [{ top: 0, bottom: 60 }, { top: 30, bottom: 90 }, { top: 60, bottom: 120 }];
    const pages = paginate(b, 100);
    assert.deepEqual(pages.map((p) => p.first), [0, 2]);
    assert.equal(pageBottom(pages, b, 0), 90);
  });

  test('a sentence taller than a page gets extra pages, and its page is the first of them', () => {
    const b = boxes([30, 250, 30]);
    const pages = paginate(b, 100);
    assert.deepEqual(pages, [{ first: 0, top: 10 }, { first: 1, top: 40 }, { first: 1, top: 140 }, { first: 1, top: 240 }, { first: 2, top: 290 }]);
    assert.equal(pageOf(pages, 1), 1);
    assert.equal(pageOf(pages, 2), 4);
    assert.equal(pageBottom(pages, b, 2), 240);
  });

  test('paging as the boxes are measured settles the same pages as paging them all at once', () => {
    const b = boxes([30, 40, 250, 30, 60, 20, 90, 10, 10], 5);
    const whole = paginate(b, 100);
    for (const step of [1, 2, 3, 4]) {
      const pages = [];
      let next = 0;
      for (let m = step; ; m = Math.min(b.length, m + step)) {
        const got = pagesFrom(b.slice(0, m), 100, next, m === b.length);
        pages.push(...got.pages);
        next = got.next;
        // A page is settled only once the sentence that ends it is measured.
        for (const p of got.pages) assert.ok(p.first < m);
        if (m === b.length) break;
      }
      assert.deepEqual(pages, whole, `steps of ${step}`);
      assert.equal(next, b.length);
    }
    // Measured up to the middle of a page: that page stays open.
    assert.deepEqual(pagesFrom(b.slice(0, 2), 100, 0, false), { pages: [], next: 0 });
  });

  test('paging again at another width keeps the page holding the kept sentence, not the page number', () => {
    // Inline sentences of n characters flowed into lines of `cols` characters, 30 px each.
    const flowed = (lengths, cols) => {
      let at = 0;
      return lengths.map((n) => {
        const top = Math.floor(at / cols) * 30;
        at += n;
        return { top, bottom: Math.ceil(at / cols) * 30 };
      });
    };
    const lengths = Array.from({ length: 150 }, (_, i) => 20 + (i % 7) * 3);
    lengths[120] = 400; // taller than a page at either width
    // Paged while the rail was still folding in (narrower), then at the width it settled at.
    const mid = paginate(flowed(lengths, 24), 300);
    const end = paginate(flowed(lengths, 32), 300);
    // Page p holds sentence i: it starts at or before it, and the next page of another sentence after it.
    const holds = (pages, p, i) => {
      const after = pages.slice(p + 1).find((q) => q.first !== pages[p].first);
      return pages[p].first <= i && (after?.first ?? Infinity) > i;
    };
    for (const [from, to, kept] of [
      [mid, end, { browsing: false, current: 100, shownFirst: 0 }],
      [end, mid, { browsing: false, current: 100, shownFirst: 0 }],
      // Browsing ahead: the page that began with sentence mid[5].first stays in view.
      [mid, end, { browsing: true, current: 100, shownFirst: mid[5].first }],
      [mid, end, { browsing: false, current: 120, shownFirst: 0 }],
    ]) {
      const i = kept.browsing ? kept.shownFirst : kept.current;
      const p = keptPage(to, kept);
      assert.notEqual(p, pageOf(from, i), `sentence ${i} is on another page number at the other width`);
      assert.ok(holds(to, p, i), `sentence ${i}`);
      assert.ok(p === 0 || to[p - 1].first !== to[p].first, `sentence ${i}: the first page of a tall sentence`);
    }
  });

  test('before the whole text is paged, the page count is estimated from the settled pages', () => {
    for (const [settled, chars, total, want] of [[2, 100, 1000, 20], [3, 300, 301, 4], [0, 0, 500, 1]]) {
      assert.equal(estimatePages(settled, chars, total), want, `${settled} pages of ${chars} in ${total}`);
    }
  });

  test('the back button shows only while browsing away from the current page', () => {
    assert.equal(backText({ browsing: true, shownPage: 3, currentPage: 0, reading: true }), '回到朗读处 · 第 1 页');
    assert.equal(backText({ browsing: true, shownPage: 3, currentPage: 1, reading: false }), '回到当前句 · 第 2 页');
    assert.equal(backText({ browsing: true, shownPage: 1, currentPage: 1, reading: true }), null);
    assert.equal(backText({ browsing: false, shownPage: 3, currentPage: 1, reading: true }), null);
  });

  test('the gate warns under 3 particles per 100 characters, with one decimal', () => {
    assert.deepEqual(gate(0.74), { warn: true, text: '0.7' });
    assert.deepEqual(gate(2.96), { warn: true, text: '3.0' });
    assert.deepEqual(gate(3), { warn: false, text: '3.0' });
    assert.deepEqual(gate(18.6), { warn: false, text: '18.6' });
  });

  test('a stored index is clamped to the sentences', () => {
    for (const [si, want] of [[5, 5], [999, 39], [-3, 0], ['x', 0], [undefined, 0], [2.7, 2]]) assert.equal(clampIndex(si, 40), want, String(si));
  });
});

describe('reading on', () => {
  // A speech layer whose sentence i lasts `len[i]` seconds on an audio clock that is mock time.
  let log;
  let state;
  let alive;
  let speaking; // the liveness handed to each speak call
  const now = () => Date.now() / 1000;
  function machine(count, { len = () => 1, fail = new Set() } = {}) {
    state = { i: 0 };
    log = [];
    alive = [];
    speaking = [];
    return createReadOn({
      speak: async (i, isAlive) => {
        log.push(['speak', i, Date.now()]);
        speaking.push(isAlive);
        return fail.has(i) ? null : now() + len(i);
      },
      stopSpeech: () => log.push(['stop', Date.now()]),
      prefetch: (ids, isCurrent) => {
        log.push(['prefetch', ids]);
        alive.push(isCurrent);
      },
      audioNow: now,
      index: () => state.i,
      count: () => count,
      goTo: (i) => {
        state.i = i;
      },
      done: () => log.push(['done', Date.now()]),
    });
  }
  const speaks = () => log.filter((e) => e[0] === 'speak').map((e) => [e[1], e[2]]);
  const flush = () => new Promise((r) => setImmediate(r));

  beforeEach(() => mock.timers.enable({ apis: ['setTimeout', 'Date'], now: 0 }));
  afterEach(() => mock.timers.reset());

  test('the next sentence starts 260 ms after the end of the one before', async () => {
    // Five sentences, so that the two-sentence read-ahead is not cut by the end of the text.
    const r = machine(5);
    r.start();
    await flush();
    assert.deepEqual(speaks(), [[0, 0]]);
    assert.deepEqual(log.find((e) => e[0] === 'prefetch'), ['prefetch', [1, 2]]);
    mock.timers.tick(1259);
    await flush();
    assert.equal(speaks().length, 1);
    mock.timers.tick(1);
    await flush();
    assert.deepEqual(speaks(), [[0, 0], [1, 1260]]);
    assert.equal(state.i, 1);
    // Reading on itself does not void the read-ahead; a jump or a stop does.
    assert.ok(alive[1]());
    r.jumped();
    assert.ok(!alive[1]());
  });

  test('"读完了" comes only 120 ms after the last sentence has ended', async () => {
    const r = machine(2, { len: (i) => (i === 1 ? 2 : 1) });
    r.start();
    await flush();
    mock.timers.tick(1260);
    await flush();
    assert.deepEqual(log.find((e) => e[0] === 'prefetch'), ['prefetch', [1]]);
    mock.timers.tick(2119);
    await flush();
    assert.ok(!log.some((e) => e[0] === 'done'));
    assert.ok(r.reading);
    mock.timers.tick(1);
    await flush();
    assert.deepEqual(log.at(-1), ['done', 1260 + 2120]);
    assert.ok(!r.reading);
  });

  test('pause then resume reads the paused sentence again from its start and reads on', async () => {
    const r = machine(5);
    r.start();
    await flush();
    mock.timers.tick(1260);
    await flush();
    mock.timers.tick(500);
    r.pause();
    assert.ok(r.paused && r.reading);
    mock.timers.tick(5000);
    await flush();
    assert.deepEqual(speaks(), [[0, 0], [1, 1260]], 'the timer stopped with the pause');
    r.resume();
    await flush();
    assert.deepEqual(speaks().at(-1), [1, 6760]);
    mock.timers.tick(1260);
    await flush();
    assert.deepEqual(speaks().at(-1), [2, 8020]);
  });

  test('the current index is taken afresh: a jump during the wait reads on from there', async () => {
    const r = machine(10);
    r.start();
    await flush();
    state.i = 6;
    r.jumped();
    mock.timers.tick(1260);
    await flush();
    assert.deepEqual(speaks().at(-1), [7, 1260]);
  });

  test('nothing spoken stops reading; stop cancels the wait', async () => {
    const r = machine(3, { fail: new Set([1]) });
    r.start();
    await flush();
    mock.timers.tick(1260);
    await flush();
    assert.ok(!r.reading);
    const r2 = machine(3);
    r2.start();
    await flush();
    r2.stop();
    mock.timers.tick(5000);
    await flush();
    assert.equal(speaks().length, 1);
  });

  test('a sentence asked for is stale once stopped, paused or restarted, so it is not voiced late', async () => {
    const r = machine(3);
    r.start();
    assert.ok(speaking[0]());
    r.pause();
    assert.ok(!speaking[0](), 'paused');
    r.resume();
    assert.ok(speaking[1]());
    r.stop();
    assert.ok(!speaking[1](), 'stopped');
    r.playOne();
    assert.ok(speaking[2]());
    r.start();
    assert.ok(!speaking[2]() && speaking[3](), 'a new start voids the single sentence');
  });

  test('a speed change while reading reads the current sentence again', async () => {
    const r = machine(3);
    r.start();
    await flush();
    mock.timers.tick(600);
    r.speedChanged();
    await flush();
    assert.deepEqual(speaks(), [[0, 0], [0, 600]]);
    mock.timers.tick(1260);
    await flush();
    assert.deepEqual(speaks().at(-1), [1, 1860]);
  });
});
