// Look up screen. The frame calls, when present: load() on showing the screen, onEscape(),
// focusInput() for the "/" key, stepCard(dir), pressSave() and pressSpeak() for the arrow, F and S
// keys, repairReadings() after "assets-ready", and redraw() when the main area changes size.
// renderTokens, renderUnknowns and showLookup take a view, so the Material screen reuses them.
import { tr, TR, locale } from '../i18n.js';
import { api, listen, hasBridge } from '../bridge.js';
import { storeGet, storeSet } from '../storage.js';
import { $, show, toast, pingNav, reduceMotion, markTokSel, activeScreen } from '../frame.js';
import {
  h, icon, showLookup, lemmaReadingOf, accentLabel, hasKanji, nextRequest, openCardFor,
} from './lookup-card.js';
import { playSentenceWithHint, stopTts, wireSpeed, sentencePlaying } from '../speech.js';

export { showLookup, lemmaReadingOf };

const HIST_KEY = 'tessoru.lookup.history';
const HIST_PREF = 'lookup_history';
const HIST_MAX = 5;
const RETRY_MS = 1200;
const RETRY_MAX = 60;
const ORIGIN_LABEL = { sel: '划词', today: '今天' };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A sample sentence for the page opened in a plain browser, without the shell.
const PREVIEW = [
  { surface: 'パン', lemma: 'パン', reading: 'ぱん', lemma_reading: 'ぱん', pos: 'noun', status: 'new', in_vocab: false, vocab_id: null, gloss: '', accent: 1, suggest: true },
  { surface: 'を', lemma: 'を', reading: 'を', lemma_reading: 'を', pos: 'particle', status: 'particle', in_vocab: false, vocab_id: null, gloss: '', accent: null, suggest: false },
  { surface: '食べ', lemma: '食べる', reading: 'たべ', lemma_reading: 'たべる', pos: 'verb', status: 'learning', in_vocab: true, vocab_id: null, gloss: '吃', accent: 2, suggest: true },
  { surface: 'ました', lemma: 'ます', reading: 'ました', lemma_reading: 'ます', pos: 'aux', status: 'grammar', in_vocab: false, vocab_id: null, gloss: '', accent: null, suggest: false },
];

// ---------------------------------------------------------------------------------------------
// State

let emptyAnswers = 0; // empty answers of a still-loading analyser since the last success
let retryTimer = 0;
let parseNo = 0;
let hist = [];
let pendingOrigin = null;
let focusWord = null; // {word, reading} from Today
let lastClip = null; // {text, id}
let hits = [];
let repaired = false;

const input = () => $('parse-in');
const current = () => (input()?.value ?? '').trim();

/** The Look up screen's view: what the shared parse block, unsaved-word row and card draw into. */
export const view = {
  prefix: '',
  isLookup: true,
  tokens: [],
  selected: new Set(),
  get block() {
    return $('parse-out');
  },
  get unknowns() {
    return $('parse-unknowns');
  },
  get card() {
    return $('lookup');
  },
  sourceId: () => ensureClip(),
  refresh: () => runParse(),
  currentSentence: () => current(),
  beforeLookup: () => markPatternChip(null),
};

// ---------------------------------------------------------------------------------------------
// Parse block and unsaved words (shared with the Material screen through its own view)

/** The test for the row of unsaved words. */
export function isContentUnknown(t) {
  if (!t || t.in_vocab) return false;
  if (t.status !== 'new' && t.status !== 'learning') return false;
  if (t.suggest === false) return false;
  if (!('suggest' in t) && ['particle', 'aux', 'symbol', 'other'].includes(t.pos)) return false;
  return !/^[0-9A-Za-z０-９Ａ-Ｚａ-ｚ]+$/.test(String(t.surface ?? ''));
}

/**
 * The white space of `text` in front of each token, finding the surfaces in order ('' where there
 * is none, or where a surface is not found): the analyser drops it, yet "Apple Music" must not read
 * "AppleMusic".
 */
