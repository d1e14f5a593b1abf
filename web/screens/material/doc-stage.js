// The document stage of the Material screen: a text document (or a PDF through pdf-doc.js) shown
// as pages of sentences, one of them current, analysed under the page, read aloud one by one or
// on and on, shadowed and saved. Sentences come only from the back end, so a saved sentence's
// offset always points back to the same sentence. The screen calls the exported hooks.
import { tr, TR } from '../../i18n.js';
import { api, apiResult } from '../../bridge.js';
import { pingNav, markTokSel } from '../../frame.js';
import { h, icon } from '../el.js';
import { renderTokens, renderUnknowns, showLookup } from '../lookup.js';
import { nextRequest } from '../lookup-card.js';
import {
  speakWithHint, stopTts, synthBuffer, splitForTts, applySpeed, syncRateSelect, wakeAudio, sentencePlaying, ttsSpeed,
} from '../../speech.js';
import { recording, stopRec } from '../../audio.js';
import { createReadOn } from './doc-readon.js';
import { createTextBody } from './doc-text.js';
import { createShadow } from './doc-shadow.js';
import { positionText, backText, gate, clampIndex } from './doc-pages.js';
import { sentenceAt } from './pdf-align.js';
import { createPdfDoc, isPdfPath } from './pdf-doc.js';

const RATES = ['0.50', '0.60', '0.75', '0.90', '1.00', '1.10', '1.25', '1.50'];
const SAVE_SI_MS = 1200;
const RETRY_MS = 1200;
const WHEEL_GAP_MS = 260;
const RESIZE_MS = 160;
// Room kept under a text page for the analysed sentence and its actions.
const ROOM_BELOW = 300;

let mat = null;
let els = null;
let body = null; // the text body
let pdf = null; // the PDF pages
let shadow = null;
let reader = null;
let repageTimer = 0;

// The open document.
const D = {
  path: null,
  title: '',
  kind: '',
  sentences: [],
  index: -1,
  tokens: [],
  tokensOf: -1, // the sentence whose tokens are shown
  cache: new Map(),
  pending: Promise.resolve(),
  browsing: false,
  clip: null, // {key, id}
  saveTimer: 0,
  retryTimer: 0,
  lastWheel: -Infinity,
};

const now = () => mat?.now?.() ?? Date.now();
const toast = (text) => mat?.toast(text);
const isPdf = () => D.kind === 'pdf';

// The analysed view of the current sentence, in the stage's own containers.
const view = {
  prefix: 'dc-',
  isLookup: false,
  tokens: [],
  selected: new Set(),
  get block() {
    return els?.parse;
  },
  get unknowns() {
    return els?.unknowns;
  },
  get card() {
    return els?.lookup;
  },
  sourceId: () => clipId(),
  // After a save from the sentence shown: it is analysed again.
  refresh: () => analyse(D.index, true),
  // After any save: every sentence kept was analysed before it and may show the word's old state;
  // each is analysed again when next shown.
  forget: () => {
    D.cache = new Map();
  },
  currentSentence: () => D.sentences[D.index]?.text ?? '',
  beforeLookup: () => stopRead(),
};

// ---------------------------------------------------------------------------------------------
// Markup

function button(id, text, title, cls = 'btn sm') {
  return h('button', { id, class: cls, title: title ? tr(title) : null }, tr(text));
}

