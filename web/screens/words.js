// My words screen: the word book. Every saved word and sentence as a card, filtered, sorted and paged
// in the page over the rows of `list_vocab`; single and batch tagging, editing, removal and the
// review switch; import, export, full backup and restore; adding a word by hand. The frame calls
// init() once, load() on showing the screen and onEscape().
import { tr, TR, locale } from '../i18n.js';
import { api, apiResult, hasBridge } from '../bridge.js';
import { $, $$, toast, paintSeg } from '../frame.js';
import * as lookup from './lookup.js';
import * as material from './video.js';
import * as today from './today.js';
import { h, icon } from './el.js';

export const PAGE_SIZE = 12;
const CUT_BEFORE = 12;
const CUT_AFTER = 16;
const STATUS_LABELS = { new: '陌生', learning: '学习中', known: '已掌握' };
const POS_LABELS = {
  noun: '名词', verb: '动词', adj: '形容词', adv: '副词', particle: '助词', aux: '助动词',
  pron: '代词', conj: '接续词', interj: '感叹词', symbol: '符号',
};
const SORTS = ['recent', 'due', 'mastery', 'kana', 'reps'];

// Shown only in the browser preview (no bridge at all): entries without ids, so no control that
// would need the back end appears on them.
function sampleWords() {
  const rows = [
    ['食べる', 'たべる', 'to eat', '吃', 'learning', 4, 0, 38, 'verb', 2, 'パンを食べてから学校へ行きます。'],
    ['遅れる', 'おくれる', 'to be late', '迟到', 'learning', 2, -1, 19, 'verb', 0, '電車が遅れます。'],
    ['約束', 'やくそく', 'promise', '约定', 'known', 7, 12, 100, 'noun', 0, ''],
    ['雰囲気', 'ふんいき', 'atmosphere', '气氛', 'new', 0, 0, 0, 'noun', 3, 'この店は雰囲気がいいですね。'],
    ['ついでに', 'ついでに', 'while one is at it', '顺便', 'new', 0, 0, 0, 'adv', 0, ''],
    ['懐かしい', 'なつかしい', 'nostalgic', '怀念', 'learning', 3, 3, 57, 'adj', 4, ''],
    ['勘違い', 'かんちがい', 'misunderstanding', '误会', 'learning', 1, 1, 4, 'noun', 3, ''],
    ['せっかく', 'せっかく', 'with much trouble', '好不容易', 'known', 6, 25, 100, 'adv', 4, ''],
    ['片付ける', 'かたづける', 'to tidy up', '收拾', 'new', 0, 0, 0, 'verb', 4, ''],
    ['相変わらず', 'あいかわらず', 'as usual', '依旧', 'learning', 2, 2, 9, 'adv', 0, ''],
    ['気にする', 'きにする', 'to mind', '在意', 'known', 5, 30, 100, 'verb', 0, ''],
    ['届く', 'とどく', 'to reach', '送到', 'learning', 1, 0, 4, 'verb', 2, ''],
    ['物足りない', 'ものたりない', 'unsatisfying', '不够满足', 'new', 0, 0, 0, 'adj', 0, ''],
    ['駅まで歩いて十分ぐらいです。', '', 'About ten minutes on foot to the station.', '', 'new', 0, 0, 0, '', null, ''],
  ];
  return rows.map(([term, reading, gloss, zh, status, reps, dueIn, mastery, pos, accent, example], i) => ({
    id: null, term, reading, gloss, zh, type: term.length > 8 ? 'sentence' : 'word', status, reps, dueIn,
    added: i, mastery, pos, accent, example, sourceId: null, tags: [], learning: true,
  }));
}

// With a bridge the list is empty and marked loading until `list_vocab` first answers: the sample
// would be mistaken for the learner's words (and counted by them).
export let WORDS = hasBridge() ? [] : sampleWords();
let loaded = !hasBridge();
export const wb = { q: '', status: 'all', type: null, sort: 'recent', page: 0 };
export const wbSel = new Set();

/** The erase of all learning data empties the word book once it succeeded. */
export function clearWords() {
  WORDS = [];
  loaded = true;
  wbSel.clear();
  render();
}

