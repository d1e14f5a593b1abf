// Waiting on a media element with injected timers: for one of its events, or for its playhead to
// move on. Both settle once, with true on success and false at the time limit.

export const realTimers = {
  setTimeout: (...a) => globalThis.setTimeout(...a),
  clearTimeout: (...a) => globalThis.clearTimeout(...a),
  setInterval: (...a) => globalThis.setInterval(...a),
  clearInterval: (...a) => globalThis.clearInterval(...a),
};

export function sleep(timers, ms) {
  return new Promise((resolve) => timers.setTimeout(resolve, ms));
}

/** Resolves true at the first of `names` (one name or a list) on `target`, false after `ms`. */
export function waitEvent(target, names, ms, timers) {
  const list = Array.isArray(names) ? names : [names];
  return new Promise((resolve) => {
    let done = false;
    const finish = (ok) => {
      if (done) return;
      done = true;
      timers.clearTimeout(timer);
      for (const n of list) target.removeEventListener(n, onEvent);
      resolve(ok);
    };
    const onEvent = () => finish(true);
    for (const n of list) target.addEventListener(n, onEvent);
    const timer = timers.setTimeout(() => finish(false), ms);
  });
}

/**
 * Resolves true once `media.currentTime` is more than `by` seconds past `from` (polled every
 * 100 ms), false after `ms`; `ok()` may also end the wait early with true.
 */
export function waitAdvance(media, from, by, ms, timers, ok = () => false) {
  return new Promise((resolve) => {
    const finish = (v) => {
      timers.clearInterval(poll);
      timers.clearTimeout(limit);
      resolve(v);
    };
    const poll = timers.setInterval(() => {
      if (media.currentTime - from > by || ok()) finish(true);
    }, 100);
    const limit = timers.setTimeout(() => finish(false), ms);
  });
}
