// Speaking practice screen: one practice session step by step. Mechanical drills are said aloud and
// judged by the back end from the recording (or, in silent mode, shown as a blank to fill and then
// the answer), the production step is typed, and the finished session asks for the self-rating of
// the saved words it reviewed. The frame calls init() once, load() on showing the screen (the
// entry from the side rail) and onSpace() for the Space key while the screen is active.
import { tr, TR, locale } from '../i18n.js';
import { api, tipShow } from '../bridge.js';
import { $, show, toast, reduceMotion } from '../frame.js';
import { h, icon } from './el.js';
import { startRec, stopRec, dropRec, recording, pcmHasSpeech, showPitch, REC_RATE } from '../audio.js';
import { int16ToB64, playTTS } from '../speech.js';
import { lineIcon, arrowIcon, sparkleIcon, cleanTarget } from './practice-shared.js';

export let curStep = null;
export let lastStructure = '';
export let lastVoicePcm = null;
export let practiceSilent = false;
let silentRevealed = false;
let spokenText = '';
let lastReviewTerm = '';
let promptGen = 0;
let skipEntry = false;
let starting = false;

const SRC_LABELS = { grammar: 'JLPT 语法点', 'vocab-local': '收藏原句', 'vocab-cloud': 'AI 造句' };
const NO_START = '无法开始(浏览器预览或形态素未就绪)';
const KANJI = /[\u3400-\u9fff々]/;

const scr = () => $('screen-practice');
const q = (sel) => scr().querySelector(sel);
const round = (x) => Math.floor(x + 0.5);
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const chars = (s) => [...String(s ?? '')];

const drawnCheck = () => lineIcon('M5 12.5l4.5 4.5L19 7.5', 'drawn');

// ---------------------------------------------------------------------------------------------
// Text helpers

/** The practised word: the first text of the cue enclosed in 『』 or 「」 (either may close). */
export function cueWord(cue) {
  const m = /[『「]([^』」]*)[』」]/.exec(String(cue ?? ''));
  return m ? m[1] : '';
}

/** The target sentence of a mechanical step: the first correct candidate, else the pattern. */
export function targetText(step) {
  const c = (step?.candidates || []).find((x) => x.correct);
  return c ? String(c.text ?? '') : String(step?.pattern ?? '');
}

/** Common prefix and suffix (in code points) of two sentences; the middles are what differ. */
export function diffMiddle(said, target) {
  const a = chars(said);
  const b = chars(target);
  let p = 0;
  while (p < a.length && p < b.length && a[p] === b[p]) p++;
  let s = 0;
  while (s < a.length - p && s < b.length - p && a[a.length - 1 - s] === b[b.length - 1 - s]) s++;
  const cut = (x) => [x.slice(0, p).join(''), x.slice(p, x.length - s).join(''), x.slice(x.length - s).join('')];
  return { said: cut(a), target: cut(b) };
}

function markedLine(parts, cls) {
  const [pre, mid, post] = parts;
  return h('span', { class: 'jp', lang: 'ja' }, pre, mid ? h('span', { class: cls }, mid) : null, post);
}

/** Label of a next-review preview entry. */
export function previewLabel(e) {
  const n = num(e?.n);
  if (e?.unit === 'min') return TR`${n} 分钟`;
  if (n < 30) return TR`${n} 天`;
  if (n < 365) return TR`${round(n / 30)} 个月`;
  return TR`${round(n / 36.5) / 10} 年`;
}

/** The term of a silent question: the cue's bracketed word, else the pattern's last " · " part. */
export function silentTerm(step) {
  const w = cueWord(step.cue);
  if (w) return w;
  const pat = String(step.pattern ?? '');
  const i = pat.lastIndexOf(' · ');
  return i >= 0 ? pat.slice(i + 3) : '';
}

