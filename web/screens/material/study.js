// The study pane under the player: the current cue analysed through the Look up screen's view
// (readings, accents, status, click to look up) with this screen's own containers, the translation
// line, the two-line pager, word highlighting from per-character times and the autopause hint.
import { tr } from '../../i18n.js';
import { api } from '../../bridge.js';
import { $, markTokSel, activeScreen } from '../../frame.js';
import { renderTokens, renderUnknowns } from '../lookup.js';
import { nextRequest } from '../lookup-card.js';
import { h } from '../el.js';
import { mat, V } from './mat.js';
import { wordRanges, charAt, wordAt } from './cues.js';
import { linesOf, pageStarts, pageOf } from './paging.js';
import { ensureClip } from './save.js';
import * as asr from './asr-panel.js';

const RETRY_MS = 1200;
const TICK_MS = 120;
const HINT_MS = 5000;
export const AUTOPAUSE_HINTS = 3;

let analyseNo = 0;
let retryTimer = null;
let ranges = [];
let lit = -1;
let pages = [0];
let page = 0;
let hintsLeft = null;
let hintTimer = null;

/** The Material screen's view for the shared parse block, unsaved-word row and word card. */
export const view = {
  prefix: 'vd-',
  isLookup: false,
  tokens: [],
  selected: new Set(),
  get block() {
    return $('vd-parse');
  },
  get unknowns() {
    return $('vd-unknowns');
  },
  get card() {
    return $('vd-lookup');
  },
  // Saving a word files it under the current cue's saved sentence; null (no saving) when the
  // transcription draft gate refuses the cue.
  sourceId: async () => {
    const cue = V.cues[V.index];
    if (!cue || !asr.draftGate()) return null;
    return ensureClip(cue);
  },
  // After a save from the cue shown: it is analysed again.
  refresh: async () => {
    if (V.index >= 0) await mat.analyseCue(V.index, true);
    mat.refreshSave?.();
  },
  // After any save: every cue kept was analysed before it and may show the word's old state; each
  // is analysed again when next shown.
  forget: () => {
    V.cache = new Map();
  },
  currentSentence: () => V.cues[V.index]?.text ?? null,
  beforeLookup: () => mat.pause(),
  afterRender: () => requestAnimationFrame(() => mat.repage()),
};

mat.view = view;

mat.analyseText = async (text) => {
  const toks = await api('analyze', { text, lang: 'ja' });
  return Array.isArray(toks) ? toks : [];
};

function hideCard() {
  const card = view.card;
  if (!card) return;
  nextRequest();
  card.hidden = true;
  delete card.dataset.key;
  markTokSel(view, null);
}

function showTranslation(cue) {
  const line = $('vd-tr');
  const text = typeof cue?.tr === 'string' ? cue.tr : '';
  line.textContent = text;
  line.hidden = !text;
}

async function analyserMessage() {
  const st = await api('ja_status');
  const state = st && typeof st === 'object' && st.state ? st.state : 'loading';
  if (state !== 'failed') return { state, node: h('span', { class: 'parse-wait' }, tr('日语分析还在载入…(词典约 200MB,首次会慢一些)')) };
  const [before, after] = tr('日语分词词典没能载入 —— 关掉 tessoru、删除 <code>{0}</code> 再重开,约 50MB 会自动重下(下载条走完前别关)').split('<code>{0}</code>');
  return { state, node: h('span', { class: 'parse-wait' }, before ?? '', h('code', null, String(st.unidic ?? '')), after ?? '') };
}

// An empty analysis: the cue's text with the analyser's state, retried only while it loads.
async function showUnanalysed(i, cue) {
  V.tokens = [];
  view.tokens = [];
  ranges = [];
  lit = -1;
  const msg = await analyserMessage();
  if (V.index !== i) return;
  $('vd-parse').replaceChildren(h('div', { class: 'vd-plain jp', lang: 'ja' }, cue.text), msg.node);
  showTranslation(cue);
  $('vd-pager').hidden = true;
  $('vd-unknowns').hidden = true;
  hideCard();
  asr.renderDraftBar(i, false);
  mat.refreshSave?.();
  clearTimeout(retryTimer);
  if (msg.state === 'loading') {
    retryTimer = setTimeout(() => {
      if (V.index === i) mat.analyseCue(i, true);
    }, RETRY_MS);
  }
}

function showTokens(i, cue, toks) {
  V.tokens = toks;
  view.tokens = toks;
  view.selected.clear();
  hideCard();
  ranges = wordRanges(toks);
  lit = -1;
  page = 0;
  renderTokens(view);
  showTranslation(cue);
  renderUnknowns(view);
  if (!mat.isPaused()) $('vd-unknowns').hidden = true;
  asr.renderDraftBar(i, false);
  mat.refreshSave?.();
}

/** Analyses cue i and shows it; `force` skips the token cache. Stale answers are dropped. */
mat.analyseCue = async (i, force = false) => {
  const cue = V.cues[i];
  if (!cue) return;
  const no = ++analyseNo;
  const cache = V.cache;
  const cached = force ? null : cache.get(cue.text);
  const toks = Array.isArray(cached) && cached.length ? cached : await mat.analyseText(cue.text);
  if (V.cues[i] !== cue) return;
  // Not into a cache emptied by a save meanwhile: the answer may be from before it.
  if (toks.length && V.cache === cache) cache.set(cue.text, toks);
  if (V.index !== i || (no !== analyseNo && !force)) return;
  if (!toks.length) return void showUnanalysed(i, cue);
  showTokens(i, cue, toks);
};