/** A `list_vocab` row as an entry of the word book; `added` is its position (0 newest). */
export function toEntry(row, i) {
  return {
    id: row.id ?? null,
    term: row.term ?? '',
    reading: row.reading ?? '',
    gloss: row.gloss ?? '',
    zh: row.zh ?? '',
    type: row.kind ?? 'word',
    status: row.status ?? 'new',
    reps: row.reps ?? 0,
    dueIn: row.dueIn ?? 0,
    added: i,
    mastery: row.mastery ?? 0,
    pos: row.pos ?? '',
    accent: row.accent ?? null,
    example: row.example ?? '',
    sourceId: row.sourceId ?? null,
    tags: Array.isArray(row.tags) ? row.tags : [],
    learning: row.learning !== false,
  };
}

// ---------------------------------------------------------------------------------------------
// Filtering, sorting and paging

const isDue = (e) => e.learning && e.dueIn <= 0;

function passesSearch(e) {
  if (!wb.q) return true;
  return [e.term, e.reading, e.gloss, e.tags.join('')].some((s) => String(s).includes(wb.q));
}
const passesKind = (e) => !wb.type || e.type === wb.type;
function passesStatus(e) {
  if (wb.status === 'all') return true;
  if (wb.status === 'due') return isDue(e);
  return e.status === wb.status;
}

const collator = new Intl.Collator('ja');
const COMPARE = {
  recent: (a, b) => a.added - b.added,
  due: (a, b) => a.dueIn - b.dueIn,
  mastery: (a, b) => b.mastery - a.mastery,
  kana: (a, b) => collator.compare(a.reading || a.term, b.reading || b.term),
  reps: (a, b) => b.reps - a.reps,
};

/** The entries shown, in order. */
export function shownEntries(words = WORDS) {
  const kept = words.filter((e) => passesSearch(e) && passesStatus(e) && passesKind(e));
  return kept.sort(COMPARE[wb.sort] || COMPARE.recent);
}

/**
 * The pager's items for `pages` pages with the 0-based `current` page: 1-based page numbers, the
 * first and last always, the neighbours of the current one, every other run as one "…".
 */
export function pagerItems(pages, current) {
  const items = [];
  for (let p = 0; p < pages; p++) {
    if (p === 0 || p === pages - 1 || Math.abs(p - current) <= 1) items.push(p + 1);
    else if (items[items.length - 1] !== '…') items.push('…');
  }
  return items;
}

// ---------------------------------------------------------------------------------------------
// Example marking: the term, or the stem of a kanji word with kana ending, in the example.

const HIRA_END = /[\u3040-\u309f]+$/;
const KANJI = /[\u3400-\u9fff々]/;

/** {before, match, after, cutBefore, cutAfter}, or null when the word is not in the example. */
export function markExample(example, term) {
  const ex = String(example ?? '');
  let word = String(term ?? '').replace(/^「/, '').replace(/」$/, '');
  let at = word ? ex.indexOf(word) : -1;
  if (at < 0 && [...word].length >= 2 && HIRA_END.test(word) && KANJI.test(word)) {
    word = word.replace(HIRA_END, '');
    at = word ? ex.indexOf(word) : -1;
  }
  if (at < 0) return null;
  const before = [...ex.slice(0, at)];
  const after = [...ex.slice(at + word.length)];
  return {
    before: before.slice(Math.max(0, before.length - CUT_BEFORE)).join(''),
    match: word,
    after: after.slice(0, CUT_AFTER).join(''),
    cutBefore: before.length > CUT_BEFORE,
    cutAfter: after.length > CUT_AFTER,
  };
}

// ---------------------------------------------------------------------------------------------
// Rendering

export function accentLabel(a) {
  if (a == null || a === '') return '';
  const n = Number(a);
  return Number.isInteger(n) && n >= 0 && n <= 9 ? '⓪①②③④⑤⑥⑦⑧⑨'[n] : String(a);
}

function dueLabel(e) {
  if (!e.learning) return tr('仅收藏');
  if (e.dueIn < 0) return TR`逾期 ${-e.dueIn} 天`;
  if (e.dueIn === 0) return tr('今天');
  if (e.dueIn === 1) return tr('明天');
  return TR`${e.dueIn} 天后`;
}

const MAST_LEVEL = { new: 1, learning: 2, known: 3 };

