// Playback on the screen's media element: the seek rule, the slider and time text, time updates
// driving the current cue, autopause, warm-up, the watchdog, the decoding note, audio-only mode and
// the picture size. The rules themselves live in seek.js, recovery.js and timing.js.
import { tr, TR } from '../../i18n.js';
import { api } from '../../bridge.js';
import { $, toast, activeScreen } from '../../frame.js';
import { icon } from '../el.js';
import { mat, V } from './mat.js';
import { createSeeker } from './seek.js';
import { createWatchdog, WATCHDOG_MS } from './recovery.js';
import { warmUp, autopauseDue, createPrefetch } from './timing.js';
import { realTimers } from './wait.js';
import { cueAt } from './cues.js';
import { fmtTime } from './timefmt.js';
import { defaultHeight, parseVideoH, storedVideoH, clampHeight } from './size.js';

const SETTLE_MS = 500;
const DECODING_MS = 900;
const DECODING = '正在解码…(高分辨率的片子在这台机器上要等几秒)';
const CODEC = '这个文件的编码 WebView 放不了(常见是 H.265 / AC3)。换一个 H.264 + AAC 的版本,或者用别的播放器看、只拿字幕在这里学。';

const media = () => $('vd-video');
const now = () => mat.now();
const timers = realTimers;

let seeker = null;
let prefetch = null;
let watchdog = null;
let settleTimer = null;
let decodeTimer = null;
let decodingShown = false; // the decoding note holds the note line
let metaSeen = false; // the first metadata of the attached source was handled
let pointerHeld = false;
let sizeFraction = null;

// ---------------------------------------------------------------------------------------------
// Source

mat.attachSource = (url) => {
  const m = media();
  metaSeen = false;
  V.warmed = false;
  delete m.dataset.primed;
  m.src = url;
  m.playbackRate = Number($('vd-rate')?.value) || 1;
  api('get_pref', { key: 'video_h' }).then((v) => {
    sizeFraction = parseVideoH(v);
    applySize();
  });
};

mat.detachSource = () => {
  const m = media();
  if (!m) return;
  m.pause();
  m.removeAttribute('src');
  m.load();
  seeker?.cancel();
  prefetch?.cancel();
  timers.clearTimeout(settleTimer);
  timers.clearTimeout(decodeTimer);
  decodingShown = false;
  metaSeen = false;
  $('vd-stage')?.classList.remove('audio');
};

// Re-attaching the same source after a stall: its token is still valid.
function reattach() {
  const m = media();
  const url = V.url;
  m.removeAttribute('src');
  m.load();
  m.src = url;
}

// ---------------------------------------------------------------------------------------------
// Seeking and cues

mat.requestSeek = (s) => seeker.request(s);
mat.seekToMs = (ms) => seeker.request(ms / 1000);
mat.pause = () => media()?.pause();
mat.play = () => {
  media()?.play()?.catch?.(() => {});
};
mat.playheadMs = () => Math.round((media()?.currentTime || 0) * 1000);
mat.isPaused = () => media()?.paused ?? true;

mat.togglePlay = () => {
  const m = media();
  if (!m || !V.path) return;
  if (m.paused) mat.play();
  else m.pause();
};

function setCurrent(i) {
  V.index = i;
  mat.markListRow?.(i);
}

/** Go to cue i: make it current, re-arm its autopause, seek to its start, analyse it. */
mat.gotoCue = (i) => {
  const cue = V.cues[i];
  if (!cue) return;
  setCurrent(i);
  V.autoPaused = -1;
  mat.clearHint?.();
  seeker.request(cue.start_ms / 1000);
  mat.analyseCue(i);
  prefetch.start(i);
};

/** Replay the current cue (or the one at the playhead) from its start. */
mat.replay = () => {
  let i = V.index;
  if (i < 0) i = cueAt(V.cues, mat.playheadMs());
  if (i < 0) return;
  if (i !== V.index) setCurrent(i);
  V.autoPaused = -1;
  seeker.request(V.cues[i].start_ms / 1000);
  mat.play();
};

/** The cue at the playhead (the first between cues) becomes current and is shown. */
mat.showCueAtPlayhead = () => {
  if (!V.cues.length) return;
  let i = cueAt(V.cues, mat.playheadMs());
  if (i < 0) i = 0;
  setCurrent(i);
  mat.analyseCue(i);
  prefetch.start(i);
};

function scheduleSettled() {
  timers.clearTimeout(settleTimer);
  settleTimer = timers.setTimeout(() => {
    if (V.dragging || V.seeking) return scheduleSettled();
    if (V.index >= 0) {
      mat.analyseCue(V.index);
      prefetch.start(V.index);
    }
  }, SETTLE_MS);
}

