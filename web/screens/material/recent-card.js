// The recent-items card (`vd-recent`): header with "清空记录", one row per entry with its icon,
// title, watched time over duration and progress bar, and a remove button that leaves the file
// alone. Texts from outside only ever become text nodes.
import { tr } from '../../i18n.js';
import { h, icon } from '../el.js';
import { kindOf } from './files.js';
import { fmtMs } from './timefmt.js';

const ICON = { doc: 'i-book', pdf: 'i-book', audio: 'i-speak' };

function row(entry, on) {
  const dur = typeof entry.dur === 'number' && Number.isFinite(entry.dur) ? entry.dur : 0;
  const at = typeof entry.at === 'number' && Number.isFinite(entry.at) ? entry.at : 0;
  const open = h('button', { class: 'vd-rec-open', title: entry.path, onclick: () => on.open(entry) },
    icon(ICON[kindOf(entry.path)] || 'i-material', 'vd-rec-ic'),
    h('span', { class: 'vd-rec-title', text: entry.title || entry.path.split(/[\\/]/).pop() }),
    dur > 0 ? h('span', { class: 'vd-rec-time', text: `${fmtMs(at)} / ${fmtMs(dur)}` }) : null);
  const kids = [open];
  if (dur > 0) {
    const bar = h('i', { class: 'vd-rec-bar', 'aria-hidden': 'true' });
    bar.style.width = `${Math.min(1, Math.max(0, at / dur)) * 100}%`;
    kids.push(h('span', { class: 'vd-rec-prog' }, bar));
  }
  kids.push(h('button', { class: 'iconbtn lineic vd-rec-rm', title: tr('从记录里去掉(不动文件本身)'),
    'aria-label': tr('从记录里去掉(不动文件本身)'), onclick: () => on.remove(entry) }, icon('i-close')));
  return h('div', { class: 'vd-rec-row', 'data-path': entry.path }, kids);
}

/** Draws `list` into `card`; hidden when empty. `on` = {open, remove, clear}. */
export function renderRecentCard(card, list, on) {
  if (!list.length) {
    card.hidden = true;
    card.replaceChildren();
    return;
  }
  card.replaceChildren(
    h('div', { class: 'vd-rec-head' }, h('b', null, tr('最近')),
      h('button', { class: 'linkbtn vd-rec-clear', onclick: on.clear }, tr('清空记录'))),
    ...list.map((e) => row(e, on)),
  );
  card.hidden = false;
}
