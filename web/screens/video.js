// Material screen (videos and documents). The frame calls, when present: init() once, load() on
// showing the screen, closeVideo() when leaving it, stopRead() whenever another screen is shown,
// onEscape() and redraw(). The word screens call wireJumpButtons() on lists of saved sentences.
import './material/player.js';
import './material/study.js';
import './material/save.js';
import './material/cuelist.js';
import './material/controls.js';
import './material/shadow.js';
import { mat } from './material/mat.js';
import { leave } from './material/screen.js';
import * as doc from './material/doc-stage.js';

export { init, load } from './material/screen.js';
export { wireJumpButtons } from './material/jump.js';

/** Leaving the screen: position saved, playback paused, the media server closed. */
export function closeVideo() {
  leave();
}

export function stopRead() {
  doc.stopRead();
}

export function onEscape() {
  const card = mat.view?.card;
  if (card && !card.hidden) card.hidden = true;
}

export function redraw() {
  mat.layoutChanged?.();
  mat.showRail?.();
}