export function tokenGaps(text, tokens) {
  let at = 0;
  return tokens.map((t) => {
    const surface = String(t.surface ?? '');
    const found = surface ? text.indexOf(surface, at) : -1;
    if (found < 0) return '';
    const gap = text.slice(at, found).replace(/\S+/g, '');
    at = found + surface.length;
    return gap;
  });
}

export function renderTokens(v) {
  const block = v.block;
  if (!block) return;
  const inner = h('div', { class: 'toks' });
  const gaps = tokenGaps(String(v.text ?? ''), v.tokens);
  v.tokens.forEach((t, i) => {
    const surface = String(t.surface ?? '');
    const acc = accentLabel(t.accent);
    const el = h('span', { class: `tok pos-${t.pos || 'other'} st-${t.status || 'plain'}`, 'data-i': i, role: 'button', tabindex: 0 });
    if (hasKanji(surface) && t.reading && t.reading !== surface) {
      el.append(h('ruby', null, surface, h('rp', null, '('), h('rt', null, t.reading, acc ? h('span', { class: 'acc' }, acc) : null), h('rp', null, ')')));
    } else {
      el.append(surface);
      if (acc) el.append(h('sup', { class: 'acc' }, acc));
    }
    const open = () => {
      v.beforeLookup?.();
      showLookup(t, v);
    };
    el.addEventListener('click', open);
    el.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        e.stopPropagation();
        open();
      }
    });
    if (gaps[i]) inner.append(gaps[i]);
    inner.append(el);
  });
  block.replaceChildren(inner);
  v.afterRender?.();
}

function unknownIndices(v) {
  const seen = new Set();
  const out = [];
  v.tokens.forEach((t, i) => {
    if (!isContentUnknown(t)) return;
    const key = t.lemma || t.surface;
    if (seen.has(key)) return;
    seen.add(key);
    out.push(i);
  });
  return out;
}

function chipFor(v, i) {
  const t = v.tokens[i];
  const on = v.selected.has(i);
  const chip = h('button', { class: 'unkchip jp' + (on ? ' on' : ''), title: tr('点选 / 取消;双击查词'), 'data-i': i, 'aria-pressed': on ? 'true' : 'false' },
    on ? h('i', { class: 'ck', 'aria-hidden': 'true' }, '✓') : null, t.lemma || t.surface);
  chip.addEventListener('click', () => {
    if (v.selected.has(i)) v.selected.delete(i);
    else v.selected.add(i);
    chip.replaceWith(chipFor(v, i));
    paintUnknownControls(v);
  });
  chip.addEventListener('dblclick', () => {
    v.beforeLookup?.();
    showLookup(t, v);
  });
  return chip;
}

function paintUnknownControls(v) {
  const row = v.unknowns;
  const all = row.querySelector('.unk-all');
  const save = row.querySelector('.unk-save');
  const n = v.selected.size;
  const every = row.querySelectorAll('.unkchip').length;
  if (all) all.textContent = tr(n && n === every ? '全不选' : '全选');
  if (save) {
    save.disabled = n === 0;
    save.replaceChildren(icon('#i-words'), tr('收藏选中'), ' · ', h('b', null, String(n)));
  }
}

export function renderUnknowns(v) {
  const row = v.unknowns;
  if (!row) return;
  const idx = unknownIndices(v);
  if (!idx.length) {
    row.hidden = true;
    row.replaceChildren();
    v.selected.clear();
    return;
  }
  for (const i of [...v.selected]) if (!idx.includes(i)) v.selected.delete(i);
  const all = h('button', { class: 'linkbtn unk-all' });
  all.addEventListener('click', () => {
    if (v.selected.size === idx.length) v.selected.clear();
    else idx.forEach((i) => v.selected.add(i));
    renderUnknowns(v);
  });
  const save = h('button', { class: 'btn sm unk-save', id: v.prefix + 'unk-save' });
  save.addEventListener('click', () => saveSelected(v, save));
  row.replaceChildren(h('div', { class: 'unk-chips' }, idx.map((i) => chipFor(v, i))), h('div', { class: 'unk-ctl' }, all, save));
  row.hidden = false;
  paintUnknownControls(v);
}

