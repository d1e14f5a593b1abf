// Page storage (the web view's local storage). Every access is wrapped: an unavailable storage reads
// as empty and a failed write is ignored.

export function storeGet(key) {
  try {
    const v = globalThis.localStorage?.getItem(key);
    return v == null ? null : v;
  } catch {
    return null;
  }
}

export function storeSet(key, value) {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    /* private mode or quota: the choice simply is not remembered */
  }
}