/** Where the term sits in the target: {start, len} in code points, or null. */
export function locateTerm(term, target) {
  if (!term || /[〜~]/.test(term)) return null;
  const t = chars(target);
  const find = (needle) => {
    const idx = target.indexOf(needle);
    return idx < 0 ? -1 : chars(target.slice(0, idx)).length;
  };
  let at = find(term);
  if (at >= 0) return { start: at, len: chars(term).length, total: t.length };
  const tc = chars(term);
  const isHira = (c) => c >= '\u3040' && c <= '\u309f';
  if (tc.length >= 2 && isHira(tc[tc.length - 1]) && KANJI.test(term)) {
    let end = tc.length;
    while (end > 0 && isHira(tc[end - 1])) end--;
    const stem = tc.slice(0, end).join('');
    if (stem) {
      at = find(stem);
      if (at >= 0) return { start: at, len: end, total: t.length };
    }
  }
  return null;
}

export const blankFor = (len) => '＿'.repeat(Math.min(Math.max(len, 2), 6));

const cut40 = (s) => {
  const c = chars(s);
  return c.length > 40 ? `${c.slice(0, 40).join('')}…` : c.join('');
};

const patternHead = (pat) => {
  const p = String(pat ?? '');
  const i = p.lastIndexOf(' · ');
  return i >= 0 ? p.slice(0, i) : p;
};

// ---------------------------------------------------------------------------------------------
// Pieces of the card

function setPills(items) {
  $('step-ctx').replaceChildren(
    ...items.filter((x) => x && x.text).map((x) => h('span', { class: `pill${x.cls ? ` ${x.cls}` : ''}`, text: x.raw ? x.text : tr(x.text) })),
  );
}

// The back end's "意思:" cue carries a grammar meaning (Chinese in every interface language); only
// its label is translated. The label is too short to be matched as a pattern.
const MEANING_CUE = /^意思:([\s\S]*)$/;

function setCue(text) {
  const meaning = text ? MEANING_CUE.exec(text) : null;
  q('.cue').textContent = meaning ? TR`意思:${meaning[1]}` : text ? tr(text) : '';
}
function setCueRaw(text) {
  q('.cue').textContent = text ?? '';
}

function setNext(label, { main = false, iconEl = arrowIcon(), title = '' } = {}) {
  const b = $('step-next');
  b.className = main ? 'btn lead' : 'btn';
  b.replaceChildren(h('span', { text: tr(label) }), iconEl);
  if (title) b.title = tr(title);
  else b.removeAttribute('title');
  b.disabled = false;
}

function showCtl(withInput) {
  $('step-ctl').hidden = false;
  $('produce-in').hidden = !withInput;
}

function hideMicNote() {
  const n = $('mic-note');
  n.textContent = '';
  n.hidden = true;
}

function setFace(face) {
  if (face) scr().dataset.face = face;
  else delete scr().dataset.face;
}

function fbClear() {
  $('feedback').replaceChildren();
}

/**
 * A feedback card: kind "ok", "recast" or "notice"; head text, an optional pill; body lines and
 * buttons ({label, onClick, cls, iconEl}).
 */
function fbCard(kind, { head, pill, lines = [], buttons = [], extra = [] }) {
  const ic = kind === 'ok' ? drawnCheck() : kind === 'recast' ? icon('i-repeat') : icon('i-info');
  const headEl = h('div', { class: 'fb-h' }, ic, h('span', { text: tr(head) }), pill ? h('span', { class: 'pill', text: pill }) : null);
  const body = h('div', { class: 'fb-b' });
  for (const l of lines) body.append(l);
  for (const x of extra) body.append(x);
  if (buttons.length) {
    body.append(
      h('div', { class: 'fb-btns' }, ...buttons.map((b) =>
        h('button', { class: `btn sm${b.cls ? ` ${b.cls}` : ''}`, onclick: b.onClick }, h('span', { text: tr(b.label) }), b.iconEl || null),
      )),
    );
  }
  const card = h('div', { class: `fb ${kind}` }, headEl, body.childNodes.length ? body : null);
  $('feedback').replaceChildren(card);
  return card;
}

function pitchHost() {
  const body = $('feedback').querySelector('.fb .fb-b');
  if (!body) return null;
  let host = body.querySelector('.pitch-host');
  if (!host) {
    host = h('div', { class: 'pitch-host', id: 'pitch-host' });
    body.append(host);
  }
  return host;
}

const speakJa = (text) => playTTS(text, 'ja');

// ---------------------------------------------------------------------------------------------
// Step rendering

