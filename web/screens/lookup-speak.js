// Speech playback as the Look up screen uses it: a word, or the whole sentence with the token being
// read marked, at the speed of the `tts-speed` control. Renderings come from the back end's `speak`
// command; a failure is shown as its message in a toast.
import { apiResult, api, hasBridge } from '../bridge.js';
import { $, toast } from '../frame.js';
import { tr } from '../i18n.js';

let speed = 1;
let ctx = null;
let sources = [];
let gen = 0;
let raf = 0;
export let sentencePlaying = false;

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

function audio() {
  if (!ctx) {
    const AC = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!AC) return null;
    ctx = new AC();
  }
  if (ctx.state === 'suspended') ctx.resume().catch(() => {});
  return ctx;
}

async function render(text, lang, delivery) {
  const r = await apiResult('speak', { text, lang, speed, delivery });
  if (!r.ok) {
    if (hasBridge()) toast(r.error);
    return null;
  }
  const samples = r.value?.audio ? b64ToInt16(r.value.audio) : null;
  const ac = audio();
  if (!samples?.length || !ac) return null;
  const buf = ac.createBuffer(1, samples.length, Number(r.value.sampleRate) || 24000);
  const ch = buf.getChannelData(0);
  for (let i = 0; i < samples.length; i++) ch[i] = samples[i] / 32768;
  return buf;
}

function clearMarks() {
  cancelAnimationFrame(raf);
  document.querySelectorAll('.tok.speaking').forEach((el) => el.classList.remove('speaking'));
}

export function setSentBtn(playing) {
  sentencePlaying = playing;
  const btn = $('play-sent');
  if (!btn) return;
  btn.classList.toggle('playing', playing);
  btn.title = tr(playing ? '停止' : '播放整句(跟读高亮)');
  btn.querySelector('use')?.setAttribute('href', playing ? '#i-stop' : '#i-play');
}

export function stopTts() {
  gen++;
  for (const s of sources) {
    s.onended = null;
    try {
      s.stop();
    } catch {
      /* never started */
    }
  }
  sources = [];
  clearMarks();
  setSentBtn(false);
}

async function play(text, lang, delivery, onStart) {
  const t = String(text ?? '').trim();
  if (!t) return;
  stopTts();
  const mine = gen;
  const buf = await render(t, lang, delivery);
  if (!buf || mine !== gen) return;
  const ac = audio();
  const src = ac.createBufferSource();
  src.buffer = buf;
  src.connect(ac.destination);
  src.onended = () => {
    if (mine !== gen) return;
    sources = [];
    clearMarks();
    setSentBtn(false);
  };
  sources = [src];
  const at = ac.currentTime;
  src.start();
  onStart?.(at, buf.duration, mine);
}

/** Speaks a text as a single word. */
export function playWord(text, lang = 'ja') {
  return play(text, lang, 'word');
}

/** Plays the sentence of the input with the token being read marked in the parse block. */
export function playSentenceWithHint(text, host, toks) {
  return play(text, 'ja', 'sentence', (start, duration, mine) => {
    setSentBtn(true);
    const els = host ? [...host.querySelectorAll('.tok[data-i]')] : [];
    if (!els.length || !Array.isArray(toks)) return;
    const weights = toks.map((t) => Math.max(1, [...(t.reading || t.surface || '')].length));
    const total = weights.reduce((a, b) => a + b, 0);
    let acc = 0;
    const windows = weights.map((w) => {
      const w0 = start + (acc / total) * duration;
      acc += w;
      return [w0, start + (acc / total) * duration];
    });
    const frame = () => {
      if (mine !== gen) return;
      const now = ctx.currentTime;
      const i = windows.findIndex(([a, b]) => now >= a && now < b);
      els.forEach((el) => el.classList.toggle('speaking', Number(el.dataset.i) === i));
      if (now < start + duration + 0.08) raf = requestAnimationFrame(frame);
      else clearMarks();
    };
    raf = requestAnimationFrame(frame);
  });
}

/** Clamps and shows the speed; 1 for a value that is not a number. */
export function applySpeed(v) {
  let n = Number.parseFloat(v);
  if (!Number.isFinite(n)) n = 1;
  speed = Math.min(1.5, Math.max(0.5, n));
  const label = $('tts-speed-val');
  if (label) label.textContent = `${speed.toFixed(2).replace(/0$/, '')}×`;
  const range = $('tts-speed');
  if (range && Number(range.value) !== speed) range.value = String(speed);
  return speed;
}

export function wireSpeed() {
  const btn = $('speed-btn');
  const pop = $('speed-pop');
  const range = $('tts-speed');
  if (!btn || !pop || !range) return;
  const setPop = (open) => {
    pop.hidden = !open;
    btn.setAttribute('aria-expanded', open ? 'true' : 'false');
  };
  btn.addEventListener('click', (e) => {
    e.stopPropagation();
    setPop(pop.hidden);
  });
  document.addEventListener('click', (e) => {
    if (!pop.hidden && !pop.contains(e.target)) setPop(false);
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') setPop(false);
  });
  range.addEventListener('input', () => applySpeed(range.value));
  range.addEventListener('change', () => api('set_pref', { key: 'tts_speed', value: String(speed) }));
  applySpeed(1);
  api('get_pref', { key: 'tts_speed' }).then((v) => {
    if (v != null && v !== '') applySpeed(v);
  });
}
