// One seek at a time. The web view's pipeline stalls when seeks overlap, so a target asked for
// while a seek is in flight, or less than 600 ms after one finished, waits as the one pending
// target and goes out 620 ms later; a seek lost for 2.5 s is left to the watchdog.

export const SEEK_COOLDOWN_MS = 600;
export const SEEK_LOST_MS = 2500;
export const SEEK_RETRY_MS = 620;

/**
 * `V` the video state (seeking, seekSentAt, seekDoneAt, pending, epoch, lastTick), `media` the
 * element, `now` the clock, `timers` setTimeout/clearTimeout, `onSent` runs when a seek goes out.
 */
export function createSeeker({ V, media, now, timers, onSent = () => {} }) {
  let retry = null;

  const cooling = (t) => V.seekDoneAt !== null && t - V.seekDoneAt < SEEK_COOLDOWN_MS;

  function send(target) {
    V.seeking = true;
    V.seekSentAt = now();
    V.pending = null;
    V.epoch++;
    onSent();
    media.currentTime = target;
  }

  function request(target) {
    const to = Math.max(0, Number(target) || 0);
    const t = now();
    if (V.seeking && t - V.seekSentAt > SEEK_LOST_MS) {
      V.pending = to;
      return;
    }
    if (V.seeking || cooling(t)) {
      V.pending = to;
      if (!V.seeking && retry === null) {
        retry = timers.setTimeout(() => {
          retry = null;
          if (V.pending !== null) request(V.pending);
        }, SEEK_RETRY_MS);
      }
      return;
    }
    send(to);
  }

  function onSeeked() {
    V.seeking = false;
    V.seekDoneAt = now();
    V.lastTick = V.seekDoneAt;
    if (V.pending !== null) request(V.pending);
  }

  function onError() {
    V.seeking = false;
    V.pending = null;
  }

  function cancel() {
    if (retry !== null) timers.clearTimeout(retry);
    retry = null;
  }

  return { request, onSeeked, onError, cancel };
}
