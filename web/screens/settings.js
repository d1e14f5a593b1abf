// Settings screen. The frame calls load() on showing the screen, when present.
import { LOCALES, savedChoice, setLocale, tr, TR } from '../i18n.js';
import { api, apiResult, hasBridge } from '../bridge.js';
import { $, reduceMotion, toast } from '../frame.js';
import { pollUpdate } from '../bars.js';
import { initFeedback, markSettingsViewed, startDot } from './feedback.js';
import { initSync, loadSync } from './sync.js';
import { clearWords, savedCount } from './words.js';
import { setBadge } from './today.js';
import { forgetHist } from './lookup.js';
import { startCapture } from './capture.js';

const SOURCE_LABEL = { grammar: '语法点', 'vocab-local': '收藏原句', 'vocab-cloud': 'AI 造句' };
const SOURCE_NOTE = {
  grammar: '精选例句 · 本地 · 按课程等级选句型',
  'vocab-local': '你收藏时的原句 · 本地',
  'vocab-cloud': '用你收藏的词现场造句 · 要 key、联网',
};
const KEY_SAVED = '已安全保存 · 输入新值可替换';
const KEY_EMPTY = 'sk-…';

// The microphone chosen for recordings (the speaking screens read it).
export let micDevice = '';

export const sourceLabel = (v) => (Object.hasOwn(SOURCE_LABEL, v) ? tr(SOURCE_LABEL[v]) : String(v ?? ''));

/** The daily review limit typed in the field: leading digits with an optional sign; 0 or none is 20. */
export function reviewLimit(text) {
  const n = Number.parseInt(String(text ?? ''), 10);
  if (!Number.isFinite(n) || n === 0) return 20;
  return Math.max(0, n);
}

const setPref = (key, value) => {
  api('set_pref', { key, value });
};

function paintDrill(source) {
  $('set-drill-note').textContent = Object.hasOwn(SOURCE_NOTE, source) ? tr(SOURCE_NOTE[source]) : '';
  const grammar = source === 'grammar';
  $('set-level').disabled = !grammar;
  $('set-level-note').textContent = grammar ? tr('只影响「JLPT 语法点例句」') : TR`句源是「${sourceLabel(source)}」时不生效`;
}

// The interface language is read while the page renders, so a new choice reloads the page.
function wireInterfaceLanguage() {
  const sel = $('set-uilang');
  if (!sel) return;
  const rows = [{ code: 'auto', label: tr('跟随系统') }, ...LOCALES];
  sel.replaceChildren(
    ...rows.map(({ code, label }) => {
      const o = document.createElement('option');
      o.value = code;
      o.textContent = label;
      return o;
    }),
  );
  sel.value = savedChoice();
  sel.addEventListener('change', async () => {
    await setLocale(sel.value);
    location.reload();
  });
}

function wireControls() {
  $('set-lang').addEventListener('change', (e) => setPref('target_lang', e.target.value));
  $('set-drill').addEventListener('change', (e) => {
    const v = e.target.value;
    setPref('drill_source', v);
    toast(TR`操练句源 → ${sourceLabel(v)} · 已作废进行中的一组`);
    paintDrill(v);
  });
  $('set-level').addEventListener('change', (e) => {
    setPref('jlpt_level', e.target.value);
    toast(TR`课程等级 → ${e.target.value}`);
  });
  $('set-review-limit').addEventListener('change', (e) => {
    const n = reviewLimit(e.target.value);
    e.target.value = String(n);
    setPref('daily_review_limit', String(n));
    toast(TR`每日复现上限 → ${n}`);
  });
  $('set-mic').addEventListener('change', (e) => {
    micDevice = e.target.value;
    setPref('mic_device', micDevice);
  });
  $('set-close').addEventListener('change', (e) => {
    const v = e.target.value;
    setPref('close_action', v);
    toast(v === 'exit' ? '关闭 → 直接退出' : '关闭 → 最小化到托盘');
  });
  $('set-key').addEventListener('change', async (e) => {
    const entry = e.target.value.trim();
    const r = await apiResult('set_cloud_key', { value: entry });
    if (!r.ok) {
      toast(r.error);
      return;
    }
    e.target.value = '';
    e.target.placeholder = entry ? tr(KEY_SAVED) : KEY_EMPTY;
    toast(entry ? '云端 key 已保存到本机私有文件' : '云端 key 已清除');
  });
  $('set-model').addEventListener('change', (e) => {
    setPref('deepseek_model', e.target.value);
    toast(TR`模型 → ${e.target.value}`);
  });
  $('set-backup').addEventListener('click', async () => {
    const r = await apiResult('export_to_file', { kind: 'backup', lang: 'ja' });
    if (!r.ok) toast(r.error);
    else if (r.value != null) toast(TR`已导出到 ${r.value}`);
  });
  $('set-forget').addEventListener('click', forgetAll);
  $('set-update').addEventListener('click', async () => {
    const btn = $('set-update');
    const text = btn.textContent;
    btn.disabled = true;
    btn.textContent = tr('查询中…');
    try {
      await pollUpdate(true);
    } finally {
      btn.textContent = text;
      btn.disabled = false;
    }
  });
  $('set-logs').addEventListener('click', async () => {
    const r = await apiResult('open_logs');
    toast(r.ok ? TR`已打开:${r.value}` : r.error || '打不开日志文件夹');
  });
}

