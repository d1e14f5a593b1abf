// The Material screen's entry: the drop zone and file picker, the dispatch of dropped or picked
// paths, opening and closing a video, leaving and returning, the recent list, subtitle
// availability, the note line and the width modes. Playback is player.js, the study pane study.js.
import { tr, TR } from '../../i18n.js';
import { api, apiResult, listen } from '../../bridge.js';
import { $, toast, activeScreen } from '../../frame.js';
import { mat, V } from './mat.js';
import { resetVideoState } from './state.js';
import { noteLine } from './note.js';
import { ALL_EXTS, dispatch, isDocument } from './files.js';
import { resumePoint, rememberIn, updateIn, removeFrom, positionFields, recentStore } from './recent.js';
import { renderRecentCard } from './recent-card.js';
import { cueAt } from './cues.js';
import * as doc from './doc-stage.js';
import * as asr from './asr-panel.js';

const NO_SUB_TIP = '需要字幕文件 —— 拖一份 .srt / .vtt / .ass 进来';
const SAVE_EVERY_MS = 5000;

const store = recentStore(api);
const media = () => $('vd-video');
let wired = false;
let left = false; // the screen was left with a video loaded; its URL is fetched again on return
let lastSave = 0;
let openGen = 0; // a later open or return wins over an earlier one still waiting

mat.toast = toast;
mat.isActive = () => activeScreen() === 'video';
mat.note = noteLine({ el: () => $('vd-note'), now: () => mat.now(), onRelease: () => asr.refreshDraftNote() });
mat.readRecent = () => store.read();
mat.videoOpen = () => V.path !== null;

// ---------------------------------------------------------------------------------------------
// Recent list

mat.rememberEntry = async (path, title) => {
  await store.write(rememberIn(await store.read(), path, title));
};

mat.updateEntry = async (path, fields) => {
  const list = await store.read();
  const next = updateIn(list, path, fields);
  if (next !== list) await store.write(next);
};

mat.renderRecent = async () => {
  const card = $('vd-recent');
  if (!card) return;
  const list = await store.read();
  renderRecentCard(card, list, {
    open: (entry) => openPath(entry.path),
    remove: async (entry) => {
      await store.write(removeFrom(await store.read(), entry.path));
      mat.renderRecent();
    },
    clear: async () => {
      await store.write([]);
      mat.renderRecent();
    },
  });
  card.hidden = card.hidden || !$('vd-drop') || $('vd-drop').hidden;
};

/** Saves the playhead into this video's recent entry; unforced saves at most every 5 s. */
mat.savePosition = (force = false) => {
  const m = media();
  if (!V.path || V.priming || !m) return;
  const fields = positionFields(m.currentTime, m.duration);
  if (!fields) return;
  const now = mat.now();
  if (!force && now - lastSave < SAVE_EVERY_MS) return;
  lastSave = now;
  mat.updateEntry(V.path, fields);
};

// ---------------------------------------------------------------------------------------------
// Stages and width

mat.showStage = (which) => {
  $('vd-drop').hidden = which !== 'drop';
  $('vd-stage').hidden = which !== 'video';
  $('dc-stage').hidden = which !== 'doc';
  if (which !== 'drop') $('vd-recent').hidden = true;
};

mat.setWidth = (mode) => {
  const sec = $('screen-video');
  sec.classList.toggle('wide', mode === 'wide');
  sec.classList.toggle('full', mode === 'full');
  mat.layoutChanged?.();
};


// ---------------------------------------------------------------------------------------------
// Subtitle availability and the note line

const CUE_CONTROLS = ['vd-prev', 'vd-next', 'vd-replay', 'vd-listbtn', 'vd-shadow', 'vd-save', 'vd-dense'];

