// Speech playback for every screen: 16-bit PCM from the back end's `speak` command played through
// Web Audio, the last 64 renderings kept in memory, every synthesis request in one queue, long
// sentences split so that the first part sounds while the rest renders, the token being read
// marked in a parsed sentence, and the one speaking speed all screens share.
import { api, apiResult, hasBridge } from './bridge.js';
import { $, toast } from './frame.js';
import { tr } from './i18n.js';

export const TTS_CACHE_MAX = 64;
export const TTS_NOSPLIT_CHARS = 20;
export const TTS_MIN_CHUNK = 6;
export const TTS_MAX_CHUNK = 40;
const SPEED_MIN = 0.5;
const SPEED_MAX = 1.5;
const HINT_TAIL_S = 0.08;
const B64_BLOCK = 0x8000;

/** The speaking speed, 0.5 … 1.5; stored in the preference "tts_speed". */
export let ttsSpeed = 1.0;
/** The synthesis queue: each request starts after the one before it has settled. */
export let ttsChain = Promise.resolve();
/** Rendered buffers by "lang|speed|delivery|text", oldest first. */
export const ttsCache = new Map();
/** Whether the sentence button is in its stop state. */
export let sentencePlaying = false;

let ctx = null;
let current = null;
let playing = [];
let playGen = 0;
let raf = 0;
let hintLoop = 0;

const BREAKS = new Set(['。', '．', '.', '!', '?', '！', '？', '、', ',', '，', ';', '；', ':', '：', '\n']);
const isDigit = (c) => c !== undefined && ((c >= '0' && c <= '9') || (c >= '０' && c <= '９'));

// ---------------------------------------------------------------------------------------------
// PCM and Base64

/** Base64 of 16-bit little-endian samples to an Int16Array; an odd trailing byte is ignored. */
export function b64ToInt16(b64) {
  const bin = atob(String(b64 ?? ''));
  const n = bin.length >> 1;
  const out = new Int16Array(n);
  for (let i = 0; i < n; i++) {
    const v = bin.charCodeAt(2 * i) | (bin.charCodeAt(2 * i + 1) << 8);
    out[i] = v >= 0x8000 ? v - 0x10000 : v;
  }
  return out;
}

/** Samples as Base64 of their 16-bit little-endian bytes. */
export function int16ToB64(pcm) {
  const bytes = new Uint8Array(pcm.length * 2);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < pcm.length; i++) view.setInt16(i * 2, pcm[i], true);
  let bin = '';
  for (let i = 0; i < bytes.length; i += B64_BLOCK) {
    bin += String.fromCharCode.apply(null, bytes.subarray(i, i + B64_BLOCK));
  }
  return btoa(bin);
}

// ---------------------------------------------------------------------------------------------
// Rendering

/** The shared audio context, resumed when something (the document reader) suspended it. */
export function wakeAudio() {
  if (!ctx) {
    const AC = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!AC) return null;
    ctx = new AC();
  }
  if (ctx.state === 'suspended') ctx.resume().catch(() => {});
  return ctx;
}

function notice(show) {
  let el = $('tts-loading');
  if (!el && show) {
    el = document.createElement('div');
    el.id = 'tts-loading';
    el.className = 'tts-loading';
    el.setAttribute('role', 'status');
    const spin = document.createElement('span');
    spin.className = 'spin';
    const text = document.createElement('span');
    text.textContent = tr('生成发音…');
    el.append(spin, text);
    document.body.append(el);
  }
  el?.classList.toggle('show', show);
}

function cached(key) {
  const buf = ttsCache.get(key);
  if (!buf) return null;
  ttsCache.delete(key);
  ttsCache.set(key, buf);
  return buf;
}

function remember(key, buf) {
  ttsCache.delete(key);
  while (ttsCache.size >= TTS_CACHE_MAX) ttsCache.delete(ttsCache.keys().next().value);
  ttsCache.set(key, buf);
}

