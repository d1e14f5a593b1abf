// The list of recently opened material (preference "video_recent"): newest first, at most five
// entries, shared by videos, audio and documents. The list functions are pure; the kind of an
// entry is told from its path, never stored.

export const RECENT_MAX = 5;
export const RECENT_PREF = 'video_recent';

const validEntry = (e) => e && typeof e === 'object' && !Array.isArray(e) && typeof e.path === 'string' && e.path;

/** The stored text as a list; a missing or unreadable value is an empty list. */
export function parseRecent(text) {
  if (typeof text !== 'string' || !text) return [];
  try {
    const list = JSON.parse(text);
    return Array.isArray(list) ? list.filter(validEntry).slice(0, RECENT_MAX) : [];
  } catch {
    return [];
  }
}

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** Where an entry's media resumes, in ms: 0 near either end (the first or the last ten seconds). */
export function resumePoint(entry) {
  const at = num(entry?.at);
  const dur = num(entry?.dur);
  if (at <= 10000) return 0;
  if (dur > 0 && at > dur - 10000) return 0;
  return at;
}

/** The list with (path, title) first; the old entry's `at`, `dur` and `si` are kept. */
export function rememberIn(list, path, title) {
  const old = list.find((e) => e.path === path);
  const entry = { path, title: String(title ?? '') };
  for (const k of ['at', 'dur', 'si']) if (old && k in old) entry[k] = old[k];
  return [entry, ...list.filter((e) => e.path !== path)].slice(0, RECENT_MAX);
}

/** The list with `fields` merged into the entry of `path`; unchanged (same array) without one. */
export function updateIn(list, path, fields) {
  if (!list.some((e) => e.path === path)) return list;
  return list.map((e) => (e.path === path ? { ...e, ...fields } : e));
}

export const removeFrom = (list, path) => list.filter((e) => e.path !== path);

/**
 * The position fields of a save: `at` from the current time, `dur` from the duration only when it
 * is finite (a live or unknown duration stores 0). Null when the time itself is not finite.
 */
export function positionFields(currentTime, duration) {
  if (!Number.isFinite(currentTime)) return null;
  return {
    at: Math.max(0, Math.floor(currentTime * 1000)),
    dur: Number.isFinite(duration) && duration > 0 ? Math.floor(duration * 1000) : 0,
  };
}

/** Reads and writes the list through the preference commands (`api` as bridge.js has it). */
export function recentStore(api) {
  let writes = Promise.resolve();
  return {
    async read() {
      return parseRecent(await api('get_pref', { key: RECENT_PREF }));
    },
    // Writes are chained so a later list never lands before an earlier one.
    write(list) {
      writes = writes.then(() => api('set_pref', { key: RECENT_PREF, value: JSON.stringify(list) }));
      return writes;
    },
  };
}