function card(e) {
  const hasId = e.id != null;
  const row = h('div', { class: `wbrow${hasId && wbSel.has(e.id) ? ' selected' : ''}`, 'data-id': hasId ? e.id : null });

  if (hasId) {
    const box = h('input', { type: 'checkbox', class: 'wb-sel', 'aria-label': tr('选择'), 'data-id': e.id });
    box.checked = wbSel.has(e.id);
    row.append(box);
  }

  const t = h('div', { class: 'wb-t' }, h('span', { class: `jp${e.type === 'sentence' ? ' sent' : ''}`, lang: 'ja' }, e.term));
  if (e.reading) {
    t.append(h('span', { class: 'wb-r jp', lang: 'ja' }, e.reading, h('span', { class: 'acc' }, accentLabel(e.accent))));
  }
  const pos = POS_LABELS[e.pos];
  if (pos) t.append(h('span', { class: 'wb-pos' }, tr(pos)));
  row.append(t);

  const level = MAST_LEVEL[e.status] || 1;
  const due = h(
    'div',
    { class: `wb-due${isDue(e) ? ' now' : ''}`, title: `${tr(STATUS_LABELS[e.status] || '陌生')} · ${TR`复习 ${e.reps} 次`}` },
    h('span', { class: `mast s${level}` }, h('i'), h('i'), h('i')),
    h('span', { class: 'due-l' }, dueLabel(e)),
  );
  if (hasId) {
    due.append(
      h(
        'span',
        { class: 'rowacts' },
        h('button', { class: 'iconbtn lineic wb-speak', title: tr('发音'), 'aria-label': tr('发音') }, icon('i-speaker')),
        h('button', { class: 'iconbtn lineic wb-edit', title: tr('编辑'), 'aria-label': tr('编辑') }, icon('i-edit')),
        h('button', { class: 'iconbtn lineic wb-del', title: tr('移除(连同录音)'), 'aria-label': tr('移除(连同录音)') }, icon('i-trash')),
      ),
    );
  } else {
    due.append(
      h('span', { class: 'rowacts' }, h('button', { class: 'iconbtn lineic wb-speak', title: tr('发音'), 'aria-label': tr('发音') }, icon('i-speaker'))),
    );
  }
  row.append(due);

  const main = h('div', { class: 'wb-main' });
  const showZh = e.zh && locale().startsWith('zh');
  if (showZh || e.gloss) {
    main.append(h('div', { class: 'wb-g' }, showZh ? h('span', { class: 'zh' }, e.zh) : null, showZh && e.gloss ? ' · ' : '', e.gloss));
  }
  if (e.example) {
    const ex = h('div', { class: 'wb-ex jp', lang: 'ja', title: e.example });
    const m = markExample(e.example, e.term);
    if (m) ex.append((m.cutBefore ? '…' : '') + m.before, h('mark', null, m.match), m.after + (m.cutAfter ? '…' : ''));
    else ex.textContent = e.example;
    if (e.sourceId != null) {
      ex.append(h('button', { class: 'jump linkbtn', hidden: true, title: tr('回到素材里这一句'), 'data-source': e.sourceId }, tr('跳回')));
    }
    main.append(ex);
  }
  if (hasId) {
    const tags = h('div', { class: 'wb-tags' });
    e.tags.forEach((tag, i) => {
      tags.append(
        h(
          'span',
          { class: 'tagchip', 'data-tag': tag },
          tag,
          h('button', { class: 'tag-x', title: tr('去掉'), 'aria-label': tr('去掉'), 'data-i': i }, '×'),
        ),
      );
    });
    tags.append(h('button', { class: 'tag-add' }, tr('+ 标记')));
    const on = e.learning;
    tags.append(
      h(
        'button',
        { class: `rv-switch${on ? ' on' : ''}`, title: tr(on ? '会排进「今天」' : '只收藏,不排进「今天」'), 'aria-pressed': on ? 'true' : 'false' },
        h('i', { class: 'knob' }),
        tr(on ? '会复现' : '不复现'),
      ),
    );
    main.append(tags);
  }
  row.append(main);
  return row;
}

function paintBatch() {
  const bar = $('wb-batch');
  bar.hidden = wbSel.size === 0;
  $('wb-sel-count').textContent = TR`已选 ${wbSel.size}`;
  $('wb-list').classList.toggle('selecting', wbSel.size > 0);
}

function pageIds() {
  return pageEntries.filter((e) => e.id != null).map((e) => e.id);
}

function paintSelectPage() {
  const btn = $('wb-select-page');
  const ids = pageIds();
  btn.hidden = ids.length === 0;
  btn.textContent = ids.length && ids.every((id) => wbSel.has(id)) ? tr('取消本页') : tr('全选本页');
}