async function fetchBuffer(text, lang, speed, delivery, quiet) {
  if (!quiet) notice(true);
  try {
    const r = await apiResult('speak', { text, lang, speed, delivery });
    if (!r.ok) {
      if (hasBridge()) toast(r.error);
      return null;
    }
    const samples = r.value?.audio ? b64ToInt16(r.value.audio) : null;
    const ac = wakeAudio();
    if (!samples?.length || !ac) return null;
    const buf = ac.createBuffer(1, samples.length, Number(r.value.sampleRate) || 24000);
    const ch = buf.getChannelData(0);
    for (let i = 0; i < samples.length; i++) ch[i] = samples[i] / 32768;
    return buf;
  } finally {
    if (!quiet) notice(false);
  }
}

/** The audio buffer of a text, from the cache or rendered in the queue; null when there is none. */
export function synthBuffer(text, lang = 'ja', quiet = false, delivery = 'sentence') {
  const t = String(text ?? '').trim();
  if (!t) return Promise.resolve(null);
  wakeAudio();
  const speed = ttsSpeed;
  const key = [lang, speed, delivery, t].join('|');
  const hit = cached(key);
  if (hit) return Promise.resolve(hit);
  const job = ttsChain.then(async () => {
    const again = cached(key);
    if (again) return again;
    const buf = await fetchBuffer(t, lang, speed, delivery, quiet);
    if (buf) remember(key, buf);
    return buf;
  });
  ttsChain = job.catch(() => {});
  return job.catch(() => null);
}

// ---------------------------------------------------------------------------------------------
// Playback

/** The sentence button: stop icon and title while playing, play otherwise. */
export function setSentBtn(on) {
  sentencePlaying = on;
  const btn = $('play-sent');
  if (btn) {
    btn.classList.toggle('playing', on);
    btn.title = tr(on ? '停止' : '播放整句(跟读高亮)');
    btn.querySelector('use')?.setAttribute('href', on ? '#i-stop' : '#i-play');
  }
  // The document reader keeps a play button of its own.
  document.dispatchEvent(new CustomEvent('tts-sentence', { detail: on }));
}

function clearMarks() {
  cancelAnimationFrame(raf);
  document.querySelectorAll('.tok.speaking').forEach((el) => el.classList.remove('speaking'));
}

/** Stops everything: running streams drop their remaining chunks, marks and button reset. */
export function stopTts() {
  playGen++;
  for (const s of playing) {
    s.onended = null;
    try {
      s.stop();
    } catch {
      /* never started */
    }
  }
  playing = [];
  current = null;
  clearMarks();
  setSentBtn(false);
}

function startSource(ac, buf, when) {
  const src = ac.createBufferSource();
  src.buffer = buf;
  src.connect(ac.destination);
  src.start(when);
  playing.push(src);
  return src;
}

/** Renders and plays at once, stopping what was playing: {src, duration, startAt} or null. */
export async function synthAndPlay(text, lang = 'ja', delivery = 'sentence') {
  // The request takes its generation now: a newer request or a stop while this one renders wins.
  const asked = ++playGen;
  const buf = await synthBuffer(text, lang, false, delivery);
  if (!buf || asked !== playGen) return null;
  const ac = wakeAudio();
  stopTts();
  const startAt = ac.currentTime;
  const src = startSource(ac, buf, startAt);
  current = src;
  src.onended = () => {
    if (current !== src) return;
    current = null;
    playing = [];
    setSentBtn(false);
  };
  return { src, duration: buf.duration, startAt };
}

/** Fire-and-forget playback of a text. */
export function playTTS(text, lang = 'ja', delivery = 'sentence') {
  synthAndPlay(text, lang, delivery).catch(() => {});
}

/** Fire-and-forget playback of a single word. */
export function playWord(text, lang = 'ja') {
  playTTS(text, lang, 'word');
}

/**
 * Chunks {text, start, end} of a text for streaming: whole up to 20 code units, else closed after
 * punctuation once at least 6 long (never between two digits), or after 40 without punctuation; a
 * last chunk shorter than 6 joins the one before it.
 */
