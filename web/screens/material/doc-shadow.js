// Shadowing a document sentence: hear it read by the speech engine (a document has no voice of
// its own), say it, and compare the pitch. No verdict: there is nothing to judge against.
import { tr } from '../../i18n.js';
import { h } from '../el.js';
import { startRec, stopRec, pcmHasSpeech, playPcm, showPitch, recording } from '../../audio.js';

/**
 * host: the panel element. deps: speak(text) → Promise of a truthy value when it was read,
 * toast(text).
 */
export function createShadow(host, deps) {
  let text = '';
  let take = null;
  let run = 0;

  const steps = (at, done = []) =>
    h('ol', { class: 'dc-steps' }, ['听范读', '你说', '对比'].map((s, i) =>
      h('li', { class: (i === at ? 'on' : '') + (done.includes(i) ? ' done' : '') }, tr(s))));

  function close() {
    run++;
    if (recording()) stopRec();
    take = null;
    host.hidden = true;
    host.replaceChildren();
  }

  async function toggleRec(btn, line, pitch, mine, stepsRow) {
    if (recording()) {
      const pcm = stopRec();
      btn.textContent = tr('再录一次');
      if (!pcm?.length) {
        deps.toast('没录到声音');
        return;
      }
      if (!pcmHasSpeech(pcm)) {
        line.textContent = tr('没听到说话声 —— 检查麦克风(静音/没接入),再录一次');
        return;
      }
      take = pcm;
      mine.hidden = false;
      line.textContent = '';
      stepsRow.replaceWith(steps(2, [0, 1, 2]));
      await showPitch(text, pitch, pcm);
      return;
    }
    try {
      await startRec();
      btn.textContent = tr('说完了');
    } catch {
      deps.toast('麦克风不可用 —— 检查系统输入设备/权限(换过麦的去设置里重选)');
    }
  }

  function yourTurn(mine, note) {
    const line = h('p', { class: 'dc-sh-line' }, note ?? tr('轮到你了 —— 把刚听到的那句说出来'));
    const pitch = h('div', { class: 'dc-sh-pitch' });
    const stepsRow = steps(1, [0]);
    const rec = h('button', { class: 'primary dc-sh-rec' }, tr('开始录'));
    const again = h('button', { class: 'btn sm dc-sh-again' }, tr('再听一遍'));
    mine.textContent = tr('听我的录音');
    mine.hidden = !take;
    const fold = h('button', { class: 'btn sm quiet dc-sh-close' }, tr('收起'));
    rec.addEventListener('click', () => toggleRec(rec, line, pitch, mine, host.querySelector('.dc-steps')));
    again.addEventListener('click', () => deps.speak(text));
    mine.addEventListener('click', () => playPcm(take));
    fold.addEventListener('click', close);
    host.replaceChildren(stepsRow, line, h('div', { class: 'dc-sh-acts' }, rec, again, mine, fold), pitch);
  }

  return {
    /** Starts shadowing sentence `t`. */
    async start(t) {
      const mine = ++run;
      text = t;
      take = null;
      host.hidden = false;
      host.replaceChildren(steps(0), h('p', { class: 'dc-sh-line' }, tr('跟读:先听一遍范读…')));
      const read = await deps.speak(text);
      if (mine !== run) return;
      const playBtn = h('button', { class: 'btn sm dc-sh-mine', hidden: true });
      yourTurn(playBtn, read ? null : tr('范读还没准备好(发音模型在载入或缺失)—— 也可以直接录'));
    },
    close,
    get open() {
      return !host.hidden;
    },
  };
}
