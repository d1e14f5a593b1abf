// The transcription panel of the Material screen (videos without subtitles): the button that has
// the application listen to the video, its progress, the draft cue list built from streamed and
// final results, the background refinement of a quick draft, the draft bar where the learner
// confirms or corrects a cue, the draft note, the gate before saving, and transcribing again.
// The screen calls the hooks below; the panel reaches the screen only through `mat`.
import { api, apiResult, hasBridge, listen } from '../../bridge.js';
import { $ } from '../../frame.js';
import { tr, TR } from '../../i18n.js';
import { appendDraftCues, cueObjects, insertRefineCues, keepConfirmed } from './asr-draft.js';
import { draftNoteText, noteHold, progressPercent } from './asr-note.js';

export const REDO_WATCHDOG_MS = 8000;
export const REFINE_RETRY_MS = 20000;
export const SAVE_DEBOUNCE_MS = 600;

let mat = null;
let V = null;
// Each timer exists once; a new one replaces the old.
const timers = { watchdog: null, retry: null, save: null, note: null };
let redoArmed = false;

function restart(name, ms, fn) {
  clearTimeout(timers[name]);
  timers[name] = setTimeout(() => {
    timers[name] = null;
    fn();
  }, ms);
}

function cancel(name) {
  clearTimeout(timers[name]);
  timers[name] = null;
}

const toast = (text) => mat.toast(text);
const videoOpen = () => V.path !== null;
const list = (cues) => (Array.isArray(cues) ? cues : []);

function el(tag, attrs, ...kids) {
  const n = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) n.setAttribute(k, v);
  n.append(...kids);
  return n;
}

/** Once at page start; `mat` is the screen's service object. Registers the panel's listeners. */
export function initAsrPanel(services) {
  mat = services;
  V = services.V;
  if (!hasBridge()) return;
  listen('asr-progress', (e) => onProgress(e?.payload));
  listen('asr-refine', (e) => onRefine(e?.payload));
}

// ---------------------------------------------------------------------------------------------
// The transcription button

/** After the no-subtitle box (`vd-nosub` with `vd-asr` and `vd-asr-hint`) is drawn. */
export async function wireAsrButton() {
  const btn = $('vd-asr');
  if (!btn || !mat) return;
  btn.onclick = () => startTranscription(btn);
  const ready = await api('asr_model_ready');
  if ($('vd-asr') !== btn) return;
  btn.textContent = tr(ready ? '让 tessoru 听一遍' : '下载听写模型(153MB)并听一遍');
  const hint = $('vd-asr-hint');
  if (hint) {
    hint.textContent = tr(ready
      ? '会有听错 —— 要收藏的句子由你核对过才能进单词本'
      : '只下这一次;不下也能看,只是没有解析');
  }
}

async function startTranscription(btn) {
  if (!videoOpen()) return;
  btn.disabled = true;
  const r = await apiResult('video_transcribe', { path: V.path });
  if (r.ok) return;
  toast(r.error || '起不来');
  btn.disabled = false;
}

function enableAsrButton() {
  const btn = $('vd-asr');
  if (btn) btn.disabled = false;
}

// ---------------------------------------------------------------------------------------------
// "asr-progress"

function onProgress(p) {
  if (!p || typeof p !== 'object' || !mat) return;
  // A run names its video: one started for another video is not this one's draft (its result is
  // stored under that video's key by the back end).
  if (!videoOpen() || p.path !== V.path) return;
  // Any event, even a model download's, shows the back end took the request.
  cancel('watchdog');
  if (V.redoError || V.redoNote) {
    V.redoError = '';
    V.redoNote = '';
    refreshDraftNote();
  }
  if (p.phase === 'partial') appendDraft(list(p.cues), p.quick !== false);
  else if (p.phase === 'done') onDone(p);
  else if (p.phase === 'error') onError(p);
  else renderProgress(p);
}

function hideProgress() {
  const box = $('vd-asr-prog');
  if (!box) return;
  box.hidden = true;
  box.replaceChildren();
}

