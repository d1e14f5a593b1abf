// The cue-list rules of a machine transcription draft, with no page state: streamed batches
// appended, refinement cues fitted into the gaps, and a final list that keeps what the learner
// confirmed. Cues are {start_ms, end_ms, text, char_ms}; `confirmed` is a Set of cue indexes.
// Arguments are never changed: cues that stay as they were keep their identity (so the caller can
// follow its current cue), changed cues are copies.

/** Share of its own length by which a refinement cue may overlap the list before it is dropped. */
export const REFINE_OVERLAP_MAX = 0.5;

const byTime = (a, b) => a.start_ms - b.start_ms || a.end_ms - b.end_ms;

/** Whether each of the two starts before the other ends. */
export function overlaps(a, b) {
  return a.start_ms < b.end_ms && b.start_ms < a.end_ms;
}

/**
 * A streamed batch appended: a cue starting before the last one ends cuts that one short there;
 * a cue whose end is not after its start is left out.
 */
export function appendDraftCues(cues, batch) {
  const out = cues.slice();
  for (const cue of batch ?? []) {
    const last = out[out.length - 1];
    if (last && last.end_ms > cue.start_ms) out[out.length - 1] = { ...last, end_ms: cue.start_ms };
    if (cue.end_ms > cue.start_ms) out.push(cue);
  }
  return out;
}

/**
 * The list sorted by start, then end, with the confirmed marks following their cues. `marked` is
 * a list of {cue, confirmed}.
 */
export function rebuild(marked) {
  const sorted = marked.slice().sort((a, b) => byTime(a.cue, b.cue));
  const confirmed = new Set();
  sorted.forEach((m, i) => {
    if (m.confirmed) confirmed.add(i);
  });
  return { cues: sorted.map((m) => m.cue), confirmed };
}

const mark = (cues, confirmed) => cues.map((cue, i) => ({ cue, confirmed: confirmed.has(i) }));

// The new cue fitted into the free time around the cues it overlaps, or null when it overlaps
// them by half its length or more, or no free stretch is left.
function fit(cue, present) {
  const dur = Math.max(1, cue.end_ms - cue.start_ms);
  const hits = present.filter((p) => overlaps(p, cue));
  const over = hits.reduce(
    (sum, p) => sum + Math.min(p.end_ms, cue.end_ms) - Math.max(p.start_ms, cue.start_ms), 0);
  if (over / dur >= REFINE_OVERLAP_MAX) return null;
  if (over === 0) return cue;
  let s = cue.start_ms;
  let t = cue.end_ms;
  for (const p of hits) {
    if (p.end_ms <= cue.end_ms) s = Math.max(s, p.end_ms);
    if (p.start_ms >= cue.start_ms) t = Math.min(t, p.start_ms);
  }
  return t <= s ? null : { ...cue, start_ms: s, end_ms: t };
}

/**
 * A refinement batch inserted: each new cue that overlaps the list (and the cues accepted before
 * it) by less than half its length is added unconfirmed, shortened to its free part.
 * Answers {cues, confirmed, added}; when nothing was added, the lists given.
 */
export function insertRefineCues(cues, confirmed, batch) {
  const marked = mark(cues, confirmed);
  let added = 0;
  for (const cue of batch ?? []) {
    const fitted = fit(cue, marked.map((m) => m.cue));
    if (!fitted) continue;
    marked.push({ cue: fitted, confirmed: false });
    added++;
  }
  if (added === 0) return { cues, confirmed, added };
  return { ...rebuild(marked), added };
}

/**
 * The final list of a streamed run: the confirmed cues stay as they are, confirmed; of the final
 * list only the cues that overlap none of them are taken, unconfirmed.
 */
export function keepConfirmed(cues, confirmed, final) {
  const kept = cues.filter((_, i) => confirmed.has(i));
  const marked = kept.map((cue) => ({ cue, confirmed: true }));
  for (const cue of final ?? []) {
    if (!kept.some((k) => overlaps(k, cue))) marked.push({ cue, confirmed: false });
  }
  return rebuild(marked);
}

/** A cue as the back end takes it: `char_ms` null when it has none, `confirmed` from the set. */
export function cueObjects(cues, confirmed) {
  return cues.map((c, i) => ({
    start_ms: c.start_ms,
    end_ms: c.end_ms,
    text: c.text,
    char_ms: Array.isArray(c.char_ms) ? c.char_ms : null,
    confirmed: confirmed.has(i),
  }));
}
