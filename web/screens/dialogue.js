// Chat screen: conversation practice with the language model as speech bubbles, the recast notes
// under the model's replies, the practised words as chips, the scaffold conversation around a
// target structure from a finished practice session, and the key card and guide when no key is
// set. Everything from the model is inserted as text. The frame calls load() on showing the screen.
import { tr, TR } from '../i18n.js';
import { api, apiResult } from '../bridge.js';
import { $, show, toast } from '../frame.js';
import { h, icon } from './el.js';
import { cleanTarget, sparkleIcon, arrowIcon } from './practice-shared.js';

export const SCAFFOLD_MAX = 3;
export let dlgHistory = [];
let dlgInited = false;
export let scaffold = null;
let dlgBusy = false;

const NOT_CONFIGURED = '(云端未配置或不可用 —— 去「设置」填 DeepSeek key)';
// With a key saved, no answer means the service itself failed or could not be reached.
const NO_REPLY = '(DeepSeek 这次没有回答 —— 服务出错或连不上,稍后再试)';
// DeepSeek's API keys: "sk-" and a run of letters and digits.
const KEY_FORM = /^sk-[A-Za-z0-9]{8,}$/;

export { cleanTarget };

const drawnCheck = () => {
  const s = icon('i-check', 'drawn');
  return s;
};

// ---------------------------------------------------------------------------------------------
// Scaffold bar

function jpTarget(t) {
  return h('span', { class: 'jp', lang: 'ja', text: `「${t}」` });
}

/** Splits a translated text around its {0} and puts `node` in its place. */
function withNode(key, node) {
  const text = tr(key);
  const i = text.indexOf('{0}');
  if (i < 0) return [text, node];
  return [text.slice(0, i), node, text.slice(i + 3)];
}

export function renderBar() {
  const bar = $('scaffold-bar');
  if (!scaffold) {
    bar.hidden = true;
    bar.className = 'scaffold-bar';
    bar.replaceChildren();
    return;
  }
  bar.hidden = false;
  const t = scaffold.target;
  if (!scaffold.done) {
    bar.className = 'scaffold-bar';
    bar.replaceChildren(
      sparkleIcon(),
      h('span', { class: 'sc-msg' }, ...withNode('目标:用出 {0}', jpTarget(t))),
      h('span', { class: 'faint sc-round', text: TR`第 ${Math.min(scaffold.turns + 1, SCAFFOLD_MAX)} / ${SCAFFOLD_MAX} 轮` }),
    );
    return;
  }
  bar.className = scaffold.used ? 'scaffold-bar ok' : 'scaffold-bar';
  const msg = scaffold.used
    ? h('span', { class: 'sc-msg' }, ...withNode('桥通了 —— 你在对话里用出了 {0}', jpTarget(t)))
    : h('span', { class: 'sc-msg' }, ...withNode('这轮没用上 {0},下次再试', jpTarget(t)));
  bar.replaceChildren(
    scaffold.used ? drawnCheck() : sparkleIcon(),
    msg,
    h('span', { class: 'sc-btns' },
      h('button', { class: 'btn sm', id: 'sc-exit', onclick: leaveToFree }, h('span', { text: tr('继续自由聊') })),
      h('button', { class: 'btn sm lead', id: 'sc-back', onclick: leaveToToday }, h('span', { text: tr('再练一组') }), arrowIcon()),
    ),
  );
}

function leaveToFree() {
  scaffold = null;
  renderBar();
  initDialogue();
}

function leaveToToday() {
  scaffold = null;
  renderBar();
  show('today');
}

// ---------------------------------------------------------------------------------------------
// Messages

export function dlgRender() {
  const list = $('dlg-list');
  if (!dlgHistory.length) {
    list.replaceChildren(h('div', { class: 'dlg-empty faint', text: tr('用日语开个头 —— 说错了不会被打断') }));
    return;
  }
  const nodes = [];
  for (const m of dlgHistory) {
    nodes.push(h('div', { class: `bubble ${m.role}`, lang: 'ja', text: m.text }));
    const r = m.recast;
    if (m.role === 'assistant' && r && r.wrong && r.right) {
      nodes.push(
        h('div', { class: 'dlg-recast' },
          icon('i-repeat'),
          h('s', { class: 'jp', lang: 'ja', text: r.wrong }),
          h('span', { class: 'arr', text: '→' }),
          h('b', { class: 'jp', lang: 'ja', text: r.right }),
          r.note ? h('span', { class: 'faint rc-note', text: ` · ${r.note}` }) : null,
        ),
      );
    }
  }
  list.replaceChildren(...nodes);
  list.scrollTop = list.scrollHeight;
}

