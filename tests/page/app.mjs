// Starts the real application headless with its loopback test bridge and calls its commands, for
// page tests against the real back end. Every remote location points at a closed loopback port,
// so nothing leaves the machine and downloads fail at once.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = fileURLToPath(new URL('../../', import.meta.url));

export function appBinary() {
  const candidates = [process.env.TESSORU_BIN, path.join(ROOT, 'build/bin/tessoru')].filter(Boolean);
  return candidates.find((p) => fs.existsSync(p)) || null;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The time-out only ends a start that hangs; a busy machine may take long to start the process.
export async function startApp(bin, { timeoutMs = 90000, env = {} } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tessoru-page-home-'));
  const portFile = path.join(home, 'bridge');
  const closed = 'http://127.0.0.1:9';
  const child = spawn(bin, [], {
    env: {
      PATH: process.env.PATH,
      HOME: home,
      LANG: 'C.UTF-8',
      TESSORU_HEADLESS: '1',
      TESSORU_TEST_BRIDGE: '127.0.0.1:0',
      TESSORU_TEST_BRIDGE_FILE: portFile,
      TESSORU_ASSETS_BASE: closed,
      TESSORU_UPDATE_URL: closed,
      TESSORU_SUPABASE_URL: closed,
      ...env,
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((r) => child.once('exit', (code, sig) => r({ code, sig })));
  const deadline = Date.now() + timeoutMs;
  let line = '';
  while (Date.now() < deadline && child.exitCode === null) {
    try {
      line = fs.readFileSync(portFile, 'utf8').trim();
    } catch {
      line = '';
    }
    if (line) break;
    await sleep(50);
  }
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      const t = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(t);
    }
    fs.rmSync(home, { recursive: true, force: true });
  };
  if (!line) {
    await stop();
    throw new Error(`the application did not open its test bridge:\n${stderr}`);
  }
  const [port, token] = line.split(/\s+/);
  const base = `http://127.0.0.1:${port}`;
  // Emits an event from the back end to `page`, once the page can hear it: the back end sends an
  // event only to the event streams open at that moment, and the page hands it only to the
  // handlers in place when it arrives. A screen registers its handlers when it is first shown,
  // each after a round trip to the back end, so an event sent right after showing it could come
  // first and be lost.
  const emit = async (page, event, payload) => {
    await page.waitForFunction((name) => window.__TESSORU__?.__listening?.(name) > 0, event);
    const res = await fetch(`${base}/__tessoru/emit/${encodeURIComponent(event)}`, {
      method: 'POST',
      headers: { 'X-Tessoru-Token': token, 'Content-Type': 'application/json' },
      body: JSON.stringify(payload),
    });
    if (!res.ok) throw new Error(`emit ${event}: ${res.status}`);
  };
  return { base, token, home, url: `${base}/?token=${token}`, emit, stop, stderr: () => stderr };
}

/** Runs a command of the started application through its test bridge; answers its JSON. */
export async function call(app, cmd, args = {}) {
  const res = await fetch(`${app.base}/ipc/${cmd}`, {
    method: 'POST',
    headers: { 'X-Tessoru-Token': app.token, 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${cmd}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : null;
}
