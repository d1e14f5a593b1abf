// The Material screen's pure rules and timing logic under node's test runner: resume points, time
// format, the recent list, dispatch, cue look-ups (the same table as the core's), paging, picture
// size, and the seek rule, watchdog, warm-up, autopause and shadowing wait with mock timers and a
// fake media element.
import { test, describe, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

const mod = (p) => import(new URL(`../../web/screens/material/${p}`, import.meta.url));
const { resumePoint, parseRecent, rememberIn, updateIn, removeFrom, positionFields } = await mod('recent.js');
const { fmtTime } = await mod('timefmt.js');
const { dispatch, kindOf, NEED_MEDIA_FIRST, UNSUPPORTED } = await mod('files.js');
const { cueAt, prevCue, nextCue, charAt, wordRanges, wordAt } = await mod('cues.js');
const { linesOf, pageStarts, pageOf } = await mod('paging.js');
const { parseVideoH, storedVideoH, defaultHeight, clampHeight } = await mod('size.js');
const { createSeeker } = await mod('seek.js');
const { createWatchdog, FAILED_TOAST, FAILED_NOTE, STUCK } = await mod('recovery.js');
const { warmUp, autopauseDue, shadowWaitMs, createPrefetch } = await mod('timing.js');
const { freshVideoState } = await mod('state.js');
const { noteLine } = await mod('note.js');

describe('recent list', () => {
  test('resume points', () => {
    const cases = [
      [{ at: 9000 }, 0],
      [{ at: 10000, dur: 600000 }, 0],
      [{ at: 11000, dur: 600000 }, 11000],
      [{ at: 595000, dur: 600000 }, 0],
      [{ at: 590000, dur: 600000 }, 590000],
      [{ at: 11000 }, 11000],
      [{ at: 11000, dur: 0 }, 11000],
      [{ at: 'x' }, 0],
      [undefined, 0],
    ];
    for (const [entry, want] of cases) assert.equal(resumePoint(entry), want, JSON.stringify(entry));
  });

  test('a sixth entry drops the oldest; remembering keeps the position and moves it first', () => {
    let list = [];
    for (let i = 1; i <= 6; i++) list = rememberIn(list, `/v/${i}.mp4`, `t${i}`);
    assert.deepEqual(list.map((e) => e.path), ['/v/6.mp4', '/v/5.mp4', '/v/4.mp4', '/v/3.mp4', '/v/2.mp4']);
    list = updateIn(list, '/v/3.mp4', { at: 42000, dur: 90000 });
    list = rememberIn(list, '/v/3.mp4', 'again');
    assert.deepEqual(list[0], { path: '/v/3.mp4', title: 'again', at: 42000, dur: 90000 });
    assert.equal(list.length, 5);
    assert.equal(updateIn(list, '/nope', { at: 1 }), list, 'only an existing entry is updated');
    assert.deepEqual(removeFrom(list, '/v/3.mp4').map((e) => e.path), ['/v/6.mp4', '/v/5.mp4', '/v/4.mp4', '/v/2.mp4']);
  });

  test('a corrupt or missing value reads as empty', () => {
    for (const text of [null, '', '{', '{"path":"a"}', '"x"', 'null', '42']) assert.deepEqual(parseRecent(text), [], String(text));
    assert.deepEqual(parseRecent('[{"path":"/a.mp4","title":"a"},{"nopath":1},7,null]'), [{ path: '/a.mp4', title: 'a' }]);
  });

  test('a duration is stored only when finite', () => {
    assert.deepEqual(positionFields(12.3456, 60), { at: 12345, dur: 60000 });
    assert.deepEqual(positionFields(12, Infinity), { at: 12000, dur: 0 });
    assert.deepEqual(positionFields(12, NaN), { at: 12000, dur: 0 });
    assert.equal(positionFields(NaN, 60), null);
  });
});

test('time format', () => {
  const cases = [[3725, '1:02:05'], [125, '2:05'], [0, '0:00'], [59.9, '0:59'], [3600, '1:00:00'], [NaN, '0:00'], [-4, '0:00'], [Infinity, '0:00']];
  for (const [s, want] of cases) assert.equal(fmtTime(s), want, String(s));
});

describe('dispatch', () => {
  const cases = [
    ['video with document → video', [['/a/doc.txt', '/a/v.mp4'], false], { open: 'media', path: '/a/v.mp4', sub: null }],
    ['video with subtitle', [['/a/v.srt', '/a/V.MKV'], false], { open: 'media', path: '/a/V.MKV', sub: '/a/v.srt' }],
    ['audio', [['/a/x.m4a'], false], { open: 'media', path: '/a/x.m4a', sub: null }],
    ['document alone', [['/a/b.epub'], true], { open: 'doc', path: '/a/b.epub' }],
    ['pdf', [['/a/b.PDF'], false], { open: 'doc', path: '/a/b.PDF' }],
    ['subtitle with an open video', [['/a/v.ass'], true], { open: 'resub', sub: '/a/v.ass' }],
    ['subtitle alone', [['/a/v.vtt'], false], { toast: NEED_MEDIA_FIRST }],
    ['nothing usable', [['/a/x.opus', '/a/noext'], false], { toast: UNSUPPORTED }],
    ['not a list', [null, false], { toast: UNSUPPORTED }],
  ];
  for (const [name, [paths, open], want] of cases) test(name, () => assert.deepEqual(dispatch(paths, open), want));
  test('kinds by the last extension, case folded', () => {
    assert.equal(kindOf('/x/a.b.WebM'), 'video');
    assert.equal(kindOf('/x.mp4/readme'), null);
    assert.equal(kindOf('/x/.srt'), null);
  });
});

describe('cue look-ups', () => {
  const table = JSON.parse(fs.readFileSync(new URL('../fixtures/cue-lookups.json', import.meta.url), 'utf8'));
  for (const [cues, cases] of [[table.cues, table.cases], [[], table.empty]]) {
    for (const c of cases) {
      test(`${cues.length} cues at ${c.ms} ms (the core's table)`, () => {
        assert.deepEqual([cueAt(cues, c.ms), prevCue(cues, c.ms), nextCue(cues, c.ms)], [c.at, c.prev, c.next]);
      });
    }
  }
  test('per-character times and word ranges', () => {
    const ranges = wordRanges([{ surface: '今日' }, { surface: 'は' }, { surface: '𠮷野' }]);
    assert.deepEqual(ranges, [[0, 2], [2, 3], [3, 5]]);
    const ms = [100, 100, 400, 700, 700];
    assert.deepEqual([50, 100, 399, 400, 701].map((t) => wordAt(ranges, charAt(ms, t))), [-1, 0, 0, 1, 2]);
  });
});

test('parse pages: lines by bottom edge, a new page where a line overflows', () => {
  // Three lines of 40 px (furigana makes tops differ within a line).
  const boxes = [{ top: 0, bottom: 40 }, { top: 12, bottom: 41 }, { top: 40, bottom: 80 }, { top: 80, bottom: 120 }, { top: 92, bottom: 121 }];
  const lines = linesOf(boxes);
  assert.deepEqual(lines, [{ top: 0, bottom: 41 }, { top: 40, bottom: 80 }, { top: 80, bottom: 121 }]);
  assert.deepEqual(pageStarts(lines, 80), [0, 80]);
  assert.deepEqual(pageStarts(lines, 121), [0]);
  assert.deepEqual(pageStarts([], 80), [0]);
  assert.equal(pageOf([0, 80], 78.5), 0);
  assert.equal(pageOf([0, 80], 79), 1, 'a 1 px allowance');
});

test('picture size preference', () => {
  assert.deepEqual(['w:0.5', 'w:.25', 'w:1', 'w:0', 'w:x', '', null, 'wide'].map(parseVideoH), [0.5, 0.25, null, null, null, null, null, null]);
  assert.equal(storedVideoH(99, 100), '');
  assert.equal(storedVideoH(98, 100), '', '98 % of the default is the default');
  assert.equal(storedVideoH(97.9, 100), 'w:0.9790');
  assert.equal(storedVideoH(50, 100), 'w:0.5000');
  assert.equal(storedVideoH(1, 100), 'w:0.0500');
  assert.equal(defaultHeight(1280, 16 / 9, 2000), 720);
  assert.equal(defaultHeight(1280, 16 / 9, 600), 420);
  assert.equal(clampHeight(50, 400), 120);
  assert.equal(clampHeight(500, 400), 400);
});

// A media element whose seeks finish only when the test says so, and whose time moves only when
// the test moves it.
class FakeMedia extends EventTarget {
  constructor() {
    super();
    this.paused = true;
    this.muted = false;
    this.readyState = 1;
    this.playbackRate = 1;
    this.t = 0;
    this.sets = [];
    this.onSet = null;
    this.onPlay = null;
  }
  get currentTime() {
    return this.t;
  }
  set currentTime(v) {
    this.t = v;
    this.sets.push(v);
    this.onSet?.(v);
  }
  fire(name) {
    this.dispatchEvent(new Event(name));
  }
  play() {
    this.paused = false;
    this.fire('play');
    this.onPlay?.();
    return new Promise(() => {}); // the web view's play promise may never settle
  }
  pause() {
    this.paused = true;
    this.fire('pause');
  }
}

const timers = {
  setTimeout: (...a) => setTimeout(...a),
  clearTimeout: (...a) => clearTimeout(...a),
  setInterval: (...a) => setInterval(...a),
  clearInterval: (...a) => clearInterval(...a),
};
const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};
// Moves the mock clock in small steps so promise chains between timers run.
async function advance(ms, step = 50) {
  for (let t = 0; t < ms; t += step) {
    mock.timers.tick(Math.min(step, ms - t));
    await flush();
  }
}