function addAssistant(ans) {
  dlgHistory.push({ role: 'assistant', text: String(ans.reply ?? ''), recast: ans.recast ?? null });
}

const historyArg = () => dlgHistory.map((m) => ({ role: m.role, text: m.text }));

export async function dlgSend() {
  if (dlgBusy) return;
  const inp = $('dlg-in');
  const text = inp.value.trim();
  if (!text) return;
  dlgBusy = true;
  $('dlg-send').disabled = true;
  dlgHistory.push({ role: 'user', text, recast: null });
  inp.value = '';
  dlgRender();
  const pending = h('div', { class: 'bubble assistant pending', id: 'dlg-pending', text: '…' });
  $('dlg-list').append(pending);
  pending.scrollIntoView?.({ block: 'end' });
  const sc = scaffold;
  const ans = await api('dialogue', { history: historyArg(), scaffold: sc ? sc.target : null });
  pending.remove();
  if (!ans || typeof ans !== 'object') {
    const keyed = (await api('cloud_key_status')) === true;
    dlgHistory.push({ role: 'assistant', text: tr(keyed ? NO_REPLY : NOT_CONFIGURED), recast: null });
  } else {
    addAssistant(ans);
    if (Array.isArray(ans.used) && ans.used.length) toast(TR`用上了练过的:${ans.used.join(tr('、'))}`);
  }
  if (sc && sc === scaffold && !sc.done) {
    sc.turns++;
    if (ans?.used_target === true) sc.used = true;
    if (sc.turns >= SCAFFOLD_MAX) sc.done = true;
    renderBar();
  }
  dlgRender();
  dlgBusy = false;
  $('dlg-send').disabled = false;
}

// ---------------------------------------------------------------------------------------------
// Key card and guide

function fillNoKey() {
  $('dlg-nokey').replaceChildren(
    h('div', { class: 'nokey-ic' }, icon('i-chat')),
    h('b', { class: 'nokey-h', text: tr('对话要一把 DeepSeek key') }),
    h('div', { class: 'faint', text: tr('只有这一屏上云;其余功能都不需要它') }),
    h('div', { class: 'fb-btns' },
      h('button', { class: 'btn lead', id: 'dlg-guide', onclick: openGuide }, h('span', { text: tr('一步步配好') })),
      h('button', { class: 'btn', id: 'dlg-to-settings', onclick: () => show('settings') }, h('span', { text: tr('我有 key,去设置填') })),
    ),
  );
}

let guide = null;

function closeGuide() {
  const g = guide;
  if (!g) return;
  guide = null;
  document.removeEventListener('keydown', g.onKey);
  g.el.classList.add('closing');
  setTimeout(() => g.el.remove(), 220);
}

