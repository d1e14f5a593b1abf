// Paging of the two-line parse pane: lines are found from the rendered tokens' boxes and pages
// filled greedily, so a long sentence turns pages instead of being clipped or growing. Pure.

/** Lines from token boxes {top, bottom} in order: tokens whose bottoms lie within 4 px. */
export function linesOf(boxes) {
  const lines = [];
  for (const b of boxes) {
    const last = lines[lines.length - 1];
    if (last && Math.abs(b.bottom - last.bottom) <= 4) {
      last.top = Math.min(last.top, b.top);
      last.bottom = Math.max(last.bottom, b.bottom);
    } else {
      lines.push({ top: b.top, bottom: b.bottom });
    }
  }
  return lines;
}

/** Page start offsets: a new page at a line's top once that line would overflow the page. */
export function pageStarts(lines, visible) {
  if (!lines.length) return [0];
  const starts = [lines[0].top];
  for (const line of lines) {
    const start = starts[starts.length - 1];
    if (line.bottom - start > visible + 1 && line.top > start) starts.push(line.top);
  }
  return starts;
}

/** The page holding an element whose top is `top`: the last page starting at or above it. */
export function pageOf(starts, top) {
  let p = 0;
  for (let i = 0; i < starts.length; i++) if (starts[i] <= top + 1) p = i;
  return p;
}
