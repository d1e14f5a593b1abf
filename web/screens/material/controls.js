// The pane's controls and keys: playback rate, display density, autopause, width, the cue list
// button, and the keyboard of the video stage. Choices are stored as preferences and applied at
// start only when they are valid options.
import { tr, TR } from '../../i18n.js';
import { api } from '../../bridge.js';
import { $, toast, activeScreen } from '../../frame.js';
import { mat, V } from './mat.js';
import { prevCue, nextCue } from './cues.js';
import * as doc from './doc-stage.js';

export const RATES = ['0.6', '0.75', '0.9', '1', '1.25', '1.5', '1.75', '2'];
export const DENSITIES = ['full', 'ruby', 'plain'];
const DENSITY_NAME = { full: '全部', ruby: '只看读音', plain: '只看原文' };
const NO_SUB = '需要字幕文件 —— 拖一份 .srt / .vtt / .ass 进来';
const CUE_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'r', 's', 'f', 'l', 'd']);

const setPref = (key, value) => api('set_pref', { key, value });

function applyDensity(d) {
  $('vd-dense').value = d;
  const box = $('vd-parse-box');
  for (const x of DENSITIES) box.classList.toggle(`dense-${x}`, x === d);
}

function paintAutopause() {
  const b = $('vd-ap');
  b.classList.toggle('on', V.autopause);
  b.setAttribute('aria-pressed', V.autopause ? 'true' : 'false');
}

function paintWidth() {
  const b = $('vd-width');
  b.classList.toggle('on', V.widthFull);
  b.setAttribute('aria-pressed', V.widthFull ? 'true' : 'false');
}

mat.widthMode = () => (V.widthFull ? 'full' : '');

mat.toggleAutopause = () => {
  V.autopause = !V.autopause;
  paintAutopause();
  setPref('video_autopause', V.autopause ? '1' : '0');
  toast(V.autopause ? '逐句自动暂停:开' : '逐句自动暂停:关');
};

function toggleWidth() {
  V.widthFull = !V.widthFull;
  paintWidth();
  setPref('video_width', V.widthFull ? 'full' : '');
  if (V.path) mat.setWidth(mat.widthMode());
}

function nextDensity() {
  const d = DENSITIES[(DENSITIES.indexOf($('vd-dense').value) + 1) % DENSITIES.length];
  applyDensity(d);
  setPref('video_dense', d);
  toast(TR`显示密度:${tr(DENSITY_NAME[d])}`);
}

mat.stepCue = (dir) => {
  const i = dir < 0 ? prevCue(V.cues, mat.playheadMs()) : nextCue(V.cues, mat.playheadMs());
  if (i >= 0) mat.gotoCue(i);
};

async function loadPrefs() {
  const [rate, dense, ap, width] = await Promise.all(
    ['video_rate', 'video_dense', 'video_autopause', 'video_width'].map((key) => api('get_pref', { key })));
  if (RATES.includes(rate)) $('vd-rate').value = rate;
  if (DENSITIES.includes(dense)) applyDensity(dense);
  V.autopause = ap !== '0';
  V.widthFull = width === 'full';
  paintAutopause();
  paintWidth();
}

const typing = (t) => t instanceof Element && t.matches('input:not([type="range"]), textarea, select, [contenteditable="true"]');

// The slider keeps its own arrow, page, home and end keys (a keyboard seek commits at once).
const sliderKey = (e) => e.target instanceof Element && e.target.matches('input[type="range"]') && /^(Arrow|Page|Home|End)/.test(e.key);

function onKey(e) {
  if (activeScreen() !== 'video' || e.metaKey || e.ctrlKey || e.altKey || typing(e.target) || sliderKey(e)) return;
  if (!$('dc-stage').hidden) {
    if (doc.onDocKey(e)) e.preventDefault();
    return;
  }
  if ($('vd-stage').hidden) return;
  const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (CUE_KEYS.has(k) && !V.cues.length) {
    e.preventDefault();
    return void toast(NO_SUB);
  }
  const act = {
    ' ': () => mat.togglePlay(),
    ArrowLeft: () => mat.stepCue(-1),
    ArrowRight: () => mat.stepCue(1),
    r: () => mat.replay(),
    s: () => mat.shadow(),
    f: () => mat.saveCue(),
    l: () => mat.toggleList(),
    a: () => mat.toggleAutopause(),
    d: () => nextDensity(),
    PageDown: () => mat.turnPage(1),
    PageUp: () => mat.turnPage(-1),
  }[k];
  if (!act) return;
  e.preventDefault();
  act();
}

mat.wireControls = () => {
  $('vd-rate').addEventListener('change', () => {
    const m = $('vd-video');
    m.playbackRate = Number($('vd-rate').value) || 1;
    setPref('video_rate', $('vd-rate').value);
  });
  $('vd-dense').addEventListener('change', () => {
    applyDensity($('vd-dense').value);
    setPref('video_dense', $('vd-dense').value);
  });
  $('vd-ap').addEventListener('click', mat.toggleAutopause);
  $('vd-width').addEventListener('click', toggleWidth);
  $('vd-listbtn').addEventListener('click', mat.toggleList);
  $('vd-shadow').addEventListener('click', () => mat.shadow());
  $('vd-save').addEventListener('click', () => mat.saveCue());
  for (const id of ['vd-prev', 'vd-next', 'vd-replay', 'vd-listbtn', 'vd-shadow', 'vd-save', 'vd-dense']) {
    const b = $(id);
    if (b && !b.dataset.tip) b.dataset.tip = b.getAttribute('title') || '';
  }
  document.addEventListener('keydown', onKey);
  loadPrefs();
};
