// The stall watchdog and its two recovery steps. Every second, on the active screen with a source
// and nothing else steering the element: a seek lost for 2.5 s, or a playing element whose time
// has not moved for 3 s, is recovered: first by a small seek back, then by re-attaching the same
// source. Recovery never changes whether the element plays.
import { waitEvent, waitAdvance } from './wait.js';
import { SEEK_LOST_MS } from './seek.js';

export const WATCHDOG_MS = 1000;
export const STALL_MS = 3000;
export const STUCK = '画面卡住了,正在恢复…';
export const FAILED_NOTE = '画面恢复不了 —— 点「换片」重开一次(这台机器解 1080p 比较吃力,换个低分辨率的版本会好很多)';
export const FAILED_TOAST = '画面恢复不了 —— 点「换片」重开一次';
const STEP1_MS = 2000;
const META_MS = 5000;
const STEP2_MS = 8000;
const ADVANCE_S = 0.35;

/**
 * `ctx`: V, media, now, timers, note (take/release/write), toast, isActive(), hasSource(),
 * reattach() (detaches and re-attaches the same source).
 */
export function createWatchdog(ctx) {
  const { V, media, now, timers } = ctx;

  async function settle(paused, ms) {
    if (paused) return false;
    const from = media.currentTime;
    media.play()?.catch?.(() => {});
    return waitAdvance(media, from, ADVANCE_S, ms, timers);
  }

  async function step1(target, paused) {
    const seeked = paused ? waitEvent(media, 'seeked', STEP1_MS, timers) : null;
    media.currentTime = Math.max(0, target - 0.05);
    return paused ? seeked : settle(false, STEP1_MS);
  }

  async function step2(target, paused) {
    const meta = waitEvent(media, 'loadedmetadata', META_MS, timers);
    ctx.reattach();
    await meta;
    if (!paused) {
      media.currentTime = target;
      return settle(false, STEP2_MS);
    }
    let seeked = false;
    const onSeeked = () => (seeked = true);
    media.addEventListener('seeked', onSeeked);
    media.currentTime = target;
    const ok = await waitAdvance(media, Infinity, 0, STEP2_MS, timers, () => seeked || media.readyState >= 2);
    media.removeEventListener('seeked', onSeeked);
    return ok;
  }

  async function recover() {
    V.recovering = true;
    const target = V.pending ?? media.currentTime;
    const paused = media.paused;
    V.seeking = false;
    V.pending = null;
    ctx.note.take(STUCK);
    try {
      if ((await step1(target, paused)) || (await step2(target, paused))) {
        ctx.note.release();
        return true;
      }
      ctx.note.release({ keep: true });
      ctx.note.write(FAILED_NOTE);
      ctx.toast(FAILED_TOAST);
      return false;
    } finally {
      V.recovering = false;
    }
  }

  /** One watchdog round; answers the recovery's promise when one started. */
  function tick() {
    if (!ctx.hasSource() || !ctx.isActive() || V.shadowing || V.priming || V.recovering) return null;
    const t = now();
    if (V.seeking && t - V.seekSentAt > SEEK_LOST_MS) return recover();
    if (media.paused || V.seeking || !V.lastTick || t - V.lastTick < STALL_MS) return null;
    return recover();
  }

  return { tick, recover };
}
