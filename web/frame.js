// The page frame: the helpers every screen calls, screen switching, the side rail, the motion
// runtime, toasts, the theme, the global keys, and the copy and link attributes.
import { tr } from './i18n.js';
import { apiResult } from './bridge.js';
import { storeGet, storeSet } from './storage.js';

export const SCREENS = ['lookup', 'video', 'today', 'practice', 'dialogue', 'words', 'stats', 'settings'];

export const $ = (id) => document.getElementById(id);
export const $$ = (sel) => Array.from(document.querySelectorAll(sel));

const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
/** HTML escaping for text from outside that has to go into markup built as a string. */
export const esc = (s) => String(s ?? '').replace(/[&<>"']/g, (c) => ESC[c]);

export const isMac = () => /Macintosh|Mac OS X/.test(globalThis.navigator?.userAgent || '');
/** A translated text naming Ctrl+ shows the macOS key name there. */
export const modText = (s) => (isMac() ? s.replace(/Ctrl\+/g, '⌘') : s);

const motionQuery = globalThis.matchMedia?.('(prefers-reduced-motion: reduce)');
export const reduceMotion = () => Boolean(motionQuery?.matches);

// Screen modules registered by the entry module; each may export load() and the key hooks.
let screens = {};
let current = 'lookup';
export const activeScreen = () => current;

// ---------------------------------------------------------------------------------------------
// Motion runtime: only transform and opacity animate; reduced motion shows end states at once.

const flipMem = new Map();

export function flipTo(el, key, rect, scale = true) {
  const prev = flipMem.get(key);
  flipMem.set(key, rect);
  if (!prev || reduceMotion()) return;
  const dx = prev.x - rect.x;
  const dy = prev.y - rect.y;
  const sx = scale && rect.w ? prev.w / rect.w : 1;
  const sy = scale && rect.h ? prev.h / rect.h : 1;
  if (Math.abs(dx) < 0.5 && Math.abs(dy) < 0.5 && Math.abs(sx - 1) < 0.01 && Math.abs(sy - 1) < 0.01) {
    return;
  }
  el.style.transition = 'none';
  el.style.transform = `translate(${dx}px, ${dy}px) scale(${sx}, ${sy})`;
  void el.offsetWidth;
  el.style.transition = '';
  el.style.transform = '';
}

function relRect(el, container) {
  const a = el.getBoundingClientRect();
  const b = container.getBoundingClientRect();
  return {
    x: a.left - b.left + container.scrollLeft,
    y: a.top - b.top + container.scrollTop,
    w: a.width,
    h: a.height,
  };
}

function paintNav() {
  const tabs = $('tabs');
  if (!tabs) return;
  let ind = tabs.querySelector(':scope > i.navind');
  if (!ind) {
    ind = document.createElement('i');
    ind.className = 'navind';
    ind.setAttribute('aria-hidden', 'true');
    tabs.prepend(ind);
    tabs.classList.add('has-ind');
  }
  const btn = tabs.querySelector('button[data-screen][aria-selected="true"]');
  if (!btn) {
    ind.classList.add('off');
    return;
  }
  ind.classList.remove('off');
  const r = relRect(btn, tabs);
  ind.style.top = `${r.y}px`;
  ind.style.height = `${r.h}px`;
  flipTo(ind, 'nav', r, false);
}

export function paintSeg(host) {
  if (!host || host.hidden || host.offsetParent === null) return;
  let ind = host.querySelector(':scope > i.segind');
  if (!ind) {
    ind = document.createElement('i');
    ind.className = 'segind';
    ind.setAttribute('aria-hidden', 'true');
    host.prepend(ind);
    host.classList.add('has-ind');
  }
  const on = host.querySelector(':scope > button.on, :scope > .on');
  if (!on) {
    ind.hidden = true;
    return;
  }
  ind.hidden = false;
  const r = relRect(on, host);
  Object.assign(ind.style, { left: `${r.x}px`, top: `${r.y}px`, width: `${r.w}px`, height: `${r.h}px` });
  flipTo(ind, `seg:${host.id}`, r);
}

// How far below the token's top the word itself starts when it carries a reading: the middle of
// the gap between the ink of the reading and the ink of the word, ink being estimated as 92 % of
// the font size centred in each text box. 0 without a reading.
function rubyCut(tokEl) {
  const rt = tokEl.querySelector('rt');
  if (!rt) return 0;
  const walker = document.createTreeWalker(tokEl, 4 /* NodeFilter.SHOW_TEXT */);
  let base = null;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.nodeValue.trim() && !n.parentElement.closest('rt, rp')) {
      base = n;
      break;
    }
  }
  if (!base) return 0;
  const range = document.createRange();
  range.selectNodeContents(base);
  const wordBox = range.getBoundingClientRect();
  const rtBox = rt.getBoundingClientRect();
  const halfInk = (node) => ((parseFloat(getComputedStyle(node).fontSize) || 0) * 0.92) / 2;
  const rtInkBottom = rtBox.top + rtBox.height / 2 + halfInk(rt);
  const wordInkTop = wordBox.top + wordBox.height / 2 - halfInk(base.parentElement);
  return (rtInkBottom + wordInkTop) / 2 - tokEl.getBoundingClientRect().top;
}

