// What the Practice and Chat screens share: the small inline icons beyond the page's sprite, and
// the practised target without the saved-word prefix.

/** An inline line icon from one or more SVG path descriptions. */
export function lineIcon(d, cls) {
  const ns = 'http://www.w3.org/2000/svg';
  const s = document.createElementNS(ns, 'svg');
  s.setAttribute('viewBox', '0 0 24 24');
  s.setAttribute('aria-hidden', 'true');
  if (cls) s.setAttribute('class', cls);
  for (const part of [].concat(d)) {
    const p = document.createElementNS(ns, 'path');
    p.setAttribute('d', part);
    s.append(p);
  }
  return s;
}
export const arrowIcon = () => lineIcon(['M5 12h14', 'M13 6l6 6-6 6']);
export const sparkleIcon = () => lineIcon('M12 3l2 6 6 2-6 2-2 6-2-6-6-2 6-2z');

export const cleanTarget = (text) => {
  const t = String(text ?? '');
  return t.startsWith('收藏词 · ') ? t.slice('收藏词 · '.length) : t;
};
