// Today screen: the progress ring of today's reviews, the words due now as chips, the start or
// resume button (its clicks belong to the practice entry, which reads the data attributes set
// here), this week's speaking and the last sessions. The frame calls init() once and load() on
// showing the screen.
import { tr, TR } from '../i18n.js';
import { api } from '../bridge.js';
import { $, countUp, show, wireGo } from '../frame.js';
import * as lookup from './lookup.js';
import { sizePct, staggerDelay } from './stats.js';
import { h, icon } from './el.js';

export const DEFAULT_LIMIT = 20;
const GROUP_SIZE = 5; // sentences in one practice group
const GROUP_MINUTES = 3; // estimated minutes of one group
const RING_C = 2 * Math.PI * 50;
const SOURCE_LABELS = { grammar: '语法点', 'vocab-local': '收藏原句', 'vocab-cloud': 'AI 造句' };
const WEEKDAYS = ['日', '一', '二', '三', '四', '五', '六'];

export let todayDue = [];
export let todayLimit = DEFAULT_LIMIT;
export let todayExpanded = false;
export let todayDoneCount = 0;

/** The rail badge: hidden at 0, else the count, "99+" above 99. */
export function setBadge(n) {
  const el = $('nav-today-count');
  if (!el) return;
  el.hidden = !(n > 0);
  el.textContent = n > 99 ? '99+' : n > 0 ? String(n) : '';
}

/** The daily limit from the preference text: 20 when absent, 0 or not a number. */
export function limitFrom(pref) {
  const n = Number(String(pref ?? '').trim());
  return Number.isFinite(n) && n > 0 && String(pref ?? '').trim() !== '' ? Math.floor(n) : DEFAULT_LIMIT;
}

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

// ---------------------------------------------------------------------------------------------
// Ring and figures

function drawRing(done, left) {
  const ring = $('today-ring');
  const prog = $('today-ring-prog');
  const total = done + left;
  const allDone = left === 0;
  ring.hidden = total === 0;
  ring.classList.toggle('done', allDone);
  ring.title = TR`今天已复现 ${done} 次,还剩 ${left} 个`;
  countUp($('today-left'), allDone ? done : left);
  $('today-left-lbl').textContent = allDone ? tr('已复现') : tr('还剩');
  prog.style.strokeDasharray = String(RING_C);
  prog.style.strokeDashoffset = String(RING_C);
  const end = total === 0 ? RING_C : RING_C * (1 - done / total);
  requestAnimationFrame(() => requestAnimationFrame(() => (prog.style.strokeDashoffset = String(end))));
}

function drawFigures(t, left, done, deferred) {
  const line = $('today-sub-note');
  const items = [];
  const groups = Math.max(1, Math.ceil(left / GROUP_SIZE));
  if (left > 0) {
    items.push(h('span', null, h('b', null, num(t.reviewCount)), tr('复现')));
    items.push(h('span', null, h('b', null, num(t.newCount)), tr('新词')));
    items.push(h('span', null, tr('约'), h('b', null, groups * GROUP_MINUTES), tr('分钟')));
  } else if (done > 0) {
    items.push(h('span', null, tr('已复现'), h('b', null, done), tr('次')));
  }
  if (deferred > 0) {
    items.push(h('span', { class: 'faint', title: tr('超出每日上限的顺延到明天') }, TR`+${deferred} 明天`));
  }
  line.replaceChildren(...items);
  line.hidden = items.length === 0;
  return groups;
}

// ---------------------------------------------------------------------------------------------
// Week card

export async function drawWeek() {
  const card = $('today-week');
  const st = await api('stats', { lang: 'ja' });
  const act = Array.isArray(st?.activity14) ? st.activity14 : [];
  if (act.length < 7) {
    card.hidden = true;
    layoutSides();
    return;
  }
  const week = act.slice(-7).map(num);
  const peak = Math.max(1, ...week);
  $('today-week-sum').textContent = TR`开口 ${week.reduce((a, b) => a + b, 0)} 次`;
  const bars = week.map((v, i) => {
    const cls = ['grow-y'];
    if (i === 6) cls.push('today');
    else if (v > peak * 0.6) cls.push('hi');
    const bar = h('i', { class: cls.join(' '), title: v });
    sizePct(bar, 'height', Math.max(0.04, v / peak));
    staggerDelay(bar, i);
    return bar;
  });
  $('today-week-bars').replaceChildren(...bars);
  const today = new Date().getDay();
  const labels = week.map((_, i) =>
    h('span', null, i === 6 ? tr('今') : tr(WEEKDAYS[(((today - 6 + i) % 7) + 7) % 7])),
  );
  $('today-week-lbl').replaceChildren(...labels);
  card.hidden = false;
  layoutSides();
}

// ---------------------------------------------------------------------------------------------
// Word list

