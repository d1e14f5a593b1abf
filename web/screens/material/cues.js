// Look-ups in a sorted cue list and in a cue's per-character times. Pure; the cue look-ups equal
// the learning core's (tests/fixtures/cue-lookups.json holds the cases both are tested on).

/** Index of the last cue starting at or before `ms`, -1 when none. */
function lastStarted(cues, ms) {
  let lo = 0;
  let hi = cues.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (cues[mid].start_ms <= ms) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

/** The cue holding `ms` (its start inside, its end not), -1 between cues. */
export function cueAt(cues, ms) {
  const i = lastStarted(cues, ms);
  return i >= 0 && ms < cues[i].end_ms ? i : -1;
}

/** Inside a cue: the one before it; between cues: the one just passed; -1 when none. */
export function prevCue(cues, ms) {
  const i = lastStarted(cues, ms);
  if (i < 0) return -1;
  return ms < cues[i].end_ms ? i - 1 : i;
}

/** The first cue starting after `ms`, -1 when none. */
export function nextCue(cues, ms) {
  const i = lastStarted(cues, ms) + 1;
  return i < cues.length ? i : -1;
}

/** The last character index whose time is at or before `ms`, -1 before the first. */
export function charAt(charMs, ms) {
  let lo = 0;
  let hi = charMs.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (charMs[mid] <= ms) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

/** Character ranges [from, to) of the word units, whose surfaces concatenate to the cue text. */
export function wordRanges(tokens) {
  const out = [];
  let at = 0;
  for (const t of tokens) {
    const n = [...String(t?.surface ?? '')].length;
    out.push([at, at + n]);
    at += n;
  }
  return out;
}

/** The index of the word whose range holds character `ci`, -1 when none. */
export function wordAt(ranges, ci) {
  if (ci < 0) return -1;
  return ranges.findIndex(([a, b]) => ci >= a && ci < b);
}