function build(host) {
  const rate = h('select', { id: 'dc-rate', class: 'dc-sel', title: tr('朗读速度'), 'aria-label': tr('朗读速度') },
    RATES.map((v) => h('option', { value: v }, `${Number(v).toFixed(2).replace(/0$/, '')}×`)));
  const zoom = h('select', { id: 'dc-zoom', class: 'dc-sel', title: tr('缩放'), 'aria-label': tr('缩放'), hidden: true },
    [['fit-w', '适合宽度'], ['fit', '整页'], ['1.25', '125%'], ['1.5', '150%'], ['2', '200%']].map(([v, t]) => h('option', { value: v }, tr(t))));
  const e = {
    title: h('b', { id: 'dc-title', class: 'dc-title' }),
    kind: h('span', { id: 'dc-kind', class: 'dc-kind' }),
    zoom,
    close: button('dc-close', '换一份', '关掉这份,换一个', 'btn sm quiet'),
    gate: h('div', { id: 'dc-gate', class: 'dc-gate', hidden: true }),
    body: h('div', { id: 'dc-body', class: 'dc-body' }),
    pdf: h('div', { id: 'dc-pdf', class: 'dc-pdf', hidden: true }),
    pgPrev: h('button', { id: 'dc-pg-prev', class: 'iconbtn', title: tr('上一页 (PageUp)'), 'aria-label': tr('上一页') }, '‹'),
    pgNum: h('span', { id: 'dc-pg-num' }),
    pgNext: h('button', { id: 'dc-pg-next', class: 'iconbtn', title: tr('下一页 (PageDown)'), 'aria-label': tr('下一页') }, '›'),
    pos: h('span', { id: 'dc-pos', class: 'dc-pos' }),
    back: h('button', { id: 'dc-back', class: 'btn sm dc-back', hidden: true }),
    parse: h('div', { id: 'dc-parse', class: 'parse jp dc-parse', lang: 'ja' }),
    unknowns: h('div', { id: 'dc-unknowns', class: 'lk-unknowns', hidden: true }),
    prev: h('button', { id: 'dc-prev', class: 'iconbtn', title: tr('上一句 (←)'), 'aria-label': tr('上一句') }, '‹'),
    play: h('button', { id: 'dc-play', class: 'btn sm dc-play' }),
    next: h('button', { id: 'dc-next', class: 'iconbtn', title: tr('下一句 (→)'), 'aria-label': tr('下一句') }, '›'),
    readon: button('dc-readon', '连读', '从这句一直读下去'),
    rate,
    shadow: button('dc-shadow', '跟读', '跟读这句 (S)'),
    save: button('dc-save', '收藏', '收藏这句 (F)'),
    sh: h('div', { id: 'dc-sh', class: 'vd-sh dc-sh', hidden: true }),
    lookup: h('aside', { id: 'dc-lookup', class: 'lookup card dc-lookup', hidden: true }),
  };
  e.pager = h('span', { id: 'dc-pager', class: 'dc-pager', hidden: true }, e.pgPrev, e.pgNum, e.pgNext);
  host.replaceChildren(
    h('div', { class: 'dc-top' }, h('span', { class: 'dc-name' }, e.title, e.kind), h('span', { class: 'dc-top-acts' }, e.zoom, e.close)),
    e.gate,
    h('div', { class: 'card dc-page' }, e.body, e.pdf),
    h('div', { class: 'dc-nav' }, e.pager, e.pos, e.back),
    h('div', { id: 'dc-cue', class: 'card dc-cue' }, e.parse, e.unknowns,
      h('div', { class: 'dc-acts' }, e.prev, e.play, e.next, e.readon, e.rate, e.shadow, e.save), e.sh),
    e.lookup,
  );
  return e;
}

// ---------------------------------------------------------------------------------------------
// Pages

const pageCount = () => (isPdf() ? pdf.pageCount : body.pageCount);
const pageOfIndex = (i) => (isPdf() ? pdf.pageOf(i) : body.pageOf(i));
const shownPage = () => (isPdf() ? pdf.shownPage : body.shownPage);
const currentPage = () => (D.index < 0 ? 0 : pageOfIndex(D.index));

function showPage(p, opts = {}) {
  if (isPdf()) pdf.showPage(p, opts);
  else body.showPage(p);
  paintNav();
}

function paintNav() {
  const n = pageCount();
  const p = shownPage();
  els.pager.hidden = n <= 1;
  els.pgNum.textContent = `${p + 1} / ${n}`;
  els.pgPrev.disabled = p <= 0;
  els.pgNext.disabled = p >= n - 1;
  els.pos.textContent = D.index < 0 ? '' : positionText(D.index, D.sentences.length, currentPage(), n);
  const back = backText({ browsing: D.browsing, shownPage: p, currentPage: currentPage(), reading: reader.reading });
  els.back.hidden = back === null;
  if (back !== null) els.back.textContent = back;
  // Marks that the pages and the page count are final for the present size.
  els.body.toggleAttribute('data-paged', !isPdf() && !repageTimer && body.paged);
}

