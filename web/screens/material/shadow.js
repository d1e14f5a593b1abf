// Shadowing the current cue against the video's own audio: hear it (the cue played from the
// element, timed in wall-clock ms at the playback rate), say it, compare the pitch lines. There
// is no right-or-wrong verdict and no synthesised voice on this screen.
import { tr } from '../../i18n.js';
import { $, toast } from '../../frame.js';
import { h } from '../el.js';
import { startRec, stopRec, pcmHasSpeech, playPcm, showPitch, recording, dropRec } from '../../audio.js';
import { mat, V } from './mat.js';
import { shadowWaitMs } from './timing.js';
import { sleep, realTimers } from './wait.js';

let run = 0;
let take = null;

const STEPS = ['听原声', '你说', '对比'];

function steps(at) {
  return h('ol', { class: 'vd-sh-steps' }, STEPS.map((s, i) =>
    h('li', { class: i < at ? 'done' : i === at ? 'on' : '' }, tr(s))));
}

/** Plays cue `cue` once from the element and pauses after its length at the current rate. */
export async function playCueOnce({ V: v, media, timers, seek, cue }) {
  v.shadowing = true;
  seek(cue.start_ms / 1000);
  media.play()?.catch?.(() => {});
  await sleep(timers, shadowWaitMs(cue, media.playbackRate));
  media.pause();
  v.shadowing = false;
}

async function hear(cue, my) {
  const box = $('vd-sh');
  box.replaceChildren(steps(0), h('div', { class: 'vd-sh-line' }, tr('跟读:先听一遍原声…')));
  box.hidden = false;
  await playCueOnce({ V, media: $('vd-video'), timers: realTimers, seek: mat.requestSeek, cue });
  if (my === run) yourTurn(cue, my);
}

function yourTurn(cue, my, line = '') {
  const box = $('vd-sh');
  const rec = h('button', { class: 'primary vd-sh-rec' }, tr(recording() ? '说完了' : take ? '再录一次' : '开始录'));
  const again = h('button', { class: 'btn sm' }, tr('再听原声'));
  const mine = h('button', { class: 'btn sm', hidden: take ? null : true }, tr('听我的录音'));
  const fold = h('button', { class: 'btn sm quiet' }, tr('收起'));
  const pitch = h('div', { class: 'vd-sh-pitch' });
  rec.addEventListener('click', () => toggleRec(cue, my));
  again.addEventListener('click', () => hear(cue, my));
  mine.addEventListener('click', () => playPcm(take));
  fold.addEventListener('click', () => mat.stopShadow());
  box.replaceChildren(steps(take && !line ? 2 : 1), h('div', { class: 'vd-sh-line' }, tr(line || '轮到你了 —— 把刚听到的那句说出来')),
    h('div', { class: 'vd-sh-acts' }, rec, again, mine, fold), pitch);
}

async function toggleRec(cue, my) {
  if (!recording()) {
    try {
      await startRec();
      V.recording = true;
    } catch {
      toast('麦克风不可用 —— 检查系统输入设备/权限(换过麦的去设置里重选)');
      return;
    }
    return void yourTurn(cue, my);
  }
  const pcm = stopRec();
  V.recording = false;
  if (!pcm || !pcm.length) {
    toast('没录到声音');
    return void yourTurn(cue, my);
  }
  if (!pcmHasSpeech(pcm)) return void yourTurn(cue, my, '没听到说话声 —— 检查麦克风(静音/没接入),再录一次');
  take = pcm;
  yourTurn(cue, my);
  showPitch(cue.text, $('vd-sh').querySelector('.vd-sh-pitch'), pcm);
}

/** S: pause and shadow the current cue. */
mat.shadow = () => {
  mat.pause();
  const cue = V.cues[V.index];
  if (!cue) return void toast('先停在一句上');
  mat.stopShadow();
  const my = ++run;
  take = null;
  hear(cue, my);
};

mat.stopShadow = () => {
  run++;
  if (recording()) dropRec();
  V.recording = false;
  take = null;
  const box = $('vd-sh');
  if (box) {
    box.hidden = true;
    box.replaceChildren();
  }
};
