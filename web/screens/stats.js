// Stats screen: the four tiles, the spoken answers of the last 14 days, the mastery distribution
// and the review forecast, all from one `stats` answer. Only counts are kept, never what was said.
// The frame calls load() on showing the screen.
import { tr, TR } from '../i18n.js';
import { api } from '../bridge.js';
import { $, countUp, reduceMotion } from '../frame.js';
import { h } from './el.js';

export const RATE_FROM_TRIES = 10; // below this the recall tile shows a fraction
const LOW_SHARE = 0.4; // a bar below this share of the peak is drawn lighter
export const SAMPLE_ACTIVITY = [12, 8, 15, 20, 5, 18, 24, 14, 9, 27, 31, 17, 22, 23];

// Sizes and delays that depend on data go through the CSSOM as rules of the review style sheet,
// one small class per value, so no element carries a style attribute (the page's content security
// policy drops those in markup). Without that sheet the element's style object is used instead.
let sheet;
const ruled = new Set();

function reviewSheet() {
  if (sheet === undefined) {
    sheet = [...document.styleSheets].find((s) => s.href && new URL(s.href).pathname.endsWith('/review.css')) || null;
  }
  return sheet;
}

const cssName = (prop) => prop.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);

function ruleClass(el, family, cls, decl) {
  const s = reviewSheet();
  if (!s) return false;
  if (!ruled.has(cls)) {
    s.insertRule(`.${cls}{${decl}}`, s.cssRules.length);
    ruled.add(cls);
  }
  for (const c of [...el.classList]) if (c.startsWith(family)) el.classList.remove(c);
  el.classList.add(cls);
  return true;
}

/** Sets a style property to round(ratio × 100) per cent. */
export function sizePct(el, prop, ratio) {
  if (!el) return;
  const n = Math.round(ratio * 100);
  const name = cssName(prop);
  if (!ruleClass(el, `sz-${name}-`, `sz-${name}-${n < 0 ? 'm' : ''}${Math.abs(n)}`, `${name}:${n}%`)) {
    el.style[prop] = `${n}%`;
  }
}

/** Delays an element's entry animation by i × 28 ms, scaled by the motion factor. */
export function staggerDelay(el, i) {
  if (!el) return;
  if (!ruleClass(el, 'dly-', `dly-${i}`, `animation-delay:calc(${i} * 28ms * var(--k))`)) {
    el.style.animationDelay = `${i * 28 * (reduceMotion() ? 0 : 1)}ms`;
  }
}

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

function drawRecall(s) {
  const tile = $('st-recall');
  const tries = num(s.recallTry);
  const ok = num(s.recallOk);
  tile.classList.remove('faint');
  if (num(s.recallRate) < 0 || typeof s.recallRate !== 'number') {
    tile.textContent = tr('暂无');
    tile.title = tr('还没有复现记录 —— 练一组并给出评分后才有');
    tile.classList.add('faint');
  } else if (tries < RATE_FROM_TRIES) {
    tile.textContent = `${ok}/${tries}`;
    tile.title = TR`近 30 天只有 ${tries} 次复现 —— 太少,给分数不给百分比(满 ${RATE_FROM_TRIES} 次才换成百分数)`;
  } else {
    tile.replaceChildren(String(s.recallRate), h('small', { class: 'pct' }, '%'));
    tile.title = TR`近 30 天 ${tries} 次复现,成功 ${ok} 次`;
  }
}

function drawStack(s) {
  const counts = [
    ['new', '陌生', num(s.newCount)],
    ['learning', '学习中', num(s.learningCount)],
    ['known', '已掌握', num(s.knownCount)],
  ];
  const total = counts.reduce((a, [, , n]) => a + n, 0);
  $('st-total').textContent = TR`共 ${total}`;
  const segs = counts.map(([cls, , n]) => {
    const seg = h('i', { class: `sseg ${cls}` });
    sizePct(seg, 'width', total ? n / total : 0);
    return seg;
  });
  $('st-stack').replaceChildren(...segs);
  $('st-legend').replaceChildren(
    ...counts.map(([cls, label, n]) =>
      h('span', { class: 'lg' }, h('i', { class: `sw ${cls}` }), tr(label), h('b', null, n)),
    ),
  );
}

function dayLabel(back) {
  const d = new Date();
  d.setDate(d.getDate() - back);
  return `${d.getMonth() + 1}/${d.getDate()}`;
}

/** Draws the activity chart from values oldest first (the last one is today). */
export function drawChart(values) {
  const chart = $('stats-activity');
  const vals = (Array.isArray(values) ? values : []).map(num);
  const max = vals.length ? Math.max(...vals) : 0;
  const peak = Math.max(1, max);
  if (!(max > 0)) {
    $('st-peak').textContent = '';
    chart.replaceChildren(h('p', { class: 'chart-empty' }, tr('还没有开口记录 —— 去「今天」练一组就会出现。')));
    chart.classList.add('empty');
    return;
  }
  chart.classList.remove('empty');
  $('st-peak').textContent = TR`最高 ${max}`;
  chart.replaceChildren(
    ...vals.map((v, i) => {
      const cls = ['bar'];
      if (v > 0) cls.push('nz');
      if (v > 0 && v < peak * LOW_SHARE) cls.push('low');
      const bar = h('i', { class: cls.join(' ') });
      sizePct(bar, 'height', v / peak);
      staggerDelay(bar, i);
      return h('span', { class: 'slot', title: TR`${v} 次` }, bar);
    }),
  );
  const n = vals.length;
  $('stats-activity-x').replaceChildren(
    h('span', null, dayLabel(n - 1)),
    h('span', null, dayLabel(Math.floor(n / 2))),
    h('span', null, tr('今天')),
  );
}

export async function loadStats() {
  const s = await api('stats', { lang: 'ja' });
  if (!s) {
    drawChart(SAMPLE_ACTIVITY);
    return;
  }
  countUp($('st-streak'), num(s.streak));
  countUp($('st-today'), num(s.todaySpeak));
  const act = Array.isArray(s.activity14) ? s.activity14.map(num) : [];
  const up = act.length >= 2 ? act[act.length - 1] - act[act.length - 2] : 0;
  const delta = $('st-today-delta');
  delta.hidden = !(up > 0);
  delta.textContent = up > 0 ? `↑ ${up}` : '';
  delta.title = tr('比昨天');
  drawRecall(s);
  countUp($('st-week'), num(s.weekSpeak));
  drawStack(s);
  drawChart(act);
  $('st-due-today').textContent = String(num(s.dueToday));
  $('st-due-week').textContent = String(num(s.dueWeek));
  $('st-due-total').textContent = String(num(s.dueTotal));
}

export function load() {
  return loadStats();
}
