// The account and sync card of the Settings screen and the sync guide. The card is repainted from
// `sync_status` (or an answer of the same shape); the back end is reached only through the sync
// commands.
import { tr, TR } from '../i18n.js';
import { apiResult, tipShow } from '../bridge.js';
import { $, reduceMotion, show, toast } from '../frame.js';
import { COMPANION_URL } from '../build-config.js';
import { h, icon } from './el.js';
import { loadMyFeedback, paintMsgHint } from './feedback.js';

/** Whether the last repaint saw an account signed in (the settings tips read it). */
export let syncSignedIn = false;
let painted = false;

const two = (n) => String(n).padStart(2, '0');

/** "还没同步过" for 0, else the local "{月}月{日}日 {时}:{分}" of the Unix seconds. */
export function lastSyncText(secs) {
  const n = Number(secs);
  if (!Number.isFinite(n) || n === 0) return tr('还没同步过');
  const d = new Date(n * 1000);
  return TR`${d.getMonth() + 1}月${d.getDate()}日 ${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** The message after a finished sync, its optional parts only when they are not 0. */
export function reportText(r) {
  let text = '';
  if (r.imported) text += TR`从另一台机器新建 ${r.imported} 个词 · `;
  text += TR`共 ${r.words} 个词、推送 ${r.pushed} 条进度、拉回 ${r.pulled} 条`;
  if (r.audio) text += TR`、上传 ${r.audio} 段发音`;
  return text;
}

const message = (text) => {
  $('sync-msg').textContent = text;
};

// The first-use tip shows until dismissed, and never while signed in.
function paintTip(signed) {
  const tip = $('sync-tip-card');
  if (signed) {
    tip.hidden = true;
    return;
  }
  tipShow(tip.dataset.tip).then((on) => {
    tip.hidden = !on || syncSignedIn;
  });
}

/** Paints the card from a status record; anything else leaves it as it was. */
export function paintSync(st) {
  if (!st || typeof st !== 'object') return;
  const off = !st.configured;
  $('sync-off').hidden = !off;
  if (off) {
    $('sync-out').hidden = true;
    $('sync-in').hidden = true;
    $('sync-tip-card').hidden = true;
    message('');
    return;
  }
  const signed = Boolean(st.signedIn);
  $('sync-out').hidden = signed;
  $('sync-in').hidden = !signed;
  const changed = !painted || syncSignedIn !== signed;
  syncSignedIn = signed;
  painted = true;
  paintTip(signed);
  if (changed) loadMyFeedback(false);
  paintMsgHint();
  // The erase confirmation reads the switch: it is on only for an account that syncs.
  $('sync-enabled').checked = signed && Boolean(st.enabled);
  if (signed) {
    $('sync-email').textContent = String(st.email ?? '');
    message(TR`上次同步:${lastSyncText(st.lastSync)}`);
  }
}

export async function loadSync() {
  const r = await apiResult('sync_status');
  if (r.ok) paintSync(r.value);
}

async function signIn() {
  const email = $('sync-email-in').value.trim();
  const password = $('sync-password').value;
  if (!email || !password) {
    message(tr('邮箱和密码都要填'));
    return;
  }
  const btn = $('sync-login');
  btn.disabled = true;
  message(tr('登录中…'));
  const r = await apiResult('sync_sign_in', { email, password });
  btn.disabled = false;
  if (!r.ok) {
    message(r.error);
    return;
  }
  $('sync-password').value = '';
  paintSync(r.value);
  toast('已登录');
}

async function signOut() {
  const r = await apiResult('sync_sign_out');
  if (r.ok) paintSync(r.value);
  message(tr('已退出登录'));
}

async function setEnabled() {
  const on = $('sync-enabled').checked;
  await apiResult('set_sync_enabled', { enabled: on });
  message(tr(on ? '同步已开启 —— 点「立即同步」推一次' : '同步已关闭,数据只留在本机'));
}

async function syncNow() {
  if (!$('sync-enabled').checked) {
    message(tr('先勾上「开启同步」'));
    return;
  }
  const btn = $('sync-now');
  btn.disabled = true;
  message(tr('同步中…(第一次会久一点)'));
  const r = await apiResult('sync_now');
  btn.disabled = false;
  if (!r.ok) {
    message(r.error);
    return;
  }
  message(reportText(r.value || {}));
  toast('同步完成');
}

// ---------------------------------------------------------------------------------------------
// The guide

let guide = null;

function closeGuide() {
  const g = guide;
  if (!g) return;
  guide = null;
  document.removeEventListener('keydown', g.onKey);
  g.el.classList.add('closing');
  setTimeout(() => g.el.remove(), 220);
}

function goSignIn() {
  closeGuide();
  show('settings');
  setTimeout(() => {
    $('sync-card')?.scrollIntoView({ behavior: reduceMotion() ? 'auto' : 'smooth', block: 'start' });
    $('sync-email-in')?.focus();
  }, 80);
}

/** The sync guide: three steps from an account to reviewing on the phone. */
export function openSyncGuide() {
  if (guide) return;
  const step = (n, title, text, ...extra) =>
    h('li', null, h('span', { class: 'g-n', text: String(n) }),
      h('div', { class: 'g-t' }, h('b', { text: tr(title) }), text ? h('div', { class: 'faint', text: tr(text) }) : null, ...extra));
  const copy = COMPANION_URL
    ? h('button', { class: 'btn sm', id: 'sync-guide-copy', 'data-copy': COMPANION_URL }, icon('i-extlink'), h('span', { text: tr('复制网址') }))
    : null;
  const sheet = h('div', { class: 'sheet', role: 'dialog', 'aria-modal': 'true', 'aria-label': tr('手机同步怎么用') },
    h('button', { class: 'iconbtn lineic g-x', 'aria-label': tr('关闭'), onclick: closeGuide }, icon('i-close')),
    h('h2', { text: tr('手机同步怎么用') }),
    h('div', { class: 'faint', text: tr('词和进度在多台电脑、手机之间同步') }),
    h('ol', { class: 'g-steps' },
      step(1, '注册一个账号', '在浏览器里打开网页版(手机、电脑都行)', copy),
      step(2, '在这里登录,打开「开启同步」', '设置 → 手机同步。启动和关闭时各自动同步一次'),
      step(3, '手机上复习', '手机浏览器打开同一个网址、登录同一个账号;离线也能用'),
    ),
    h('div', { class: 'fb-btns' }, h('button', { class: 'btn lead', id: 'sync-guide-go', onclick: goSignIn }, h('span', { text: tr('去登录') }))),
    h('div', { class: 'g-foot faint', text: tr('关着的时候,什么都不出这台电脑') }),
  );
  const el = h('div', { class: 'sheet-back', id: 'sync-guide' }, sheet);
  el.addEventListener('click', (e) => {
    if (e.target === el) closeGuide();
  });
  const onKey = (e) => {
    if (e.key === 'Escape') closeGuide();
  };
  document.addEventListener('keydown', onKey);
  document.body.append(el);
  guide = { el, onKey };
}

/** Wires the card's controls once and hides the rows that need the companion address. */
export function initSync() {
  if (!$('sync-card')) return;
  for (const el of document.querySelectorAll('#sync-card [data-companion]')) {
    if (COMPANION_URL) el.dataset.copy = COMPANION_URL;
    else el.closest('.set-row').hidden = true;
  }
  $('sync-howto').addEventListener('click', (e) => {
    e.preventDefault();
    openSyncGuide();
  });
  $('sync-tip-steps').addEventListener('click', openSyncGuide);
  $('sync-login').addEventListener('click', signIn);
  $('sync-password').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') signIn();
  });
  $('sync-logout').addEventListener('click', signOut);
  $('sync-enabled').addEventListener('change', setEnabled);
  $('sync-now').addEventListener('click', syncNow);
}
