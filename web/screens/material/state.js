// The one video state record of the Material screen, reset whenever a video closes. The draft
// fields belong to the transcription panel; the screen only resets them.

export function freshVideoState() {
  return {
    path: null,
    subtitle: null, // the subtitle path the open video was opened with, when it was used
    url: '',
    title: '',
    cues: [],
    index: -1,
    tokens: [],
    cache: new Map(), // cue text -> tokens (a placeholder `null` while a prefetch is out)
    autopause: true,
    widthFull: false,
    resumeToast: false,
    jump: null,
    leftAtMs: 0,
    paused: true,
    dragging: false,
    seeking: false,
    seekSentAt: 0,
    seekDoneAt: null,
    pending: null, // a pending seek target in seconds
    priming: false,
    shadowing: false,
    recording: false,
    startMs: 0,
    autoPaused: -1, // the cue that already paused by itself
    lastTick: 0,
    epoch: 0,
    recovering: false,
    audioOnly: false,
    aspect: 16 / 9,
    // Transcription draft (owned by the transcription panel).
    draft: false,
    confirmed: new Set(),
    quick: false,
    refined: false,
    refining: false,
    refinePath: null,
    refineAdded: 0,
    refineProgress: '',
    streaming: false,
    streamingProgress: '',
    redoError: '',
    redoNote: '',
    redoRun: false,
  };
}

/** Resets `v` in place, keeping the learner's autopause and width choices. */
export function resetVideoState(v) {
  const { autopause, widthFull } = v;
  Object.assign(v, freshVideoState(), { autopause, widthFull });
  return v;
}