let pageEntries = [];

export function render() {
  const shown = shownEntries();
  const pages = Math.max(1, Math.ceil(shown.length / PAGE_SIZE));
  wb.page = Math.min(Math.max(0, wb.page), pages - 1);
  pageEntries = shown.slice(wb.page * PAGE_SIZE, (wb.page + 1) * PAGE_SIZE);

  if (!loaded) {
    $('wb-count').textContent = '';
    $('wb-list').replaceChildren(h('p', { class: 'wb-empty' }, tr('加载中') + '…'));
    $('wb-pager').hidden = true;
    return;
  }
  $('wb-count').textContent =
    shown.length === WORDS.length ? TR`共 ${WORDS.length} 条` : TR`筛出 ${shown.length} 条 · 共 ${WORDS.length} 条`;

  const base = WORDS.filter((e) => passesSearch(e) && passesKind(e));
  const counts = {
    all: base.length,
    new: base.filter((e) => e.status === 'new').length,
    learning: base.filter((e) => e.status === 'learning').length,
    known: base.filter((e) => e.status === 'known').length,
    due: base.filter(isDue).length,
  };
  $$('#wb-filters .fchip').forEach((b) => {
    b.classList.toggle('on', b.dataset.f === wb.status);
    const n = b.querySelector('.n');
    if (n) n.textContent = String(counts[b.dataset.f] ?? 0);
  });
  $$('#wb-types .fchip').forEach((b) => b.classList.toggle('on', b.dataset.t === wb.type));
  $('wb-sort').value = wb.sort;

  paintSelectPage();
  const list = $('wb-list');
  if (pageEntries.length) list.replaceChildren(...pageEntries.map(card));
  else list.replaceChildren(h('p', { class: 'wb-empty' }, tr('没有符合条件的词条')));
  paintBatch();
  renderPager(pages);
  paintSeg($('wb-filters'));
  paintSeg($('wb-types'));
  material.wireJumpButtons?.(list);
}

function renderPager(pages) {
  const pager = $('wb-pager');
  if (pages <= 1) {
    pager.replaceChildren();
    pager.hidden = true;
    return;
  }
  pager.hidden = false;
  const prev = h('button', { class: 'pg pg-prev', title: tr('上一页'), 'aria-label': tr('上一页'), 'data-page': wb.page - 1 }, icon('i-prev'));
  prev.disabled = wb.page === 0;
  const next = h('button', { class: 'pg pg-next', title: tr('下一页'), 'aria-label': tr('下一页'), 'data-page': wb.page + 1 }, icon('i-next'));
  next.disabled = wb.page === pages - 1;
  const items = pagerItems(pages, wb.page).map((it) =>
    it === '…'
      ? h('span', { class: 'pg-gap' }, '…')
      : h('button', { class: `pg${it - 1 === wb.page ? ' cur' : ''}`, 'data-page': it - 1, 'aria-current': it - 1 === wb.page ? 'page' : null }, it),
  );
  pager.replaceChildren(prev, ...items, next);
}

// ---------------------------------------------------------------------------------------------
// Loading

/** Reads the word list again and redraws from page 0; without an answer the entries on screen stay. */
export async function loadVocab() {
  const rows = await api('list_vocab', { lang: 'ja' });
  if (!Array.isArray(rows)) return;
  WORDS = rows.map(toEntry);
  loaded = true;
  wb.page = 0;
  render();
}

const reload = () => loadVocab();

/** The number of saved entries as the back end has it now; null when it does not answer. */
export async function savedCount() {
  if (!hasBridge()) return WORDS.length;
  const rows = await api('list_vocab', { lang: 'ja' });
  return Array.isArray(rows) ? rows.length : null;
}

export function load() {
  lookup.maybeRepairReadings?.();
  return loadVocab();
}

// ---------------------------------------------------------------------------------------------
// Dialogs

function openModal(content, onClose) {
  const ov = h('div', { class: 'modal-ov' });
  const box = h('div', { class: 'modal', role: 'dialog', 'aria-modal': 'true' }, ...content);
  ov.append(box);
  const close = () => {
    ov.remove();
    onClose?.();
  };
  ov.addEventListener('click', (ev) => {
    if (ev.target === ov) close();
  });
  document.body.append(ov);
  return { ov, box, close };
}

let openDialog = null;

