// The word card: one function draws it into the card element of a view, so the Look up screen and
// the Material screen share it. Drawn at once from the token alone, then again when the dictionary
// and the pitch pattern have answered; answers for a card the learner has left are dropped.
import { tr, TR, locale } from '../i18n.js';
import { api } from '../bridge.js';
import { markTokSel, pingNav, toast, reduceMotion } from '../frame.js';
import { playWord } from '../speech.js';

// ---------------------------------------------------------------------------------------------
// Small DOM builder: strings become text nodes, so text from outside never turns into markup.

export function h(tag, attrs, ...kids) {
  const el = document.createElement(tag);
  if (attrs) {
    for (const [k, v] of Object.entries(attrs)) {
      if (v == null || v === false) continue;
      if (k === 'class') el.className = v;
      else if (k === 'text') el.textContent = v;
      else if (k.startsWith('on')) el.addEventListener(k.slice(2), v);
      else el.setAttribute(k, v === true ? '' : String(v));
    }
  }
  for (const kid of kids.flat()) {
    if (kid == null || kid === false) continue;
    el.append(typeof kid === 'string' || typeof kid === 'number' ? String(kid) : kid);
  }
  return el;
}

export function icon(id) {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('aria-hidden', 'true');
  const use = document.createElementNS('http://www.w3.org/2000/svg', 'use');
  use.setAttribute('href', id);
  svg.append(use);
  return svg;
}

// ---------------------------------------------------------------------------------------------
// Labels and tables

export const POS_LABEL = {
  noun: '名词', verb: '动词', adj: '形容词', adv: '副词', particle: '助词', aux: '助动词',
  pron: '代词', conj: '接续词', interj: '感叹词', symbol: '符号',
};
export const STATUS_LABEL = {
  new: '陌生', learning: '学习中', known: '已掌握', grammar: '语法点', particle: '助词',
};
export const posLabel = (p) => (Object.hasOwn(POS_LABEL, p) ? tr(POS_LABEL[p]) : '');
/** A dictionary entry's part-of-speech text ("五段动词、自动词"), translated label by label. */
export const posText = (s) => String(s ?? '').split('、').map((p) => tr(p)).join(tr('、'));
export const statusLabel = (s) => (Object.hasOwn(STATUS_LABEL, s) ? tr(STATUS_LABEL[s]) : '');

export const PART_NOTES = {
  ます: '礼貌', です: '礼貌', た: '过去 · 完成', だ: '断定', ない: '否定', ぬ: '否定', ず: '否定',
  たい: '想做', たがる: '(别人)想做', う: '意志 · 劝诱', よう: '意志 · 劝诱',
  れる: '被动 · 可能 · 尊敬', られる: '被动 · 可能 · 尊敬', せる: '使役', させる: '使役',
  らしい: '好像 · 听说', まい: '否定的意志 · 推测', べし: '应该', て: '连接(て形)', で: '连接(て形)',
  ば: '假定', ちゃう: '做完 · 遗憾', じゃう: '做完 · 遗憾', てる: '正在 · 状态(口语)',
  とく: '事先做好(口语)', さん: '敬称', さま: '敬称', ちゃん: '昵称', たち: '复数', ら: '复数',
  てき: '……的', さ: '形容词变名词(程度)', なる: '变成', すぎる: '过度', やすい: '容易……',
  にくい: '难以……', はじめる: '开始……', つづける: '持续……', おわる: '……完', だす: '……起来',
  きる: '……完 · 到底', いただく: '请别人为我做 · 谦让', くださる: '(别人)为我做 · 尊敬',
  なさる: '做 · 尊敬', いたす: '做 · 谦让', ござる: '有 · 是(郑重)',
};

export const AFTER_TE_NOTES = {
  いる: '正在 · 状态', おる: '正在 · 状态', みる: '试着做', しまう: '做完 · 遗憾', おく: '事先做好',
  くる: '……过来 · 起来', いく: '……下去', ある: '(被)做好的状态', あげる: '为别人做',
  くれる: '别人为我做', もらう: '请别人为我做', くださる: '(别人)为我做 · 尊敬',
  いただく: '请别人为我做 · 谦让', ほしい: '希望别人做', みせる: '做给人看 · 一定做到',
  まわる: '到处……', よい: '可以 · ……就好',
};

