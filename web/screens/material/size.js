// The picture's height (preference "video_h"): by default the column width over the aspect ratio,
// at most 70 % of the window; the learner may only shrink it, and the fraction of the default
// is what is stored. Pure.

export const VIDEO_MIN_H = 120;
export const VIDEO_MAX_VH = 0.7;

export function defaultHeight(columnWidth, aspect, windowHeight) {
  const a = aspect > 0 && Number.isFinite(aspect) ? aspect : 16 / 9;
  return Math.min(columnWidth / a, windowHeight * VIDEO_MAX_VH);
}

/** The stored fraction in (0, 1), or null for the default (anything else stored). */
export function parseVideoH(value) {
  const m = /^w:([0-9]*\.?[0-9]+)$/.exec(String(value ?? ''));
  if (!m) return null;
  const f = Number(m[1]);
  return f > 0 && f < 1 ? f : null;
}

/** The value to store for a chosen height: '' at 98 % of the default or more. */
export function storedVideoH(height, def) {
  const f = def > 0 ? height / def : 1;
  if (f >= 0.98) return '';
  return `w:${Math.max(0.05, f).toFixed(4)}`;
}

/** A dragged height, kept between the minimum and the default. */
export const clampHeight = (h, def) => Math.max(Math.min(VIDEO_MIN_H, def), Math.min(def, h));
