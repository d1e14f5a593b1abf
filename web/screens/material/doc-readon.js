// Reading a document aloud: one sentence, or on and on sentence by sentence, with pause and
// resume. A small state machine over what the stage gives it, so that it runs under node's mock
// timers: the speech (speak one sentence, stop, prefetch ahead), the audio clock, the timers and
// the reader's position.

export const READ_GAP_MS = 260;
export const LAST_TAIL_MS = 120;
export const DOC_PREFETCH_AHEAD = 2;

/**
 * deps:
 *   speak(i, alive) → Promise of the absolute end time (s, audio clock) of sentence i's last piece,
 *     or null; `alive()` turns false once a stop, pause or restart has made this reading stale, so
 *     that a sentence still waiting for its analysis is not voiced after the learner stopped it
 *   stopSpeech(), prefetch(indexes, isCurrent), audioNow() → s
 *   index() → the current sentence, count() → the number of sentences, goTo(i)
 *   done() (the last sentence was read), changed() (the play button may read differently)
 *   playing() → whether speech still sounds (a single sentence plays on after `speak` answered)
 *   setTimeout, clearTimeout (default: the global ones)
 */
export function createReadOn(deps) {
  const setT = deps.setTimeout ?? ((f, ms) => setTimeout(f, ms));
  const clearT = deps.clearTimeout ?? ((t) => clearTimeout(t));
  let gen = 0; // every start, stop, pause and speed change takes a new one
  let prefetchGen = 0;
  let reading = false;
  let paused = false;
  let single = false; // a single sentence is being spoken
  let timer = null;
  let advancing = false; // the machine itself moves to the next sentence

  const changed = () => deps.changed?.();
  const halt = () => {
    gen++;
    prefetchGen++;
    if (timer !== null) clearT(timer);
    timer = null;
    deps.stopSpeech();
  };

  async function readOn(g) {
    const i = deps.index();
    const end = await deps.speak(i, () => g === gen);
    if (g !== gen || !reading || paused) return;
    if (end == null) {
      reading = false;
      changed();
      return;
    }
    const last = i >= deps.count() - 1;
    if (!last) {
      const pg = ++prefetchGen;
      const ahead = [];
      for (let k = 1; k <= DOC_PREFETCH_AHEAD && i + k < deps.count(); k++) ahead.push(i + k);
      deps.prefetch?.(ahead, () => pg === prefetchGen && g === gen);
    }
    const wait = Math.max(0, (end - deps.audioNow()) * 1000) + (last ? LAST_TAIL_MS : READ_GAP_MS);
    timer = setT(() => {
      timer = null;
      if (g !== gen) return;
      const cur = deps.index();
      if (cur >= deps.count() - 1) {
        reading = false;
        changed();
        deps.done();
        return;
      }
      advancing = true;
      try {
        deps.goTo(cur + 1);
      } finally {
        advancing = false;
      }
      readOn(g);
    }, wait);
  }

  async function speakOne(g) {
    single = true;
    changed();
    await deps.speak(deps.index(), () => g === gen);
    if (g === gen) single = false;
    changed();
  }

  return {
    get reading() {
      return reading;
    },
    get paused() {
      return paused;
    },
    get speaking() {
      return single;
    },
    /** Starts reading on from the current sentence. */
    start() {
      halt();
      reading = true;
      paused = false;
      single = false;
      changed();
      readOn(gen);
    },
    /** Reads the current sentence once. */
    playOne() {
      halt();
      paused = false;
      reading = false;
      speakOne(gen);
    },
    /** Stops everything; a pause is forgotten. */
    stop() {
      halt();
      reading = false;
      paused = false;
      single = false;
      changed();
    },
    /** Stops speech and the timer; `resume` reads the sentence again from its start. */
    pause() {
      if (!reading && !single && !deps.playing?.()) return;
      halt();
      paused = true;
      single = false;
      changed();
    },
    resume() {
      if (!paused) return;
      paused = false;
      if (reading) this.start();
      else this.playOne();
    },
    /** The sentence changed under a running read-ahead: it is of no use any more. */
    jumped() {
      if (!advancing) prefetchGen++;
    },
    /** A new speed: re-read the current sentence and carry on as before. */
    speedChanged() {
      prefetchGen++;
      if (reading && !paused) this.start();
      else if (single) this.playOne();
    },
  };
}