export function openGuide() {
  if (guide) return;
  const input = h('input', { id: 'g-key', type: 'password', autocomplete: 'off', spellcheck: 'false', placeholder: 'sk-…' });
  const err = h('div', { class: 'g-err', hidden: true });
  const save = h('button', { class: 'btn lead', id: 'g-save', disabled: true }, h('span', { text: tr('保存') }));
  const step = (n, text, ...extra) => h('li', null, h('span', { class: 'g-n', text: String(n) }), h('div', { class: 'g-t' }, h('span', { text: tr(text) }), ...extra));
  const sheet = h('div', { class: 'sheet', role: 'dialog', 'aria-modal': 'true', 'aria-label': tr('配好云端对话') },
    h('button', { class: 'iconbtn lineic g-x', 'aria-label': tr('关闭'), onclick: closeGuide }, icon('i-close')),
    h('h2', { text: tr('配好云端对话') }),
    h('div', { class: 'faint', text: tr('对话用 DeepSeek,需要你自己的 API key · 按量计费') }),
    h('ol', { class: 'g-steps' },
      step(1, '注册 DeepSeek 开放平台', h('button', { class: 'btn sm', 'data-link': 'deepseek' }, icon('i-extlink'), h('span', { text: tr('打开开放平台') }))),
      step(2, '充一点钱'),
      step(3, '创建一个 API key', h('button', { class: 'btn sm', 'data-link': 'deepseek-keys' }, icon('i-extlink'), h('span', { text: tr('打开 API keys 页') }))),
      step(4, '粘贴到这里', h('div', { class: 'g-key-row' }, input, save), err),
    ),
    h('div', { class: 'g-foot faint', text: tr('其余功能 —— 查词、开口练、单词本 —— 都不需要它') }),
  );
  const el = h('div', { class: 'sheet-back', id: 'key-guide' }, sheet);
  el.addEventListener('click', (e) => {
    if (e.target === el) closeGuide();
  });
  input.addEventListener('input', () => {
    err.hidden = true;
    save.disabled = !input.value.trim();
  });
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !save.disabled) save.click();
  });
  save.addEventListener('click', async () => {
    const v = input.value.trim();
    if (!KEY_FORM.test(v)) {
      err.textContent = tr('key 应以 sk- 开头,后面是一串字母和数字');
      err.hidden = false;
      return;
    }
    save.disabled = true;
    const r = await apiResult('set_cloud_key', { value: v });
    if (!r.ok) {
      err.textContent = r.error;
      err.hidden = false;
      save.disabled = false;
      return;
    }
    closeGuide();
    toast('云端 key 已保存到本机私有文件');
    dlgInited = false;
    show('dialogue');
  });
  const onKey = (e) => {
    if (e.key === 'Escape') closeGuide();
  };
  document.addEventListener('keydown', onKey);
  document.body.append(el);
  guide = { el, onKey };
  setTimeout(() => input.focus(), 60);
}

// ---------------------------------------------------------------------------------------------
// Entry points

function setUsable(on) {
  $('dlg-nokey').hidden = on;
  for (const id of ['dlg-anchors', 'dlg-list', 'dlg-input-row', 'dlg-clear']) $(id).hidden = !on;
  $('dlg-in').disabled = !on;
  $('dlg-send').disabled = !on || dlgBusy;
}

async function paintChips() {
  const row = $('dlg-anchors');
  if (scaffold) {
    row.replaceChildren();
    return;
  }
  const words = await api('dialogue_anchors');
  if (scaffold) return;
  const list = Array.isArray(words) ? words : [];
  if (!list.length) {
    row.replaceChildren();
    return;
  }
  row.replaceChildren(
    h('span', { class: 'faint', text: tr('练过的') }),
    ...list.map((w) =>
      h('button', { class: 'achip jp', lang: 'ja', text: String(w), onclick: () => {
        const inp = $('dlg-in');
        inp.value = (inp.value + String(w)).trim();
        inp.focus();
      } }),
    ),
  );
}

export async function initDialogue() {
  renderBar();
  const has = await api('cloud_key_status');
  if (has == null) setUsable(true);
  else if (!has) {
    fillNoKey();
    setUsable(false);
  } else setUsable(true);
  await paintChips();
  if (dlgInited) {
    dlgRender();
    return;
  }
  dlgInited = true;
  dlgRender();
  if (!dlgHistory.length) {
    const ans = await api('dialogue', { history: [], scaffold: scaffold ? scaffold.target : null });
    if (ans && typeof ans === 'object' && !dlgHistory.length) {
      addAssistant(ans);
      dlgRender();
    }
  }
}

export function enterScaffold(target) {
  const t = cleanTarget(target);
  if (!t) {
    toast('没有可练的目标结构');
    return;
  }
  scaffold = { target: t, turns: 0, used: false, done: false };
  dlgHistory = [];
  dlgInited = false;
  show('dialogue');
}

export const load = () => initDialogue();

export function onEscape() {
  closeGuide();
}

export function init() {
  $('dlg-send').addEventListener('click', () => dlgSend());
  $('dlg-in').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      dlgSend();
    }
  });
  $('dlg-clear').addEventListener('click', () => {
    dlgHistory = [];
    scaffold = null;
    dlgInited = false;
    renderBar();
    initDialogue();
    toast('对话已清空');
  });
}