export function splitForTts(text) {
  const s = String(text ?? '');
  if (s.length <= TTS_NOSPLIT_CHARS) return [{ text: s, start: 0, end: s.length }];
  const chunks = [];
  let start = 0;
  const close = (end) => {
    const part = s.slice(start, end);
    if (part.trim()) chunks.push({ text: part, start, end });
    start = end;
  };
  for (let i = 0; i < s.length; i++) {
    const c = s[i];
    const len = i + 1 - start;
    const isBreak = BREAKS.has(c) && !(isDigit(s[i - 1]) && isDigit(s[i + 1]));
    if (isBreak ? len >= TTS_MIN_CHUNK : len >= TTS_MAX_CHUNK) close(i + 1);
  }
  if (start < s.length) close(s.length);
  if (chunks.length > 1 && chunks[chunks.length - 1].text.trim().length < TTS_MIN_CHUNK) {
    const last = chunks.pop();
    const prev = chunks.pop();
    chunks.push({ text: s.slice(prev.start, last.end), start: prev.start, end: last.end });
  }
  return chunks;
}

function report(onSegment, seg) {
  try {
    onSegment?.(seg);
  } catch {
    /* a listener's error never stops playback */
  }
}

/**
 * Streams a text chunk by chunk; answers the timeline [{start, end, startAt, duration}] or null
 * when nothing played or a newer playback took over. `onSegment` hears each scheduled segment.
 */
export async function playStream(text, lang = 'ja', onSegment) {
  const t = String(text ?? '').trim();
  if (!t) return null;
  const chunks = splitForTts(t);
  if (chunks.length === 1) {
    const r = await synthAndPlay(t, lang, 'sentence');
    if (!r) return null;
    const seg = { start: 0, end: t.length, startAt: r.startAt, duration: r.duration };
    report(onSegment, seg);
    return [seg];
  }
  stopTts();
  const ac = wakeAudio();
  if (!ac) return null;
  const mine = playGen;
  const timeline = [];
  let at = ac.currentTime;
  let last = null;
  for (let i = 0; i < chunks.length; i++) {
    const buf = await synthBuffer(chunks[i].text, lang, i > 0, 'sentence');
    if (mine !== playGen) return null;
    if (!buf) {
      if (i === 0) return null;
      break;
    }
    const when = Math.max(at, ac.currentTime);
    last = startSource(ac, buf, when);
    current = last;
    const seg = { start: chunks[i].start, end: chunks[i].end, startAt: when, duration: buf.duration };
    timeline.push(seg);
    at = when + buf.duration;
    if (i === 0) setSentBtn(true);
    report(onSegment, seg);
  }
  last.onended = () => {
    if (mine !== playGen) return;
    current = null;
    playing = [];
    setSentBtn(false);
  };
  return timeline;
}

// ---------------------------------------------------------------------------------------------
// Reading along

/**
 * Streams a text and marks with `speaking` the token of `host` being read, spreading each
 * segment's time over its tokens by the length of their readings. Answers the timeline.
 */