async function saveSelected(v, btn) {
  // The words picked and the sentence they come from: the view may show another one before the
  // saves end.
  const from = v.tokens;
  const order = [...v.selected].sort((a, b) => a - b);
  btn.disabled = true;
  btn.textContent = tr('收藏中…');
  const sid = await v.sourceId();
  if (sid == null && !v.isLookup) {
    renderUnknowns(v);
    return;
  }
  const ids = new Map();
  let saved = 0;
  for (const i of order) {
    const t = from[i];
    if (!t) continue;
    const id = await api('add_vocab', { lemma: t.lemma, reading: lemmaReadingOf(t), lang: 'ja', gloss: t.gloss || '', sourceId: sid ?? null });
    if (id == null) continue;
    saved++;
    if (t.lemma) ids.set(t.lemma, id);
  }
  pingNav('words');
  toast(saved ? TR`已收藏 ${saved} 个词` : tr('收藏失败'));
  // Every sentence the view keeps was analysed before the saves.
  v.forget?.();
  // Only the sentence saved from is drawn again. One analysed since is the user's next step, with
  // its own chips and maybe an open card: analysing it again would close that card and open the
  // first unsaved word in its place. It may have been analysed before these saves, so its row
  // stops offering the words just saved.
  if (v.tokens !== from) {
    savedElsewhere(v, ids);
    return;
  }
  const chips = order.map((i) => v.unknowns.querySelector(`.unkchip[data-i="${i}"]`)).filter(Boolean);
  v.selected.clear();
  if (saved && !reduceMotion()) {
    chips.forEach((c) => c.classList.add('out'));
    await sleep(190);
  }
  if (v.tokens === from) await v.refresh?.();
  else savedElsewhere(v, ids);
}

/**
 * After saves that ended once the view showed another sentence: that sentence marks the lemmas
 * just saved (lemma to word id) as saved words, as an analysis after the saves would, and its row
 * of unsaved words is drawn again.
 */
function savedElsewhere(v, ids) {
  let changed = false;
  v.tokens.forEach((t, i) => {
    const id = ids.get(t.lemma);
    if (id == null || t.in_vocab) return;
    t.in_vocab = true;
    t.vocab_id = id;
    if (t.status === 'new') {
      t.status = 'learning';
      v.block?.querySelector(`.tok[data-i="${i}"]`)?.classList.replace('st-new', 'st-learning');
    }
    changed = true;
  });
  if (changed) renderUnknowns(v);
}

/** The saved-sentence id under which Look up files saved words; null when none can be made. */
async function ensureClip() {
  const text = current();
  if (!text) return null;
  if (lastClip && lastClip.text === text) return lastClip.id;
  const id = await api('add_clip', { text, lang: 'ja', origin: '查' });
  if (id == null) return null;
  lastClip = { text, id };
  return id;
}

// ---------------------------------------------------------------------------------------------
// Recent look-ups

const validEntry = (e) => e && typeof e === 'object' && typeof e.t === 'string' && e.t;

function readList(text) {
  try {
    const list = JSON.parse(text ?? '[]');
    return Array.isArray(list) ? list.filter(validEntry).slice(0, HIST_MAX) : null;
  } catch {
    return null;
  }
}

function storeHist() {
  const text = JSON.stringify(hist);
  storeSet(HIST_KEY, text);
  api('set_pref', { key: HIST_PREF, value: text });
}

function recordHist(text) {
  const older = hist.find((e) => e.t === text);
  const o = pendingOrigin || older?.o || '';
  pendingOrigin = null;
  hist = [{ t: text, at: Date.now(), o }, ...hist.filter((e) => e.t !== text)].slice(0, HIST_MAX);
  storeHist();
  drawHist();
}

