/*
 * Builds the JavaScript that gives a page its bridge. Each transport's script is its own head,
 * then kCommon, then kTail, joined into one function so that the parts share their local names. A
 * listen call sends event.listen and stores its handler once that and opened have resolved;
 * event.unlisten goes out when the last handler for a name is removed. The theme watcher is a
 * separate script that shares nothing with these.
 */
#include "shell/bridge_script.h"

#include <string>

namespace tessoru_shell {
namespace {

// Shared by both transports: listener bookkeeping and the frozen global. Expects `invoke`,
// `opened` (a function answering a promise that resolves once events can arrive) and `hooks`
// (members of the transport's own for the global) in scope.
constexpr std::string_view kCommon = R"JS(
  const listeners = new Map();
  let nextId = 1;
  const emit = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of [...set.values()]) {
      try { handler({ event, payload }); } catch (err) { console.error(err); }
    }
  };
  const listen = (event, handler) => {
    const name = String(event);
    return Promise.all([invoke('shell|event.listen', { event: name }), opened()]).then(() => {
      const id = nextId++;
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Map()));
      set.set(id, handler);
      return () => {
        const s = listeners.get(name);
        if (s && s.delete(id) && s.size === 0) {
          listeners.delete(name);
          invoke('shell|event.unlisten', { event: name }).catch(() => {});
        }
      };
    });
  };
  const encode = (args) => {
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) return { bytes: true, body: args };
    return { bytes: false, body: JSON.stringify(args === undefined || args === null ? {} : args) };
  };
  const fetchAnswer = async (res) => {
    const type = res.headers.get('Content-Type') || '';
    if (res.status !== 200) throw await res.text();
    if (type.startsWith('application/octet-stream')) return await res.arrayBuffer();
    return JSON.parse(await res.text());
  };
  Object.defineProperty(window, '__TESSORU__', {
    value: Object.freeze({ invoke, listen, __emit: emit, ...hooks }),
    writable: false, configurable: false, enumerable: false,
  });
)JS";

// Text calls travel as one string, the command, a line feed and the JSON: invoke('shell|app.name')
// posts "shell|app.name\n{}". The first character of the answer picks how it settles: "J42"
// resolves to 42, "B7" fetches bytes/7, and after another character the rest is thrown, which
// rejects the promise. Buffers go by fetch instead, since the message is a string. The early
// return keeps a second run from redefining the global, which is not configurable and would throw.
constexpr std::string_view kNativeHead = R"JS((() => {
  'use strict';
  if (window.__TESSORU__) return;
  const mh = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tessoru;
  if (!mh) return;
  const IPC = 'tessoru-ipc://localhost/';
  const settle = (answer) => {
    const kind = answer.charAt(0);
    const rest = answer.slice(1);
    if (kind === 'J') return JSON.parse(rest);
    if (kind === 'B') return fetch(IPC + 'bytes/' + rest, { method: 'POST' }).then(fetchAnswer);
    throw rest;
  };
  const invoke = (cmd, args) => {
    let enc;
    try { enc = encode(args); } catch (err) { return Promise.reject(String(err)); }
    const name = String(cmd);
    if (enc.bytes) {
      return fetch(IPC + 'ipc/' + encodeURIComponent(name), {
        method: 'POST', body: enc.body, headers: { 'Content-Type': 'application/octet-stream' },
      }).then(fetchAnswer);
    }
    return mh.postMessage(name + '\n' + enc.body).then(settle);
  };
  const opened = () => Promise.resolve();
  const hooks = {};
)JS";

constexpr std::string_view kHttpHead = R"JS((() => {
  'use strict';
  if (window.__TESSORU__) return;
  const invoke = (cmd, args) => {
    let enc;
    try { enc = encode(args); } catch (err) { return Promise.reject(String(err)); }
    return fetch('/ipc/' + encodeURIComponent(String(cmd)), {
      method: 'POST', body: enc.body,
      headers: { 'Content-Type': enc.bytes ? 'application/octet-stream' : 'application/json' },
    }).then(fetchAnswer);
  };
  let source = null;
  let ready = null;
  const opened = () => {
    if (!ready) {
      ready = new Promise((resolve) => {
        source = new EventSource('/events');
        source.onopen = () => resolve();
        source.onmessage = (m) => {
          let e;
          try { e = JSON.parse(m.data); } catch (err) { return; }
          emit(e.event, e.payload);
        };
      });
    }
    return ready;
  };
  // For the page tests, which may emit an event only once it can be heard: how many handlers an
  // event sent now reaches. An event goes only to the handlers in place when it arrives, and only
  // over an open stream; none while the stream is yet to open or reconnects.
  const hooks = {
    __listening: (event) => {
      if (!source || source.readyState !== EventSource.OPEN) return 0;
      const set = listeners.get(String(event));
      return set ? set.size : 0;
    },
  };
)JS";

// Closes the function that the first line of either head opens, and calls it.
constexpr std::string_view kTail = "})();\n";

// Watches the root element for its theme; the document may not have one yet at document start.
constexpr std::string_view kThemeWatch = R"JS((() => {
  'use strict';
  const mh = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tessoruTheme;
  if (!mh) return;
  let last = null;
  const send = () => {
    const root = document.documentElement;
    const theme = (root && root.getAttribute('data-theme')) || '';
    if (theme !== last) {
      last = theme;
      mh.postMessage(theme);
    }
  };
  const watch = (root) => {
    new MutationObserver(send).observe(root, { attributes: true, attributeFilter: ['data-theme'] });
    send();
  };
  if (document.documentElement) {
    watch(document.documentElement);
  } else {
    const wait = new MutationObserver(() => {
      if (!document.documentElement) return;
      wait.disconnect();
      watch(document.documentElement);
    });
    wait.observe(document, { childList: true });
  }
})();
)JS";

// The head must come first: kCommon reads invoke and hooks at once when it defines the global.
std::string assemble(std::string_view head) {
  std::string out;
  out.reserve(head.size() + kCommon.size() + kTail.size());
  out.append(head).append(kCommon).append(kTail);
  return out;
}

}  // namespace

// Assembled on the first call and then kept in a static, so the returned view outlives the call.
std::string_view native_bridge_script() {
  static const std::string script = assemble(kNativeHead);
  return script;
}

// Needs no assembly. The watcher's `last` starts as null, so its first look always posts, with ''
// for a root that has no data-theme.
std::string_view theme_watch_script() { return kThemeWatch; }

std::string_view http_bridge_script() {
  static const std::string script = assemble(kHttpHead);
  return script;
}

}  // namespace tessoru_shell