function renderProgress(p) {
  const box = $('vd-asr-prog');
  if (box) {
    const bar = el('div', { class: 'vd-asr-bar' });
    bar.style.width = `${progressPercent(p.done, p.total)}%`;
    const kids = [el('div', { class: 'vd-asr-track' }, bar)];
    if (!V.streaming) kids.push(el('small', { class: 'vd-asr-msg' }, tr(String(p.message ?? ''))));
    box.replaceChildren(...kids);
    box.hidden = false;
  }
  if (V.streaming) {
    V.streamingProgress = String(p.message ?? '');
    refreshDraftNote();
    return;
  }
  const redo = $('vd-redo');
  if (redo && !redo.hidden) {
    redo.disabled = true;
    redo.textContent = tr(p.message || '听写中…');
  }
}

function onDone(p) {
  hideProgress();
  enableAsrButton();
  const final = list(p.cues);
  if (V.streaming) {
    V.streaming = false;
    V.streamingProgress = '';
    install(keepConfirmed(V.cues, V.confirmed, final));
    if (V.redoRun) {
      V.redoRun = false;
      toast(TR`重新识别完成:${V.cues.length} 句(确认过的 ${V.confirmed.size} 句已保留)`);
    }
    mat.setSubtitleAvailability();
    mat.showCueAtPlayhead();
    saveDraftState();
  } else {
    applyDraft(final, Boolean(p.quick));
    mat.showCueAtPlayhead();
    V.redoRun = false;
  }
  // The run is over: the button leaves its progress label (a refinement hides it again).
  renderRedo();
  startRefineIfDue();
}

function onError(p) {
  hideProgress();
  V.streaming = false;
  enableAsrButton();
  renderRedo();
  const box = $('vd-nosub');
  const hint = $('vd-asr-hint');
  const message = failureText(p);
  if (box && !box.hidden && hint) {
    hint.textContent = message;
    // The back end's own words (a download's transport error, say) stay at hand.
    hint.title = message === p.message ? '' : String(p.message ?? '');
  } else toast(message);
}

// A model that could not be had says what the learner can do about it instead of how the
// download failed; any other failure is said as the back end says it.
function failureText(p) {
  const message = String(p.message || '听写失败');
  const dir = typeof p.model_dir === 'string' ? p.model_dir : '';
  if (!dir || !message.startsWith('听写模型没能就位')) return tr(message);
  return TR`听写模型没能就位:下载不到。也可以把听写模型的文件(tokens.txt 等)放进 ${dir},再点一次`;
}

// Installs a rebuilt list; the current cue follows its object (−1 when it is gone).
function install({ cues, confirmed }) {
  const current = V.cues[V.index];
  V.cues = cues;
  V.confirmed = confirmed;
  V.index = current ? cues.indexOf(current) : -1;
  mat.cuesChanged();
  refreshDraftNote();
}

function appendDraft(batch, quick) {
  if (!batch.length) return;
  const first = !V.streaming;
  if (first) {
    Object.assign(V, { streaming: true, quick, refined: false, refineAdded: 0, draft: true });
    V.cues = [];
    V.confirmed = new Set();
    V.index = -1;
    V.cache = new Map();
  }
  V.cues = appendDraftCues(V.cues, batch);
  if (first) {
    mat.setSubtitleAvailability();
    mat.showCueAtPlayhead();
  }
  mat.cuesChanged();
  refreshDraftNote();
}

function applyDraft(cues, quick) {
  if (!cues.length) {
    toast('没听出可用的句子 —— 可能整段是音乐或环境音');
    renderRedo();
    return;
  }
  Object.assign(V, { draft: true, quick, refined: false, refineAdded: 0, index: -1 });
  V.cues = cues.slice();
  V.confirmed = new Set();
  V.cache = new Map();
  mat.setSubtitleAvailability();
  mat.cuesChanged();
  mat.note.write(TR`机器听写草稿 · 共 ${cues.length} 句 —— 要收藏哪句,先由你核对哪句`);
  toast(TR`听写完成:${cues.length} 句`);
}

// ---------------------------------------------------------------------------------------------
// The background refinement

/** After a video opened (and after a run): starts a quick draft's refinement when it is due. */
export async function startRefineIfDue() {
  if (!mat || !V.draft || !V.quick || V.refined || V.refining || V.streaming || !videoOpen()) return;
  const path = V.path;
  V.refining = true;
  V.refinePath = path;
  refreshDraftNote();
  renderRedo();
  const r = await apiResult('video_refine', {
    path,
    cues: cueObjects(V.cues, V.confirmed),
    fromMs: Math.round(mat.playheadMs()),
  });
  // A refusal for a video closed meanwhile is no business of the one open now.
  if (r.ok || V.path !== path) return;
  V.refining = false;
  refreshDraftNote();
  renderRedo();
  if (String(r.error ?? '').includes('已经在听')) {
    if (V.quick && !V.refined) restart('retry', REFINE_RETRY_MS, () => startRefineIfDue());
    return;
  }
  V.redoError = TR`后台补漏起不来:${r.error || tr('未知原因')} —— 草稿里可能缺句子`;
  refreshDraftNote();
}