function paintProgress(step) {
  const total = num(step.total);
  const done = num(step.done);
  $('step-count').textContent = total ? `${Math.min(done + 1, total)} / ${total}` : '';
  const host = $('step-progress');
  if (!total) {
    host.hidden = true;
    host.replaceChildren();
    return;
  }
  const n = Math.min(total, 12);
  const k = round((Math.min(done, total) / total) * n);
  host.replaceChildren(...Array.from({ length: n }, (_, i) => h('i', { class: i < k ? 'done' : i === k ? 'cur' : '' })));
  host.hidden = false;
}

/** Draws the mechanical prompt with the practised word emphasised and, later, the readings. */
function drawMechPrompt(step, { touchCue = true } = {}) {
  const target = targetText(step);
  const word = cueWord(step.cue);
  const prompt = q('.prompt');
  const at = word ? target.indexOf(word) : -1;
  if (at >= 0) {
    prompt.replaceChildren(target.slice(0, at), h('em', { text: word }), target.slice(at + word.length));
    if (touchCue) setCueRaw('');
  } else {
    prompt.replaceChildren(target);
    if (touchCue) setCueRaw(step.cue ?? '');
  }
  spokenText = target;
  const gen = ++promptGen;
  if (!target) return;
  api('analyze', { text: target, lang: 'ja', quiet: true }).then((toks) => {
    if (!Array.isArray(toks) || !toks.length || curStep !== step || gen !== promptGen) return;
    if (toks.map((t) => t.surface ?? '').join('') !== target) return;
    const span = at >= 0 ? [at, at + word.length] : null;
    let pos = 0;
    const nodes = toks.map((t) => {
      const s = String(t.surface ?? '');
      const a = pos;
      pos += s.length;
      const reading = String(t.reading ?? '');
      const inner = KANJI.test(s) && reading && reading !== s ? h('ruby', null, s, h('rt', { text: reading })) : s;
      const hit = span && a < span[1] && pos > span[0];
      return hit ? h('em', null, inner) : inner;
    });
    prompt.replaceChildren(...nodes);
  });
}

function renderMechanical(step) {
  setPills([{ text: step.pattern }, { text: '机械操练' }]);
  drawMechPrompt(step);
  showCtl(false);
  setNext('跳过', { title: '跳过这句(不评分)' });
}

function renderSilentMechanical(step) {
  const target = targetText(step);
  const term = silentTerm(step);
  const loc = locateTerm(term, target);
  setNext('看答案', { main: true, iconEl: icon('i-next'), title: '空格' });
  showCtl(false);
  if (loc) {
    setFace('q');
    setPills([{ text: patternHead(step.pattern) }, { text: '静音' }]);
    const c = chars(target);
    q('.prompt').replaceChildren(
      c.slice(0, loc.start).join(''),
      h('span', { class: 'blank', 'aria-label': tr('填空'), text: blankFor(loc.len) }),
      c.slice(loc.start + loc.len).join(''),
    );
    spokenText = target;
    setCue('填空处是什么?在心里说出整句');
    fetchHint(step, term);
    return;
  }
  const mean = /^意思[:：]\s*(.*)$/s.exec(String(step.cue ?? ''));
  setPills([{ text: step.pattern }, { text: '静音' }]);
  if (mean) {
    setFace('q mean');
    q('.prompt').replaceChildren(mean[1]);
    spokenText = target;
    setCue('用这个句型,在心里说成日语');
    return;
  }
  silentRevealed = true;
  setFace('a');
  drawMechPrompt(step, { touchCue: false });
  setCue('在心里默念一遍');
  setNext('下一句');
}

async function fetchHint(step, term) {
  const r = await api('lookup', { lemma: term, lang: 'ja' });
  const e = Array.isArray(r?.entries) ? r.entries[0] : null;
  if (!e) return;
  let hint = '';
  if (locale() === 'zh' && e.zh) hint = String(e.zh);
  else if (Array.isArray(e.senses) && e.senses.length) {
    const s = e.senses[0];
    const text = typeof s === 'string' ? s : Array.isArray(s?.glosses) ? s.glosses.join('; ') : String(s?.gloss ?? s?.text ?? '');
    hint = text.replace(/^\s*\d+\.\s*/, '').trim();
  }
  if (!hint || curStep !== step || silentRevealed) return;
  q('.ruby').textContent = TR`提示:${cut40(hint)}`;
}