/**
 * Marks the selected token of a parse block. `view.tokens` is the token list, `view.block` the
 * parse block element holding one `.tok[data-i]` element per token.
 */
export function markTokSel(view, tok) {
  const block = view?.block;
  if (!block) return;
  const tokens = view.tokens || [];
  let i = tok ? tokens.indexOf(tok) : -1;
  if (i < 0 && tok) i = tokens.findIndex((t) => t.surface === tok.surface && t.lemma === tok.lemma);
  block.querySelectorAll('.tok.sel').forEach((el) => el.classList.remove('sel'));
  const el = i >= 0 ? block.querySelector(`.tok[data-i="${i}"]`) : null;
  let box = block.querySelector(':scope > i.selbox');
  if (!el) {
    box?.remove();
    if (block.id) flipMem.delete(`sel:${block.id}`);
    return;
  }
  el.classList.add('sel');
  if (!box) {
    box = document.createElement('i');
    box.className = 'selbox';
    box.setAttribute('aria-hidden', 'true');
    block.prepend(box);
  }
  const r = relRect(el, block);
  const cut = rubyCut(el);
  if (cut > 0 && cut < r.h - 8) {
    r.y += cut;
    r.h -= cut;
  }
  Object.assign(box.style, { left: `${r.x}px`, top: `${r.y}px`, width: `${r.w}px`, height: `${r.h}px` });
  flipTo(box, `sel:${block.id}`, r);
}

export function countUp(el, n) {
  if (!el) return;
  if (typeof n !== 'number' || !Number.isFinite(n) || n === 0 || reduceMotion()) {
    el.textContent = String(n);
    return;
  }
  const start = performance.now();
  let done = false;
  const step = (t) => {
    if (done) return;
    const p = Math.min(1, (t - start) / 650);
    el.textContent = String(Math.round(n * (1 - (1 - p) ** 3)));
    if (p < 1) requestAnimationFrame(step);
    else done = true;
  };
  requestAnimationFrame(step);
  setTimeout(() => {
    done = true;
    el.textContent = String(n);
  }, 770);
}

export function pingNav(screen) {
  if (reduceMotion()) return;
  const btn = document.querySelector(`#tabs button[data-screen="${screen}"]`);
  if (!btn) return;
  btn.classList.remove('ping');
  void btn.offsetWidth;
  btn.classList.add('ping');
  setTimeout(() => btn.classList.remove('ping'), 1000);
}

function redrawMarkers() {
  flipMem.clear();
  paintNav();
  $$('.seg').forEach((host) => paintSeg(host));
  for (const s of Object.values(screens)) s.redraw?.();
}