mat.setSubtitleAvailability = () => {
  const has = V.cues.length > 0;
  for (const id of CUE_CONTROLS) {
    const b = $(id);
    if (!b) continue;
    b.disabled = !has;
    if (!has) b.title = tr(NO_SUB_TIP);
    else if (b.dataset.tip) b.title = tr(b.dataset.tip);
  }
  $('vd-stage').classList.toggle('nocues', !has);
  const box = $('vd-nosub');
  const parse = $('vd-parse-box');
  if (!has) {
    parse.hidden = true;
    box.replaceChildren(
      el('b', null, tr('这个文件旁边没有字幕')),
      el('span', { class: 'vd-nosub-line', title: tr('画面里烧进去的字幕不算 —— 那是像素,读不出文本') },
        tr('拖一份字幕进来(.srt / .vtt / .ass),或者让 tessoru 听一遍')),
      el('button', { id: 'vd-asr', class: 'primary' }, tr('让 tessoru 听一遍')),
      el('span', { id: 'vd-asr-hint', class: 'vd-asr-hint' }),
    );
    box.hidden = false;
    asr.wireAsrButton();
  } else {
    box.hidden = true;
    box.replaceChildren();
    parse.hidden = false;
    if (!V.tokens.length) {
      $('vd-parse').replaceChildren(el('span', { class: 'parse-wait' }, tr('开始播放,解析会跟着字幕走')));
    }
  }
};

function el(tag, attrs, ...kids) {
  const n = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) n.setAttribute(k, v);
  n.append(...kids);
  return n;
}

const baseName = (p) => String(p ?? '').split(/[\\/]/).pop();