// ---------------------------------------------------------------------------------------------
// Slider and time text

function paintTime(current, duration) {
  $('vd-time').textContent = `${fmtTime(current)} / ${fmtTime(duration)}`;
}

function paintSlider() {
  const m = media();
  const d = m.duration;
  $('vd-seek').value = String(Number.isFinite(d) && d > 0 ? Math.round((m.currentTime / d) * 1000) : 0);
  paintTime(m.currentTime, d);
}

function commitSlider() {
  if (!V.dragging) return;
  V.dragging = false;
  pointerHeld = false;
  const d = media().duration;
  if (!Number.isFinite(d) || d <= 0) return;
  V.autoPaused = -1;
  seeker.request((Number($('vd-seek').value) / 1000) * d);
}

function wireSlider() {
  const s = $('vd-seek');
  s.addEventListener('pointerdown', () => {
    V.dragging = true;
    pointerHeld = true;
  });
  s.addEventListener('input', () => {
    const d = media().duration;
    paintTime((Number(s.value) / 1000) * (Number.isFinite(d) ? d : 0), d);
    if (!pointerHeld) {
      V.dragging = true;
      commitSlider();
    }
  });
  globalThis.addEventListener('pointerup', commitSlider);
  globalThis.addEventListener('pointercancel', commitSlider);
  s.addEventListener('blur', commitSlider);
}

// ---------------------------------------------------------------------------------------------
// Element events

function onTime() {
  const m = media();
  V.lastTick = now();
  if (!V.dragging && !V.seeking) paintSlider();
  const ms = m.currentTime * 1000;
  // Autopause looks before the cue switches: time updates come about 250 ms apart, so a cue
  // followed at once by another would otherwise seldom pause.
  if (autopauseDue(V, m)) {
    V.autoPaused = V.index;
    m.pause();
    mat.autopauseHint?.();
  } else {
    const i = cueAt(V.cues, ms);
    if (i >= 0 && i !== V.index) {
      setCurrent(i);
      if (V.dragging || V.seeking) scheduleSettled();
      else {
        mat.analyseCue(i);
        prefetch.start(i);
      }
    }
  }
  mat.highlight?.(ms);
  if (!V.priming) mat.savePosition(false);
}

async function onMeta() {
  if (metaSeen) return;
  metaSeen = true;
  onTime();
  mediaMode();
  if (V.warmed) return;
  V.warmed = true;
  const m = media();
  if (V.startMs > 0) seeker.request(V.startMs / 1000);
  await warmUp({ V, media: m, timers, seekTo: (s) => seeker.request(s) });
  m.dataset.primed = '1';
  if (!V.path) return;
  if (V.resumeToast) toast(TR`从上次的 ${fmtTime(V.startMs / 1000)} 继续`);
  V.resumeToast = false;
  if (V.jump) return void mat.finishJump?.();
  if (V.startMs > 0) mat.showCueAtPlayhead();
}

function onPlay() {
  if (V.priming) return;
  V.paused = false;
  paintPlay(false);
  $('vd-unknowns').hidden = true;
  mat.clearHint?.();
  V.lastTick = now();
}

function onPause() {
  if (V.priming) return;
  V.paused = true;
  paintPlay(true);
  mat.savePosition(true);
  if (V.tokens.length && $('vd-unknowns').childElementCount) $('vd-unknowns').hidden = false;
}

function paintPlay(paused) {
  const b = $('vd-play');
  b.replaceChildren(icon(paused ? 'i-play' : 'i-pause'));
  b.title = tr(paused ? '播放 (Space)' : '暂停 (Space)');
  b.setAttribute('aria-label', tr(paused ? '播放' : '暂停'));
}

// HTMLMediaElement.HAVE_FUTURE_DATA: enough is decoded to play on.
const HAVE_FUTURE_DATA = 3;

function decodingWait() {
  timers.clearTimeout(decodeTimer);
  decodeTimer = timers.setTimeout(() => {
    decodeTimer = null;
    // A "stalled" only says the download paused; with enough decoded there is nothing to wait for.
    if (media().readyState >= HAVE_FUTURE_DATA) return;
    decodingShown = true;
    mat.note.take(tr(DECODING));
  }, DECODING_MS);
}

function decodingDone() {
  timers.clearTimeout(decodeTimer);
  decodeTimer = null;
  decodingShown = false;
  if (mat.note.busySince() !== null && !V.recovering) mat.note.release();
}

