// Shared pieces of the Today, My words and Stats page tests: a mock bridge whose answers may also
// depend on the first argument ("get_pref:drill_source", "remove_vocab:3"), word rows, and the
// real application with a helper that calls its commands directly.
import { openPage, toastShown } from './harness.mjs';

// Runs after the harness's mock bridge: an answer stored under "cmd:first-argument" wins over the
// command's plain answer.
function routeByArgument() {
  if (!window.__TESSORU__) return;
  const plain = window.__TESSORU__.invoke;
  window.__TESSORU__.invoke = function invoke(cmd, args) {
    const first = args && typeof args === 'object' ? Object.values(args)[0] : undefined;
    const key = `${cmd}:${first}`;
    const answers = window.__mock.answers;
    if (Object.hasOwn(answers, key)) {
      window.__mock.calls.push({ cmd, args });
      const a = answers[key];
      if (a && typeof a === 'object' && 'reject' in a) return Promise.reject(a.reject);
      return Promise.resolve(a);
    }
    return plain.call(this, cmd, args);
  };
}

export function openMock(browser, url, answers, opts = {}) {
  return openPage(browser, url, {
    ...opts,
    bridge: answers,
    route: async (p) => {
      await p.addInitScript(routeByArgument);
      await opts.route?.(p);
    },
  });
}

/** A `list_vocab` / `today` row; `over` replaces fields. */
export function row(id, over = {}) {
  return {
    id, term: `語${id}`, reading: `ご${id}`, gloss: `gloss ${id}`, status: 'new', reps: 0, dueIn: 0,
    mastery: 0, kind: 'word', pos: 'noun', accent: null, example: '', sourceId: null, tags: [],
    learning: true, ...over,
  };
}

export const rows = (n, over) => Array.from({ length: n }, (_, i) => row(i + 1, typeof over === 'function' ? over(i) : over));

/** Calls of one command recorded by the mock bridge. */
export const callsOf = (page, cmd) =>
  page.evaluate((c) => window.__mock.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);

/** Answers every confirm() with `yes` (the harness dismisses real dialogs and counts them as errors). */
export const answerConfirm = (page, yes = true) =>
  page.evaluate((y) => {
    window.confirm = (msg) => {
      (window.__confirms ||= []).push(msg);
      return y;
    };
  }, yes);

export async function goTo(page, screen) {
  await page.click(`#tabs button[data-screen="${screen}"]`);
  await page.waitForSelector(`#screen-${screen}.active`);
}

/** Waits until a toast with exactly this text has been shown (it may have left the screen since). */
export const toastSaying = (page, text) => toastShown(page, text);

/** Console errors of the page, without failed loads of other screens' files (their own tests see those). */
export const ownErrors = (errors) => errors.filter((e) => !/^Failed to load resource/.test(e));

/**
 * Texts still in Chinese under the given roots: text nodes and translated attributes outside
 * Japanese content (elements with lang="ja"), minus the values listed as data.
 */
export const untranslated = (page, roots, data = []) =>
  page.evaluate(
    ([sel, skip]) => {
      const cjk = /[\u4e00-\u9fff]/;
      const out = new Set();
      for (const root of document.querySelectorAll(sel)) {
        const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          const t = n.nodeValue.trim();
          if (t && cjk.test(t) && !n.parentElement.closest('[lang="ja"], svg') && !skip.includes(t)) out.add(t);
        }
        for (const el of [root, ...root.querySelectorAll('*')]) {
          if (el.closest('[lang="ja"]')) continue;
          for (const a of ['title', 'placeholder', 'aria-label']) {
            const v = el.getAttribute(a);
            if (v && cjk.test(v) && !skip.includes(v)) out.add(v);
          }
        }
      }
      return [...out].sort();
    },
    [roots, data],
  );