function revealSilent() {
  const step = curStep;
  silentRevealed = true;
  setFace('a');
  setPills([{ text: step.pattern }, { text: '静音' }]);
  q('.ruby').textContent = '';
  drawMechPrompt(step);
  setNext('下一句');
}

function renderProduce(step) {
  setPills([{ text: step.structure, cls: 'acc' }, { text: '有意义产出' }]);
  setCue('用这个结构,说一件你自己的真事');
  q('.prompt').replaceChildren(String(step.instruction ?? ''));
  const ruby = q('.ruby');
  if (step.reference) {
    ruby.textContent = TR`参考你收藏的:${cut40(step.reference)}`;
    ruby.title = String(step.reference);
  } else {
    ruby.textContent = '';
  }
  lastStructure = String(step.structure ?? '');
  showCtl(true);
  const inp = $('produce-in');
  inp.value = '';
  inp.placeholder = tr(practiceSilent ? '打出你的句子' : '打出你的句子(机器听不准自由句,以你打的为准)');
  setNext('提交');
}

function renderRate(step) {
  setPills([]);
  const left = num(step.review_left) || 1;
  setCueRaw(left > 1 ? TR`刚才回想它难不难 · 还有 ${left - 1} 个` : tr('刚才回想它难不难'));
  q('.prompt').replaceChildren(String(step.review_term ?? ''));
  lastReviewTerm = String(step.review_term ?? '') || lastReviewTerm;
  const id = step.review_id;
  const grades = [
    ['again', '忘记'],
    ['hard', '困难'],
    ['good', '记得'],
    ['easy', '简单'],
  ];
  const row = h('div', { class: 'rating', 'data-id': String(id) },
    ...grades.map(([g, label]) =>
      h('button', { class: g, 'data-grade': g, 'data-id': String(id), onclick: (e) => rate(e.currentTarget, id, g) },
        h('span', { text: tr(label) }), h('small', { class: 'next' })),
    ),
  );
  const box = $('review-rating');
  box.replaceChildren(h('div', { class: 'rr-lbl faint', text: tr('本次练习评分') }), row);
  box.hidden = false;
  $('step-ctl').hidden = true;
  api('review_preview', { id }).then((list) => {
    if (!Array.isArray(list) || list.length !== 4) return;
    const r = box.querySelector(`.rating[data-id="${CSS.escape(String(id))}"]`);
    if (!r || !r.isConnected) return;
    r.querySelectorAll('small.next').forEach((el, i) => (el.textContent = previewLabel(list[i])));
  });
}

function renderFinish(step) {
  setPills([]);
  q('.prompt').replaceChildren(tr('这一组练完了'));
  setCueRaw(num(step.total) ? TR`${num(step.total)} 步` : '');
  showCtl(false);
  setNext('再来一组', { iconEl: icon('i-repeat') });
  const target = cleanTarget(lastStructure) || String(step.review_term ?? '') || lastReviewTerm;
  if (target) {
    const card = h('div', { class: 'fb bridge' },
      h('div', { class: 'fb-h' }, sparkleIcon(), h('span', { text: TR`把「${target}」带进真对话` })),
      h('div', { class: 'fb-b' },
        h('div', { class: 'faint', text: tr('说错了不会被打断') }),
        h('div', { class: 'fb-btns' },
          h('button', { class: 'btn sm lead', id: 'to-dialogue', onclick: () => goDialogue(target) }, h('span', { text: tr('去对话') }), arrowIcon()),
        ),
      ),
    );
    $('feedback').replaceChildren(card);
  }
}

async function goDialogue(target) {
  const d = await import('./dialogue.js');
  d.enterScaffold(target);
}

