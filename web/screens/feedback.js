// The feedback card of the Settings screen (send a message, read the replies) and the dot on the
// side rail's settings button that announces a new reply or a guide card not yet seen.
import { tr, TR } from '../i18n.js';
import { api, apiResult, tipShow } from '../bridge.js';
import { $, esc, paintSeg, toast } from '../frame.js';

export const CHECK_EVERY_MS = 600000;

const GUIDE_CARDS = ['sync'];

// The dot's state, loaded from the preferences once per page life.
export const dot = { seen: '', newest: '', viewed: new Set(), lastCheck: 0, loaded: null };

const KIND_LABEL = { bug: '问题', idea: '建议' };
const trimmed = (v) => (typeof v === 'string' ? v.trim() : '');

/** True when the reply time is non-empty and later than the seen time (both read as dates). */
export function isNewReply(replyAt, seen) {
  if (!replyAt) return false;
  if (!seen) return true;
  return Date.parse(replyAt) > Date.parse(seen);
}

/** The greatest `replied_at` text among rows with a non-empty trimmed reply; empty when none. */
export function newestReply(rows) {
  let best = '';
  for (const r of rows || []) {
    if (!r || !trimmed(r.reply) || typeof r.replied_at !== 'string' || !r.replied_at) continue;
    if (r.replied_at > best) best = r.replied_at;
  }
  return best;
}

function loadDotState() {
  if (!dot.loaded) {
    dot.loaded = (async () => {
      const seen = await api('get_pref', { key: 'gear_seen_reply' });
      dot.seen = typeof seen === 'string' ? seen : '';
      const raw = await api('get_pref', { key: 'gear_viewed_tips' });
      try {
        const list = JSON.parse(raw ?? '[]');
        if (Array.isArray(list)) for (const id of list) dot.viewed.add(id);
      } catch {
        /* not JSON: no guide card viewed */
      }
    })();
  }
  return dot.loaded;
}

async function signedIn() {
  const r = await apiResult('sync_status');
  return Boolean(r.ok && r.value && r.value.signedIn);
}

async function pendingCards() {
  const out = [];
  if (!(await signedIn()) && (await tipShow('sync'))) out.push('sync');
  return out.filter((id) => GUIDE_CARDS.includes(id));
}

export async function paintDot() {
  const gear = $('gear');
  if (!gear) return;
  const pending = await pendingCards();
  const on = pending.some((id) => !dot.viewed.has(id)) || isNewReply(dot.newest, dot.seen);
  gear.classList.toggle('has-dot', on);
  gear.setAttribute('aria-label', tr(on ? '设置(有新消息)' : '设置'));
}

/** Asks for the messages and takes the newest reply time; an error keeps the old one. */
export async function checkDot() {
  dot.lastCheck = Date.now();
  await loadDotState();
  const r = await apiResult('my_feedback');
  if (r.ok && Array.isArray(r.value)) dot.newest = newestReply(r.value);
  await paintDot();
}

/** Called first when Settings loads: marks the guide cards and the newest reply as seen. */
export async function markSettingsViewed() {
  await loadDotState();
  const pending = await pendingCards();
  if (pending.length) {
    for (const id of pending) dot.viewed.add(id);
    api('set_pref', { key: 'gear_viewed_tips', value: JSON.stringify([...dot.viewed]) });
  }
  if (isNewReply(dot.newest, dot.seen)) {
    await loadMyFeedback(false);
    dot.seen = dot.newest;
    api('set_pref', { key: 'gear_seen_reply', value: dot.seen });
  }
  await paintDot();
}

function setNote(text, warn) {
  const note = $('msg-note');
  if (!note) return;
  note.textContent = text;
  note.classList.toggle('warn', Boolean(warn));
}

export function paintMsgHint() {
  setNote(tr('在这里反馈的问题,回复也会显示在这里'), false);
}

function rowHtml(r) {
  const created = typeof r.created_at === 'string' ? r.created_at.slice(0, 10) : '';
  const kind = Object.hasOwn(KIND_LABEL, r.kind) ? tr(KIND_LABEL[r.kind]) : String(r.kind ?? '');
  const reply = trimmed(r.reply);
  const pill = reply && isNewReply(r.replied_at, dot.seen) ? `<em class="msg-pill">${esc(tr('新回复'))}</em>` : '';
  const replyHtml = reply
    ? `<div class="msg-reply">${esc(reply)}</div>`
    : `<div class="msg-reply faint">${esc(tr('还没回复'))}</div>`;
  return (
    `<div class="msg-item"><div class="msg-meta">${esc(created)} · ${esc(kind)}${pill}</div>` +
    `<div class="msg-text">${esc(r.body)}</div>${replyHtml}</div>`
  );
}

/** Loads the sent messages; with `notice`, toasts what came back. */
export async function loadMyFeedback(notice) {
  const r = await apiResult('my_feedback');
  const rows = r.ok && Array.isArray(r.value) ? r.value : null;
  if (notice) {
    if (!r.ok) toast(r.error || '刷新失败');
    else if (!rows || !rows.length) toast('这台电脑上还没有发过反馈');
    else {
      const replied = rows.filter((x) => trimmed(x?.reply)).length;
      toast(replied > 0 ? TR`已刷新 · ${rows.length} 条,${replied} 条有回复` : TR`已刷新 · ${rows.length} 条,还没有回复`);
    }
  }
  const mine = $('msg-mine');
  const list = $('msg-list');
  if (!mine || !list) return;
  mine.hidden = !(rows && rows.length);
  list.innerHTML = (rows || []).map((x) => rowHtml(x && typeof x === 'object' ? x : {})).join('');
}

async function send() {
  const body = $('msg-body');
  const btn = $('msg-send');
  const text = body.value.trim();
  if (!text) {
    setNote(tr('写点内容再发 —— 空白的反馈没法处理'), true);
    return;
  }
  btn.disabled = true;
  btn.textContent = tr('发送中…');
  const r = await apiResult('send_feedback', {
    kind: $('msg-kind').value,
    body: text,
    contact: $('msg-contact').value.trim(),
  });
  btn.disabled = false;
  btn.textContent = tr('发送');
  if (!r.ok) {
    setNote(r.error || tr('发送失败'), true);
    return;
  }
  body.value = '';
  toast('收到了 —— 谢谢');
  setNote(tr('已记下 · 回复会显示在这里'), false);
  loadMyFeedback(false);
}

async function reload() {
  const btn = $('msg-reload');
  btn.disabled = true;
  btn.classList.add('spinning');
  try {
    await loadMyFeedback(true);
  } finally {
    btn.disabled = false;
    btn.classList.remove('spinning');
  }
}

export function initFeedback() {
  const seg = $('msg-kind-seg');
  if (!seg) return;
  seg.querySelectorAll('button[data-kind]').forEach((b) =>
    b.addEventListener('click', () => {
      $('msg-kind').value = b.dataset.kind;
      seg.querySelectorAll('button').forEach((x) => x.classList.toggle('on', x === b));
      paintSeg(seg);
    }),
  );
  $('msg-send').addEventListener('click', send);
  $('msg-reload').addEventListener('click', reload);
}

/** The dot's checks: one at page start, then on focus at most once in ten minutes. */
export function startDot() {
  checkDot();
  globalThis.addEventListener?.('focus', () => {
    if (Date.now() - dot.lastCheck > CHECK_EVERY_MS) checkDot();
  });
}