export async function speakWithHint(text, host, toks) {
  const els = host ? [...host.querySelectorAll('.tok')] : [];
  const list = Array.isArray(toks) ? toks : [];
  let pos = 0;
  const tokens = list.map((t, i) => {
    const surface = String(t?.surface ?? '');
    const start = pos;
    pos += surface.length;
    const weight = Math.max(1, [...String(t?.reading || surface)].length);
    const el = els.find((e) => Number(e.dataset.i) === i) ?? els[i] ?? null;
    return { start, end: pos, weight, el, t0: null, t1: null };
  });
  const marked = tokens.filter((k) => k.el);
  const loop = ++hintLoop;
  let streaming = true;
  let endAt = 0;
  let running = false;

  const frame = () => {
    if (loop !== hintLoop) return;
    const now = ctx?.currentTime ?? 0;
    const on = marked.find((k) => k.t0 !== null && now >= k.t0 && now < k.t1) ?? null;
    for (const k of marked) k.el.classList.toggle('speaking', k === on);
    if (streaming || now < endAt + HINT_TAIL_S) {
      raf = requestAnimationFrame(frame);
      return;
    }
    clearMarks();
    setSentBtn(false);
  };
  const onSegment = (seg) => {
    const over = tokens.filter((k) => k.end > seg.start && k.start < seg.end);
    const total = over.reduce((n, k) => n + k.weight, 0);
    let acc = 0;
    for (const k of over) {
      const t0 = seg.startAt + (acc / total) * seg.duration;
      acc += k.weight;
      if (k.t0 === null) k.t0 = t0;
      k.t1 = seg.startAt + (acc / total) * seg.duration;
    }
    endAt = Math.max(endAt, seg.startAt + seg.duration);
    setSentBtn(true);
    if (!running && marked.length) {
      running = true;
      raf = requestAnimationFrame(frame);
    }
  };

  const timeline = await playStream(text, 'ja', onSegment);
  streaming = false;
  if (!timeline && loop === hintLoop) {
    cancelAnimationFrame(raf);
    clearMarks();
    setSentBtn(false);
  }
  return timeline;
}

/** Reads the Look up sentence aloud with its tokens marked. */
export function playSentenceWithHint(text = $('parse-in')?.value, host = $('parse-out'), toks = []) {
  return speakWithHint(text, host, toks);
}

// ---------------------------------------------------------------------------------------------
// Speed

const speedLabel = (v) => `${v.toFixed(2).replace(/0$/, '')}×`;

/** The rate list of the document reader shows the current speed, adding it when it is missing. */
export function syncRateSelect() {
  const sel = $('dc-rate');
  if (!sel) return;
  const value = ttsSpeed.toFixed(2);
  if (![...sel.options].some((o) => o.value === value)) {
    const opt = document.createElement('option');
    opt.value = value;
    opt.textContent = speedLabel(ttsSpeed);
    const after = [...sel.options].find((o) => Number(o.value) > ttsSpeed) ?? null;
    sel.insertBefore(opt, after);
  }
  sel.value = value;
}

/** Sets the speed from any value (1 when it is not a number), clamped to 0.5 … 1.5, and shows it. */
export function applySpeed(v) {
  let n = Number.parseFloat(v);
  if (!Number.isFinite(n)) n = 1;
  ttsSpeed = Math.min(SPEED_MAX, Math.max(SPEED_MIN, n));
  const label = $('tts-speed-val');
  if (label) label.textContent = speedLabel(ttsSpeed);
  const range = $('tts-speed');
  if (range && Number(range.value) !== ttsSpeed) range.value = String(ttsSpeed);
  syncRateSelect();
  return ttsSpeed;
}

/** Opens or closes the speed pop-over. */
export function setSpeedPop(open) {
  const pop = $('speed-pop');
  if (!pop) return;
  pop.hidden = !open;
  $('speed-btn')?.setAttribute('aria-expanded', open ? 'true' : 'false');
}

/** Wires the speed read-out, its pop-over and slider, and applies the stored speed. */
export function wireSpeed() {
  const btn = $('speed-btn');
  const pop = $('speed-pop');
  const range = $('tts-speed');
  if (!btn || !pop || !range) return;
  btn.addEventListener('click', (e) => {
    e.stopPropagation();
    setSpeedPop(pop.hidden);
  });
  document.addEventListener('click', (e) => {
    if (!pop.hidden && !pop.contains(e.target)) setSpeedPop(false);
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') setSpeedPop(false);
  });
  range.addEventListener('input', () => applySpeed(range.value));
  range.addEventListener('change', () => api('set_pref', { key: 'tts_speed', value: String(ttsSpeed) }));
  applySpeed(ttsSpeed);
  api('get_pref', { key: 'tts_speed' }).then((v) => {
    if (v != null && v !== '') applySpeed(v);
  });
}