function editDialog(e) {
  const lemma = h('input', { id: 'ed-lemma', class: 'jp', lang: 'ja', placeholder: tr('辞書形') });
  const reading = h('input', { id: 'ed-reading', class: 'jp', lang: 'ja', placeholder: tr('读音(假名)') });
  const gloss = h('input', { id: 'ed-gloss', placeholder: tr('释义') });
  lemma.value = e.term;
  reading.value = e.reading;
  gloss.value = e.gloss;
  const ok = h('button', { id: 'ed-ok', class: 'btn lead' }, tr('保存'));
  const cancel = h('button', { id: 'ed-cancel', class: 'btn quiet' }, tr('取消'));
  const dlg = openModal(
    [h('h3', null, tr('编辑词条')), h('div', { class: 'ed-fields' }, lemma, reading, gloss), h('div', { class: 'btns' }, cancel, ok)],
    () => (openDialog = null),
  );
  openDialog = dlg;
  cancel.addEventListener('click', dlg.close);
  ok.addEventListener('click', async () => {
    const l = lemma.value.trim();
    if (!l) {
      toast('辞書形不能为空');
      return;
    }
    ok.disabled = true;
    const done = await api('edit_vocab', { id: e.id, lemma: l, reading: reading.value.trim(), gloss: gloss.value.trim() });
    ok.disabled = false;
    if (done === true) {
      dlg.close();
      toast('已保存');
      reload();
    } else {
      toast('保存失败(辞書形可能与已有词重复)');
    }
  });
  setTimeout(() => lemma.focus(), 30);
}

function allTags() {
  const set = new Set();
  for (const e of WORDS) for (const t of e.tags) set.add(t);
  return set;
}

/** The tag picker for one entry (exact set) or several (tags only added). */
function tagPicker(entries) {
  const single = entries.length === 1;
  const chosen = new Set(single ? entries[0].tags : []);
  const chips = h('div', { class: 'pchips' });
  const input = h('input', { id: 'ptag-new', placeholder: tr('新建标记,回车添加') });
  const paint = () => {
    const names = [...new Set([...allTags(), ...chosen])].sort();
    if (!names.length) {
      chips.replaceChildren(h('span', { class: 'faint' }, tr('还没有标记,下面输入新建')));
      return;
    }
    chips.replaceChildren(
      ...names.map((name) => {
        const c = h('button', { class: `pchip${chosen.has(name) ? ' on' : ''}` }, name);
        c.addEventListener('click', () => {
          if (chosen.has(name)) chosen.delete(name);
          else chosen.add(name);
          paint();
        });
        return c;
      }),
    );
  };
  const addTyped = () => {
    const t = input.value.trim();
    if (t) chosen.add(t);
    input.value = '';
  };
  input.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter') return;
    ev.preventDefault();
    addTyped();
    paint();
  });
  const ok = h('button', { id: 'ptag-ok', class: 'btn lead' }, tr('应用'));
  const cancel = h('button', { id: 'ptag-cancel', class: 'btn quiet' }, tr('取消'));
  const dlg = openModal(
    [
      h('h3', null, single ? tr('标记这个词') : TR`批量标记 · ${entries.length} 词`),
      chips,
      input,
      h('p', { class: 'faint hint' }, tr(single ? '点选 = 设为这些标记' : '点选 = 给所选词加上这些标记')),
      h('div', { class: 'btns' }, cancel, ok),
    ],
    () => (openDialog = null),
  );
  openDialog = dlg;
  paint();
  cancel.addEventListener('click', dlg.close);
  ok.addEventListener('click', async () => {
    addTyped();
    ok.disabled = true;
    for (const e of entries) {
      const tags = single ? [...chosen] : [...e.tags, ...[...chosen].filter((t) => !e.tags.includes(t))];
      await api('set_vocab_tags', { id: e.id, tags: tags.join(',') });
    }
    dlg.close();
    if (!single) wbSel.clear();
    toast('已更新标记');
    reload();
  });
  setTimeout(() => input.focus(), 30);
}

// ---------------------------------------------------------------------------------------------
// Actions

const entryById = (id) => WORDS.find((e) => e.id === id);

async function removeOne(e) {
  if (!confirm(TR`移除「${e.term}」?\n\n它的录音和复习进度会一起删掉,无法撤销。`)) return;
  const ok = await api('remove_vocab', { id: e.id });
  if (ok !== true) {
    toast('移除失败');
    return;
  }
  wbSel.delete(e.id);
  toast(TR`已移除「${e.term}」`);
  reload();
}

