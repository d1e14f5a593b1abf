// The transcription panel of the Material screen (videos without subtitles). The screen calls
// these hooks; until the panel exists they do nothing and the draft gate passes.

let mat = null;

/** Once at page start; `mat` is the screen's service object. Registers the panel's listeners. */
export function initAsrPanel(services) {
  mat = services;
}

/** After the no-subtitle box (`vd-nosub` with `vd-asr` and `vd-asr-hint`) is drawn. */
export function wireAsrButton() {}

/** After a video opened: continues a quick draft's refinement. */
export function startRefineIfDue() {}

/** Draws the transcribe-again button `vd-redo`. */
export function renderRedo() {}

/** Draws the draft note in `vd-note` when the open video has a draft. */
export function refreshDraftNote() {}

/** Draws the draft bar `vd-draft` for cue i, closed or open. */
export function renderDraftBar(i, open) {
  void i;
  void open;
}

/** Whether the current cue (or a word of it) may be saved. */
export const draftGate = () => true;

/** Saves the draft state (debounced). */
export function saveDraftState() {}

/** The video closed: the panel's timers end. */
export function resetAsr() {
  void mat;
}
