// Interface translation. Every text of the interface is written in Simplified Chinese and that text is
// its own key: `tr` looks it up in the active table, then tries the keys holding {0}-style placeholders
// as patterns (ready-made back-end messages), and otherwise falls back to the Chinese text.
import { storeGet, storeSet } from './storage.js';

export const LOCALES = [
  { code: 'zh', label: '简体中文' },
  { code: 'en', label: 'English' },
];

const LANG_KEY = 'tessoru.lang';
const PLACEHOLDER = /\{(\d+)\}/g;
// A translation's counted word: "{0|entry|entries}" is the first form when value 0 is 1, else the
// second (English says "1 entry", "2 entries"; Chinese has no such forms).
const COUNTED = /\{(\d+)\|([^|}]*)\|([^}]*)\}/g;

function fill(text, valueOf) {
  return String(text)
    .replace(COUNTED, (whole, n, one, many) => {
      const v = valueOf(Number(n));
      return v === undefined ? whole : Number(v) === 1 ? one : many;
    })
    .replace(PLACEHOLDER, (whole, n) => {
      const v = valueOf(Number(n));
      return v === undefined ? whole : v == null ? '' : String(v);
    });
}
const CHINESE = /[\u4e00-\u9fff、。，：；（）]/;
const SKIP_PARENTS = new Set(['SCRIPT', 'STYLE', 'SVG', 'CODE']);
const ATTRS = ['placeholder', 'title', 'aria-label', 'alt', 'data-empty'];

let table = null;
let active = 'zh';
let patterns = null;
let translatedOnce = false;
const missed = new Set();
const textSource = new WeakMap();
const attrSource = new WeakMap();

const isKnown = (code) => LOCALES.some((l) => l.code === code);

export function detect() {
  const nav = globalThis.navigator;
  let langs = [];
  if (nav) {
    if (Array.isArray(nav.languages) && nav.languages.length) langs = nav.languages;
    else if (nav.language) langs = [nav.language];
  }
  for (const raw of langs) {
    const lang = String(raw).toLowerCase();
    const hit = LOCALES.find((l) => lang === l.code || lang.startsWith(l.code + '-'));
    if (hit) return hit.code;
  }
  return 'zh';
}

export function savedLocale() {
  const v = storeGet(LANG_KEY);
  return v && v !== 'auto' && isKnown(v) ? v : detect();
}

function queryLang() {
  try {
    return new URLSearchParams(globalThis.location?.search || '').get('lang');
  } catch {
    return null;
  }
}

export function savedChoice() {
  const q = queryLang();
  if (q === 'auto' || isKnown(q)) return q;
  return storeGet(LANG_KEY) || 'auto';
}

export function locale() {
  return active;
}

export async function setLocale(choice, { persist = true } = {}) {
  if (persist) storeSet(LANG_KEY, choice);
  const code = choice === 'auto' ? detect() : choice;
  table = null;
  active = 'zh';
  if (code !== 'zh') {
    try {
      const mod = await import(`./lang/${code}.js`);
      if (!mod || typeof mod.default !== 'object' || mod.default === null) {
        throw new Error('no translation table');
      }
      table = mod.default;
      active = code;
    } catch (err) {
      console.warn('[i18n] 载 ', code, ' 失败,退回中文', err);
    }
  }
  patterns = null;
  const root = globalThis.document?.documentElement;
  if (root) root.setAttribute('lang', active);
  if (globalThis.document?.body) applyDom();
  return active;
}

const escapeRe = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function buildPatterns() {
  const list = [];
  for (const [key, value] of Object.entries(table)) {
    if (!/\{\d+\}/.test(key)) continue;
    const literal = key.replace(PLACEHOLDER, '');
    if ([...literal.trim()].length < 4) continue;
    const order = [];
    let source = '^';
    let last = 0;
    for (const m of key.matchAll(PLACEHOLDER)) {
      source += escapeRe(key.slice(last, m.index)) + '(.+?)';
      order.push(Number(m[1]));
      last = m.index + m[0].length;
    }
    source += escapeRe(key.slice(last)) + '$';
    list.push({ re: new RegExp(source, 's'), order, value, weight: [...literal].length });
  }
  // Array.prototype.sort is stable: keys of equal weight keep the table's order.
  list.sort((a, b) => b.weight - a.weight);
  return list;
}

function matchPattern(text) {
  if (!patterns) patterns = buildPatterns();
  for (const p of patterns) {
    const m = p.re.exec(text);
    if (!m) continue;
    const caps = new Map();
    p.order.forEach((n, i) => {
      if (!caps.has(n)) caps.set(n, m[i + 1]);
    });
    return fill(p.value, (n) => caps.get(n) ?? '');
  }
  return null;
}

export function tr(text) {
  if (!table || !text) return text;
  text = String(text);
  if (Object.hasOwn(table, text)) return table[text];
  const trimmed = text.trim();
  const lead = text.slice(0, text.length - text.trimStart().length);
  const tail = text.slice(text.trimEnd().length);
  if (trimmed !== text && trimmed && Object.hasOwn(table, trimmed)) {
    return lead + table[trimmed] + tail;
  }
  const hit = matchPattern(trimmed || text);
  if (hit != null) return trimmed ? lead + hit + tail : hit;
  if (CHINESE.test(trimmed)) missed.add(trimmed);
  return text;
}

export function TR(strings, ...values) {
  let key = strings[0];
  for (let i = 0; i < values.length; i++) key += `{${i}}` + strings[i + 1];
  return fill(tr(key), (i) => (i < values.length ? values[i] : undefined));
}

function skipped(node) {
  for (let el = node.parentElement; el; el = el.parentElement) {
    if (SKIP_PARENTS.has(el.tagName.toUpperCase())) return true;
  }
  return false;
}

export function applyDom(root = globalThis.document?.body) {
  if (!root) return;
  if (!table && !translatedOnce) return;
  if (table) translatedOnce = true;
  const doc = root.ownerDocument || globalThis.document;
  const walker = doc.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!textSource.has(node)) {
      if (!node.nodeValue.trim() || skipped(node)) continue;
      textSource.set(node, node.nodeValue);
    }
    const want = tr(textSource.get(node));
    if (want !== node.nodeValue) node.nodeValue = want;
  }
  const elements = [root, ...root.querySelectorAll('*')];
  for (const el of elements) {
    for (const name of ATTRS) {
      let src = attrSource.get(el);
      if (!(src && name in src)) {
        if (!el.hasAttribute(name)) continue;
        if (!src) attrSource.set(el, (src = {}));
        src[name] = el.getAttribute(name);
      }
      const want = tr(src[name]);
      if (want !== el.getAttribute(name)) el.setAttribute(name, want);
    }
  }
}

export function missing() {
  return [...missed].sort();
}

if (typeof globalThis.window !== 'undefined') {
  Object.defineProperty(globalThis.window, '__i18nMissing', {
    configurable: true,
    get: missing,
  });
}
