// Playwright harness: a static server for web/ on 127.0.0.1 (optionally with the application's
// strict content security policy), Debian's Chromium headless, and a mock of the shell's bridge.
import http from 'node:http';
import crypto from 'node:crypto';
import fs from 'node:fs/promises';
import path from 'node:path';
import os from 'node:os';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const WEB = fileURLToPath(new URL('../../web/', import.meta.url));

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.json': 'application/json',
};

const sha256 = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;

/** The hashes of the page's inline scripts, as policy sources. */
export function inlineScriptHashes(html) {
  return [...html.matchAll(/<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)<\/script>/g)].map((m) => sha256(m[1]));
}

// Serves the page the way the application does: each HTML load gets a fresh style nonce written
// into its inline style element and a policy that admits only its own scripts and that nonce.
function policyFor(html) {
  const nonce = crypto.randomBytes(8).readBigUInt64BE().toString();
  const body = html.replace(/<style>/g, `<style nonce="${nonce}">`);
  const csp = [
    "default-src 'self'",
    `script-src 'self' ${inlineScriptHashes(html).join(' ')}`,
    `style-src 'self' 'unsafe-inline' 'nonce-${nonce}'`,
    "img-src 'self' data: blob:",
    "connect-src 'self'",
    "object-src 'none'",
    "base-uri 'none'",
  ].join('; ');
  return { body, csp };
}

export async function startServer({ csp = true } = {}) {
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let rel = decodeURIComponent(url.pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(WEB, rel);
    if (!file.startsWith(WEB)) {
      res.writeHead(403).end();
      return;
    }
    try {
      let body = await fs.readFile(file);
      const type = TYPES[path.extname(file)] || 'application/octet-stream';
      const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' };
      if (csp && type.startsWith('text/html')) {
        const p = policyFor(body.toString('utf8'));
        body = p.body;
        headers['Content-Security-Policy'] = p.csp;
      }
      res.writeHead(200, headers).end(body);
    } catch {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) };
}

export async function launch() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}

/**
 * Defines window.__TESSORU__ before any page script runs. `answers` maps a command to its answer;
 * an answer {reject: value} rejects. window.__mock holds the calls and emit(name, payload).
 */
function mockBridge(answers) {
  const handlers = {};
  const calls = [];
  window.__mock = {
    calls,
    answers,
    emit(name, payload) {
      for (const h of handlers[name] || []) h({ event: name, payload });
    },
    listening: (name) => (handlers[name] || []).length,
  };
  window.__TESSORU__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const a = Object.hasOwn(window.__mock.answers, cmd) ? window.__mock.answers[cmd] : null;
      if (a && typeof a === 'object' && 'reject' in a) return Promise.reject(a.reject);
      return Promise.resolve(a);
    },
    listen(name, handler) {
      (handlers[name] ||= []).push(handler);
      return Promise.resolve(() => {});
    },
  };
}

// Records every toast the page shows ({text, children}), so that a test on a busy machine still
// sees a toast that has already left the screen 2.6 s later.
function recordToasts() {
  window.__toastLog = [];
  new MutationObserver((ms) => {
    for (const m of ms) {
      for (const n of m.addedNodes) {
        if (n.nodeType === 1 && n.classList.contains('toast')) {
          window.__toastLog.push({ text: n.textContent, children: n.children.length, used: false });
        }
      }
    }
  }).observe(document, { childList: true, subtree: true });
}

/**
 * Waits until a toast with this text (exactly, or containing it) has been shown, and answers its
 * record. Each toast answers one wait only, so two waits for the same text need two toasts.
 */
export async function toastShown(page, text, { contains = false } = {}) {
  const handle = await page.waitForFunction(
    ([t, part]) => {
      const hit = (window.__toastLog || []).find((e) => !e.used && (part ? e.text.includes(t) : e.text === t));
      if (!hit) return null;
      hit.used = true;
      return { text: hit.text, children: hit.children };
    },
    [text, contains],
  );
  return handle.jsonValue();
}

/**
 * A fresh context and page. Console errors and page errors are collected in `errors`.
 * Options: bridge (answers object, or false for none), storage (page storage to preset),
 * viewport, colorScheme, reducedMotion.
 */
export async function openPage(browser, base, opts = {}) {
  const { bridge = {}, storage = {}, viewport = { width: 1200, height: 800 }, query = '' } = opts;
  const context = await browser.newContext({
    viewport,
    colorScheme: opts.colorScheme || 'light',
    reducedMotion: opts.reducedMotion || 'no-preference',
    locale: opts.locale || 'zh-CN',
  });
  await context.addInitScript((s) => {
    for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
  }, storage);
  await context.addInitScript(recordToasts);
  if (bridge) await context.addInitScript(mockBridge, bridge);
  const page = await context.newPage();
  const errors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('dialog', (d) => {
    errors.push(`dialog: ${d.message()}`);
    d.dismiss();
  });
  if (opts.route) await opts.route(page);
  await page.goto(base + query);
  if (opts.waitReady !== false) await page.waitForSelector('#tabs.has-ind');
  return { context, page, errors };
}

/**
 * Stops the page's installed clock `ahead` ms from its present time, for a test that then moves it
 * by hand. The clock runs on while the command travels, and on a busy machine it can pass the
 * target first; Playwright then refuses the target as in the past, having already stopped the
 * clock, so a second try reads the stopped time and lands.
 */
export async function pauseClock(page, ahead = 1000) {
  for (let attempt = 1; ; attempt++) {
    const now = await page.evaluate(() => Date.now());
    try {
      return await page.clock.pauseAt(now + ahead);
    } catch (e) {
      if (attempt >= 5 || !/fast-forward to the past/.test(String(e?.message))) throw e;
    }
  }
}

export const shotDir = () => process.env.TESSORU_PAGE_SHOTS || path.join(os.tmpdir(), 'tessoru-page-shots');