// Use label and example sentence; the examples are learning content and stay untranslated.
export const PARTICLE_USES = {
  は: [['提示话题', '私は学生です'], ['对比', '肉は食べるが、魚は食べない']],
  が: [['主语', '雨が降る'], ['喜好 · 能力 · 愿望的对象', '犬が好きだ'], ['转折:但是', '行きたいが、時間がない']],
  を: [['动作的对象', '本を読む'], ['移动经过的地方', '公園を散歩する'], ['离开的起点', '家を出る']],
  に: [['时间点', '七時に起きる'], ['存在的地方', '部屋にいる'], ['目的地 · 方向', '学校に行く'],
    ['对象(给谁 · 见谁)', '友達に会う'], ['目的', '買い物に行く'], ['变化的结果', '医者になる']],
  で: [['动作发生的地方', '図書館で勉強する'], ['手段 · 工具', 'バスで行く'], ['原因', '風邪で休む'], ['范围', 'クラスで一番']],
  へ: [['方向', '東京へ行く']],
  と: [['和 · 一起', '友達と行く'], ['引用', '行くと言った'], ['条件:一……就', '春になると暖かくなる']],
  も: [['也', '私も行く'], ['强调多', '三時間も待った']],
  の: [['所属 · 修饰', '私の本'], ['名词化', '読むのが好きだ'], ['句尾:疑问 · 说明', 'どうしたの']],
  から: [['起点', '九時から始まる'], ['原因(主观)', '寒いから閉める']],
  まで: [['终点 · 到', '五時まで働く']],
  より: [['比较的基准', '犬より猫が好きだ']],
  や: [['列举一部分', '本やペン']],
  か: [['疑问', '行きますか'], ['或者', 'コーヒーか紅茶'], ['不确定', '何か食べたい']],
  ね: [['求认同 · 感叹', 'いい天気ですね']],
  よ: [['告诉对方 · 提醒', 'もう時間ですよ']],
  ば: [['假定:如果', '安ければ買う']],
  けど: [['转折:但是', '高いけど買う'], ['铺垫(后面的话省略)', 'ちょっと聞きたいんですけど']],
  けれど: [['转折:但是', '高いけれど買う']],
  し: [['列举理由', '安いし、近いし']],
  のに: [['转折:明明……却', '約束したのに来ない'], ['用途', '料理するのに使う']],
  ので: [['原因(客观)', '雨なので中止だ']],
  だけ: [['只 · 仅仅', '一つだけ']],
  しか: [['只(后面接否定)', '一つしかない']],
  ばかり: [['光 · 净', '遊んでばかりいる'], ['刚刚(〜たばかり)', '来たばかりだ']],
  ほど: [['大约 · 程度', '一時間ほど']],
  くらい: [['大约 · 程度', '十分くらい']],
  ぐらい: [['大约 · 程度', '十分ぐらい']],
  など: [['等等', '本やペンなど']],
  って: [['引用(口语)', '行くって言った'], ['话题(口语)', '東京って広いね']],
  でも: [['举个例子', 'お茶でも飲もう'], ['即使 · 连', '子供でもわかる']],
  さえ: [['连……都', '名前さえ知らない']],
  こそ: [['正是 · 才是', '今年こそ合格する']],
};

export const hasKanji = (s) => /[\u3400-\u9fff々]/.test(String(s ?? ''));

/** The reading stored when a token is saved. */
export const lemmaReadingOf = (t) => t?.lemma_reading || t?.reading || '';

/** The accent label: empty for null, a circled digit for 0 to 9, else the number. */
export function accentLabel(a) {
  if (a == null || a === '') return '';
  const n = Number(a);
  if (Number.isInteger(n) && n >= 0 && n <= 9) return '⓪①②③④⑤⑥⑦⑧⑨'[n];
  return String(a);
}

// ---------------------------------------------------------------------------------------------
// Breakdown of a merged word