/** The subtitle note after opening: a draft's count, the subtitle's name, or why there is none. */
export function subtitleNote(answer, cues) {
  if (cues.length) {
    if (answer.draft) return answer.note || TR`机器听写草稿 · ${cues.length} 句`;
    return TR`字幕:${baseName(answer.subtitle)}(${cues.length} 句)· 只在内存里解析,只有你收藏的句子会保存`;
  }
  // Without cues the answer's note says why (a subtitle that could not be read or parsed).
  return answer.note || '';
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

/** Opens a path by its kind: documents through the document stage, anything else as a video. */
export function openPath(path, opts) {
  return isDocument(path) ? doc.openDoc(path, opts) : openVideo(path, null, opts);
}
mat.openPath = openPath;

/**
 * Opens a video with its subtitle (or none). `opts.atMs` starts there instead of the stored
 * position (a new subtitle for the open video, a return to the screen, a jump-back), quietly.
 */
export async function openVideo(path, subtitle, opts = {}) {
  const gen = ++openGen;
  const r = await apiResult('video_open', { path, subtitle: subtitle ?? null });
  if (gen !== openGen) return false;
  if (!r.ok || !r.value || typeof r.value !== 'object') {
    toast(r.ok ? '打开失败' : r.error || '打开失败');
    return false;
  }
  const answer = r.value;
  const list = await store.read();
  if (gen !== openGen) return false;
  const entry = list.find((e) => e.path === path);
  const cues = Array.isArray(answer.cues) ? answer.cues : [];
  doc.closeDoc();
  // The answer's server already replaced the old video's: closing now would stop the new one.
  if (V.path) teardown({ server: false });
  V.startMs = opts.atMs ?? resumePoint(entry);
  V.resumeToast = opts.atMs == null && V.startMs > 0;
  V.jump = opts.jump ?? null;
  V.cues = cues;
  V.title = answer.title || tr('视频');
  V.path = path;
  // The answer names the subtitle by its file name only; a reopening needs the path that was sent.
  // One found beside the video is found there again when none is sent.
  V.subtitle = subtitle && answer.subtitle != null ? subtitle : null;
  V.url = String(answer.url ?? '');
  V.draft = Boolean(answer.draft);
  V.confirmed = new Set(Array.isArray(answer.confirmed) ? answer.confirmed : []);
  V.quick = Boolean(answer.quick);
  V.refined = Boolean(answer.refined);
  V.index = -1;
  V.tokens = [];
  V.cache = new Map();
  left = false;
  mat.showStage('video');
  $('vd-name').textContent = V.title;
  $('vd-name').hidden = false;
  mat.setWidth(mat.widthMode());
  mat.showRail?.();
  mat.attachSource(V.url);
  const note = subtitleNote(answer, cues);
  if (note) mat.note.write(note);
  else mat.note.hide();
  mat.setSubtitleAvailability();
  mat.renderCueList?.();
  mat.refreshSave?.();
  await mat.rememberEntry(path, V.title);
  mat.renderRecent();
  asr.renderRedo();
  asr.startRefineIfDue();
  return true;
}

// The video's own teardown: element, state, timers; the stage stays as it is.
function teardown({ server = true } = {}) {
  if (!left) mat.savePosition(true);
  mat.detachSource?.();
  if (server) api('video_close');
  asr.resetAsr();
  mat.resetStudy?.();
  resetVideoState(V);
  mat.note.clearBusy();
  mat.note.hide();
}

/** Closes the open video ("换片"): back to the drop zone and the recent list. */
export function closeVideo() {
  if (!V.path) return;
  teardown();
  left = false;
  mat.showStage('drop');
  mat.setWidth(doc.docIsOpen() ? doc.docWidthMode() : '');
  mat.renderRecent();
}

mat.closeVideo = () => {
  if (!V.path) return;
  teardown();
  left = false;
};

/** Leaving the screen: the position is saved and the server closed; cues and draft stay. */
export function leave() {
  if (!V.path || left) return;
  mat.savePosition(true);
  mat.stopShadow?.();
  mat.pause?.();
  V.leftAtMs = Math.round((media()?.currentTime || 0) * 1000);
  mat.detachSource?.();
  api('video_close');
  left = true;
}

// Back on the screen after leaving: a fresh URL (the old token died with the server), same place.
async function comeBack() {
  const gen = ++openGen;
  const r = await apiResult('video_open', { path: V.path, subtitle: V.subtitle });
  if (gen !== openGen) return;
  if (!r.ok || !r.value?.url) {
    toast(r.ok ? '打开失败' : r.error || '打开失败');
    return;
  }
  left = false;
  V.url = String(r.value.url);
  V.startMs = V.leftAtMs || 0;
  V.resumeToast = false;
  mat.attachSource(V.url);
}

/** A jump-back: the video opens paused at `atMs` with the cue there current. */
mat.jumpToVideo = (path, atMs) =>
  openVideo(path, V.path === path ? V.subtitle : null, { atMs, jump: { atMs } });

mat.finishJump = () => {
  const at = V.jump?.atMs ?? 0;
  V.jump = null;
  mat.pause();
  const i = cueAt(V.cues, at);
  if (i < 0) return;
  V.index = i;
  mat.markListRow?.(i);
  mat.analyseCue(i);
};

// ---------------------------------------------------------------------------------------------
// Dispatch, picker, drops

export async function dispatchPaths(paths) {
  const d = dispatch(paths, V.path !== null && !left);
  if (d.toast) return void toast(d.toast);
  if (d.open === 'doc') return void doc.openDoc(d.path);
  if (d.open === 'media') return void openVideo(d.path, d.sub);
  // A subtitle for the open video: reopen it with the subtitle, at the same place.
  const atMs = Math.round((media()?.currentTime || 0) * 1000);
  await openVideo(V.path, d.sub, { atMs });
}

async function pick() {
  const r = await apiResult('pick_media_files', { label: tr('视频 / 音频 / 文档 / 字幕'), exts: ALL_EXTS });
  if (!r.ok) return void toast(r.error);
  if (Array.isArray(r.value) && r.value.length) dispatchPaths(r.value);
}

function dragLook(on) {
  $('vd-drop')?.classList.toggle('over', on);
  $('vd-nosub')?.classList.toggle('over', on);
}

function wireDrops() {
  listen('shell:drag-enter', () => dragLook(true));
  listen('shell:drag-leave', () => dragLook(false));
  listen('shell:drag-drop', (ev) => {
    dragLook(false);
    if (activeScreen() !== 'video') return;
    const p = ev?.payload;
    const paths = p && typeof p === 'object' ? p.paths : null;
    if (Array.isArray(paths)) dispatchPaths(paths);
  });
}

// ---------------------------------------------------------------------------------------------
// Frame hooks

/** Once at page start. */
export function init() {
  asr.initAsrPanel(mat);
  mat.initPlayer?.();
  mat.initStudy?.();
}

/** Each time the screen is shown. */
export function load() {
  if (!wired) {
    wired = true;
    doc.initDocStage(mat);
    $('vd-pick').addEventListener('click', pick);
    $('vd-close').addEventListener('click', closeVideo);
    wireDrops();
    mat.wireControls?.();
  }
  if (V.path && left && !mat.opening) comeBack();
  if (!V.path && !doc.docIsOpen()) {
    mat.showStage('drop');
    mat.renderRecent();
  }
}
