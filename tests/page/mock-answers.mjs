// Answers of the video and transcription commands for the page tests that run against a mock
// bridge, in the back end's own shapes (tests/page/mock-shapes.test.mjs holds them against the
// real commands): `subtitle` is the file name of the subtitle used, a draft carries its note.

/** Cues of a subtitle file beside the video: a speaker on the first, a translation on the first. */
export const SUBTITLE_CUES = [
  { start_ms: 1000, end_ms: 2000, text: '猫が好き', speaker: '太郎', tr: '喜欢猫' },
  { start_ms: 3000, end_ms: 4000, text: '魚も好き', speaker: null },
];

/** Cues of a cached transcription: no speaker, a time per character. */
export const DRAFT_CUES = [
  { start_ms: 1000, end_ms: 2000, text: 'ああ', speaker: null, char_ms: [1000, 1500] },
  { start_ms: 3000, end_ms: 4000, text: 'いい', speaker: null, char_ms: [3000, 3500] },
];

export const NO_SUBTITLE_NOTE =
  '旁边没找到字幕文件(.srt / .vtt / .ass)。把字幕拖进来,或者放到视频同一个目录、用同样的文件名。';

/** `video_open` of a video with a subtitle file beside it. */
export const subtitledVideo = (url, over = {}) => ({
  url, title: 'm', subtitle: 'm.srt', cues: SUBTITLE_CUES, note: null, draft: false, confirmed: [], quick: false, refined: false, ...over,
});

/** `video_open` of a video without subtitle and without a cached transcription. */
export const bareVideo = (url, over = {}) => ({
  url, title: 'm', subtitle: null, cues: [], note: NO_SUBTITLE_NOTE, draft: false, confirmed: [], quick: false, refined: false, ...over,
});

/** The note the back end gives a draft. */
export const draftNote = (cues, confirmed) => (confirmed.length
  ? `机器听写草稿 · 你核对过 ${confirmed.length} 句(共 ${cues.length} 句)`
  : `机器听写草稿 · 共 ${cues.length} 句 —— 要收藏哪句,先由你核对哪句`);

/** `video_open` of a video whose transcription is cached. */
export const draftVideo = (url, over = {}) => {
  const cues = over.cues ?? DRAFT_CUES;
  const confirmed = over.confirmed ?? [];
  return {
    url, title: 'm', subtitle: null, cues, note: draftNote(cues, confirmed), draft: true, confirmed, quick: false, refined: false, ...over,
  };
};

/** Plain answers of the transcription commands. */
export const ASR_ANSWERS = { asr_model_ready: true, video_transcribe: null, video_refine: null, asr_state: false, asr_save_state: true };

/**
 * The shape of a command's answer: objects by their keys, arrays element by element, and for
 * each value its JSON kind, strings told apart as a URL, an absolute path or other text.
 */
export function shape(v) {
  if (v === null) return 'null';
  if (Array.isArray(v)) return v.map(shape);
  if (typeof v === 'object') return Object.fromEntries(Object.keys(v).sort().map((k) => [k, shape(v[k])]));
  if (typeof v === 'string') return /^https?:\/\//.test(v) ? 'url' : v.startsWith('/') ? 'path' : 'text';
  return typeof v;
}
