// The notification bars at the top of the window: the first-start download bar (asset download
// progress) and the update bar, with the version label and their back-end event listeners.
import { tr, TR } from './i18n.js';
import { api, apiResult, listen, hasBridge } from './bridge.js';
import { $, toast } from './frame.js';

const ASSET_NAMES = {
  'jp-speech': '语音模型',
  kokoro: '发音合成',
  dict: '词典',
  unidic: '分词词典',
  manifest: '资源清单',
};

export const assetName = (id) => (Object.hasOwn(ASSET_NAMES, id) ? tr(ASSET_NAMES[id]) : String(id ?? ''));

/** Percent of an asset download: 0 without a total, never above 100. */
export function assetPercent(received, total) {
  const r = Number(received) || 0;
  const t = Number(total) || 0;
  if (t <= 0) return 0;
  return Math.min(100, Math.round((r / t) * 100));
}

/** Percent of the update download: 0 when the total is null or 0. */
export function updatePercent(received, total) {
  const t = Number(total) || 0;
  return t ? Math.round(((Number(received) || 0) * 100) / t) : 0;
}

function payloadOf(ev) {
  const p = ev?.payload;
  return p && typeof p === 'object' ? p : {};
}

export function onAssetsProgress(ev) {
  const p = payloadOf(ev);
  const bar = $('dl-bar');
  const text = $('dl-text');
  const fill = $('dl-fill');
  if (!bar) return;
  const name = assetName(p.id);
  if (p.phase === 'error') {
    text.textContent = TR`${name}下载失败,将稍后重试或降级运行`;
    bar.classList.add('show', 'err');
    return;
  }
  const pct = assetPercent(p.received, p.total);
  const label = tr(p.phase === 'extract' ? '解压中' : p.phase === 'done' ? '完成' : '下载中');
  text.textContent = TR`首次运行 · 正在准备${name}(${label} ${pct}%)`;
  fill.style.width = `${pct}%`;
  bar.classList.add('show');
  bar.classList.remove('err');
}

export function onAssetsReady(afterReady) {
  const bar = $('dl-bar');
  if (bar && !bar.classList.contains('err')) {
    setTimeout(() => {
      if (!bar.classList.contains('err')) bar.classList.remove('show');
    }, 600);
  }
  afterReady?.();
}

// Update bar -------------------------------------------------------------------------------------

/** Keeps `--bars-h` equal to the height of the visible bars at the top of the window. */
export function updateBarsHeight() {
  let h = 0;
  for (const id of ['dl-bar', 'up-bar']) {
    const el = $(id);
    if (el && !el.hidden) h += el.getBoundingClientRect().height;
  }
  document.documentElement.style.setProperty('--bars-h', `${Math.round(h)}px`);
}

export function shortNote(notes) {
  const s = String(notes ?? '').trim().replace(/\s+/g, ' ');
  return s.length > 90 ? s.slice(0, 88) + '…' : s;
}

// The back end's answer when this build has no update server at all.
const NO_SERVER = '这个版本没有配置更新服务器';

export async function pollUpdate(manual) {
  const r = await apiResult('check_update');
  if (!r.ok) {
    if (manual) toast(r.error === NO_SERVER ? '这个版本没有配置更新服务器,不能在应用里检查更新' : '查不到更新服务器 —— 检查网络后再试');
    return;
  }
  const up = r.value;
  if (!up || !up.version) {
    if (manual) {
      const v = $('app-ver')?.textContent.trim();
      toast(v ? TR`已经是最新版本(${v})` : tr('已经是最新版本'));
    }
    return;
  }
  const note = shortNote(up.notes);
  const bar = $('up-bar');
  $('up-text').textContent = note ? TR`新版本 ${up.version} —— ${note}` : TR`有新版本 ${up.version} 可更新`;
  bar.hidden = false;
  updateBarsHeight();
  if (manual) {
    bar.scrollIntoView({ behavior: 'smooth', block: 'start' });
    toast(TR`发现新版本 ${up.version}`);
  }
  const go = $('up-go');
  const later = $('up-x');
  const log = $('up-log');
  go.disabled = false;
  later.hidden = false;
  log.hidden = false;
  go.onclick = () => {
    go.disabled = true;
    later.hidden = true;
    log.hidden = true;
    $('up-text').textContent = tr('准备更新…');
    // A failed update is shown in the bar, with the update button back for another try.
    apiResult('run_update').then((r) => {
      if (r.ok) return;
      $('up-text').textContent = TR`更新失败:${r.error}`;
      go.disabled = false;
      later.hidden = false;
    });
  };
  later.onclick = () => {
    bar.hidden = true;
    updateBarsHeight();
  };
}

function onUpdateProgress(ev) {
  const p = payloadOf(ev);
  const text = $('up-text');
  if (text) text.textContent = TR`下载更新中 ${updatePercent(p.received, p.total)}%…`;
}

/** Registers the bars' listeners and start-up calls; nothing without the shell's bridge. */
export function startBars({ afterAssetsReady } = {}) {
  if (globalThis.ResizeObserver) {
    const ro = new ResizeObserver(() => updateBarsHeight());
    for (const id of ['dl-bar', 'up-bar']) if ($(id)) ro.observe($(id));
  }
  updateBarsHeight();
  if (!hasBridge()) return;
  listen('assets-progress', onAssetsProgress);
  listen('assets-ready', () => onAssetsReady(afterAssetsReady));
  listen('update-progress', onUpdateProgress);
  api('app_version').then((v) => {
    if (typeof v !== 'string' || !v) return;
    const label = $('app-ver');
    if (label) label.textContent = `v${v}`;
    const about = $('about-ver');
    if (about) about.textContent = `v${v}`;
  });
  // A build without an update server is never asked at start (the check could only fail).
  api('update_configured').then((yes) => {
    if (yes === true) pollUpdate(false);
  });
}