/** The note of a part, from the part and the one before it; '' for none. */
export function partNote(p, prev) {
  const r = p?.reading || '';
  const cf = p?.cform || '';
  const s = p?.surface || '';
  if (r === 'くださる' && cf.startsWith('命令形')) return '请';
  if (r === 'なさる' && cf.startsWith('命令形')) return '命令(……吧)';
  if (r === 'ます' && cf.startsWith('意志推量形')) return '礼貌 · 劝诱';
  if (r === 'た' && cf.startsWith('仮定形')) return '如果 · ……之后';
  if (r === 'だ') {
    if (cf.startsWith('連体形')) return '接名词(な形容词)';
    if (s === 'に') return '接动词 · 变成副词';
    if (s === 'で') return '并列 · 中顿';
    if (cf.startsWith('意志推量形')) return '推测 · 吧';
  }
  if (r === 'です' && cf.startsWith('意志推量形')) return '推测 · 吧(礼貌)';
  if (r === 'だ' && cf.startsWith('仮定形')) return '假定 · 如果';
  if (r === 'だ' && s === 'じゃ') return '= では(口语)';
  if (r === 'ある' && prev?.reading === 'だ' && prev?.surface === 'で') return '是(书面)';
  if (r === 'べし' && s === 'べく') return '为了 · 应当';
  if (r === 'える' && (s === 'うる' || s.startsWith('得'))) return '能够';
  if ((prev?.reading === 'て' || prev?.reading === 'で') && Object.hasOwn(AFTER_TE_NOTES, r)) {
    return hasKanji(s) ? '' : AFTER_TE_NOTES[r];
  }
  return Object.hasOwn(PART_NOTES, r) ? PART_NOTES[r] : '';
}

/** How a part is written in the breakdown: its reading, or its surface in the listed cases. */
export function partText(p) {
  const r = p?.reading || '';
  const cf = p?.cform || '';
  const s = p?.surface || '';
  const surface =
    ['だ', 'た', 'て', 'ず'].includes(r) ||
    p?.pos === 'other' ||
    cf.startsWith('命令形') ||
    cf.startsWith('意志推量形') ||
    (r === 'よい' && s === 'いい') ||
    r === 'える' ||
    r === 'べし' ||
    r === '';
  return surface ? s : r;
}

/** The breakdown chips of a token: null when it has fewer than two parts or no part has a note. */
export function breakdown(t) {
  const parts = Array.isArray(t?.parts) ? t.parts : [];
  if (parts.length < 2) return null;
  const rest = parts.slice(1).map((p, i) => ({ text: partText(p), note: partNote(p, parts[i]) }));
  if (!rest.some((x) => x.note)) return null;
  return [{ text: t.lemma, note: '' }, ...rest];
}

// ---------------------------------------------------------------------------------------------
// A word marked in a saved sentence

/** {before, match, after, cutBefore, cutAfter} or null when the word is not found. */
export function markWord(example, term) {
  const ex = String(example ?? '');
  let word = String(term ?? '').replace(/^「/, '').replace(/」$/, '');
  let at = word ? ex.indexOf(word) : -1;
  if (at < 0 && [...word].length >= 2 && /[\u3040-\u309f]$/.test(word) && hasKanji(word)) {
    word = word.replace(/[\u3040-\u309f]+$/, '');
    at = word ? ex.indexOf(word) : -1;
  }
  if (at < 0) return null;
  const before = [...ex.slice(0, at)];
  const after = [...ex.slice(at + word.length)];
  return {
    before: before.slice(Math.max(0, before.length - 12)).join(''),
    match: word,
    after: after.slice(0, 16).join(''),
    cutBefore: before.length > 12,
    cutAfter: after.length > 16,
  };
}

export function markedSentence(example, term) {
  const m = markWord(example, term);
  const box = h('span', { class: 'lk-ex jp', title: String(example ?? '') });
  if (!m) {
    box.textContent = String(example ?? '');
    return box;
  }
  box.append((m.cutBefore ? '…' : '') + m.before, h('mark', null, m.match), m.after + (m.cutAfter ? '…' : ''));
  return box;
}

// ---------------------------------------------------------------------------------------------
// Pitch line: one point per mora, high up, low down, unknown in the middle.

const SVGNS = 'http://www.w3.org/2000/svg';
function svg(tag, attrs) {
  const el = document.createElementNS(SVGNS, tag);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, String(v));
  return el;
}

