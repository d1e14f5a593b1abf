// Saving the current cue as a sentence (button "收藏", key F) and its undo. Words saved from the
// same cue share one saved sentence through the clip cache (path | start | text → clip id).
import { tr, TR } from '../../i18n.js';
import { api } from '../../bridge.js';
import { $, toast, pingNav } from '../../frame.js';
import { icon } from '../el.js';
import { mat, V } from './mat.js';
import { fmtMs } from './timefmt.js';
import * as asr from './asr-panel.js';

const clips = new Map();
let paintNo = 0;

const clipKey = (cue) => [V.path, cue.start_ms, cue.text].join('|');

/** The saved sentence of `cue`, made once per cue; null when it cannot be made. */
export async function ensureClip(cue) {
  const key = clipKey(cue);
  if (clips.has(key)) return clips.get(key);
  const id = await api('video_add_clip', { text: cue.text, atMs: cue.start_ms, title: V.title, lang: 'ja' });
  if (id == null) return null;
  clips.set(key, id);
  return id;
}

mat.resetSave = () => {
  clips.clear();
  paintNo++;
  paintSave(false);
};

function paintSave(saved) {
  const b = $('vd-save');
  if (!b) return;
  b.classList.toggle('saved', saved);
  b.replaceChildren(...(saved ? [icon('i-check'), tr('已收藏')] : [tr('收藏')]));
  b.title = tr(saved ? '已收藏 · 点击取消' : '收藏这句 (F)');
  b.dataset.tip = saved ? '已收藏 · 点击取消' : '收藏这句 (F)';
  if (b.disabled && !V.cues.length) b.title = tr('需要字幕文件 —— 拖一份 .srt / .vtt / .ass 进来');
}

/** Redraws the save button from whether the current cue is saved; late answers are ignored. */
mat.refreshSave = async () => {
  const no = ++paintNo;
  const cue = V.cues[V.index];
  if (!cue) return paintSave(false);
  const id = await api('vocab_id_for', { lemma: cue.text, lang: 'ja' });
  if (no === paintNo && V.cues[V.index] === cue) paintSave(id != null);
};

mat.saveCue = async () => {
  mat.pause();
  const cue = V.cues[V.index];
  if (!cue) return void toast('先停在一句上');
  const have = await api('vocab_id_for', { lemma: cue.text, lang: 'ja' });
  if (have != null) {
    toast((await api('remove_vocab', { id: have })) ? '已取消收藏' : '取消失败');
    return void mat.refreshSave();
  }
  if (!asr.draftGate()) return;
  const clip = await ensureClip(cue);
  const id = clip == null ? null : await api('add_vocab', { lemma: cue.text, reading: '', lang: 'ja', gloss: '', sourceId: clip });
  if (id == null) {
    toast('收藏失败');
  } else {
    toast(TR`已收藏这句 · 出自 ${V.title} ${fmtMs(cue.start_ms)}`);
    pingNav('words');
  }
  mat.refreshSave();
};

