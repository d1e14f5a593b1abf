// The page's one road to the back end. Every screen calls commands through `api` (answer or null) or
// `apiResult` ({ok, value} or {ok, error}); only these and the event listeners touch the shell's
// bridge global, which is absent in a plain browser (every call then answers nothing).
import { tr } from './i18n.js';

export const API_CACHE_MS = 5000;
export const API_CACHEABLE = new Set([
  'today', 'stats', 'practice_session_history', 'list_vocab', 'dialogue_anchors',
]);
export const API_PURE = new Set([
  'onboarding_forced', 'get_pref', 'analyze', 'lookup', 'accent_pattern', 'speak', 'vocab_id_for',
  'session_step', 'review_preview', 'app_version', 'sync_status', 'cloud_key_status', 'ja_status',
]);

export const apiCache = new Map();

function bridge() {
  const b = globalThis.__TESSORU__;
  return b && typeof b === 'object' ? b : null;
}

/** The bridge's invoke function, or null outside the application. */
export function invoke() {
  const b = bridge();
  return b && typeof b.invoke === 'function' ? b.invoke.bind(b) : null;
}

/** listen(event, handler) on the bridge; false (nothing registered) without one. */
export function listen(event, handler) {
  const b = bridge();
  if (!b || typeof b.listen !== 'function') return false;
  b.listen(event, handler);
  return true;
}

export const hasBridge = () => invoke() !== null;

function clearFor(cmd) {
  if (!API_PURE.has(cmd) && !API_CACHEABLE.has(cmd)) apiCache.clear();
}

// The invoke function may throw synchronously; treat that like a rejection.
function call(inv, cmd, args) {
  try {
    return Promise.resolve(inv(cmd, args));
  } catch (err) {
    return Promise.reject(err);
  }
}

export function api(cmd, args) {
  const inv = invoke();
  if (!inv) return Promise.resolve(null);
  const argObj = args ?? {};
  if (API_CACHEABLE.has(cmd)) {
    const key = cmd + JSON.stringify(argObj);
    const now = Date.now();
    const hit = apiCache.get(key);
    if (hit && now - hit.at < API_CACHE_MS) return hit.p;
    const p = call(inv, cmd, argObj).catch((err) => {
      console.error('[api]', cmd, err);
      if (apiCache.get(key)?.p === p) apiCache.delete(key);
      return null;
    });
    apiCache.set(key, { at: now, p });
    return p;
  }
  clearFor(cmd);
  return call(inv, cmd, argObj).catch((err) => {
    console.error('[api]', cmd, err);
    return null;
  });
}

function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err === 'object' && typeof err.message === 'string' && err.message) {
    return err.message;
  }
  return tr('操作失败');
}

export async function apiResult(cmd, args) {
  const inv = invoke();
  if (!inv) return { ok: false, error: tr('浏览器预览:无后端') };
  clearFor(cmd);
  try {
    return { ok: true, value: await call(inv, cmd, args ?? {}) };
  } catch (err) {
    console.error('[api]', cmd, err);
    return { ok: false, error: errorText(err) };
  }
}

// One-time tips: cards that explain a feature once, remembered in the preference "tips_seen".
export const Tips = { seen: new Set(), forced: false, dismissed: new Set(), ready: null };

export function tipsInit() {
  if (!Tips.ready) {
    Tips.ready = (async () => {
      Tips.forced = Boolean(await api('onboarding_forced'));
      const raw = await api('get_pref', { key: 'tips_seen' });
      try {
        const list = JSON.parse(raw ?? '[]');
        if (Array.isArray(list)) for (const id of list) Tips.seen.add(id);
      } catch {
        /* an unreadable value counts as no tip seen */
      }
    })();
  }
  return Tips.ready;
}

export async function tipShow(id) {
  await tipsInit();
  if (Tips.dismissed.has(id)) return false;
  return Tips.forced || !Tips.seen.has(id);
}

export async function tipDone(id) {
  Tips.dismissed.add(id);
  Tips.seen.add(id);
  await api('set_pref', { key: 'tips_seen', value: JSON.stringify([...Tips.seen]) });
}

export async function paintTip(el, extraHide = false) {
  if (!el) return;
  if (extraHide) {
    el.hidden = true;
    return;
  }
  if (!(await tipShow(el.dataset.tip))) el.hidden = true;
}

/** The single document listener behind `data-tip-done` buttons. */
export function installTipListener(doc = globalThis.document) {
  doc.addEventListener('click', (e) => {
    const done = e.target?.closest?.('[data-tip-done]');
    if (!done) return;
    const card = done.closest('[data-tip]');
    if (!card) return;
    card.hidden = true;
    tipDone(card.dataset.tip);
  });
}
