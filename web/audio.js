// Recording and pitch helpers shared by the speaking-practice screen and the material panels'
// read-along: the microphone as 16 kHz 16-bit PCM (a script processor, since the web view has no
// usable MediaRecorder), the speech check, playback of a recording, and the pitch comparison chart.
import { api, apiResult } from './bridge.js';
import { tr } from './i18n.js';
import { int16ToB64 } from './speech.js';

const SVGNS = 'http://www.w3.org/2000/svg';
export const REC_RATE = 16000;

let micDeviceId = '';
/** The microphone chosen in Settings; empty means the system default. */
export function setMicDeviceId(id) {
  micDeviceId = String(id ?? '');
}
export const getMicDeviceId = () => micDeviceId;

let rec = null;
export const recording = () => rec !== null;

function setLevel(v) {
  for (const w of document.querySelectorAll('.micwrap')) w.style.setProperty('--lvl', v.toFixed(3));
}

/** Root mean square over every fourth sample of a float block. */
function blockLevel(block) {
  let sum = 0;
  let n = 0;
  for (let i = 0; i < block.length; i += 4) {
    sum += block[i] * block[i];
    n++;
  }
  return n ? Math.sqrt(sum / n) : 0;
}

/**
 * Opens the microphone and starts collecting mono float samples. Throws when the microphone
 * cannot be opened (or a recording already runs).
 */
export async function startRec() {
  if (rec) throw new Error('recording already running');
  const AC = globalThis.AudioContext || globalThis.webkitAudioContext;
  if (!AC || !navigator.mediaDevices?.getUserMedia) throw new Error('no audio input');
  const audio = micDeviceId ? { deviceId: { exact: micDeviceId } } : true;
  const stream = await navigator.mediaDevices.getUserMedia({ audio });
  let ctx;
  try {
    ctx = new AC();
    if (ctx.state === 'suspended') await ctx.resume().catch(() => {});
    const source = ctx.createMediaStreamSource(stream);
    const proc = ctx.createScriptProcessor(4096, 1, 1);
    const mute = ctx.createGain();
    mute.gain.value = 0;
    const state = { ctx, stream, source, proc, mute, chunks: [], level: 0, timer: 0 };
    proc.onaudioprocess = (e) => {
      const block = e.inputBuffer.getChannelData(0);
      state.chunks.push(new Float32Array(block));
      state.level = blockLevel(block);
    };
    source.connect(proc);
    proc.connect(mute);
    mute.connect(ctx.destination);
    state.timer = setInterval(() => setLevel(Math.min(1, state.level * 6)), 70);
    rec = state;
  } catch (err) {
    stream.getTracks().forEach((t) => t.stop());
    ctx?.close().catch(() => {});
    throw err;
  }
}

/** Resamples float samples to 16 kHz 16-bit by linear interpolation. */
export function resampleTo16k(input, fromRate) {
  const ratio = REC_RATE / fromRate;
  const len = Math.max(0, Math.floor(input.length * ratio + 0.5));
  const out = new Int16Array(len);
  const last = input.length - 1;
  for (let i = 0; i < len; i++) {
    const pos = i / ratio;
    const i0 = Math.min(Math.floor(pos), last);
    const i1 = Math.min(i0 + 1, last);
    const a = input[i0] ?? 0;
    const b = input[i1] ?? 0;
    const v = Math.max(-1, Math.min(1, a + (b - a) * (pos - Math.floor(pos))));
    out[i] = Math.round(v * 32767);
  }
  return out;
}

/** Stops the recording and answers it as 16 kHz 16-bit samples; null when none runs. */
export function stopRec() {
  const state = rec;
  if (!state) return null;
  rec = null;
  clearInterval(state.timer);
  setLevel(0);
  try {
    state.source.disconnect();
    state.proc.disconnect();
    state.mute.disconnect();
  } catch {
    /* already disconnected */
  }
  state.proc.onaudioprocess = null;
  state.stream.getTracks().forEach((t) => t.stop());
  const rate = state.ctx.sampleRate;
  state.ctx.close().catch(() => {});
  const total = state.chunks.reduce((n, c) => n + c.length, 0);
  const joined = new Float32Array(total);
  let at = 0;
  for (const c of state.chunks) {
    joined.set(c, at);
    at += c.length;
  }
  return resampleTo16k(joined, rate);
}

/** Drops a running recording without answering it. */
export function dropRec() {
  stopRec();
}

/** True when the recording holds speech: peak above 500 or RMS above 160 (of 32767). */
export function pcmHasSpeech(pcm) {
  if (!pcm || !pcm.length) return false;
  let peak = 0;
  let sum = 0;
  for (let i = 0; i < pcm.length; i++) {
    const v = pcm[i];
    const a = v < 0 ? -v : v;
    if (a > peak) peak = a;
    sum += v * v;
  }
  return peak > 500 || Math.sqrt(sum / pcm.length) > 160;
}