async function setLearning(e, on) {
  await api('set_vocab_learning', { id: e.id, learning: on });
  toast(on ? '已加入学习' : '已设为仅收藏');
  reload();
}

async function removeTag(e, i) {
  const rest = e.tags.filter((_, j) => j !== i);
  await api('set_vocab_tags', { id: e.id, tags: rest.join(',') });
  reload();
}

function speak(e) {
  const text = e.reading || e.term;
  import('../speech.js').then((m) => m.playWord?.(text, 'ja')).catch(() => {});
}

function onListClick(ev) {
  const t = ev.target;
  const row = t.closest?.('.wbrow');
  if (!row) return;
  const id = row.dataset.id != null ? Number(row.dataset.id) : null;
  const e = id != null ? entryById(id) : pageEntries[[...row.parentElement.children].indexOf(row)];
  if (!e) return;
  if (t.closest('.wb-speak')) return speak(e);
  if (id == null) return;
  if (t.closest('.tag-add')) return tagPicker([e]);
  if (t.closest('.wb-edit')) return editDialog(e);
  if (t.closest('.wb-del')) return removeOne(e);
  if (t.closest('.rv-switch')) return setLearning(e, !e.learning);
  const x = t.closest('.tag-x');
  if (x) return removeTag(e, Number(x.dataset.i));
  const chip = t.closest('.tagchip');
  if (chip) {
    wb.q = chip.dataset.tag;
    $('wb-search').value = wb.q;
    wb.page = 0;
    render();
  }
}

function onListChange(ev) {
  const box = ev.target.closest?.('.wb-sel');
  if (!box) return;
  const id = Number(box.dataset.id);
  if (box.checked) wbSel.add(id);
  else wbSel.delete(id);
  box.closest('.wbrow')?.classList.toggle('selected', box.checked);
  paintBatch();
  paintSelectPage();
}

function selectPage() {
  const ids = pageIds();
  const all = ids.every((id) => wbSel.has(id));
  for (const id of ids) (all ? wbSel.delete(id) : wbSel.add(id));
  render();
}

async function batchLearning(on) {
  const ids = [...wbSel];
  for (const id of ids) await api('set_vocab_learning', { id, learning: on });
  toast(TR`${ids.length} 词 → ${tr(on ? '会复现' : '不复现')}`);
  wbSel.clear();
  reload();
}

async function batchRemove() {
  const ids = [...wbSel];
  if (!ids.length) return;
  if (!confirm(TR`移除选中的 ${ids.length} 个词?\n\n它们的录音和复习进度会一起删掉,无法撤销。`)) return;
  let ok = 0;
  for (const id of ids) if ((await api('remove_vocab', { id })) === true) ok++;
  toast(ok === ids.length ? TR`已移除 ${ok} 个词` : TR`移除了 ${ok} / ${ids.length} 个 —— 其余没删掉`);
  wbSel.clear();
  reload();
}

function batchTag() {
  const entries = [...wbSel].map(entryById).filter(Boolean);
  if (entries.length) tagPicker(entries);
}

async function addWord() {
  const lemma = prompt(tr('新增词条 · 日语(辞書形)'));
  if (lemma == null || !lemma.trim()) return;
  const gloss = prompt(tr('释义(可留空)')) ?? '';
  const id = await api('add_vocab', { lemma: lemma.trim(), reading: '', lang: 'ja', gloss, sourceId: null });
  toast(id != null ? '已加入单词本' : '添加失败(或浏览器预览)');
  reload();
}

// ---------------------------------------------------------------------------------------------
// Import and export

function setMenu(open) {
  $('wb-export-menu').hidden = !open;
  $('wb-export').setAttribute('aria-expanded', open ? 'true' : 'false');
}

/** The backup document when the text is one: an object with "schemaVersion" and lists clips and vocab. */
export function asBackup(text) {
  let doc;
  try {
    doc = JSON.parse(text);
  } catch {
    return null;
  }
  if (!doc || typeof doc !== 'object' || Array.isArray(doc)) return null;
  if (!Object.hasOwn(doc, 'schemaVersion') || !Array.isArray(doc.clips) || !Array.isArray(doc.vocab)) return null;
  return doc;
}

/** The word-list format named by a file's extension: csv, tsv or json, else "auto". */
export function formatOf(name) {
  const m = /\.([^./\\]+)$/.exec(String(name ?? ''));
  const ext = m ? m[1].toLowerCase() : '';
  return ['csv', 'tsv', 'json'].includes(ext) ? ext : 'auto';
}