describe('timing with mock timers', () => {
  let V;
  let media;
  beforeEach(() => {
    mock.timers.enable({ apis: ['setTimeout', 'setInterval', 'Date'], now: 1000000 });
    V = freshVideoState();
    media = new FakeMedia();
  });
  afterEach(() => mock.timers.reset());

  test('seeks asked at 0 and 100 ms: one at once, one 620 ms after the first "seeked" with the later target', async () => {
    const seeker = createSeeker({ V, media, now: Date.now, timers });
    media.addEventListener('seeked', () => seeker.onSeeked());
    seeker.request(10);
    assert.deepEqual(media.sets, [10]);
    await advance(100);
    seeker.request(20);
    assert.deepEqual(media.sets, [10], 'nothing sent while a seek is in flight');
    await advance(200);
    media.fire('seeked');
    await advance(600);
    assert.deepEqual(media.sets, [10], 'still cooling 600 ms after "seeked"');
    await advance(20);
    assert.deepEqual(media.sets, [10, 20]);
    assert.equal(V.epoch, 2);
    assert.equal(V.pending, null);
  });

  test('a seek lost for 2.5 s only records the target', async () => {
    const seeker = createSeeker({ V, media, now: Date.now, timers });
    seeker.request(5);
    await advance(2600);
    seeker.request(7);
    await advance(3000);
    assert.deepEqual(media.sets, [5]);
    assert.equal(V.pending, 7);
  });

  const note = () => {
    const el = { textContent: '', hidden: true };
    const released = [];
    return { el, released, line: noteLine({ el: () => el, now: Date.now, onRelease: () => released.push(el.textContent) }) };
  };
  const toasts = [];
  const watchdogFor = (n, reattach = () => {}) =>
    createWatchdog({ V, media, now: Date.now, timers, note: n.line, toast: (t) => toasts.push(t), isActive: () => true, hasSource: () => true, reattach });

  test('the watchdog takes a seek for lost only once 2.5 s have passed', async () => {
    const seeker = createSeeker({ V, media, now: Date.now, timers });
    seeker.request(30);
    const dog = watchdogFor(note());
    await advance(2500);
    assert.equal(dog.tick(), null, 'sent 2500 ms ago');
    await advance(1, 1);
    media.onSet = () => setTimeout(() => media.fire('seeked'), 300);
    const done = dog.tick();
    assert.ok(done, 'sent 2501 ms ago');
    await advance(500);
    assert.equal(await done, true);
    assert.deepEqual(media.sets, [30, 29.95]);
  });

  for (const [moved, byStep1] of [
    [0.3, false],
    [0.4, true],
  ]) {
    test(`a stalled element whose time moves ${moved} s after the seek back is ${byStep1 ? '' : 'not '}recovered by it`, async () => {
      const n = note();
      let reattached = 0;
      const dog = watchdogFor(n, () => {
        reattached++;
        setTimeout(() => media.fire('loadedmetadata'), 100);
      });
      media.play();
      media.t = 12;
      V.lastTick = Date.now();
      await advance(3100);
      const done = dog.tick();
      assert.ok(done);
      assert.deepEqual(media.sets, [11.95], 'step 1 seeks back 50 ms');
      media.t += moved;
      await advance(2100);
      assert.equal(reattached, byStep1 ? 0 : 1);
      await advance(8300);
      assert.equal(await done, byStep1);
    });
  }

  test('a paused element whose seek never completes recovers in step 1 and stays paused', async () => {
    const n = note();
    n.line.write('字幕:a.srt(4 句)');
    const seeker = createSeeker({ V, media, now: Date.now, timers });
    seeker.request(30);
    const dog = watchdogFor(n);
    await advance(2000);
    assert.equal(dog.tick(), null, 'not lost yet');
    await advance(600);
    media.onSet = () => setTimeout(() => media.fire('seeked'), 300);
    const done = dog.tick();
    assert.ok(done, 'recovery started');
    assert.equal(n.el.textContent, STUCK);
    await advance(500);
    assert.equal(await done, true);
    assert.deepEqual(media.sets, [30, 29.95]);
    assert.equal(media.paused, true);
    assert.equal(n.el.textContent, '字幕:a.srt(4 句)', 'the line is handed back');
    assert.equal(V.seeking, false);
  });

  test('a playing element that never advances reaches step 2, then the failure note and toast', async () => {
    const n = note();
    let reattached = 0;
    const dog = watchdogFor(n, () => {
      reattached++;
      setTimeout(() => media.fire('loadedmetadata'), 100);
    });
    media.play();
    media.t = 12;
    V.lastTick = Date.now();
    await advance(2900);
    assert.equal(dog.tick(), null, 'a tick 2.9 s old is no stall');
    await advance(200);
    toasts.length = 0;
    const done = dog.tick();
    assert.ok(done);
    await advance(2100);
    assert.equal(reattached, 1, 'step 2 after step 1 timed out');
    await advance(8200);
    assert.equal(await done, false);
    assert.deepEqual(toasts, [FAILED_TOAST]);
    assert.equal(n.el.textContent, FAILED_NOTE);
    assert.equal(media.paused, false, 'recovery never pauses');
    assert.equal(n.line.busySince(), null);
  });

  test('pressing play after a long pause is no stall; the watchdog waits while paused, priming or shadowing', async () => {
    const n = note();
    const dog = watchdogFor(n);
    V.lastTick = Date.now();
    await advance(60000);
    assert.equal(dog.tick(), null, 'paused');
    media.play();
    V.lastTick = Date.now(); // what the play event does
    await advance(1000);
    assert.equal(dog.tick(), null);
    await advance(5000);
    V.priming = true;
    assert.equal(dog.tick(), null);
    V.priming = false;
    V.shadowing = true;
    assert.equal(dog.tick(), null);
  });

  test('warm-up keeps a resume position', async () => {
    const seeker = createSeeker({ V, media, now: Date.now, timers });
    media.addEventListener('seeked', () => seeker.onSeeked());
    media.onSet = () => setTimeout(() => media.fire('seeked'), 50);
    media.onPlay = () => setTimeout(() => media.fire('playing'), 400);
    V.startMs = 512000;
    let tickAtEnd = null;
    const done = warmUp({ V, media, timers, seekTo: (s) => seeker.request(s) }).then(() => (tickAtEnd = V.lastTick));
    assert.equal(V.priming, true);
    assert.equal(media.muted, true);
    await advance(400 + 300 + 1000);
    await done;
    assert.equal(media.paused, true);
    assert.equal(media.muted, false);
    assert.equal(V.priming, false);
    assert.equal(tickAtEnd, 0, 'the watchdog counts from the first real play');
    assert.equal(media.currentTime, 512);
  });

  test('warm-up gives up waiting for "playing" after 2.5 s', async () => {
    let finished = false;
    warmUp({ V, media, timers, seekTo: (s) => (media.currentTime = s) }).then(() => (finished = true));
    await advance(2700);
    assert.equal(finished, false);
    await advance(150);
    assert.equal(finished, true);
  });

  test('autopause: 40 ms before the end, once per cue, never while shadowing or priming', () => {
    V.cues = [{ start_ms: 0, end_ms: 2000 }];
    V.index = 0;
    media.paused = false;
    media.t = 1.95;
    assert.equal(autopauseDue(V, media), false);
    media.t = 1.96;
    assert.equal(autopauseDue(V, media), true);
    for (const [k, v] of [['shadowing', true], ['priming', true], ['autopause', false], ['autoPaused', 0]]) {
      const was = V[k];
      V[k] = v;
      assert.equal(autopauseDue(V, media), false, k);
      V[k] = was;
    }
  });

  test('a 2 s cue at rate 0.6 plays for 4,167 ms when shadowed', () => {
    assert.equal(shadowWaitMs({ start_ms: 1000, end_ms: 3000 }, 0.6), 4167);
    assert.equal(shadowWaitMs({ start_ms: 1000, end_ms: 1100 }, 1), 800);
  });

  test('prefetch reads the next three cues one at a time and stops when a seek goes out', async () => {
    V.cues = ['a', 'b', 'c', 'd', 'e'].map((text, i) => ({ text, start_ms: i * 1000, end_ms: i * 1000 + 900 }));
    V.cache.set('c', [{ surface: 'c' }]);
    const asked = [];
    let release;
    const pf = createPrefetch({ V, timers, analyse: (t) => {
      asked.push(t);
      return new Promise((r) => (release = r));
    } });
    pf.start(0);
    await advance(850);
    assert.deepEqual(asked, []);
    await advance(100);
    assert.deepEqual(asked, ['b']);
    assert.equal(V.cache.get('b'), null, 'a placeholder while out');
    release([{ surface: 'b' }]);
    await flush();
    assert.deepEqual(asked, ['b', 'd'], 'the cached cue is skipped');
    V.epoch++;
    release([]);
    await flush();
    assert.equal(V.cache.has('d'), false, 'an empty answer leaves no entry');
    assert.deepEqual(asked, ['b', 'd']);
  });

  test('an answer asked before a save emptied the cache stays out of it', async () => {
    V.cues = ['a', 'b', 'c'].map((text, i) => ({ text, start_ms: i * 1000, end_ms: i * 1000 + 900 }));
    V.cache = new Map();
    const answers = [];
    const pf = createPrefetch({ V, timers, analyse: () => new Promise((r) => answers.push(r)) });
    pf.run(0, V.epoch);
    await flush();
    V.cache = new Map(); // a word was saved meanwhile
    answers.shift()([{ surface: 'b', in_vocab: false }]);
    await flush();
    assert.equal(V.cache.has('b'), false);
    answers.shift()([{ surface: 'c', in_vocab: true }]);
    await flush();
    assert.deepEqual(V.cache.get('c'), [{ surface: 'c', in_vocab: true }], 'one asked after it is kept');
  });
});
