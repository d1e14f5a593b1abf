// Playback times as the screen writes them: 2:05, 1:02:05. Pure.

const two = (n) => String(n).padStart(2, '0');

/** Seconds as h:mm:ss from one hour on, else m:ss; negative or non-finite counts as 0. */
export function fmtTime(seconds) {
  const s = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = s % 60;
  return h > 0 ? `${h}:${two(m)}:${two(sec)}` : `${m}:${two(sec)}`;
}

export const fmtMs = (ms) => fmtTime(Number(ms) / 1000);