async function importFile(file) {
  const text = await file.text();
  const backup = asBackup(text);
  if (backup) {
    if (backup.schemaVersion !== 1) {
      toast(TR`不支持的备份版本: ${backup.schemaVersion}`);
      return;
    }
    const stats = Array.isArray(backup.stats) ? backup.stats.length : 0;
    const msg = TR`恢复备份会覆盖当前全部学习数据。\n\n来源 ${backup.clips.length} 条 · 词条 ${backup.vocab.length} 个 · 统计 ${stats} 条\n\n确定继续?`;
    if (!confirm(msg)) return;
    const r = await apiResult('import_learning_backup', { text });
    toast(r.ok ? '学习数据已恢复' : r.error);
    if (r.ok) {
      reload();
      today.loadToday?.();
    }
    return;
  }
  const res = await api('import_vocab', { text, format: formatOf(file.name), lang: 'ja' });
  if (res == null) {
    toast('浏览器预览:无后端');
  } else {
    const parts = [];
    if (res.added) parts.push(TR`新增 ${res.added}`);
    if (res.updated) parts.push(TR`更新 ${res.updated}`);
    if (res.skipped) parts.push(TR`跳过 ${res.skipped}`);
    toast(parts.length ? parts.join(' · ') : '没识别到词条 —— 检查文件格式(CSV / TSV / txt / JSON)');
  }
  reload();
}

async function exportAs(fmt) {
  setMenu(false);
  const r = await apiResult('export_to_file', { kind: fmt, lang: 'ja' });
  if (!r.ok) toast(r.error);
  else if (r.value != null) toast(TR`已导出到 ${r.value}`);
}

// ---------------------------------------------------------------------------------------------
// Wiring

export function onEscape() {
  openDialog?.close();
  setMenu(false);
}

export function init() {
  const list = $('wb-list');
  if (!list) return;
  list.addEventListener('click', onListClick);
  list.addEventListener('change', onListChange);

  $('wb-search').addEventListener('input', (ev) => {
    wb.q = ev.target.value.trim();
    wb.page = 0;
    render();
  });
  $('wb-sort').addEventListener('change', (ev) => {
    wb.sort = SORTS.includes(ev.target.value) ? ev.target.value : 'recent';
    render();
  });
  $('wb-filters').addEventListener('click', (ev) => {
    const b = ev.target.closest('.fchip');
    if (!b) return;
    wb.status = b.dataset.f;
    wb.page = 0;
    render();
  });
  $('wb-types').addEventListener('click', (ev) => {
    const b = ev.target.closest('.fchip');
    if (!b) return;
    wb.type = wb.type === b.dataset.t ? null : b.dataset.t;
    wb.page = 0;
    render();
  });
  $('wb-pager').addEventListener('click', (ev) => {
    const b = ev.target.closest('button[data-page]');
    if (!b || b.disabled) return;
    wb.page = Number(b.dataset.page);
    render();
    $('screen-words').scrollIntoView({ block: 'start' });
  });
  $('wb-select-page').addEventListener('click', selectPage);
  $('wb-batch-tag').addEventListener('click', batchTag);
  $('wb-batch-learn').addEventListener('click', () => batchLearning(true));
  $('wb-batch-nolearn').addEventListener('click', () => batchLearning(false));
  $('wb-batch-del').addEventListener('click', batchRemove);
  $('wb-batch-clear').addEventListener('click', () => {
    wbSel.clear();
    render();
  });
  $('wb-add').addEventListener('click', addWord);

  $('wb-export').addEventListener('click', (ev) => {
    ev.stopPropagation();
    setMenu($('wb-export-menu').hidden);
  });
  document.addEventListener('click', (ev) => {
    if (!ev.target.closest?.('#wb-export-menu, #wb-export')) setMenu(false);
  });
  $('wb-import').addEventListener('click', () => {
    setMenu(false);
    $('wb-file').click();
  });
  $$('#wb-export-menu [data-fmt]').forEach((b) => b.addEventListener('click', () => exportAs(b.dataset.fmt)));
  $('wb-file').addEventListener('change', async (ev) => {
    const input = ev.target;
    const file = input.files?.[0];
    try {
      if (file) await importFile(file);
    } finally {
      input.value = '';
    }
  });
  render();
}