export function ageText(at, now = Date.now()) {
  const minutes = (now - Number(at)) / 60000;
  if (!(minutes >= 1)) return tr('刚刚');
  if (minutes < 60) return TR`${Math.floor(minutes)} 分钟前`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return TR`${hours} 小时前`;
  const days = Math.round(hours / 24);
  return days === 1 ? tr('昨天') : TR`${days} 天前`;
}

function drawHist() {
  const box = $('lk-hist');
  if (!box) return;
  if (!hist.length) {
    box.hidden = true;
    box.replaceChildren();
    return;
  }
  const cur = current();
  const rows = hist.map((e) => {
    const isCur = e.t === cur;
    const origin = Object.hasOwn(ORIGIN_LABEL, e.o) ? tr(ORIGIN_LABEL[e.o]) + ' · ' : '';
    const row = h('button', { class: 'histrow' + (isCur ? ' cur' : '') },
      h('span', { class: 'ht jp' }, e.t), h('span', { class: 'hm' }, isCur ? tr('当前') : origin + ageText(e.at)));
    row.addEventListener('click', () => {
      input().value = e.t;
      runParse();
      input().scrollIntoView({ block: 'nearest', behavior: reduceMotion() ? 'auto' : 'smooth' });
    });
    return row;
  });
  box.replaceChildren(h('div', { class: 'lk-sub' }, tr('最近查过')), ...rows);
  box.hidden = false;
}

/** Empties the recent list in page storage and in the preference. */
export function forgetHist() {
  hist = [];
  try {
    globalThis.localStorage?.removeItem(HIST_KEY);
  } catch {
    /* storage unavailable: nothing stored either */
  }
  api('set_pref', { key: HIST_PREF, value: '' });
  drawHist();
}

// ---------------------------------------------------------------------------------------------
// Grammar patterns

function markPatternChip(chip) {
  document.querySelectorAll('#parse-grammar .gchip').forEach((c) => c.classList.toggle('on', c === chip));
}

function clearGrammar() {
  hits = [];
  const row = $('parse-grammar');
  if (!row) return;
  row.hidden = true;
  row.replaceChildren();
}

async function renderGrammar(text) {
  const row = $('parse-grammar');
  if (!text) return clearGrammar();
  const got = await api('grammar_in', { text });
  if (current() !== text) return;
  if (!Array.isArray(got) || !got.length) return clearGrammar();
  hits = got;
  const zh = locale() === 'zh';
  const chips = got.map((hit) => {
    const chip = h('button', { class: 'gchip', title: zh ? hit.brief || hit.point : hit.point },
      h('em', null, String(hit.level ?? '')), h('span', { class: 'jp' }, String(hit.point ?? '')));
    chip.addEventListener('click', () => openPattern(hit, chip));
    return chip;
  });
  row.replaceChildren(h('span', { class: 'lk-sub' }, tr('句型')), ...chips);
  row.hidden = false;
}

function sentenceMarked(text, part) {
  const box = h('p', { class: 'lk-in jp' });
  const at = part ? text.indexOf(part) : -1;
  if (at < 0) box.textContent = text;
  else box.append(text.slice(0, at), h('mark', null, part), text.slice(at + part.length));
  return box;
}

function openPattern(hit, chip) {
  nextRequest();
  const card = view.card;
  openCardFor(card, 'g:' + hit.point);
  markTokSel(view, null);
  markPatternChip(chip);
  const zh = locale() === 'zh';
  const drill = h('button', { class: 'primary lk-drill' }, tr('练这个句型'));
  drill.addEventListener('click', () => drillPattern(hit));
  card.replaceChildren(...[
    h('div', { class: 'lk-head' }, h('span', { class: 'lk-lemma jp' }, String(hit.point ?? ''))),
    h('div', { class: 'lk-tags' }, hit.level ? h('span', { class: 'chip' }, String(hit.level)) : null, h('span', { class: 'chip' }, tr('句型'))),
    zh && hit.meaning ? h('p', { class: 'lk-meaning' }, String(hit.meaning)) : null,
    hit.usage ? h('div', { class: 'lk-usage' }, h('div', { class: 'lk-sub' }, tr('接续')), h('p', { class: 'jp' }, String(hit.usage))) : null,
    h('div', { class: 'lk-sub' }, tr('这句里')),
    sentenceMarked(current(), String(hit.surface ?? '')),
    drill,
  ].filter(Boolean));
}