export function pitchLine(moras) {
  const gap = 30;
  const margin = 8;
  const w = margin * 2 + gap * Math.max(0, moras.length - 1);
  const root = svg('svg', { class: 'pitch1', width: w, height: 52, viewBox: `0 0 ${w} 52`, 'aria-hidden': 'true' });
  const pts = moras.map((m, i) => {
    const cls = m.high === true ? 'h' : m.high === false ? 'l' : 'm';
    return { x: margin + i * gap, y: cls === 'h' ? 8 : cls === 'l' ? 26 : 17, cls, mora: m.mora };
  });
  if (pts.length > 1) {
    root.append(svg('path', { class: 'pl', d: pts.map((p, i) => `${i ? 'L' : 'M'}${p.x} ${p.y}`).join(' ') }));
  }
  for (const p of pts) {
    root.append(svg('circle', { class: p.cls, cx: p.x, cy: p.y, r: 3.5 }));
    const label = svg('text', { x: p.x, y: 48, 'text-anchor': 'middle' });
    label.textContent = p.mora;
    root.append(label);
  }
  return root;
}

// ---------------------------------------------------------------------------------------------
// Request numbers, shared with the pattern card: an answer for an older number is dropped.

let reqNo = 0;
export const nextRequest = () => ++reqNo;
export const isCurrent = (n) => n === reqNo;

/** Shows the card element for a key, replaying the entrance animation when the key changed. */
export function openCardFor(card, key) {
  card.hidden = false;
  if (card.dataset.key === key) return;
  card.dataset.key = key;
  card.classList.remove('lk-swap');
  if (reduceMotion()) return;
  void card.offsetWidth;
  card.classList.add('lk-swap');
}

const isFunctionWord = (t) => ['particle', 'aux', 'symbol'].includes(t?.pos);
const hasUses = (t) =>
  t?.pos === 'particle' && (!Array.isArray(t.parts) || t.parts.length < 2) && Object.hasOwn(PARTICLE_USES, t.surface);

function tagChips(text) {
  const seen = new Set();
  const chips = [];
  for (const part of String(text).split(' · ')) {
    const p = part.trim();
    if (!p || seen.has(p)) continue;
    seen.add(p);
    chips.push(h('span', { class: 'chip' }, p));
  }
  return h('div', { class: 'lk-tags' }, chips);
}

function fold(summary, ...body) {
  return h('details', { class: 'lk-fold' }, h('summary', null, summary), ...body);
}

const cleanSense = (s) => String(s ?? '').replace(/^\s*\d+\s*[.．。]\s*/, '');

function senseList(senses, start = 1) {
  return h('ol', { class: 'lk-senses', start: start > 1 ? start : null }, senses.map((s) => h('li', null, cleanSense(s))));
}

function entryBlock(e, i, lemma) {
  const box = h('div', { class: 'lk-entry' });
  if (i > 0) {
    const readings = Array.isArray(e.readings) && e.readings.length ? e.readings.join('、') : lemma;
    box.append(h('div', { class: 'lk-entry-head jp' }, readings + (e.pos ? ' · ' + posText(e.pos) : '') + (e.common ? ' · ' + tr('常用') : '')));
  }
  if (locale() === 'zh' && e.zh) box.append(h('p', { class: 'lk-zh' }, e.zh));
  const senses = Array.isArray(e.senses) ? e.senses : [];
  if (senses.length > 4) {
    box.append(senseList(senses.slice(0, 4)), fold(TR`还有 ${senses.length - 4} 条释义`, senseList(senses.slice(4), 5)));
  } else if (senses.length) {
    box.append(senseList(senses));
  }
  return box;
}

// The dictionary part of the definition area for each state of the answer.
function definition(t, d) {
  switch (d.state) {
    case 'skeleton':
      return h('div', { class: 'lk-skel', role: 'status', 'aria-label': tr('查词典…') },
        h('i', null), h('i', null), h('i', null));
    case 'nobridge':
      return t.gloss ? h('p', null, t.gloss) : h('p', { class: 'faint' }, TR`词典接入中 · 辞書形 ${t.lemma}`);
    case 'loading':
      return h('p', { class: 'faint' }, tr('词典正在加载…'));
    case 'unavailable':
      return h('p', { class: 'faint' }, TR`词典资源不可用 · 辞書形 ${t.lemma}`);
    case 'none':
      return h('p', { class: 'faint' }, TR`词典无此词条 · 辞書形 ${t.lemma}${t.reading ? ' · ' + t.reading : ''}`);
    default: {
      const [first, ...more] = d.entries;
      const box = h('div', { class: 'lk-entries' }, entryBlock(first, 0, t.lemma));
      if (more.length) box.append(fold(TR`另有 ${more.length} 个词条`, more.map((e, i) => entryBlock(e, i + 1, t.lemma))));
      return box;
    }
  }
}