mat.resetStudy = () => {
  clearTimeout(retryTimer);
  clearTimeout(hintTimer);
  analyseNo++;
  V.tokens = [];
  view.tokens = [];
  view.selected.clear();
  ranges = [];
  lit = -1;
  pages = [0];
  page = 0;
  hideCard();
  $('vd-parse').replaceChildren();
  $('vd-unknowns').hidden = true;
  $('vd-tr').hidden = true;
  $('vd-pager').hidden = true;
  mat.clearHint();
  mat.resetSave?.();
  mat.stopShadow?.();
};

// ---------------------------------------------------------------------------------------------
// Pages of the parse pane

function showPage(p) {
  page = Math.max(0, Math.min(pages.length - 1, p));
  const inner = $('vd-parse').firstElementChild;
  if (inner) inner.style.transform = `translateY(${-(pages[page] - pages[0])}px)`;
  $('vd-pg-num').textContent = `${page + 1}/${pages.length}`;
  $('vd-pg-prev').disabled = page === 0;
  $('vd-pg-next').disabled = page === pages.length - 1;
}

/** Measures the rendered tokens into pages; the pager shows only for more than one. */
mat.repage = () => {
  const box = $('vd-parse');
  const toks = [...box.querySelectorAll('.tok')];
  if (!toks.length) {
    pages = [0];
    $('vd-pager').hidden = true;
    return;
  }
  const inner = box.firstElementChild;
  const shift = inner?.style.transform;
  if (inner) inner.style.transform = '';
  const top = box.getBoundingClientRect().top;
  const boxes = toks.map((t) => {
    const r = t.getBoundingClientRect();
    return { top: r.top - top, bottom: r.bottom - top };
  });
  if (inner) inner.style.transform = shift;
  pages = pageStarts(linesOf(boxes), box.clientHeight);
  $('vd-pager').hidden = pages.length < 2;
  showPage(Math.min(page, pages.length - 1));
};

mat.turnPage = (dir) => {
  if (pages.length > 1) showPage(page + dir);
};

// ---------------------------------------------------------------------------------------------
// Word highlighting from per-character times (transcribed cues only)

mat.highlight = (ms) => {
  const cue = V.cues[V.index];
  if (mat.isPaused() || !Array.isArray(cue?.char_ms) || !cue.char_ms.length || !ranges.length) return;
  const w = wordAt(ranges, charAt(cue.char_ms, ms));
  if (w === lit) return;
  const box = $('vd-parse');
  box.querySelector('.tok.speaking')?.classList.remove('speaking');
  lit = w;
  const el = w >= 0 ? box.querySelector(`.tok[data-i="${w}"]`) : null;
  if (!el) return;
  el.classList.add('speaking');
  const inner = box.firstElementChild;
  const top = el.getBoundingClientRect().top - inner.getBoundingClientRect().top + pages[0];
  const p = pageOf(pages, top);
  if (p !== page) showPage(p);
};

// ---------------------------------------------------------------------------------------------
// Autopause hint

async function hintCount() {
  if (hintsLeft !== null) return hintsLeft;
  const n = Number.parseInt(await api('get_pref', { key: 'video_ap_hints' }), 10);
  hintsLeft = Number.isFinite(n) && n > 0 ? n : 0;
  if (hintsLeft === 0 && !(await api('get_pref', { key: 'video_ap_seen' }))) {
    hintsLeft = AUTOPAUSE_HINTS;
    api('set_pref', { key: 'video_ap_seen', value: '1' });
  }
  return hintsLeft;
}

mat.autopauseHint = async () => {
  $('vd-play').classList.add('pulse');
  if ((await hintCount()) <= 0) return;
  hintsLeft--;
  api('set_pref', { key: 'video_ap_hints', value: String(hintsLeft) });
  const bubble = $('vd-hint');
  bubble.replaceChildren(tr('这一句放完了,自动停下等你'),
    ...[['Space', '继续'], ['R', '重听'], ['S', '跟读'], ['A', '关掉逐句暂停']].map(([k, t]) =>
      h('span', { class: 'vd-hint-k' }, h('kbd', null, k), tr(t))));
  bubble.hidden = false;
  bubble.classList.remove('fade');
  clearTimeout(hintTimer);
  hintTimer = setTimeout(() => bubble.classList.add('fade'), HINT_MS);
};

mat.clearHint = () => {
  clearTimeout(hintTimer);
  $('vd-play')?.classList.remove('pulse');
  const bubble = $('vd-hint');
  if (bubble) {
    bubble.hidden = true;
    bubble.replaceChildren();
  }
};

mat.initStudy = () => {
  $('vd-pg-prev').addEventListener('click', () => mat.turnPage(-1));
  $('vd-pg-next').addEventListener('click', () => mat.turnPage(1));
  // While a transcribed cue plays, words are lit between the element's time updates.
  setInterval(() => {
    if (activeScreen() !== 'video' || !V.path || !V.draft || mat.isPaused()) return;
    mat.highlight(mat.playheadMs());
  }, TICK_MS);
};

