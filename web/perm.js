// The capture guide window. It has no text of its own: the main page sends its texts, already
// translated, as window.__PERM_TEXT before this script runs.
import { api, listen } from './bridge.js';
import { storeGet } from './storage.js';

/** A press becomes a drag once the pointer has gone this far from it (px, straight line). */
export const DRAG_START_PX = 3;

export const dragReached = (from, x, y) => Math.hypot(x - from.x, y - from.y) >= DRAG_START_PX;

const texts = () => {
  const t = globalThis.__PERM_TEXT;
  return t && typeof t === 'object' ? t : {};
};
const text = (v) => (typeof v === 'string' ? v : '');

function applyTheme() {
  let theme = storeGet('tessoru.theme');
  if (theme !== 'dark' && theme !== 'light') {
    theme = globalThis.matchMedia?.('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
  }
  document.documentElement.dataset.theme = theme;
}

function setLines(title, sub) {
  document.getElementById('perm-title').textContent = text(title);
  document.getElementById('perm-sub').textContent = text(sub);
}

function wireDrag(tile) {
  let pressed = null;
  tile.addEventListener('mousedown', (ev) => {
    ev.preventDefault();
    pressed = { x: ev.clientX, y: ev.clientY };
  });
  window.addEventListener('mouseup', () => {
    pressed = null;
  });
  window.addEventListener('mousemove', (ev) => {
    if (!pressed || !dragReached(pressed, ev.clientX, ev.clientY)) return;
    pressed = null;
    api('capture_permission_drag');
  });
}

applyTheme();
setLines(texts().title, texts().sub);
wireDrag(document.getElementById('perm-icon'));
listen('capture-permission', (ev) => {
  if (ev?.payload !== 'granted') return;
  document.body.classList.add('done');
  setLines(texts().done, texts().doneSub);
});
