// The draft cue-list rules (web/screens/material/asr-draft.js): streamed batches, refinement cues
// fitted into gaps with the confirmations following their cues, and a final list that keeps what
// the learner confirmed. Every case also checks that the arguments are left as they were.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  appendDraftCues, insertRefineCues, keepConfirmed, cueObjects,
} from '../../web/screens/material/asr-draft.js';

const cue = (start_ms, end_ms, text = `c${start_ms}`, char_ms = null) => ({ start_ms, end_ms, text, char_ms });
const spans = (cues) => cues.map((c) => [c.start_ms, c.end_ms]);
const frozen = (value) => structuredClone(value);

describe('appendDraftCues', () => {
  test('a cue starting before the last one ends cuts it; an empty cue is left out', () => {
    const cues = [cue(0, 1000), cue(1000, 3000)];
    const before = frozen(cues);
    const out = appendDraftCues(cues, [cue(2500, 4000), cue(4000, 4000), cue(4500, 4200), cue(5000, 6000)]);
    assert.deepEqual(spans(out), [[0, 1000], [1000, 2500], [2500, 4000], [5000, 6000]]);
    assert.deepEqual(cues, before);
    assert.equal(out[0], cues[0], 'an untouched cue keeps its identity');
  });
  test('an empty or missing batch, and a first batch', () => {
    const cues = [cue(0, 1000)];
    assert.deepEqual(appendDraftCues(cues, []), cues);
    assert.deepEqual(appendDraftCues(cues, undefined), cues);
    assert.deepEqual(spans(appendDraftCues([], [cue(10, 20)])), [[10, 20]]);
  });
});

describe('insertRefineCues', () => {
  const list = [cue(0, 1000), cue(3000, 5000), cue(8000, 9000)];

  test('the overlap rule: under half kept and shortened, half or more dropped', () => {
    const cases = [
      // A 2,200 ms cue overlapping the next cue by 500 ms (23 %): shortened to the free part.
      { e: cue(1300, 3500), want: [1300, 3000] },
      { e: cue(1900, 4100), want: null }, // 1,100 ms of 2,200: half
      { e: cue(1800, 4500), want: null }, // more than half
      { e: cue(800, 3000), want: [1000, 3000] }, // 200 ms into the first cue
      { e: cue(1000, 3000), want: [1000, 3000] }, // touching is no overlap
      { e: cue(5500, 7000), want: [5500, 7000] },
    ];
    for (const { e, want } of cases) {
      const confirmed = new Set([1]);
      const before = frozen({ list, e });
      const out = insertRefineCues(list, confirmed, [e]);
      assert.deepEqual({ list, e }, before);
      assert.deepEqual([...confirmed], [1]);
      if (want === null) {
        assert.equal(out.added, 0, JSON.stringify(e));
        assert.equal(out.cues, list);
        continue;
      }
      assert.equal(out.added, 1, JSON.stringify(e));
      const added = out.cues.find((c) => c.text === e.text);
      assert.deepEqual([added.start_ms, added.end_ms], want, JSON.stringify(e));
      assert.equal(added.text, e.text);
    }
  });

  test('a cue between two others is cut on both sides; a cue with no free part is dropped', () => {
    const out = insertRefineCues([cue(0, 1000), cue(1400, 3000)], new Set(), [cue(900, 1500)]);
    // overlap 100 + 100 of 600: kept, to [1000, 1400)
    assert.deepEqual(spans(out.cues), [[0, 1000], [1000, 1400], [1400, 3000]]);
    const inner = insertRefineCues([cue(0, 10000)], new Set(), [cue(100, 200)]);
    assert.equal(inner.added, 0);
  });

  test('cues accepted earlier in the batch count as present', () => {
    const out = insertRefineCues([], new Set(), [cue(0, 1000, 'a'), cue(200, 1000, 'b'), cue(900, 2000, 'c')]);
    assert.deepEqual(out.cues.map((c) => [c.text, c.start_ms, c.end_ms]), [['a', 0, 1000], ['c', 1000, 2000]]);
    assert.equal(out.added, 2);
  });

  test('confirmations follow their cues when new ones sort before them', () => {
    const cues = Array.from({ length: 7 }, (_, i) => cue(i * 10000, i * 10000 + 5000));
    const confirmed = new Set([5]);
    const out = insertRefineCues(cues, confirmed, [cue(46000, 48000, 'new')]);
    assert.equal(out.added, 1);
    assert.equal(out.cues[5].text, 'new');
    assert.deepEqual([...out.confirmed], [6]);
    assert.equal(out.cues[6], cues[5]);
    assert.deepEqual([...confirmed], [5]);
  });

  test('new cues sort in by start, then end, before the confirmed ones', () => {
    const out = insertRefineCues([cue(5000, 6000)], new Set([0]), [cue(0, 500, 'x'), cue(0, 300, 'y')]);
    // y overlaps x by 300 of 300: dropped
    assert.deepEqual(out.cues.map((c) => c.text), ['x', 'c5000']);
    assert.deepEqual([...out.confirmed], [1]);
  });
});

describe('keepConfirmed', () => {
  test('confirmed streamed cues survive; final cues overlapping them are left out', () => {
    const cues = [cue(0, 1000, 'a'), cue(1000, 2000, 'b'), cue(3000, 4000, 'c')];
    const confirmed = new Set([1]);
    const final = [cue(0, 900, 'A'), cue(1500, 2500, 'B'), cue(2000, 2600, 'B2'), cue(3000, 4100, 'C')];
    const before = frozen({ cues, final });
    const out = keepConfirmed(cues, confirmed, final);
    assert.deepEqual(out.cues.map((c) => c.text), ['A', 'b', 'B2', 'C']);
    assert.deepEqual([...out.confirmed], [1]);
    assert.equal(out.cues[1], cues[1]);
    assert.deepEqual({ cues, final }, before);
    assert.deepEqual([...confirmed], [1]);
  });
  test('nothing confirmed: the final list, sorted', () => {
    const out = keepConfirmed([cue(0, 10)], new Set(), [cue(500, 900), cue(100, 400)]);
    assert.deepEqual(spans(out.cues), [[100, 400], [500, 900]]);
    assert.equal(out.confirmed.size, 0);
  });
});

test('cueObjects: the back end form, char_ms null when absent', () => {
  const cues = [{ ...cue(0, 10, 'a', [0]), speaker: null, tr: 'x' }, cue(10, 20, 'b'), { start_ms: 20, end_ms: 30, text: 'c' }];
  assert.deepEqual(cueObjects(cues, new Set([1])), [
    { start_ms: 0, end_ms: 10, text: 'a', char_ms: [0], confirmed: false },
    { start_ms: 10, end_ms: 20, text: 'b', char_ms: null, confirmed: true },
    { start_ms: 20, end_ms: 30, text: 'c', char_ms: null, confirmed: false },
  ]);
});