function usesBlock(t, dict) {
  return h('div', { class: 'lk-uses' },
    h('div', { class: 'lk-uses-head' }, h('b', null, tr('常见用法')), h('span', { class: 'faint' }, tr('这句里是哪一种要看上下文'))),
    h('ul', null, PARTICLE_USES[t.surface].map(([label, ex]) =>
      h('li', null, h('span', { class: 'lk-use' }, tr(label)), h('span', { class: 'lk-use-ex jp' }, ex)))),
    fold(tr('词典释义'), dict));
}

function clipsArea(t, view, clips) {
  const area = h('div', { class: 'lk-clips' });
  if (!Array.isArray(clips)) return area;
  const own = view.currentSentence?.() ?? null;
  const list = clips.filter((c) => c && c.text !== own).slice(0, 3);
  if (!list.length) return area;
  area.append(h('div', { class: 'lk-sub' }, tr('你收藏过的句子')));
  for (const c of list) {
    area.append(h('div', { class: 'lk-clip' },
      markedSentence(c.text, t.lemma),
      h('span', { class: 'lk-origin' }, String(c.origin ?? '')),
      c.has_media ? h('button', { class: 'btn sm quiet jump', hidden: true, 'data-source': c.id }, tr('跳回')) : null));
  }
  return area;
}

// The Material screen reveals and wires the jump buttons of sentences saved from media.
function wireJumps(area) {
  if (!area.querySelector('button.jump')) return;
  import('./video.js').then((m) => m.wireJumpButtons?.(area)).catch(() => {});
}

function actions(t, view, ctx) {
  const row = h('div', { class: 'lk-actions' });
  if (t.in_vocab) {
    row.append(
      h('span', { class: 'lk-saved' }, h('i', { class: 'lk-check', 'aria-hidden': 'true' }), tr('已在单词本')),
      h('button', { class: 'btn sm quiet lk-unsave', title: tr('点击取消收藏'), onclick: () => unsaveWord(t, view) }, tr('取消')),
    );
  } else {
    row.append(h('button', { class: 'primary lk-save', title: tr('收藏') + ' (F)', onclick: (e) => saveWord(t, view, ctx, e.currentTarget) }, tr('收藏')));
  }
  row.append(h('button', { class: 'iconbtn lk-speak', title: tr('发音') + ' (S)', 'aria-label': tr('发音'),
    onclick: () => playWord(t.reading || t.surface || t.lemma, 'ja') }, icon('#i-speak')));
  return row;
}

function keyHint() {
  const k = (s) => h('kbd', null, s);
  return h('div', { class: 'lk-keys' },
    h('span', null, k('←'), k('→'), ' ', tr('换词')), h('span', null, k('F'), ' ', tr('收藏')), h('span', null, k('S'), ' ', tr('发音')));
}

function render(t, view, ctx, d) {
  const card = view.card;
  let reading = t.reading && t.reading !== t.lemma ? t.reading : '';
  let tags = posLabel(t.pos) + (statusLabel(t.status) ? ' · ' + statusLabel(t.status) : '');
  if (d.state === 'entries') {
    const e = d.entries[0];
    reading = Array.isArray(e.readings) && e.readings.length ? e.readings.join('、') : t.reading || '';
    tags = (e.pos ? posText(e.pos) : posLabel(t.pos)) + (statusLabel(t.status) ? ' · ' + statusLabel(t.status) : '') + (e.common ? ' · ' + tr('常用') : '');
  }
  const dict = definition(t, d);
  const parts = breakdown(t);
  const kids = [
    h('div', { class: 'lk-head' }, h('span', { class: 'lk-lemma jp' }, t.lemma || t.surface), reading ? h('span', { class: 'lk-reading jp' }, reading) : null),
    tagChips(tags),
    parts ? h('div', { class: 'lk-parts' }, h('span', { class: 'lk-sub' }, tr('拆开看')),
      h('div', { class: 'lk-chips' }, parts.flatMap((p, i) => [
        i ? h('span', { class: 'lk-plus', 'aria-hidden': 'true' }, '+') : null,
        h('span', { class: 'lk-part' }, h('b', { class: 'jp' }, p.text), p.note ? h('small', null, tr(p.note)) : null),
      ]))) : null,
    h('div', { class: 'lk-def' }, hasUses(t) ? usesBlock(t, dict) : dict),
    Array.isArray(d.moras) && d.moras.length
      ? h('div', { class: 'lk-pitch', title: TR`声调 ${accentLabel(t.accent)}` }, pitchLine(d.moras), h('span', { class: 'lk-acc' }, accentLabel(t.accent)))
      : null,
    actions(t, view, ctx),
    clipsArea(t, view, ctx.clips),
    view.isLookup ? keyHint() : null,
  ];
  card.replaceChildren(...kids.filter(Boolean));
  const area = card.querySelector('.lk-clips');
  if (area) wireJumps(area);
}

