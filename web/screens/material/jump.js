// Jump-back buttons on saved-sentence entries elsewhere in the page (`button.jump[data-source]`,
// hidden until the sentence's source is known): they reopen the video at the sentence, paused, or
// the document at it; a source no longer on this machine shows a disabled button saying so.
import { tr, TR } from '../../i18n.js';
import { api } from '../../bridge.js';
import { show } from '../../frame.js';
import { mat } from './mat.js';
import { fmtMs } from './timefmt.js';
import * as doc from './doc-stage.js';

/** The look of a jump button for a `clip_media` answer; null keeps it hidden. */
export function jumpLook(media) {
  if (!media || typeof media !== 'object' || typeof media.path !== 'string' || !media.path) return null;
  const isDoc = media.doc_char != null;
  if (!media.exists) {
    return { disabled: true, text: isDoc ? '原文档已不在这台机器上' : '原片已不在这台机器上', title: media.path };
  }
  const origin = String(media.origin ?? '');
  if (isDoc) return { disabled: false, text: '跳回原文', title: origin, doc: true };
  const at = fmtMs(media.at_ms);
  return { disabled: false, text: TR`跳回 ${at}`, title: origin ? `${origin} · ${at}` : at, doc: false };
}

async function jump(media) {
  // The screen opens this source itself; it must not first reopen the video it was left with.
  mat.opening = true;
  show('video');
  mat.opening = false;
  if (media.doc_char != null) return doc.openDoc(media.path, { charAt: media.doc_char });
  return mat.jumpToVideo(media.path, Number(media.at_ms) || 0);
}

export function wireJumpButtons(root) {
  if (!root?.querySelectorAll) return;
  for (const b of root.querySelectorAll('button.jump[data-source]')) {
    if (b.dataset.jumpWired) continue;
    b.dataset.jumpWired = '1';
    const id = Number(b.dataset.source);
    if (!Number.isSafeInteger(id)) continue;
    api('clip_media', { id }).then((media) => {
      const look = jumpLook(media);
      if (!look) return;
      b.textContent = tr(look.text);
      b.title = look.title;
      b.disabled = look.disabled;
      b.hidden = false;
      if (!look.disabled) b.addEventListener('click', () => jump(media));
    });
  }
}
