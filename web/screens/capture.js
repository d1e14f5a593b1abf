// Text capture in other applications: the settings row, the first-run offer, the notice about a
// copy run from the wrong place, the guide window and the grant's arrival.
import { tr } from '../i18n.js';
import { api, listen } from '../bridge.js';
import { $, toast } from '../frame.js';
import { h } from './el.js';

export const CAPTURE_STATES = ['granted', 'missing', 'misplaced'];
export const ASKED_KEY = 'tessoru.captureAsked';
export const OFFER_DELAY_MS = 1200;

const GRANTED_TOAST = '划词已开启 —— 在任何应用里选中日语,双击 Control';

function paintRow(row, state) {
  row.hidden = !CAPTURE_STATES.includes(state);
  if (row.hidden) return;
  let btn = $('set-capture-btn');
  if (!btn) {
    btn = h('button', { id: 'set-capture-btn', class: 'btn', type: 'button', onclick: () => openCaptureGuide() });
    row.replaceChildren(
      h('div', { class: 'set-lbl' }, h('b', null, tr('全局划词')), h('small', null, tr('在任何应用里选中日语,双击 Control 就能查'))),
      btn,
    );
  }
  btn.textContent = tr(state === 'granted' ? '已开启' : state === 'misplaced' ? '先挪位置' : '去授权');
  btn.disabled = state === 'granted';
}

/** Asks the back end for the permission state and paints the settings row; answers the state. */
export async function refreshCapturePerm() {
  const state = await api('capture_permission');
  const row = $('set-capture-row');
  if (row) paintRow(row, state);
  return state;
}

function modal(heading, paragraphs, buttons) {
  const ov = h('div', { class: 'modal-ov' });
  const close = () => ov.remove();
  const acts = buttons.map(({ text, primary, then }) =>
    h('button', { class: primary ? 'primary' : 'btn', type: 'button', onclick: () => { close(); then?.(); } }, tr(text)),
  );
  ov.append(
    h('div', { class: 'modal', role: 'dialog', 'aria-modal': 'true' },
      h('h3', { class: 'modal-h' }, tr(heading)),
      ...paragraphs.map((p) => h('p', { class: 'modal-p' }, tr(p))),
      h('div', { class: 'modal-acts' }, ...acts)),
  );
  document.body.append(ov);
  return ov;
}

/** The notice for a copy run straight from the installer or the downloads. */
export function showMisplaced() {
  return modal(
    '先把 tessoru 放进「应用程序」',
    ['现在是直接从安装盘或「下载」里打开的 —— 这样划词授权不会生效,以后也没法自动更新。',
      '退出 tessoru,在访达里把它拖进「应用程序」文件夹,再从那里打开。'],
    [{ text: '知道了', primary: true }],
  );
}

/** The settings button: the notice when misplaced, else the guide window. */
export async function openCaptureGuide() {
  if ((await api('capture_permission')) === 'misplaced') {
    showMisplaced();
    return;
  }
  api('capture_permission_guide', {
    texts: {
      title: tr('按住图标,拖进上面的列表'),
      sub: tr('拖进「辅助功能」列表就行,不用重启'),
      done: tr('划词已开启'),
      doneSub: tr('在任何应用里选中日语,双击 Control'),
    },
  });
}

function showOffer() {
  modal(
    '开启划词?',
    ['在网页、PDF、任何应用里选中日语,双击 Control,句子就会落到「查」里解析。',
      '这需要给 tessoru「辅助功能」权限 —— 下一步把图标拖进系统设置的列表就行。'],
    [{ text: '以后再说' }, { text: '开启', primary: true, then: openCaptureGuide }],
  );
}

// Once per installation; a storage that cannot be read or written offers nothing.
function offerOnce() {
  try {
    const store = globalThis.localStorage;
    if (!store || store.getItem(ASKED_KEY) != null) return;
    store.setItem(ASKED_KEY, '1');
  } catch {
    return;
  }
  setTimeout(showOffer, OFFER_DELAY_MS);
}

/** At page start: the grant listener, the row, and the offer or notice the state calls for. */
export async function startCapture() {
  listen('capture-permission', (ev) => {
    if (ev?.payload !== 'granted') return;
    refreshCapturePerm();
    toast(GRANTED_TOAST);
  });
  const state = await refreshCapturePerm();
  if (state === 'misplaced') setTimeout(showMisplaced, OFFER_DELAY_MS);
  else if (state === 'missing') offerOnce();
}