/** Opens or redraws the card of token `t` in the view's card element. */
export async function showLookup(t, view) {
  const card = view?.card;
  if (!card || !t) return;
  const req = nextRequest();
  const ctx = { req, clips: null, gloss: t.gloss || '' };
  view.cardToken = t;
  view.cardCtx = ctx;
  openCardFor(card, 'w:' + (t.lemma || t.surface));
  markTokSel(view, t);

  if (!isFunctionWord(t)) {
    api('clips_with', { lemma: t.lemma, lang: 'ja', limit: 6 }).then((clips) => {
      if (!isCurrent(req)) return;
      ctx.clips = Array.isArray(clips) ? clips : null;
      const old = card.querySelector('.lk-clips');
      if (!old) return;
      const area = clipsArea(t, view, ctx.clips);
      old.replaceWith(area);
      wireJumps(area);
    });
  }
  render(t, view, ctx, { state: 'skeleton' });

  const [dict, moras] = await Promise.all([
    api('lookup', { lemma: t.lemma, reading: t.reading, pos: t.pos, lang: 'ja' }),
    api('accent_pattern', { text: t.surface || t.lemma }),
  ]);
  if (!isCurrent(req)) return;
  let d;
  if (!dict || typeof dict !== 'object') d = { state: 'nobridge' };
  else if (dict.status === 'loading') d = { state: 'loading' };
  else if (dict.status === 'unavailable') d = { state: 'unavailable' };
  else if (!Array.isArray(dict.entries) || !dict.entries.length) d = { state: 'none' };
  else {
    d = { state: 'entries', entries: dict.entries };
    ctx.gloss = dict.entries[0].brief || '';
  }
  d.moras = Array.isArray(moras) ? moras : null;
  render(t, view, ctx, d);
  if (d.state === 'loading') {
    setTimeout(() => {
      if (isCurrent(req)) showLookup(t, view);
    }, 1000);
  }
}

async function saveWord(t, view, ctx, btn) {
  // The sentence the word comes from: the view may show another one before the save ends.
  const from = view.tokens;
  const sid = await view.sourceId();
  if (sid == null && !view.isLookup) return;
  if (btn) btn.disabled = true;
  const gloss = ctx.gloss || t.gloss || '';
  const id = await api('add_vocab', { lemma: t.lemma, reading: lemmaReadingOf(t), lang: 'ja', gloss, sourceId: sid ?? null });
  if (id == null) {
    if (btn) btn.disabled = false;
    return;
  }
  pingNav('words');
  view.forget?.();
  // A sentence analysed since is the learner's next step: it and its card stay as they are.
  if (view.tokens !== from) return;
  await view.refresh?.();
  showLookup({ ...t, in_vocab: true, vocab_id: id, gloss, status: t.status === 'new' ? 'learning' : t.status }, view);
}

async function unsaveWord(t, view) {
  const from = view.tokens;
  const id = await api('vocab_id_for', { lemma: t.lemma, lang: 'ja' });
  const done = id == null ? null : await api('remove_vocab', { id });
  if (!done) {
    toast('取消失败');
    return;
  }
  toast('已取消收藏');
  view.forget?.();
  if (view.tokens !== from) return;
  await view.refresh?.();
  showLookup({ ...t, in_vocab: false, vocab_id: null, status: 'new' }, view);
}
