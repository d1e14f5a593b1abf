// The note line under the player (`vd-note`), shared by the subtitle note, the transcription
// draft note, the stall recovery and the decoding note. A temporary writer takes it with a busy
// mark (the time it took it); releasing the mark puts back what the line said before and hands
// it to the draft note.

export function noteLine({ el, now, onRelease }) {
  let busyAt = null;
  let before = '';
  const write = (text) => {
    const n = el();
    if (!n) return;
    n.textContent = text;
    n.hidden = !text;
  };
  const text = () => el()?.textContent ?? '';
  return {
    write(t) {
      write(t);
      if (busyAt === null) before = t;
    },
    hide() {
      write('');
      if (busyAt === null) before = '';
    },
    text,
    busySince: () => busyAt,
    take(t) {
      if (busyAt === null) before = text();
      busyAt = now();
      write(t);
    },
    clearBusy() {
      busyAt = null;
    },
    /** Ends a temporary hold; `keep` leaves the writer's last text standing (a failure). */
    release({ keep = false } = {}) {
      if (busyAt === null) return;
      busyAt = null;
      if (keep) return;
      write(before);
      onRelease?.();
    },
  };
}