/** Draws a step record the screen received. */
export function renderStep(step) {
  if (!step || typeof step !== 'object') return;
  curStep = step;
  const kind = step.kind === 'done' ? (step.review_id != null ? 'rate' : 'finish') : String(step.kind);
  scr().dataset.kind = kind;
  $('step-fin').hidden = kind !== 'finish';
  paintProgress(step);
  const ruby = q('.ruby');
  ruby.textContent = '';
  ruby.removeAttribute('title');
  fbClear();
  $('review-rating').replaceChildren();
  $('review-rating').hidden = true;
  setFace('');
  silentRevealed = false;
  spokenText = '';
  promptGen++;
  hideMicNote();
  if (kind === 'mechanical') {
    if (practiceSilent) renderSilentMechanical(step);
    else renderMechanical(step);
  } else if (kind === 'produce') renderProduce(step);
  else if (kind === 'rate') renderRate(step);
  else renderFinish(step);
}

// ---------------------------------------------------------------------------------------------
// Empty and loading states

function clearFrame(kind) {
  curStep = null;
  scr().dataset.kind = kind;
  setFace('');
  $('step-fin').hidden = true;
  $('step-progress').hidden = true;
  $('step-progress').replaceChildren();
  $('step-count').textContent = '';
  setPills([]);
  q('.ruby').textContent = '';
  $('review-rating').hidden = true;
  $('step-ctl').hidden = true;
  fbClear();
  hideMicNote();
}

export function showEmpty(doneToday) {
  clearFrame('empty');
  const n = num(doneToday);
  setCueRaw(n > 0 ? TR`今天已经复现了 ${n} 次` : '');
  q('.prompt').replaceChildren(tr('今天没有要复现的词'));
  $('feedback').replaceChildren(
    h('div', { class: 'pr-empty' },
      h('div', { class: 'fb-btns' },
        h('button', { class: 'btn lead', id: 'pr-anyway', onclick: () => startNew(null) }, icon('i-mic'), h('span', { text: tr('照样练一组') })),
        h('button', { class: 'btn', id: 'pr-lookup', onclick: () => show('lookup') }, icon('i-search'), h('span', { text: tr('去查一句') })),
      ),
      h('div', { class: 'faint', text: tr('练一组不计入今天;收藏的词会按间隔回来') }),
    ),
  );
}

export function showLoading(source) {
  clearFrame('gen');
  setPills([]);
  $('step-ctx').replaceChildren(h('span', { class: 'pill skel' }), h('span', { class: 'pill skel' }));
  setCue(source === 'vocab-cloud' ? 'AI 正在用你收藏的词造句…' : '正在准备这一组');
  q('.prompt').replaceChildren(
    h('div', { class: 'skel-lines', role: 'status', 'aria-label': tr('加载中') }, h('i', { class: 'skel' }), h('i', { class: 'skel' })),
  );
}

async function storedSource() {
  const v = await api('get_pref', { key: 'drill_source' });
  return v == null || v === '' ? 'grammar' : String(v);
}

/** Starts a new session with the loading state; `fallback` runs when none could be started. */
async function startNew(fallback) {
  if (starting) return;
  starting = true;
  try {
    showLoading(await storedSource());
    const step = await api('start_session');
    if (step && typeof step === 'object') {
      renderStep(step);
      return;
    }
    toast(NO_START);
    if (fallback) fallback();
    else show('today');
  } finally {
    starting = false;
  }
}

function showHere() {
  skipEntry = true;
  show('practice');
  skipEntry = false;
}

// ---------------------------------------------------------------------------------------------
// Recording and judging

function setLive(live) {
  const mic = $('mic');
  mic.classList.toggle('live', live);
  const cap = q('.keyhint');
  if (live) cap.replaceChildren(tr('● 录音中…'), ' ', h('kbd', { text: tr('空格') }), ' ', tr('结束'));
  else cap.replaceChildren(h('b', { text: tr('说') }), ' · ', h('kbd', { text: tr('空格') }), ' ', tr('起停'));
}

export async function onMic() {
  if (recording()) {
    const pcm = stopRec();
    lastVoicePcm = pcm;
    setLive(false);
    if (!pcmHasSpeech(pcm)) {
      toast('没听到说话声 —— 检查麦克风(静音/没接入)');
      return;
    }
    judge(pcm);
    return;
  }
  if (!curStep || curStep.kind !== 'mechanical') {
    toast(curStep ? '这一步用下面的输入框打出你的句子' : '先从「今天」开始一组操练');
    return;
  }
  if (starting) return;
  starting = true;
  try {
    await startRec();
    setLive(true);
  } catch {
    toast('麦克风不可用 —— 检查系统输入设备/权限(换过麦的去设置里重选)');
    fbCard('notice', { head: '麦克风打不开', buttons: [{ label: '改用静音练', onClick: () => setSilent(true) }] });
  } finally {
    starting = false;
  }
}

