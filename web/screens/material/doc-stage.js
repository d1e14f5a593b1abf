// The document stage of the Material screen (documents and PDF). The screen calls these hooks;
// until the document reader exists they do nothing and no document opens.

let mat = null;

/** Once, the first time the Material screen is shown; `mat` is the screen's service object. */
export function initDocStage(services) {
  mat = services;
}

/** Opens a document or PDF; `opts.charAt` goes to the sentence holding that offset. */
export async function openDoc(path, opts = {}) {
  void mat;
  void path;
  void opts;
  return false;
}

/** Closes the open document quietly (a video is opening); never shows the drop zone. */
export function closeDoc() {}

export const docIsOpen = () => false;

/** The width mode the open document wants: '' or 'wide'. */
export const docWidthMode = () => '';

/** Stops reading aloud, also when paused. */
export function stopRead() {}

/** A key on the visible document stage; true when handled. */
export const onDocKey = (e) => {
  void e;
  return false;
};