/** The erase of all learning data, with its confirmation and the typed confirmation word. */
export async function forgetAll() {
  const n = await savedCount();
  const scale = n > 0 ? TR`${n} 个词条` : tr('全部词条');
  const cloud = $('sync-enabled')?.checked ? tr('\n\n同步开着 —— 云端那份也会一起删。') : '';
  if (!confirm(TR`将永久删除${scale}、收藏原句、复习进度与统计。${cloud}\n\n没有备份,无法撤销。\n\n继续?`)) return;
  const word = tr('清空');
  const typed = (prompt(TR`确认删除请输入「${word}」:`) ?? '').trim();
  if (typed !== word) {
    toast('已取消');
    return;
  }
  const r = await apiResult('forget_all');
  if (!r.ok) {
    toast(r.error);
    return;
  }
  forgetHist();
  toast('已清空(可遗忘权)');
  clearWords();
  setBadge(0);
}

async function loadMics(stored) {
  const sel = $('set-mic');
  const opts = [{ value: '', label: tr('系统默认') }];
  try {
    const devices = await navigator.mediaDevices.enumerateDevices();
    let i = 0;
    for (const d of devices) {
      if (d.kind !== 'audioinput') continue;
      i += 1;
      opts.push({ value: d.deviceId, label: d.label || TR`麦克风 ${i}` });
    }
  } catch {
    /* no permission or no media back end: only the default */
  }
  sel.replaceChildren(
    ...opts.map(({ value, label }) => {
      const o = document.createElement('option');
      o.value = value;
      o.textContent = label;
      return o;
    }),
  );
  sel.value = stored;
  if (sel.value !== stored) sel.value = '';
}

const pref = (key) => api('get_pref', { key });
function select(id, value) {
  if (typeof value === 'string' && value) $(id).value = value;
}

export async function load() {
  await markSettingsViewed();
  select('set-lang', await pref('target_lang'));
  const hasKey = await api('cloud_key_status');
  const key = $('set-key');
  key.value = '';
  key.placeholder = hasKey ? tr(KEY_SAVED) : KEY_EMPTY;
  select('set-level', await pref('jlpt_level'));
  const source = await pref('drill_source');
  select('set-drill', source);
  paintDrill(typeof source === 'string' && source ? source : 'grammar');
  select('set-model', await pref('deepseek_model'));
  const limit = await pref('daily_review_limit');
  // The stored value arrives after several reads: never overwrite what the learner is typing.
  if (document.activeElement !== $('set-review-limit')) {
    $('set-review-limit').value = typeof limit === 'string' ? limit : '20';
  }
  // Without a tray a closed window could not come back from it: closing quits, so that choice is
  // not offered.
  const tray = await api('tray_available');
  const toTray = $('set-close').querySelector('option[value="minimize"]');
  if (toTray) toTray.hidden = toTray.disabled = tray === false;
  $('set-close').value = tray === false || (await pref('close_action')) === 'exit' ? 'exit' : 'minimize';
  loadSync();
  const mic = await pref('mic_device');
  micDevice = typeof mic === 'string' ? mic : '';
  await loadMics(micDevice);
}

/** The table of contents: one button per titled group; the group nearest the top is current. */
function buildToc() {
  const toc = $('set-toc');
  const body = $('set-body');
  if (!toc || !body) return;
  const groups = [...body.children].filter((g) => g.classList.contains('set-group') && g.querySelector(':scope > .eyebrow'));
  const buttons = groups.map((g, i) => {
    if (!g.id) g.id = `set-card-${i}`;
    const title = g.querySelector(':scope > .eyebrow');
    const first = [...title.childNodes].find((n) => n.nodeType === 3 && n.nodeValue.trim());
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = (first ? first.nodeValue : title.textContent).trim();
    b.dataset.target = g.id;
    b.addEventListener('click', () => g.scrollIntoView({ behavior: reduceMotion() ? 'auto' : 'smooth', block: 'start' }));
    return b;
  });
  toc.replaceChildren(...buttons);
  const mark = (id) => buttons.forEach((b) => b.classList.toggle('on', b.dataset.target === id));
  if (groups.length) mark(groups[0].id);
  if (!globalThis.IntersectionObserver) return;
  const io = new IntersectionObserver(
    (entries) => {
      const hits = entries.filter((e) => e.isIntersecting);
      if (!hits.length) return;
      hits.sort((a, b) => a.boundingClientRect.top - b.boundingClientRect.top);
      mark(hits[0].target.id);
    },
    { rootMargin: '-15% 0px -70% 0px' },
  );
  groups.forEach((g) => io.observe(g));
}

export function init() {
  wireInterfaceLanguage();
  if (!$('set-drill')) return;
  wireControls();
  initFeedback();
  initSync();
  startCapture();
  buildToc();
  if (hasBridge()) startDot();
}
