// The page's entry module. Its first statement puts the interface language in place, so everything
// computed afterwards (and every screen module, which all import the frame) sees the final language.
import { setLocale, savedChoice } from './i18n.js';

await setLocale(savedChoice(), { persist: false });

const [frame, bars, bridge, ...mods] = await Promise.all([
  import('./frame.js'),
  import('./bars.js'),
  import('./bridge.js'),
  import('./screens/lookup.js'),
  import('./screens/video.js'),
  import('./screens/today.js'),
  import('./screens/practice.js'),
  import('./screens/dialogue.js'),
  import('./screens/words.js'),
  import('./screens/stats.js'),
  import('./screens/settings.js'),
]);

const screens = Object.fromEntries(frame.SCREENS.map((name, i) => [name, mods[i]]));
bridge.installTipListener();
frame.startFrame(screens);
bars.startBars({ afterAssetsReady: () => screens.lookup.repairReadings?.() });