async function judge(pcm) {
  const step = curStep;
  const cands = step?.candidates || [];
  const texts = cands.map((c) => String(c.text ?? ''));
  const ci = cands.findIndex((c) => c.correct);
  if (!cands.length || ci < 0) return;
  fbClear();
  scr().classList.add('mic-busy');
  const v = await api('fsi_voice_rescore', { audioB64: int16ToB64(pcm), sampleRate: REC_RATE, candidates: texts });
  scr().classList.remove('mic-busy');
  if (curStep !== step) return;
  if (!v || typeof v !== 'object') {
    fbClear();
    toast('语音模型未就绪');
    return;
  }
  const right = texts[ci];
  const pitch = () => showPitch(right, pitchHost(), lastVoicePcm);
  if (v.kind === 'confident' && v.picked === ci) {
    const pct = round(num(v.confidence) * 100);
    fbCard('ok', {
      head: '念对了',
      pill: TR`置信 ${pct}%`,
      lines: [h('div', { class: 'fb-line jp', lang: 'ja', text: right })],
      buttons: [
        { label: '下一题', cls: 'lead', iconEl: arrowIcon(), onClick: () => submitMech(right, true) },
        { label: '标准音', onClick: () => speakJa(right) },
        { label: '声调', onClick: pitch },
      ],
    });
    return;
  }
  if (v.kind === 'confident') {
    const said = texts[v.picked] ?? '';
    const d = diffMiddle(said, right);
    fbCard('recast', {
      head: '还差一点',
      lines: [
        h('div', { class: 'fb-line' }, h('span', { class: 'fb-k', text: tr('你说') }), markedLine(d.said, 'said-diff')),
        h('div', { class: 'fb-line' }, h('span', { class: 'fb-k', text: tr('目标') }), markedLine(d.target, 'target-diff')),
      ],
      buttons: [
        { label: '听目标句', onClick: () => speakJa(right) },
        { label: '声调', onClick: pitch },
        { label: '再说一次', onClick: fbClear },
      ],
    });
    return;
  }
  const input = h('input', { class: 'jp fb-in', lang: 'ja', type: 'text', autocomplete: 'off', spellcheck: 'false', placeholder: right });
  const confirm = async () => {
    const said = input.value.trim();
    if (!said) {
      toast('打出你说的话');
      return;
    }
    const r = await api('submit_mechanical', { confirmed: said, practiced: true });
    if (!r || curStep !== step) return;
    if (r.passed) renderStep(r.step);
    else showComparison(r.comparison, right);
  };
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') confirm();
  });
  fbCard('notice', {
    head: '没听清 —— 不替你判',
    lines: [h('div', { class: 'fb-line', text: tr('你刚说的是?打出来确认一下') }), input],
    buttons: [
      { label: '确认', cls: 'lead', onClick: confirm },
      { label: '再说一次', onClick: fbClear },
    ],
  });
  input.focus();
}

/** The note of a comparison that did not pass. */
export function comparisonNote(cmp) {
  const parts = (cmp?.diffs || []).filter((d) => d.kind !== 'match').map((d) => {
    const got = d.got ?? '';
    const exp = d.expected ?? '';
    if (d.kind === 'particle') return TR`目标助词 ${got}→${exp}`;
    if (d.kind === 'conjugation') return TR`目标形式 ${got}→${exp}`;
    if (d.kind === 'word') return TR`目标词 ${got}→${exp}`;
    return String(d.kind);
  });
  return parts.length ? parts.join(tr('、')) : tr('和目标句不一致');
}

function showComparison(cmp, right) {
  fbCard('recast', {
    head: '还差一点',
    pill: comparisonNote(cmp),
    lines: [h('div', { class: 'fb-line' }, h('span', { class: 'fb-k', text: tr('目标') }), h('b', { class: 'jp', lang: 'ja', text: right }))],
    buttons: [
      { label: '听目标句', onClick: () => speakJa(right) },
      { label: '再说一次', onClick: fbClear },
    ],
  });
}