let playCtx = null;
/** Plays a 16 kHz 16-bit recording. */
export function playPcm(pcm) {
  if (!pcm?.length) return;
  const AC = globalThis.AudioContext || globalThis.webkitAudioContext;
  if (!AC) return;
  if (!playCtx) playCtx = new AC();
  if (playCtx.state === 'suspended') playCtx.resume().catch(() => {});
  const buf = playCtx.createBuffer(1, pcm.length, REC_RATE);
  const ch = buf.getChannelData(0);
  for (let i = 0; i < pcm.length; i++) ch[i] = pcm[i] / 32768;
  const src = playCtx.createBufferSource();
  src.buffer = buf;
  src.connect(playCtx.destination);
  src.start();
}

// ---------------------------------------------------------------------------------------------
// Pitch comparison

function svg(tag, attrs) {
  const el = document.createElementNS(SVGNS, tag);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, String(v));
  return el;
}

const Y = { h: 8, l: 32, m: 20, u: 20 };

/** The comparison chart of the standard line and the learner's line (lists of {cls, mora}). */
export function pitchChart(std, mine) {
  const n = Math.max(std.length, mine.length);
  const w = 20 + 30 * Math.max(0, n - 1);
  const root = svg('svg', { class: 'pitch2', width: w, height: 58, viewBox: `0 0 ${w} 58`, 'aria-hidden': 'true' });
  const x = (i) => 10 + 30 * i;
  const line = (pts, cls, r) => {
    let d = '';
    let pen = false;
    pts.forEach((p, i) => {
      if (p.cls === 'u') {
        pen = false;
        return;
      }
      d += `${pen ? 'L' : 'M'}${x(i)} ${Y[p.cls]} `;
      pen = true;
    });
    const g = svg('g', { class: cls });
    if (d) g.append(svg('path', { d: d.trim() }));
    pts.forEach((p, i) => {
      const c = svg('circle', { cx: x(i), cy: Y[p.cls], r: p.cls === 'u' ? 3 : r });
      if (p.cls === 'u') c.setAttribute('class', 'u');
      g.append(c);
    });
    return g;
  };
  root.append(line(std, 'std', 3), line(mine, 'mine', 3.5));
  for (let i = 0; i < n; i++) {
    const t = svg('text', { x: x(i), y: 54, 'text-anchor': 'middle' });
    t.textContent = (i < std.length ? std[i] : mine[i])?.mora ?? '';
    root.append(t);
  }
  return root;
}

function note(host, text, cls = 'faint') {
  const p = document.createElement('div');
  p.className = cls;
  p.textContent = tr(text);
  host.append(p);
}

/**
 * Shows the standard pitch of `target` beside the learner's pitch in `pcm`, in `host`. Draws and
 * notes only; it never says right or wrong.
 */
export async function showPitch(target, host, pcm) {
  if (!pcm || !host) return;
  host.classList.add('pitch-host');
  host.replaceChildren();
  note(host, '声调分析中…');
  const acc = await api('accent_pattern', { text: target });
  const accMoras = Array.isArray(acc?.moras) ? acc.moras : Array.isArray(acc) ? acc : [];
  const reading = accMoras.map((m) => m.mora ?? '').join('');
  const r = await apiResult('pitch_contour', { audioB64: int16ToB64(pcm), sampleRate: REC_RATE, target: reading || target });
  host.replaceChildren();
  if (!r.ok) {
    note(host, r.error || '声调分析不可用', 'pitch-err');
    return;
  }
  const contour = Array.isArray(r.value) ? r.value : [];
  const std = accMoras.map((m) => ({ mora: m.mora, cls: m.high === true ? 'h' : m.high === false ? 'l' : 'm' }));
  let mine = contour.map((m) => ({
    mora: m.mora,
    cls: m.level === 'high' ? 'h' : m.level === 'low' ? 'l' : m.level === 'unvoiced' ? 'u' : 'm',
  }));
  const allUnvoiced = contour.length > 0 && mine.every((p) => p.cls === 'u');
  if (allUnvoiced) mine = [];
  let any = false;
  if (std.length || mine.length) {
    any = true;
    host.append(pitchChart(std, mine));
    const legend = document.createElement('div');
    legend.className = 'pitch-legend';
    const item = (cls, text) => {
      const s = document.createElement('span');
      s.className = cls;
      s.textContent = tr(text);
      legend.append(s);
    };
    item('std', '标准');
    if (mine.length) item('mine', '你的发音');
    host.append(legend);
  }
  if (!mine.length) {
    if (allUnvoiced) {
      any = true;
      note(host, '没听到说话声 —— 检查麦克风后再录一次', 'pitch-err');
    } else if (std.length) {
      note(host, '你的发音:语音模型未就绪,稍后再试', 'pitch-err');
    }
  }
  if (any) note(host, '高 / 中 / 低 · 对照参考,不自动判分');
  else note(host, '声调:未取到(再说清楚些)');
}