function drawList(done) {
  const list = $('today-list');
  if (!todayDue.length) {
    if (done > 0) {
      list.replaceChildren();
      return;
    }
    const look = h('button', { class: 'btn', 'data-go': 'lookup' }, icon('i-search'), tr('去查一句'));
    const imp = h('button', { class: 'btn', 'data-go': 'words' }, icon('i-upload'), tr('导入单词本'));
    list.replaceChildren(
      h('div', { class: 'td-empty' }, h('p', { class: 'faint' }, tr('收藏的词会按间隔回到这里')), h('div', { class: 'btns' }, look, imp)),
    );
    wireGo(list);
    return;
  }
  const shown = todayExpanded ? todayDue : todayDue.slice(0, todayLimit);
  const chips = shown.map((row) => {
    const isNew = row.status === 'new';
    const tip = tr('点开在「查」里看这个词');
    const chip = h(
      'button',
      { class: `wordchip ${isNew ? 'new' : 'due'}`, title: isNew ? `${tr('新词')} · ${tip}` : tip },
      h('span', { class: 'jp', lang: 'ja' }, row.term ?? ''),
      row.reading ? h('span', { class: 'gloss jp', lang: 'ja' }, row.reading) : null,
    );
    chip.addEventListener('click', () => openWord(row));
    return chip;
  });
  const rest = todayDue.length - shown.length;
  if (rest > 0) {
    const more = h('button', { class: 'wordchip more', title: tr('展开全部') }, `+${rest}`);
    more.addEventListener('click', () => {
      todayExpanded = true;
      drawList(done);
    });
    chips.push(more);
  }
  list.replaceChildren(h('div', { class: 'chips' }, ...chips));
}

function openWord(row) {
  if (typeof lookup.openFromToday === 'function') {
    lookup.openFromToday(row.term ?? '', row.reading ?? '');
  } else {
    show('lookup');
  }
}

// ---------------------------------------------------------------------------------------------
// Last sessions

function pad2(n) {
  return String(n).padStart(2, '0');
}

export function whenText(sec) {
  const d = new Date(num(sec) * 1000);
  return TR`${d.getMonth() + 1}月${d.getDate()}日 ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

function drawHistory(hist) {
  const card = $('session-history');
  const rows = Array.isArray(hist) ? hist.slice(0, 5) : [];
  card.hidden = rows.length === 0;
  const els = rows.map((e) => {
    const target = String(e?.target ?? '');
    const saved = target.includes('收藏') || target.includes('Saved');
    const totalSteps = num(e?.totalSteps);
    const doneSteps = num(e?.completedSteps);
    const n = Math.min(8, totalSteps);
    const filled = Math.min(n, doneSteps);
    const cells = h('span', { class: 'sh-cells', title: `${doneSteps}/${totalSteps}` });
    for (let i = 0; i < n; i++) cells.append(h('i', { class: i < filled ? null : 'x' }));
    return h(
      'div',
      { class: 'session-history-row rc' },
      icon(saved ? 'i-bookmark' : 'i-repeat', 'sh-ic'),
      h('div', { class: 'sh-t' }, h('b', null, tr(target)), h('small', null, whenText(e?.completedAt))),
      cells,
    );
  });
  $('session-history-list').replaceChildren(...els);
  layoutSides();
}

// With both side cards hidden the screen becomes one narrow column.
function layoutSides() {
  const td = document.querySelector('#screen-today .td');
  if (td) td.classList.toggle('solo', $('today-week').hidden && $('session-history').hidden);
}

// ---------------------------------------------------------------------------------------------
// Loading

export async function loadToday() {
  const [t, step, hist, limitPref, sourcePref] = await Promise.all([
    api('today', { lang: 'ja' }),
    api('session_step'),
    api('practice_session_history'),
    api('get_pref', { key: 'daily_review_limit' }),
    api('get_pref', { key: 'drill_source' }),
  ]);
  if (!t) return;
  todayLimit = limitFrom(limitPref);
  todayDue = Array.isArray(t.due) ? t.due : [];
  todayExpanded = false;
  const left = todayDue.length;
  const done = num(t.doneToday);
  todayDoneCount = done;
  const allDone = left === 0;
  const deferred = Math.max(0, num(t.dueTotal) - left);

  const head = $('today-head');
  head.textContent = allDone ? tr(done > 0 ? '今天练完了' : '今天没有到期的词') : tr('该开口了');
  setBadge(left);
  drawRing(done, left);
  const groups = drawFigures(t, left, done, deferred);
  drawWeek();
  drawList(done);

  const resumable = !!step && step.kind !== 'done' && num(step.total) > 0;
  const start = $('today-start');
  start.dataset.resume = resumable ? '1' : '0';
  start.classList.toggle('secondary', allDone && !resumable);
  const source = sourcePref || 'grammar';
  $('today-start-lbl').textContent = tr(resumable ? '继续' : allDone ? '再练一组' : '开始');
  if (resumable) head.textContent = tr('上次练到一半');
  const hint = $('today-hint');
  if (resumable) {
    const label = tr(SOURCE_LABELS[source] || SOURCE_LABELS.grammar);
    hint.textContent = `${label} · ${num(step.done)} / ${num(step.total)}`;
  } else if (allDone) {
    hint.textContent = tr('不计入今天');
  } else {
    hint.textContent = TR`${groups} 组 · 每组 5 句`;
  }
  $('today-secondary').hidden = !resumable;
  $('today-restart').dataset.done = String(resumable ? num(step.done) : 0);
  drawHistory(hist);
}

export function load() {
  lookup.maybeRepairReadings?.();
  return loadToday();
}

/** At page start only the badge is filled. */
export function init() {
  api('today', { lang: 'ja' }).then((t) => {
    if (Array.isArray(t?.due)) setBadge(t.due.length);
  });
}