async function drillPattern(hit) {
  const practice = await import('./practice.js');
  const done = Number(practice.stepsDoneInProgress?.() ?? 0);
  if (done > 0 && !globalThis.confirm(TR`换成练「${hit.point}」会丢掉进行中那一组已完成的 ${done} 步,确定?`)) return;
  const step = await api('start_pattern_session', { level: hit.level, point: hit.point, sentence: current() });
  if (!step) {
    toast('语法库还没就绪,稍后再试');
    return;
  }
  show('practice');
  practice.drawStep?.(step);
}

// ---------------------------------------------------------------------------------------------
// Analysis

function hideCard() {
  const card = view.card;
  if (!card) return;
  nextRequest();
  card.hidden = true;
  delete card.dataset.key;
  markTokSel(view, null);
  markPatternChip(null);
}

async function emptyState(no) {
  const block = view.block;
  block.replaceChildren(h('div', { class: 'lk-empty' },
    h('b', null, tr('输入一句,或在任何地方双击 Ctrl 划词')), h('p', null, tr('划过来的句子会直接落在这里'))));
  const today = await api('today', { lang: 'ja' });
  const due = Array.isArray(today?.due) ? today.due.length : 0;
  if (!due || current() || no !== parseNo) return;
  const go = h('button', { class: 'btn lead' }, tr('去今天练一组'));
  go.addEventListener('click', () => show('today'));
  block.replaceChildren(h('div', { class: 'lk-empty' },
    h('p', null, tr('今天还有 '), h('b', null, String(due)), tr(' 个词要复现')),
    h('p', { class: 'faint' }, tr('开口练一组,它们才会真的留下来。')), go));
}

async function analyserWait(no) {
  const st = await api('ja_status');
  if (no !== parseNo) return null;
  const state = st && typeof st === 'object' && st.state ? st.state : 'loading';
  const box = h('div', { class: 'parse-wait' });
  if (state === 'failed') {
    const [before, after] = tr('日语分词词典没能载入 —— 关掉 tessoru、删除 <code>{0}</code> 再重开,约 50MB 会自动重下(下载条走完前别关)').split('<code>{0}</code>');
    box.append(before ?? '', h('code', null, String(st.unidic ?? '')), after ?? '');
  } else {
    box.textContent = tr('日语分析还在载入…(词典约 200MB,首次会慢一些)');
  }
  view.block.replaceChildren(box);
  return state;
}

/** Analyses the current input and redraws the screen. */
export async function runParse() {
  const no = ++parseNo;
  const text = current();
  if (!text) {
    hideCard();
    view.tokens = [];
    view.selected.clear();
    renderUnknowns(view);
    clearGrammar();
    drawHist();
    await emptyState(no);
    return;
  }
  hideCard();
  const toks = await api('analyze', { text, lang: 'ja' });
  if (no !== parseNo) return;
  if (toks == null && !hasBridge()) {
    view.tokens = PREVIEW.map((t) => ({ ...t }));
    view.text = '';
    view.selected.clear();
    renderTokens(view);
    renderUnknowns(view);
    return;
  }
  if (!Array.isArray(toks) || !toks.length) {
    const before = emptyAnswers++;
    const state = await analyserWait(no);
    if (state === 'loading' && before < RETRY_MAX) {
      clearTimeout(retryTimer);
      retryTimer = setTimeout(() => runParse(), RETRY_MS);
    }
    return;
  }
  emptyAnswers = 0;
  clearTimeout(retryTimer);
  view.tokens = toks;
  view.text = text;
  recordHist(text);
  view.selected.clear();
  renderTokens(view);
  renderUnknowns(view);
  renderGrammar(text);

  if (focusWord) {
    const { word, reading } = focusWord;
    focusWord = null;
    const hit = toks.find((t) => t.lemma === word || t.surface === word);
    const t = hit || { surface: word, lemma: word, reading: reading || '', lemma_reading: reading || '', pos: '', status: 'learning', in_vocab: true, vocab_id: null, gloss: '', accent: null, suggest: false };
    view.beforeLookup();
    showLookup(t, view);
    return;
  }
  const first = toks.find(isContentUnknown);
  if (first) {
    view.beforeLookup();
    showLookup(first, view);
  }
}