/** Turns the shown page by dir without touching the current sentence. */
export function turnPage(dir, opts = {}) {
  if (!D.path) return;
  const p = shownPage() + dir;
  if (p < 0 || p >= pageCount()) return;
  D.browsing = p !== currentPage();
  showPage(p, { turned: true, ...opts });
}

/** Back to the current sentence's page. */
function backToCurrent() {
  if (!D.browsing) return;
  D.browsing = false;
  if (shownPage() !== currentPage()) showPage(currentPage(), { turned: true });
  else paintNav();
}

function repage() {
  if (!D.path || isPdf()) return;
  // Measured afresh: boxes taken while the window was still changing are not trusted.
  const kept = { browsing: D.browsing, current: D.index, shownFirst: body.shownFirst };
  body.trim();
  body.paginate(visibleHeight());
  showPage(body.keptPage(kept));
}

// Pages again once the size has stopped changing: a window resize, the rail folding in as the
// window narrows (its width is animated, with no resize event of its own), a width mode.
function scheduleRepage() {
  els.body.removeAttribute('data-paged');
  clearTimeout(repageTimer);
  repageTimer = setTimeout(() => {
    repageTimer = 0;
    if (isPdf()) pdf.rerender();
    else repage();
  }, RESIZE_MS);
}

// The text's width changed: only the shown page stays laid out until the re-page.
function textWidthChanged(width) {
  if (!D.path || isPdf() || !width) return;
  // Nothing measured yet (the stage shows before the text is laid out): the first measure is at
  // this width anyway.
  if (!repageTimer && (body.laidWidth === null || width === body.laidWidth)) return;
  body.trim();
  scheduleRepage();
}

function visibleHeight() {
  const top = els.body.getBoundingClientRect().top;
  return Math.min(900, Math.max(240, globalThis.innerHeight - top - ROOM_BELOW));
}

// ---------------------------------------------------------------------------------------------
// Current sentence

/** Goes to sentence i: the only way the current sentence changes. */
export function goTo(i) {
  if (!D.path || i < 0 || i >= D.sentences.length || !Number.isInteger(i)) return;
  const moved = i !== D.index;
  D.index = i;
  if (moved) reader.jumped();
  if (isPdf()) pdf.highlight(i);
  else body.highlight(i);
  if (!D.browsing && shownPage() !== currentPage()) showPage(currentPage());
  paintNav();
  clearTimeout(D.saveTimer);
  const path = D.path;
  D.saveTimer = setTimeout(() => {
    if (D.path === path) mat.updateEntry(path, { si: D.index });
  }, SAVE_SI_MS);
  paintSave();
  D.pending = analyse(i, false);
}

async function analyserState() {
  const st = await api('ja_status');
  return st && typeof st === 'object' && st.state ? st : { state: 'loading' };
}

function showWaiting(text, st) {
  const box = h('div', { class: 'parse-wait' });
  if (st.state === 'failed') {
    const [before, after] = tr('日语分词词典没能载入 —— 关掉 tessoru、删除 <code>{0}</code> 再重开,约 50MB 会自动重下(下载条走完前别关)').split('<code>{0}</code>');
    box.append(before ?? '', h('code', null, String(st.unidic ?? '')), after ?? '');
  } else box.textContent = tr('日语分析还在载入…(词典约 200MB,首次会慢一些)');
  els.parse.replaceChildren(h('p', { class: 'dc-raw jp' }, text), box);
}

async function analyse(i, force) {
  const s = D.sentences[i];
  if (!s) return;
  clearTimeout(D.retryTimer);
  let toks = force ? null : D.cache.get(s.text);
  if (!toks) {
    const cache = D.cache;
    toks = await api('analyze', { text: s.text, lang: 'ja' });
    if (D.index !== i || D.sentences[i] !== s) return;
    if (!Array.isArray(toks) || !toks.length) {
      view.tokens = [];
      D.tokensOf = -1;
      hideCard();
      els.unknowns.hidden = true;
      const st = await analyserState();
      if (D.index !== i || D.sentences[i] !== s) return;
      showWaiting(s.text, st);
      if (st.state === 'loading') D.retryTimer = setTimeout(() => D.index === i && analyse(i, true), RETRY_MS);
      return;
    }
    // Not into a cache emptied by a save meanwhile: the answer may be from before it.
    if (D.cache === cache) cache.set(s.text, toks);
  }
  view.tokens = toks;
  view.selected.clear();
  D.tokensOf = i;
  hideCard();
  renderTokens(view);
  renderUnknowns(view);
}