function onRefine(p) {
  if (!p || typeof p !== 'object' || !mat) return;
  const mine = V.draft && videoOpen() && V.path === V.refinePath;
  if (p.phase === 'run') {
    if (mine && Number(p.total) > 0) {
      V.refineProgress = `${p.done}/${p.total}`;
      refreshDraftNote();
    }
  } else if (p.phase === 'cues') {
    if (!mine) return;
    const out = insertRefineCues(V.cues, V.confirmed, list(p.cues));
    if (out.added > 0) install(out);
    V.refineAdded += out.added;
    refreshDraftNote();
  } else if (p.phase === 'done' || p.phase === 'error') {
    V.refining = false;
    V.refineProgress = '';
    if (!mine) return;
    if (p.phase === 'error') {
      // Left unrefined: the next opening of the video tries again.
      refreshDraftNote();
      renderRedo();
      return;
    }
    V.refined = true;
    refreshDraftNote();
    renderRedo();
    saveDraftState();
    if (Number(p.added) > 0) toast(TR`后台补漏:补回 ${p.added} 句(都要确认)`);
  }
}

// ---------------------------------------------------------------------------------------------
// Saving

/** Saves the draft state 600 ms after the last call. */
export function saveDraftState() {
  if (!mat || !V.draft || !videoOpen()) return;
  restart('save', SAVE_DEBOUNCE_MS, () => {
    if (!V.draft || !videoOpen()) return;
    api('asr_save_state', {
      path: V.path,
      cues: cueObjects(V.cues, V.confirmed),
      quick: V.quick,
      refined: V.refined,
    });
  });
}

// ---------------------------------------------------------------------------------------------
// Transcribing again

/** Draws the transcribe-again button `vd-redo`. */
export function renderRedo() {
  const btn = $('vd-redo');
  if (!btn || !mat) return;
  redoArmed = false;
  btn.hidden = !(V.draft && V.cues.length > 0 && !V.streaming && !V.refining);
  btn.disabled = false;
  btn.textContent = tr('重新识别');
  btn.title = tr('让 tessoru 重新听一遍整部片子');
  btn.onclick = () => redo(btn);
}

async function redo(btn) {
  V.redoError = '';
  V.redoNote = tr('已发出请求…');
  refreshDraftNote();
  const n = V.confirmed.size;
  if (n > 0 && !redoArmed) {
    redoArmed = true;
    btn.textContent = TR`覆盖已确认的 ${n} 句?再点一次`;
    return;
  }
  redoArmed = false;
  btn.disabled = true;
  btn.textContent = tr('听写中…');
  V.redoError = '';
  V.redoRun = true;
  V.redoNote = tr('命令已受理,等后端开口…');
  refreshDraftNote();
  restart('watchdog', REDO_WATCHDOG_MS, watchdogFired);
  const path = V.path;
  const r = await apiResult('video_transcribe', { path });
  if (r.ok) return;
  cancel('watchdog');
  V.redoNote = '';
  const running = await api('asr_state');
  console.warn('[asr] 重新识别没起来:', r.error, path);
  V.redoError = running
    ? tr('后台还有一次听写没收尾 —— 等十几秒再点(一直这样就重开一次应用)')
    : TR`重新识别没起来:${r.error || tr('未知原因')}`;
  refreshDraftNote();
  renderRedo();
}

// Accepted, but not one event in 8 s: the note says what the back end claims to be doing.
async function watchdogFired() {
  V.redoNote = '';
  const running = await api('asr_state');
  V.redoError = tr(running
    ? '点了 8 秒了,后端说它在跑但一条进度都没发出来 —— 多半卡在模型加载或解音轨'
    : '点了 8 秒了,后端说它根本没在跑 —— 这次请求没落地,重开一次应用再试');
  refreshDraftNote();
  renderRedo();
}

// ---------------------------------------------------------------------------------------------
// The draft note

