// The transcription panel's state-only rules (web/screens/material/asr-note.js): the draft note in
// each state of a draft, the progress bar's width, and the 12-s hold of the shared note line.
import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { setLocale } from '../../web/i18n.js';
import { draftNoteText, noteHold, progressPercent } from '../../web/screens/material/asr-note.js';

const cues = (n) => Array.from({ length: n }, (_, i) => ({ start_ms: i * 1000, end_ms: i * 1000 + 900, text: 'あ' }));
const draft = (fields = {}) => ({
  cues: cues(12),
  confirmed: new Set(),
  streaming: false,
  streamingProgress: '',
  refining: false,
  refineProgress: '',
  refineAdded: 0,
  quick: false,
  refined: false,
  redoError: '',
  redoNote: '',
  ...fields,
});

describe('the draft note', () => {
  const cases = [
    ['nothing checked', {}, '机器听写草稿 · 共 12 句 —— 要收藏哪句,先由你核对哪句(其余不用管)'],
    ['some checked', { confirmed: new Set([0, 4, 7]) }, '机器听写草稿 · 你核对过 3 句(共 12 句)'],
    ['streaming without a message yet', { streaming: true }, '机器听写草稿 · 共 12 句 · 还在往后听…'],
    ['streaming with the last progress', { streaming: true, streamingProgress: '快速听写中 3/9' },
      '机器听写草稿 · 共 12 句 · 快速听写中 3/9'],
    ['refining before the first tile', { quick: true, refining: true },
      '机器听写草稿 · 共 12 句 · 正在后台补漏(空洞里可能还有句子)'],
    ['refining with progress and additions', { quick: true, refining: true, refineProgress: '2/5', refineAdded: 3 },
      '机器听写草稿 · 共 12 句 · 正在后台补漏 2/5 · 已补回 3 句'],
    ['a refined quick draft with additions', { quick: true, refined: true, refineAdded: 2, confirmed: new Set([1]) },
      '机器听写草稿 · 共 12 句 · 已补漏,补回 2 句'],
    ['a refined quick draft without', { quick: true, refined: true }, '机器听写草稿 · 共 12 句 · 已补漏(空洞里没再找到句子)'],
    ['a refined full draft has no tail', { refined: true, confirmed: new Set([1]) }, '机器听写草稿 · 你核对过 1 句(共 12 句)'],
    ['the redo note follows the base', { confirmed: new Set([1]), redoNote: '已发出请求…' },
      '机器听写草稿 · 你核对过 1 句(共 12 句) · 已发出请求…'],
    ['a redo error replaces everything', { streaming: true, redoNote: '已发出请求…', redoError: '重新识别没起来:磁盘满了' },
      '⛔ 重新识别没起来:磁盘满了'],
  ];
  for (const [name, fields, want] of cases) test(name, () => assert.equal(draftNoteText(draft(fields)), want));
});

describe('the progress bar and the note hold', () => {
  test('percent of done over total, 0 without a total', () => {
    const table = [[0, 0, 0], [5, 0, 0], [1, 3, 33], [2, 3, 67], [3, 3, 100], [undefined, 10, 0], [7, -1, 0]];
    for (const [done, total, want] of table) assert.equal(progressPercent(done, total), want, `${done}/${total}`);
  });

  test('the line is left to another writer for 12 s, then taken back', () => {
    const now = 100000;
    const table = [
      [null, {}],
      [undefined, { wait: 12000 }],
      [now, { wait: 12100 }],
      [now - 5000, { wait: 7100 }],
      [now - 11950, { wait: 200 }],
      [now - 12000, { take: true }],
      [now - 60000, { take: true }],
    ];
    for (const [since, want] of table) assert.deepEqual(noteHold(since, now), want, `held since ${since}`);
  });
});

describe('the draft note in English', () => {
  before(async () => assert.equal(await setLocale('en', { persist: false }), 'en'));

  test('counts and tails are translated, with one line in the singular', () => {
    assert.equal(draftNoteText(draft({ cues: cues(1) })),
      'Machine transcription draft · 1 line — check a line before you save it (leave the rest)');
    assert.equal(draftNoteText(draft({ quick: true, refining: true, refineProgress: '2/5', refineAdded: 1 })),
      'Machine transcription draft · 12 lines · checking the gaps in the background 2/5 · 1 line added');
    assert.equal(draftNoteText(draft({ streaming: true, streamingProgress: '快速听写中 3/9' })),
      'Machine transcription draft · 12 lines · Quick transcription 3/9');
  });
});
