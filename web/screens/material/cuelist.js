// The cue list: a rail beside the player on a wide screen, else a panel opened by its button or
// L. Clicking a row goes to that cue and pauses.
import { tr, TR } from '../../i18n.js';
import { $ } from '../../frame.js';
import { h } from '../el.js';
import { mat, V } from './mat.js';
import { fmtMs } from './timefmt.js';

const RAIL_MIN_PX = 900;
let panelOpen = false;

const isRail = () => ($('screen-video')?.clientWidth || 0) >= RAIL_MIN_PX;
const shown = () => !$('vd-list').hidden;

function row(cue, i) {
  const unconfirmed = V.draft && !V.confirmed.has(i);
  const r = h('button', { class: 'vd-li' + (unconfirmed ? ' draft' : '') + (i === V.index ? ' on' : ''), 'data-i': i },
    h('span', { class: 'vd-li-t' }, fmtMs(cue.start_ms)),
    h('span', { class: 'vd-li-x jp', lang: 'ja' },
      cue.speaker ? h('b', { class: 'vd-li-sp' }, `${cue.speaker}:`) : null, cue.text,
      typeof cue.tr === 'string' && cue.tr ? h('span', { class: 'vd-li-tr' }, cue.tr) : null));
  r.addEventListener('click', () => {
    mat.gotoCue(i);
    mat.pause();
  });
  return r;
}

mat.renderCueList = () => {
  const list = $('vd-list');
  if (!list || list.hidden) return;
  const head = h('div', { class: 'vd-list-h' }, tr(V.draft ? '听写草稿' : '字幕'), ' · ', TR`${V.cues.length} 句`);
  const body = V.cues.length
    ? h('div', { class: 'vd-list-body' }, V.cues.map(row))
    : h('div', { class: 'vd-list-empty' }, tr('没有字幕'));
  list.replaceChildren(head, body);
  mat.markListRow(V.index);
};

mat.markListRow = (i) => {
  const list = $('vd-list');
  if (!list || list.hidden) return;
  list.querySelector('.vd-li.on')?.classList.remove('on');
  const r = list.querySelector(`.vd-li[data-i="${i}"]`);
  if (!r) return;
  r.classList.add('on');
  r.scrollIntoView?.({ block: 'nearest' });
};

mat.cuesChanged = () => {
  mat.renderCueList();
  mat.refreshSave?.();
};

/** The rail on a wide screen, the panel as the learner left it otherwise. */
mat.showRail = () => {
  const list = $('vd-list');
  const rail = isRail();
  $('vd-stage').classList.toggle('rail', rail);
  list.hidden = !(rail || panelOpen);
  mat.renderCueList();
};

mat.toggleList = () => {
  if (isRail()) return;
  panelOpen = !panelOpen;
  mat.showRail();
};

export const listShown = shown;