// ---------------------------------------------------------------------------------------------
// Screens

export function show(screen) {
  const prev = current;
  current = screen;
  $$('section.screen').forEach((sec) => sec.classList.toggle('active', sec.id === `screen-${screen}`));
  $('app')?.classList.toggle('app-video', screen === 'video');
  $$('button[data-screen]').forEach((b) =>
    b.setAttribute('aria-selected', b.dataset.screen === screen ? 'true' : 'false'),
  );
  paintNav();
  const video = screens.video;
  if (prev === 'video' && screen !== 'video') video?.closeVideo?.();
  if (screen !== 'video') video?.stopRead?.();
  screens[screen]?.load?.();
}

/** Wires `data-go` buttons below `root` (the frame wires the ones present at load). */
export function wireGo(root = document) {
  root.querySelectorAll('[data-go]').forEach((b) => {
    if (b.dataset.goWired) return;
    b.dataset.goWired = '1';
    b.addEventListener('click', () => show(b.dataset.go));
  });
}

// ---------------------------------------------------------------------------------------------
// Toasts

const toasts = [];

// Toasts alive at once stack upwards from the newest, so none hides another.
function stackToasts() {
  let lift = 0;
  for (let i = toasts.length - 1; i >= 0; i--) {
    toasts[i].style.bottom = `${26 + lift}px`;
    lift += toasts[i].offsetHeight + 8;
  }
}

export function toast(text) {
  const el = document.createElement('div');
  el.className = 'toast';
  el.setAttribute('role', 'status');
  el.textContent = tr(String(text ?? ''));
  document.body.appendChild(el);
  toasts.push(el);
  stackToasts();
  requestAnimationFrame(() => el.classList.add('show'));
  setTimeout(() => {
    el.classList.remove('show');
    setTimeout(() => {
      el.remove();
      toasts.splice(toasts.indexOf(el), 1);
      stackToasts();
    }, 250);
  }, 2600);
  return el;
}

// ---------------------------------------------------------------------------------------------
// Side rail

const narrowQuery = globalThis.matchMedia?.('(max-width: 960px)');

export function setRail(collapsed, remember = true) {
  $('app')?.classList.toggle('collapsed', collapsed);
  const tog = $('sidetog');
  if (tog) {
    tog.title = modText(tr(collapsed ? '展开侧栏 (Ctrl+B)' : '收起侧栏 (Ctrl+B)'));
    tog.setAttribute('aria-label', tr(collapsed ? '展开侧栏' : '收起侧栏'));
  }
  if (remember) storeSet('tessoru.rail', collapsed ? '1' : '0');
}

const railCollapsed = () => $('app')?.classList.contains('collapsed') || Boolean(narrowQuery?.matches);

function tipParts(btn) {
  const lbl = btn.querySelector('.lbl')?.textContent.trim();
  const title = btn.getAttribute('title') || '';
  const m = /^(.*?)\s*\(([^()]*)\)\s*$/.exec(title);
  const label = lbl || btn.getAttribute('aria-label') || (m ? m[1] : title);
  const key = btn.querySelector('.navk')?.textContent.trim() || (m ? m[2] : '');
  return { label, key };
}

function installRailTip() {
  const tip = document.createElement('div');
  tip.className = 'railtip';
  tip.hidden = true;
  document.body.appendChild(tip);
  const targets = '#tabs button, .side-foot button, #sidetog';
  document.addEventListener('mouseover', (e) => {
    const btn = e.target.closest?.(targets);
    if (!btn || !railCollapsed()) {
      tip.hidden = true;
      return;
    }
    const { label, key } = tipParts(btn);
    tip.replaceChildren(document.createTextNode(label));
    if (key) {
      const k = document.createElement('kbd');
      k.textContent = key;
      tip.append(k);
    }
    const r = btn.getBoundingClientRect();
    tip.style.left = `${r.right + 10}px`;
    tip.style.top = `${r.top + r.height / 2 - 13}px`;
    tip.hidden = false;
  });
  document.documentElement.addEventListener('mouseleave', () => (tip.hidden = true));
}

