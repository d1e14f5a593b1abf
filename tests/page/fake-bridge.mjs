// A stand-in for the shell's bridge global: records every call and answers through `reply`
// (a function of the command and arguments; its value, a promise, or a throw).
export function installFakeBridge(reply = () => null) {
  const calls = [];
  const bridge = {
    calls,
    reply,
    invoke(cmd, args) {
      calls.push({ cmd, args });
      return Promise.resolve().then(() => bridge.reply(cmd, args));
    },
    listen() {},
    count: (cmd) => calls.filter((c) => c.cmd === cmd).length,
  };
  globalThis.__TESSORU__ = bridge;
  return bridge;
}

export function removeBridge() {
  delete globalThis.__TESSORU__;
}

let fresh = 0;
/** A new instance of a page module, with its own module state. */
export const freshImport = (path) => import(new URL(`../../web/${path}?i=${++fresh}`, import.meta.url));