// Playback that moves on again has finished decoding, also when no "playing" event says so.
function decodingMovedOn() {
  const m = media();
  if (decodingShown && !m.paused && m.readyState >= HAVE_FUTURE_DATA) decodingDone();
}

function onError() {
  const m = media();
  if (!m.getAttribute('src')) return;
  seeker.onError();
  timers.clearTimeout(decodeTimer);
  decodingShown = false;
  mat.note.clearBusy();
  mat.note.hide();
  const code = m.error?.code ?? 0;
  mat.note.write(code === 4 ? tr(CODEC) : TR`视频加载失败(code=${code})`);
}

// ---------------------------------------------------------------------------------------------
// Audio-only look and picture size

function mediaMode() {
  const m = media();
  V.audioOnly = !m.videoWidth;
  $('vd-stage').classList.toggle('audio', V.audioOnly);
  $('vd-audio').hidden = !V.audioOnly;
  $('vd-audio-title').textContent = V.title;
  $('vd-name').hidden = V.audioOnly;
  $('vd-name').textContent = V.title;
  if (!V.audioOnly) V.aspect = m.videoWidth / (m.videoHeight || 1);
  applySize();
}

function defaultH() {
  const col = $('vd-player').parentElement.clientWidth || 720;
  return defaultHeight(col, V.aspect, globalThis.innerHeight || 800);
}

function applySize() {
  const p = $('vd-player');
  if (!p) return;
  if (V.audioOnly) {
    p.style.height = '';
  } else {
    const def = defaultH();
    p.style.height = `${Math.round(sizeFraction ? clampHeight(def * sizeFraction, def) : def)}px`;
  }
  mat.repage?.();
}
mat.layoutChanged = () => requestAnimationFrame(applySize);

function wireResize() {
  const handle = $('vd-resize');
  let drag = null;
  handle.addEventListener('pointerdown', (e) => {
    if (V.audioOnly) return;
    drag = { y: e.clientY, h: $('vd-player').clientHeight, def: defaultH() };
    handle.setPointerCapture?.(e.pointerId);
  });
  handle.addEventListener('pointermove', (e) => {
    if (!drag) return;
    const h = clampHeight(drag.h + e.clientY - drag.y, drag.def);
    $('vd-player').style.height = `${Math.round(h)}px`;
  });
  const end = () => {
    if (!drag) return;
    const value = storedVideoH($('vd-player').clientHeight, drag.def);
    drag = null;
    sizeFraction = parseVideoH(value);
    api('set_pref', { key: 'video_h', value });
    applySize();
  };
  handle.addEventListener('pointerup', end);
  handle.addEventListener('pointercancel', end);
  handle.addEventListener('dblclick', () => {
    sizeFraction = null;
    api('set_pref', { key: 'video_h', value: '' });
    applySize();
    toast('视频大小:占满宽度');
  });
}

// ---------------------------------------------------------------------------------------------
// Start-up

mat.initPlayer = () => {
  const m = media();
  if (!m) return;
  seeker = createSeeker({ V, media: m, now, timers, onSent: () => prefetch.cancel() });
  prefetch = createPrefetch({ V, timers, analyse: (text) => mat.analyseText(text) });
  watchdog = createWatchdog({
    V, media: m, now, timers, note: mat.note, toast,
    isActive: () => activeScreen() === 'video',
    hasSource: () => Boolean(m.getAttribute('src')),
    reattach,
  });
  mat.prefetch = prefetch;
  m.addEventListener('loadedmetadata', onMeta);
  m.addEventListener('timeupdate', () => {
    decodingMovedOn();
    if (metaSeen) onTime();
  });
  m.addEventListener('play', onPlay);
  m.addEventListener('pause', onPause);
  m.addEventListener('seeked', () => seeker.onSeeked());
  m.addEventListener('error', onError);
  for (const e of ['waiting', 'stalled']) m.addEventListener(e, decodingWait);
  for (const e of ['playing', 'seeked', 'canplay', 'pause', 'ended']) m.addEventListener(e, decodingDone);
  timers.setInterval(() => watchdog.tick(), WATCHDOG_MS);
  globalThis.addEventListener('resize', () => mat.layoutChanged());
  wireSlider();
  wireResize();
  $('vd-play').addEventListener('click', mat.togglePlay);
  $('vd-prev').addEventListener('click', () => mat.stepCue(-1));
  $('vd-next').addEventListener('click', () => mat.stepCue(1));
  $('vd-replay').addEventListener('click', () => mat.replay());
};
