// The Material screen's shared state and service object. Each of the screen's modules adds its
// operations to `mat`; the document stage and the transcription panel receive `mat` once and call
// only through it, so no module needs another's internals.
import { freshVideoState } from './state.js';

export const V = freshVideoState();

/** Services; filled by the screen's modules when they load. */
export const mat = { V, now: () => Date.now() };
