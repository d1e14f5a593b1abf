// What the Material screen can open, told from the file name's extension, and the dispatch of a
// list of dropped or picked paths. Pure.

export const VIDEO_EXTS = ['mp4', 'm4v', 'mkv', 'webm', 'mov', 'ogv'];
// No Opus: the back end's audio decoder for transcription cannot read it.
export const AUDIO_EXTS = ['mp3', 'm4a', 'wav', 'ogg', 'flac', 'aac'];
export const SUB_EXTS = ['srt', 'vtt', 'ass', 'ssa'];
export const DOC_EXTS = ['txt', 'md', 'markdown', 'docx', 'epub'];
export const PDF_EXTS = ['pdf'];
export const ALL_EXTS = [...VIDEO_EXTS, ...AUDIO_EXTS, ...SUB_EXTS, ...DOC_EXTS, ...PDF_EXTS];

/** The lower-cased extension after the last "." of the file name ('' without one). */
export function extOf(path) {
  const name = String(path ?? '').split(/[\\/]/).pop();
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

/** 'video' | 'audio' | 'sub' | 'doc' | 'pdf' | null. */
export function kindOf(path) {
  const ext = extOf(path);
  if (VIDEO_EXTS.includes(ext)) return 'video';
  if (AUDIO_EXTS.includes(ext)) return 'audio';
  if (SUB_EXTS.includes(ext)) return 'sub';
  if (DOC_EXTS.includes(ext)) return 'doc';
  if (PDF_EXTS.includes(ext)) return 'pdf';
  return null;
}

export const isMedia = (path) => ['video', 'audio'].includes(kindOf(path));
export const isDocument = (path) => ['doc', 'pdf'].includes(kindOf(path));

export const NEED_MEDIA_FIRST = '先拖一个视频或音频进来,再拖字幕';
export const UNSUPPORTED = '不是支持的格式(视频 mp4/mkv…,音频 mp3/m4a/wav…,文档 txt/md/docx/epub)';

/**
 * What a list of paths asks for: {open: 'media', path, sub} | {open: 'doc', path} |
 * {open: 'resub', sub} (a subtitle for the open video) | {toast}. A video dropped together with a
 * document wins.
 */
export function dispatch(paths, videoOpen) {
  const list = Array.isArray(paths) ? paths.filter((p) => typeof p === 'string' && p) : [];
  const media = list.find(isMedia);
  const sub = list.find((p) => kindOf(p) === 'sub') ?? null;
  const doc = list.find(isDocument);
  if (media) return { open: 'media', path: media, sub };
  if (doc) return { open: 'doc', path: doc };
  if (sub && videoOpen) return { open: 'resub', sub };
  return { toast: sub ? NEED_MEDIA_FIRST : UNSUPPORTED };
}