/** Opens Look up on a word from Today: the input holds the term, the card opens on it. */
export function openFromToday(term, reading) {
  const word = String(term ?? '').trim();
  if (!word) return;
  show('lookup');
  input().value = word;
  pendingOrigin = 'today';
  focusWord = { word, reading: reading || '' };
  runParse();
}

/** A selection captured in another application. */
export function onSelection(payload) {
  const text = typeof payload === 'string' ? payload.trim() : '';
  if (!text) return;
  show('lookup');
  input().value = text;
  pendingOrigin = 'sel';
  runParse();
}

// ---------------------------------------------------------------------------------------------
// Keys and other controls

/** Moves the word card to the next or previous token, skipping symbols. */
export function stepLookup(dir) {
  const toks = view.tokens;
  if (!toks.length) return;
  const sel = view.block?.querySelector('.tok.sel');
  let i = sel ? Number(sel.dataset.i) : dir > 0 ? -1 : toks.length;
  do i += dir;
  while (i >= 0 && i < toks.length && toks[i].pos === 'symbol');
  if (i < 0 || i >= toks.length) return;
  view.beforeLookup();
  showLookup(toks[i], view);
}

/** The one-time repair of saved readings; tried again on the next occasion until it answers. */
export async function maybeRepairReadings() {
  if (repaired) return;
  const n = await api('repair_vocab_readings');
  if (typeof n !== 'number') return;
  repaired = true;
  if (n > 0) {
    toast(TR`已修正 ${n} 个词的读音`);
    const screen = activeScreen();
    if (screen === 'words' || screen === 'today') show(screen);
  }
}

export const repairReadings = maybeRepairReadings;
export const stepCard = stepLookup;

export function pressSave() {
  const btn = view.card?.hidden ? null : view.card?.querySelector('.lk-save');
  btn?.click();
}

export function pressSpeak() {
  const btn = view.card?.hidden ? null : view.card?.querySelector('.lk-speak');
  btn?.click();
}

export function onEscape() {
  hideCard();
}

export function focusInput() {
  input()?.focus();
  input()?.select();
}

export function load() {
  drawHist();
}

export function redraw() {
  const sel = view.block?.querySelector('.tok.sel');
  if (sel) markTokSel(view, view.tokens[Number(sel.dataset.i)]);
}

export function init() {
  const inp = input();
  if (!inp) return;
  hist = readList(storeGet(HIST_KEY)) ?? [];
  inp.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      runParse();
    }
  });
  $('parse-go')?.addEventListener('click', () => runParse());
  $('play-sent')?.addEventListener('click', () => {
    if (sentencePlaying) stopTts();
    else playSentenceWithHint(current(), view.block, view.tokens);
  });
  wireSpeed();
  listen('selection', (ev) => onSelection(ev?.payload));
  api('get_pref', { key: HIST_PREF }).then((raw) => {
    const list = raw == null ? null : readList(raw);
    if (!list) return;
    hist = list;
    storeSet(HIST_KEY, JSON.stringify(hist));
    drawHist();
  });
  drawHist();
  runParse();
}
