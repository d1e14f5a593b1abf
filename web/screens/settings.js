// Settings screen. The frame calls load() on showing the screen, when present.
import { LOCALES, savedChoice, setLocale, tr } from '../i18n.js';
import { $ } from '../frame.js';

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

export function init() {
  wireInterfaceLanguage();
}