/** Draws the draft note in `vd-note` when the open video has a draft. */
export function refreshDraftNote() {
  if (!mat || !V.draft || !$('vd-note')) return;
  const hold = noteHold(mat.note.busySince(), mat.now());
  if (hold.wait) {
    restart('note', hold.wait, () => refreshDraftNote());
    return;
  }
  if (hold.take) {
    console.warn('[asr] 提示行被占了 12 秒以上,草稿提示收回');
    mat.note.clearBusy();
  }
  mat.note.write(draftNoteText(V));
}

// ---------------------------------------------------------------------------------------------
// The draft bar and the gate

const tag = () => el('span', { class: 'vd-draft-tag' }, tr('机器听写'));

/** Draws the draft bar `vd-draft` for cue i, closed or open. */
export function renderDraftBar(i, open) {
  const bar = $('vd-draft');
  if (!bar || !mat) return;
  if (!V.draft) {
    bar.hidden = true;
    bar.classList.remove('ghost');
    bar.replaceChildren();
    return;
  }
  bar.hidden = false;
  if (i < 0 || i >= V.cues.length || V.confirmed.has(i)) {
    // The row keeps its height, so the video above does not jump.
    bar.classList.add('ghost');
    bar.replaceChildren(tag());
    return;
  }
  bar.classList.remove('ghost');
  if (!open) {
    const link = el('button', { class: 'vd-draft-link', type: 'button' }, tr('核对这句'));
    link.onclick = () => renderDraftBar(i, true);
    bar.replaceChildren(tag(), link);
    return;
  }
  const yes = el('button', { class: 'btn sm go vd-draft-yes', type: 'button' }, tr('对'));
  const fix = el('button', { class: 'btn sm vd-draft-fix', type: 'button' }, tr('改一下'));
  yes.onclick = () => confirmCue(i);
  fix.onclick = () => editCue(i);
  bar.replaceChildren(tag(), el('span', { class: 'vd-draft-q' }, tr('听对了吗?')), yes, fix);
}

function confirmCue(i) {
  V.confirmed = new Set(V.confirmed).add(i);
  renderDraftBar(i, false);
  mat.renderCueList();
  refreshDraftNote();
  saveDraftState();
}

function correctCue(i, cue, text) {
  V.cache.delete(cue.text);
  // A corrected cue has no per-character times to highlight by.
  V.cues = V.cues.map((c, k) => (k === i ? { ...cue, text, char_ms: null } : c));
  V.confirmed = new Set(V.confirmed).add(i);
  renderDraftBar(i, false);
  mat.analyseCue(i, true);
  mat.renderCueList();
  refreshDraftNote();
  saveDraftState();
}

function editCue(i) {
  const bar = $('vd-draft');
  const cue = V.cues[i];
  if (!bar || !cue) return;
  mat.pause();
  const input = el('input', { class: 'vd-draft-in jp', type: 'text', lang: 'ja', 'aria-label': tr('改正这句') });
  input.value = cue.text;
  const save = el('button', { class: 'btn sm go vd-draft-save', type: 'button' }, tr('保存'));
  const back = el('button', { class: 'btn sm vd-draft-cancel', type: 'button' }, tr('取消'));
  const commit = () => {
    const text = input.value.trim();
    if (!text) return void toast('句子不能为空');
    correctCue(i, cue, text);
  };
  save.onclick = commit;
  back.onclick = () => renderDraftBar(i, true);
  input.onkeydown = (e) => {
    if (e.key !== 'Enter' && e.key !== 'Escape') return;
    e.preventDefault();
    if (e.key === 'Enter') commit();
    else renderDraftBar(i, true);
  };
  bar.replaceChildren(tag(), input, save, back);
  input.focus();
  input.select();
}

/** Whether the current cue (or a word of it) may be saved; otherwise opens its draft bar. */
export function draftGate() {
  if (!mat || !V.draft || V.confirmed.has(V.index)) return true;
  toast('这句是机器听写的 —— 先确认(或改正)再收藏');
  mat.pause();
  renderDraftBar(V.index, true);
  $('vd-draft')?.querySelector('.vd-draft-yes')?.focus();
  return false;
}

/** The video closed: the panel's timers end (the screen resets the draft fields). */
export function resetAsr() {
  for (const name of Object.keys(timers)) cancel(name);
  redoArmed = false;
  hideProgress();
  const redo = $('vd-redo');
  if (redo) redo.hidden = true;
}