// ---------------------------------------------------------------------------------------------
// Theme

function applyTheme(theme) {
  const root = document.documentElement;
  root.dataset.theme = theme;
  root.style.background = theme === 'dark' ? '#191919' : '#ffffff';
  const use = document.querySelector('#theme use');
  if (use) use.setAttribute('href', theme === 'dark' ? '#i-sun' : '#i-moon');
}

// ---------------------------------------------------------------------------------------------
// Global keys

const isTyping = (t) => t instanceof Element && t.matches('input, textarea, select, [contenteditable="true"]');

function onKey(e) {
  const lookup = screens.lookup || {};
  if (e.key === 'Escape') {
    for (const s of Object.values(screens)) s.onEscape?.();
    return;
  }
  if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && (e.key === 'b' || e.key === 'B')) {
    e.preventDefault();
    setRail(!$('app').classList.contains('collapsed'));
    return;
  }
  if (isTyping(e.target)) return;
  if (e.key === '/') {
    e.preventDefault();
    show('lookup');
    lookup.focusInput ? lookup.focusInput() : $('lk-input')?.focus();
    return;
  }
  const plain = !e.ctrlKey && !e.metaKey && !e.altKey;
  if (plain && current === 'lookup') {
    if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
      e.preventDefault();
      lookup.stepCard?.(e.key === 'ArrowLeft' ? -1 : 1);
      return;
    }
    if (e.key === 'f' || e.key === 'F') return void lookup.pressSave?.();
    if (e.key === 's' || e.key === 'S') return void lookup.pressSpeak?.();
  }
  if (e.key === ' ' && current === 'practice') {
    e.preventDefault();
    screens.practice?.onSpace?.();
  }
}

// ---------------------------------------------------------------------------------------------
// Copy and link attributes

async function onClick(e) {
  const copy = e.target.closest?.('[data-copy]');
  if (copy) {
    const text = copy.dataset.copy;
    try {
      if (!navigator.clipboard) throw new Error('no clipboard');
      await navigator.clipboard.writeText(text);
      toast('网址已复制 —— 手机浏览器打开就能复习');
    } catch {
      toast(text);
    }
    return;
  }
  const link = e.target.closest?.('[data-link]');
  if (link) {
    e.preventDefault();
    const r = await apiResult('open_link', { target: link.dataset.link });
    if (!r.ok) toast(r.error || '打不开链接');
  }
}

// ---------------------------------------------------------------------------------------------
// Start-up

/** Sets the frame up once; `mods` maps each screen name to its module. */
export function startFrame(mods) {
  screens = mods;
  $$('button[data-screen]').forEach((b) => b.addEventListener('click', () => show(b.dataset.screen)));
  wireGo();

  if (isMac()) $$('kbd[data-mod]').forEach((k) => (k.textContent = '⌘'));

  const app = $('app');
  if (storeGet('tessoru.rail') === '1') {
    app.classList.add('notrans');
    setRail(true, false);
    requestAnimationFrame(() => requestAnimationFrame(() => app.classList.remove('notrans')));
  } else {
    setRail(false, false);
  }
  $('sidetog')?.addEventListener('click', () => setRail(!app.classList.contains('collapsed')));
  installRailTip();

  applyTheme(document.documentElement.dataset.theme === 'dark' ? 'dark' : 'light');
  $('theme')?.addEventListener('click', () => {
    const next = document.documentElement.dataset.theme === 'dark' ? 'light' : 'dark';
    applyTheme(next);
    storeSet('tessoru.theme', next);
  });

  document.addEventListener('keydown', onKey);
  document.addEventListener('click', onClick);

  const main = document.querySelector('#app > main');
  if (main && globalThis.ResizeObserver) new ResizeObserver(() => redrawMarkers()).observe(main);

  for (const s of Object.values(screens)) s.init?.();
  show('lookup');
}
