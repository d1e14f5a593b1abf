// The texts of the transcription panel that follow from the draft's state alone: the draft note
// under the player, the progress bar's width, and how long the note line is left to another writer.
import { tr, TR } from '../../i18n.js';

/** Longest hold of the note line by another writer before the draft note takes it back. */
export const NOTE_HOLD_MS = 12000;

/** round(done / total × 100), 0 without a total; kept within the bar. */
export function progressPercent(done, total) {
  const t = Number(total) || 0;
  if (t <= 0) return 0;
  const pct = Math.round(((Number(done) || 0) / t) * 100);
  return Math.max(0, Math.min(100, pct));
}

/**
 * What the draft note does while another writer holds the line since `since` (null: free;
 * undefined: held since an unknown time): {wait: ms} to try again later, or {take: true} to take
 * the line back, or {} when the line is free.
 */
export function noteHold(since, now) {
  if (since === null) return {};
  if (since === undefined) return { wait: NOTE_HOLD_MS };
  const elapsed = now - since;
  if (elapsed < NOTE_HOLD_MS) return { wait: Math.max(200, NOTE_HOLD_MS - elapsed + 100) };
  return { take: true };
}

// What follows the count: the streaming progress, the refinement's state, or nothing.
function tail(v) {
  if (v.streaming) return ` · ${v.streamingProgress ? tr(v.streamingProgress) : tr('还在往后听…')}`;
  if (v.refining) {
    const progress = v.refineProgress ? ` ${v.refineProgress}` : '';
    const added = v.refineAdded > 0 ? TR` · 已补回 ${v.refineAdded} 句` : tr('(空洞里可能还有句子)');
    return TR` · 正在后台补漏${progress}` + added;
  }
  if (v.quick && v.refined) {
    return v.refineAdded > 0 ? TR` · 已补漏,补回 ${v.refineAdded} 句` : tr(' · 已补漏(空洞里没再找到句子)');
  }
  return '';
}

/**
 * The draft note for the video state `v` (cues, confirmed, streaming, refining, the refinement's
 * progress and count, the redo error and note). The redo texts are stored translated.
 */
export function draftNoteText(v) {
  const t = tail(v);
  const n = v.cues.length;
  const checked = v.confirmed.size;
  let base;
  if (t) base = TR`机器听写草稿 · 共 ${n} 句${t}`;
  else if (checked === 0) base = TR`机器听写草稿 · 共 ${n} 句 —— 要收藏哪句,先由你核对哪句(其余不用管)`;
  else base = TR`机器听写草稿 · 你核对过 ${checked} 句(共 ${n} 句)`;
  if (v.redoError) return `⛔ ${v.redoError}`;
  if (v.redoNote) return `${base} · ${v.redoNote}`;
  return base;
}
