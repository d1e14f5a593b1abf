// The small timing rules of playback: warm-up at opening, autopause at a cue's end, the read-ahead
// of the next cues' analysis, and the shadowing wait. Clocks and timers are injected.
import { sleep, waitEvent } from './wait.js';

export const WARM_PLAYING_MS = 2500;
export const WARM_EXTRA_MS = 300;
export const AUTOPAUSE_EARLY_MS = 40;
export const PREFETCH_DELAY_MS = 900;
export const PREFETCH_AHEAD = 3;

/**
 * Starts the cold pipeline muted: play, wait for "playing" (at most 2.5 s) and 300 ms more, pause,
 * and put the playhead at the start position (not 0, so a resume is not undone). `seekTo(s)` sets
 * the time through the seek rule.
 */
export async function warmUp({ V, media, timers, seekTo }) {
  V.priming = true;
  media.muted = true;
  const playing = waitEvent(media, 'playing', WARM_PLAYING_MS, timers);
  media.play()?.catch?.(() => {});
  await playing;
  await sleep(timers, WARM_EXTRA_MS);
  media.pause();
  seekTo(V.startMs / 1000);
  media.muted = false;
  V.priming = false;
  V.lastTick = 0;
}

/** Whether the current cue should pause playback now (at most once until it is re-armed). */
export function autopauseDue(V, media) {
  const cue = V.cues[V.index];
  if (!V.autopause || V.shadowing || V.priming || !cue) return false;
  if (V.autoPaused === V.index || media.paused) return false;
  return media.currentTime * 1000 >= cue.end_ms - AUTOPAUSE_EARLY_MS;
}

/** How long shadowing plays a cue, in wall-clock ms, at playback rate `rate`. */
export function shadowWaitMs(cue, rate) {
  const len = Math.max(300, cue.end_ms - cue.start_ms) + 500;
  return Math.round(len / (rate > 0 ? rate : 1));
}

/**
 * Analyses the next three cues one after another, 900 ms after a cue became current; stops when
 * a seek went out (the epoch moved), the learner drags, or a seek is in flight. `analyse(text)`
 * answers the tokens or an empty list.
 */
export function createPrefetch({ V, timers, analyse }) {
  let timer = null;
  const cancel = () => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  };
  async function run(from, epoch) {
    for (let j = from + 1; j <= from + PREFETCH_AHEAD && j < V.cues.length; j++) {
      if (V.epoch !== epoch || V.dragging || V.seeking) return;
      const text = V.cues[j].text;
      // A save empties the cache (its words' state changed): an answer asked before it stays out.
      const cache = V.cache;
      if (cache.has(text)) continue;
      cache.set(text, null);
      const toks = await analyse(text);
      if (Array.isArray(toks) && toks.length) {
        if (V.cache === cache) cache.set(text, toks);
      } else if (cache.get(text) === null) cache.delete(text);
    }
  }
  function start(i) {
    cancel();
    const epoch = V.epoch;
    timer = timers.setTimeout(() => {
      timer = null;
      run(i, epoch);
    }, PREFETCH_DELAY_MS);
  }
  return { start, cancel, run };
}