function hideCard() {
  const card = view.card;
  if (!card || card.hidden) return;
  nextRequest();
  card.hidden = true;
  delete card.dataset.key;
  markTokSel(view, null);
}

// ---------------------------------------------------------------------------------------------
// Reading aloud

/**
 * Speaks sentence i with its words marked; the end time of its last piece, or null. `alive` says
 * whether the reading still wants it once the sentence's analysis is in: a slow analysis must not
 * voice a sentence after a stop or pause.
 */
async function speakSentence(i, alive = () => true) {
  hideCard();
  await D.pending;
  const s = D.sentences[i];
  if (!s || !alive()) return null;
  const shown = D.tokensOf === i;
  const timeline = await speakWithHint(s.text, shown ? view.block : null, shown ? view.tokens : []);
  const last = Array.isArray(timeline) ? timeline[timeline.length - 1] : null;
  return last ? last.startAt + last.duration : null;
}

async function prefetch(indexes, alive) {
  for (const i of indexes) {
    for (const chunk of splitForTts(String(D.sentences[i]?.text ?? '').trim())) {
      if (!alive()) return;
      await synthBuffer(chunk.text, 'ja', true);
    }
  }
}

function makeReader() {
  return createReadOn({
    speak: speakSentence,
    stopSpeech: () => stopTts(),
    prefetch,
    audioNow: () => wakeAudio()?.currentTime ?? 0,
    index: () => D.index,
    count: () => D.sentences.length,
    goTo,
    done: () => toast('读完了'),
    changed: paintPlay,
    playing: () => sentencePlaying,
  });
}

function paintPlay() {
  if (!els) return;
  const busy = reader.reading || reader.speaking || sentencePlaying;
  let text = '朗读';
  let title = '念这一句 (Space)';
  if (reader.paused) [text, title] = ['继续', '接着念(从这一句的开头)'];
  else if (busy) [text, title] = ['暂停', '暂停;再点一下接着念'];
  els.play.replaceChildren(icon(reader.paused || !busy ? 'i-play' : 'i-stop'), tr(text));
  els.play.title = tr(title);
  els.readon.textContent = tr(reader.reading ? '结束连读' : '连读');
  els.readon.title = tr(reader.reading ? '退出连读,回到单句' : '从这句一直读下去');
  els.readon.classList.toggle('on', reader.reading);
  if (D.path) paintNav();
}

function pressPlay() {
  if (D.index < 0) return toast('先点一句');
  if (reader.paused) {
    backToCurrent();
    return reader.resume();
  }
  if (reader.reading || reader.speaking || sentencePlaying) return reader.pause();
  backToCurrent();
  reader.playOne();
}

function pressReadOn() {
  if (reader.reading) return reader.stop();
  if (D.index < 0) return toast('先点一句');
  backToCurrent();
  reader.start();
}

/** Stops reading aloud, also when paused. */
export function stopRead() {
  reader?.stop();
}

function changeRate(value) {
  applySpeed(value);
  api('set_pref', { key: 'tts_speed', value: String(ttsSpeed) });
  if (reader.reading && !reader.paused) reader.speedChanged();
  else if (sentencePlaying || reader.speaking) reader.playOne();
  else reader.jumped();
}

// ---------------------------------------------------------------------------------------------
// Shadowing and saving

async function pressShadow() {
  if (D.index < 0) return toast('先点一句');
  stopRead();
  backToCurrent();
  const i = D.index;
  shadow.start(D.sentences[i].text);
}

async function clipId() {
  const s = D.sentences[D.index];
  if (!s || !D.path) return null;
  const key = `${D.path}|${s.char_start}`;
  if (D.clip?.key === key) return D.clip.id;
  const id = await api('doc_add_clip', { text: s.text, charAt: s.char_start, lang: 'ja' });
  if (id == null) return null;
  D.clip = { key, id };
  return id;
}