async function submitMech(text, practiced) {
  const r = await api('submit_mechanical', { confirmed: text, practiced });
  if (r?.step) renderStep(r.step);
}

// ---------------------------------------------------------------------------------------------
// Production, step button, rating

async function submitProduction() {
  const text = $('produce-in').value.trim();
  if (!text) {
    toast('先打出你的句子');
    return;
  }
  const r = await api('submit_production', { confirmed: text });
  if (!r?.step) return;
  renderStep(r.step);
  const hint = r.hint || {};
  if (hint.kind === 'good') fbCard('ok', { head: '用上了目标结构' });
  else if (hint.kind === 'note') fbCard('recast', { head: '小提示', lines: [h('div', { class: 'fb-line', text: hint.text ?? '' })] });
  else if (hint.kind === 'again') fbCard('recast', { head: '再试一次', lines: [h('div', { class: 'fb-line', text: hint.text ?? '' })] });
  else if (hint.kind === 'unsure') fbCard('notice', { head: '没听清 —— 不替你判' });
}

async function onNext() {
  const step = curStep;
  if (!step) return;
  if (step.kind === 'mechanical') {
    if (practiceSilent && !silentRevealed) {
      revealSilent();
      return;
    }
    const c = (step.candidates || []).find((x) => x.correct);
    await submitMech(c ? String(c.text ?? '') : '', false);
    return;
  }
  if (step.kind === 'produce') {
    await submitProduction();
    return;
  }
  if (step.kind === 'done' && step.review_id == null) {
    const prev = step;
    await startNew(() => renderStep(prev));
  }
}

function slide(name, ms) {
  const card = q('.card.drill');
  if (reduceMotion() || !card.animate) return Promise.resolve();
  const frames = name === 'out'
    ? [{ transform: 'none', opacity: 1 }, { transform: 'translateX(-24px)', opacity: 0 }]
    : [{ transform: 'translateX(24px)', opacity: 0 }, { transform: 'none', opacity: 1 }];
  return card.animate(frames, { duration: ms, easing: 'ease-out' }).finished.catch(() => {});
}

async function rate(btn, id, grade) {
  const row = btn.closest('.rating');
  const buttons = [...row.querySelectorAll('button')];
  buttons.forEach((b) => {
    b.disabled = true;
    b.classList.toggle('dim', b !== btn);
  });
  btn.classList.add('pressed');
  const ok = await api('grade_vocab', { id, rating: grade });
  if (ok == null || ok === false) {
    buttons.forEach((b) => {
      b.disabled = false;
      b.classList.remove('dim', 'pressed');
    });
    toast('复习结果保存失败');
    return;
  }
  await slide('out', 170);
  const before = curStep;
  const next = await api('session_step');
  if (next && typeof next === 'object') renderStep(next);
  else if (before && before.kind === 'done') renderStep({ ...before, review_id: null, review_term: null, review_left: 0 });
  await slide('in', 320);
}

// ---------------------------------------------------------------------------------------------
// Silent mode, source picker, entry, quitting

function paintSilent() {
  const b = $('step-silent');
  b.classList.toggle('on', practiceSilent);
  b.setAttribute('aria-pressed', practiceSilent ? 'true' : 'false');
  scr().dataset.silent = practiceSilent ? '1' : '';
}

export function setSilent(on) {
  if (recording()) {
    dropRec();
    setLive(false);
  }
  practiceSilent = Boolean(on);
  paintSilent();
  api('set_pref', { key: 'practice_silent', value: practiceSilent ? '1' : '0' });
  if (curStep && curStep.kind !== 'done') renderStep(curStep);
  else fbClear();
  toast(practiceSilent ? '静音练:只看、只听,不计分' : '已切回开口练');
}

export const sourceLabel = (src) => (Object.hasOwn(SRC_LABELS, src) ? tr(SRC_LABELS[src]) : String(src));

export async function paintSource() {
  const src = await storedSource();
  let label = sourceLabel(src);
  if (src === 'grammar') {
    const lvl = await api('get_pref', { key: 'jlpt_level' });
    if (lvl) label += ` · ${lvl}`;
  }
  $('step-src-lbl').textContent = label;
  document.querySelectorAll('#step-src-menu [data-src], [data-tip="practice-source"] [data-src]').forEach((el) =>
    el.classList.toggle('on', el.dataset.src === src),
  );
  return src;
}

