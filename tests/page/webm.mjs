// A small WebM made by ffmpeg and served from a loopback server with byte ranges (so the video
// element can seek), for the suites that play a video against a mock bridge.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

export const haveFfmpeg = spawnSync('ffmpeg', ['-version']).status === 0;

/** Six seconds of a test picture at 160×120, served as /m.webm; answers {url, close}. */
export async function serveWebm(tmpPrefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), tmpPrefix));
  let bytes;
  try {
    const file = path.join(dir, 'm.webm');
    // One encoder thread: libvpx's own threads cost many times the encoding's work on a busy machine.
    const r = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=10',
      '-t', '6', '-c:v', 'libvpx', '-threads', '1', '-deadline', 'realtime', file]);
    assert.equal(r.status, 0, String(r.stderr));
    bytes = fs.readFileSync(file);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  const server = http.createServer((req, res) => {
    const m = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range || '');
    if (!m) return void res.writeHead(200, { 'Content-Type': 'video/webm', 'Content-Length': bytes.length, 'Accept-Ranges': 'bytes' }).end(bytes);
    const from = Number(m[1]);
    const to = m[2] ? Math.min(Number(m[2]), bytes.length - 1) : bytes.length - 1;
    res.writeHead(206, { 'Content-Type': 'video/webm', 'Content-Length': to - from + 1, 'Content-Range': `bytes ${from}-${to}/${bytes.length}` })
      .end(bytes.subarray(from, to + 1));
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return {
    url: `http://127.0.0.1:${server.address().port}/m.webm`,
    close: () => new Promise((ok) => server.close(ok)),
  };
}