let saveAsk = 0;
async function paintSave() {
  const mine = ++saveAsk;
  const s = D.sentences[D.index];
  const id = s ? await api('vocab_id_for', { lemma: s.text, lang: 'ja' }) : null;
  if (mine !== saveAsk || !els) return;
  const saved = id != null;
  els.save.classList.toggle('on', saved);
  els.save.replaceChildren(...(saved ? [icon('i-check'), tr('已收藏')] : [tr('收藏')]));
  els.save.title = tr(saved ? '已收藏 · 点击取消' : '收藏这句 (F)');
}

async function pressSave() {
  stopRead();
  const i = D.index;
  const s = D.sentences[i];
  if (!s) return toast('先点一句');
  const existing = await api('vocab_id_for', { lemma: s.text, lang: 'ja' });
  if (existing != null) {
    const done = await api('remove_vocab', { id: existing });
    toast(done ? '已取消收藏' : '取消失败');
  } else {
    const sid = await clipId();
    const id = sid == null ? null : await api('add_vocab', { lemma: s.text, reading: '', lang: 'ja', gloss: '', sourceId: sid });
    if (id != null) {
      pingNav('words');
      toast(TR`已收藏这句 · 出自 ${D.title} 第 ${i + 1} 句`);
    } else toast('收藏失败');
  }
  paintSave();
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

function reset() {
  stopRead();
  if (recording()) stopRec();
  shadow?.close();
  clearTimeout(D.saveTimer);
  clearTimeout(D.retryTimer);
  pdf?.close();
  body?.clear();
  Object.assign(D, { path: null, title: '', kind: '', sentences: [], index: -1, tokens: [], tokensOf: -1, browsing: false, clip: null });
  D.cache = new Map();
  view.tokens = [];
  view.selected.clear();
}

const titleOf = (path) => {
  const name = String(path).split(/[\\/]/).pop() || '';
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
};

function paintGate(density) {
  const g = gate(density);
  els.gate.hidden = !g.warn;
  if (!g.warn) return els.gate.replaceChildren();
  els.gate.replaceChildren(h('b', null, tr('这份文档几乎全是表格 / 数字')),
    h('p', null, TR`每 100 字里只有 ${g.text} 个助词(正常文章 15 以上)。表格里的字会被横着拼成假句子:字都对,顺序全错。点词查义照常能用,逐句朗读和跟读多半没意义。`));
}

/**
 * Shows an opened document: state, stage, title, gate, body, then the start sentence (the
 * sentence at `opts.charAt`, else the stored one). `kindText` is the kind line.
 */
async function present(path, doc, kindText, opts) {
  mat.closeVideo();
  reset();
  Object.assign(D, { path, title: titleOf(path), kind: doc.kind, sentences: doc.sentences });
  mat.showStage('doc');
  els.title.textContent = D.title;
  els.title.title = path;
  els.kind.textContent = kindText;
  els.zoom.hidden = !isPdf();
  els.body.hidden = isPdf();
  els.pdf.hidden = !isPdf();
  mat.setWidth(isPdf() ? 'wide' : '');
  paintGate(doc.particle_density);
  api('doc_remember', { path });
  const list = await mat.readRecent();
  const entry = list.find((e) => e.path === path);
  let start = clampIndex(entry?.si, D.sentences.length);
  if (typeof opts.charAt === 'number') start = sentenceAt(D.sentences, opts.charAt);
  if (isPdf()) pdf.present(opts.loaded, start);
  else {
    body.render(D.sentences);
    body.paginate(visibleHeight());
  }
  D.index = -1;
  showPage(pageOfIndex(start));
  goTo(start);
  if (start > 0 && typeof opts.charAt !== 'number') toast(TR`从上次的第 ${start + 1} 句继续`);
  await mat.rememberEntry(path, D.title);
  mat.renderRecent();
  return true;
}

/** Opens a document or PDF; `opts.charAt` goes to the sentence holding that offset. */
export async function openDoc(path, opts = {}) {
  if (!mat) return false;
  if (isPdfPath(path)) {
    const got = await pdf.load(path, (title) => {
      els.title.textContent = title;
    });
    if (!got) return false;
    return present(path, got.doc, got.kindText, { ...opts, loaded: got.loaded });
  }
  const r = await apiResult('doc_open', { path });
  if (!r.ok || !r.value) {
    toast(r.ok ? '打不开这份文档' : r.error || '打不开这份文档');
    return false;
  }
  if (!Array.isArray(r.value.sentences) || !r.value.sentences.length) {
    toast('这份文档里没抽到文字(可能整份都是扫描图片)');
    return false;
  }
  return present(path, r.value, r.value.kind, opts);
}

/** Closes the open document quietly (a video is opening); never shows the drop zone. */
export function closeDoc() {
  reset();
  if (els) {
    for (const el of [els.title, els.kind, els.pos]) el.textContent = '';
    els.gate.hidden = true;
    els.lookup.hidden = true;
    els.parse.replaceChildren();
    els.unknowns.hidden = true;
  }
}

export const docIsOpen = () => D.path !== null;

/** The width mode the open document wants: '' or 'wide'. */
export const docWidthMode = () => (D.path === null ? '' : isPdf() ? 'wide' : '');

function closeByButton() {
  closeDoc();
  mat.setWidth('');
  mat.showStage('drop');
  mat.renderRecent();
}

// ---------------------------------------------------------------------------------------------
// Keys, wheel, resize

/** A key on the visible document stage; true when handled. */
export function onDocKey(e) {
  if (!D.path) return false;
  switch (e.key) {
    case 'ArrowLeft':
      stopRead();
      goTo(D.index - 1);
      return true;
    case 'ArrowRight':
      stopRead();
      goTo(D.index + 1);
      return true;
    case ' ':
      pressPlay();
      return true;
    case 's':
    case 'S':
      pressShadow();
      return true;
    case 'f':
    case 'F':
      pressSave();
      return true;
    case 'PageUp':
      turnPage(-1);
      return true;
    case 'PageDown':
      turnPage(1);
      return true;
    default:
      return false;
  }
}

function onWheel(e) {
  if (!D.path || !e.deltaY) return;
  e.preventDefault();
  const t = now();
  if (t - D.lastWheel < WHEEL_GAP_MS) return;
  D.lastWheel = t;
  turnPage(Math.sign(e.deltaY));
}

function pick(i) {
  stopRead();
  goTo(i);
}

/** Once, the first time the Material screen is shown; `mat` is the screen's service object. */
export function initDocStage(services) {
  mat = services;
  const host = document.getElementById('dc-stage');
  if (!host || els) return;
  els = build(host);
  reader = makeReader();
  // The page count settles once the whole text is laid out, after the first page is shown.
  body = createTextBody(els.body, pick, {
    onPaged: () => D.path && !isPdf() && paintNav(),
    onWidth: () => D.path && !isPdf() && scheduleRepage(),
  });
  shadow = createShadow(els.sh, { speak: (text) => speakOne(text), toast });
  pdf = createPdfDoc(els.pdf, {
    toast,
    now,
    pick,
    turn: (dir, opts) => turnPage(dir, opts),
    state: () => D,
    zoomSelect: els.zoom,
  });
  els.close.addEventListener('click', closeByButton);
  els.pgPrev.addEventListener('click', () => turnPage(-1));
  els.pgNext.addEventListener('click', () => turnPage(1));
  els.back.addEventListener('click', backToCurrent);
  els.prev.addEventListener('click', () => {
    stopRead();
    goTo(D.index - 1);
  });
  els.next.addEventListener('click', () => {
    stopRead();
    goTo(D.index + 1);
  });
  els.play.addEventListener('click', pressPlay);
  els.readon.addEventListener('click', pressReadOn);
  els.shadow.addEventListener('click', pressShadow);
  els.save.addEventListener('click', pressSave);
  els.rate.addEventListener('change', () => changeRate(els.rate.value));
  els.body.addEventListener('wheel', onWheel, { passive: false });
  document.addEventListener('tts-sentence', paintPlay);
  let width = globalThis.innerWidth;
  globalThis.addEventListener('resize', () => {
    // At once, before the new width lays out the whole text: only the shown page stays.
    if (globalThis.innerWidth !== width && D.path && !isPdf()) body.trim();
    width = globalThis.innerWidth;
    scheduleRepage();
  });
  new ResizeObserver((entries) => textWidthChanged(entries.at(-1).contentRect.width)).observe(els.body);
  syncRateSelect();
  paintPlay();
}

// The shadowing panel's model reading: the sentence without word marks; truthy when it sounded.
async function speakOne(text) {
  const timeline = await speakWithHint(text, null, []);
  return Array.isArray(timeline) && timeline.length > 0;
}