function setMenu(open) {
  $('step-src-menu').hidden = !open;
  $('step-src').setAttribute('aria-expanded', open ? 'true' : 'false');
}

async function chooseSource(src) {
  setMenu(false);
  if (src === (await storedSource())) return;
  const step = curStep;
  if (step && step.kind !== 'done' && num(step.done) > 0) {
    if (!window.confirm(TR`换句源会丢掉这一组已完成的 ${num(step.done)} 步,确定?`)) return;
  }
  await api('set_pref', { key: 'drill_source', value: src });
  curStep = null;
  await paintSource();
  toast(TR`句源 → ${sourceLabel(src)}`);
  if (scr().classList.contains('active')) startNew(null);
}

async function quit() {
  const step = curStep;
  if (step && num(step.done) > 0) {
    if (!window.confirm(TR`退出会丢掉这一组已完成的 ${num(step.done)} 步(不计入历史、不影响复习进度),确定?`)) return;
  }
  await api('abandon_session');
  curStep = null;
  show('today');
}

function enterScreen() {
  paintSource();
  const tip = document.querySelector('[data-tip="practice-source"]');
  if (tip) tipShow(tip.dataset.tip).then((on) => (tip.hidden = !on));
}

/** Entry from the side rail (the frame calls it on every showing of the screen). */
export async function load() {
  enterScreen();
  if (skipEntry) return;
  if (curStep) return;
  const step = await api('session_step');
  if (curStep) return;
  if (step && typeof step === 'object' && (num(step.total) > 0 || step.review_id != null)) {
    renderStep(step);
    return;
  }
  const t = await api('today', { lang: 'ja' });
  if (curStep) return;
  if (t && Array.isArray(t.due) && t.due.length === 0) {
    showEmpty(t.doneToday);
    return;
  }
  startNew(null);
}

async function onTodayStart() {
  const btn = $('today-start');
  showHere();
  if (btn.dataset.resume === '1') {
    const step = await api('session_step');
    if (step && typeof step === 'object') renderStep(step);
    else {
      toast(NO_START);
      show('today');
    }
    return;
  }
  startNew(null);
}

async function onTodayRestart() {
  const done = num(Number($('today-restart').dataset.done));
  if (done > 0 && !window.confirm(TR`重开一组会丢掉当前这组已完成的 ${done} 步,确定?`)) return;
  showHere();
  startNew(null);
}

export function onSpace() {
  if (practiceSilent) {
    if (curStep?.kind === 'mechanical') $('step-next').click();
    return;
  }
  onMic();
}

export function onEscape() {
  setMenu(false);
}

export function init() {
  $('mic').addEventListener('click', () => onMic());
  $('play').addEventListener('click', () => {
    const t = spokenText || q('.prompt').textContent;
    if (t) speakJa(t);
  });
  $('step-next').addEventListener('click', () => onNext());
  $('produce-in').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) submitProduction();
  });
  $('step-silent').addEventListener('click', () => setSilent(!practiceSilent));
  $('step-quit').addEventListener('click', () => quit());
  $('step-src').addEventListener('click', (e) => {
    e.stopPropagation();
    setMenu($('step-src-menu').hidden);
  });
  document.addEventListener('click', (e) => {
    if (!$('step-src-menu').hidden && !$('step-src-menu').contains(e.target)) setMenu(false);
  });
  document.querySelectorAll('#step-src-menu [data-src], [data-tip="practice-source"] [data-src]').forEach((b) =>
    b.addEventListener('click', (e) => {
      e.stopPropagation();
      chooseSource(b.dataset.src);
    }),
  );
  $('today-start')?.addEventListener('click', () => onTodayStart());
  $('today-restart')?.addEventListener('click', () => onTodayRestart());
  api('get_pref', { key: 'practice_silent' }).then((v) => {
    practiceSilent = v === '1';
    paintSilent();
    if (practiceSilent && curStep?.kind === 'mechanical') renderStep(curStep);
  });
}
