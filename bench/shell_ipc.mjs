// Drives the real nubo-album window (WebKitWebDriver under Xvfb) and measures,
// in the same web view: cold start to first paint, a tiny command round trip
// and a 64 MiB raw-body round trip, each against a loopback HTTP server that
// answers the same bytes. Prints one JSON object of samples in milliseconds.
import { createServer } from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver } from '../tests/e2e-shell/webdriver.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const rounds = Number(process.env.NUBO_BENCH_ROUNDS || 3);
const work = mkdtempSync(join(tmpdir(), 'nubo-bench-'));
process.env.HOME = work;
process.env.XDG_CACHE_HOME = join(work, 'cache');
process.env.XDG_DATA_HOME = join(work, 'data');
process.env.NUBO_E2E_TEST_COMMANDS = '1';

// The peer: echoes POST bodies, answers "null" to tiny calls, allows the app origin.
const server = createServer((req, res) => {
  const cors = {
    'Access-Control-Allow-Origin': 'nubo://localhost',
    'Access-Control-Allow-Headers': 'content-type, nubo-export',
    'Access-Control-Allow-Methods': 'POST',
  };
  if (req.method === 'OPTIONS') {
    res.writeHead(204, cors);
    res.end();
    return;
  }
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    if (req.url.startsWith('/echo')) {
      res.writeHead(200, { ...cors, 'Content-Type': 'application/octet-stream', 'Nubo-Result': 'ok' });
      res.end(body);
    } else {
      res.writeHead(200, { ...cors, 'Content-Type': 'application/json', 'Nubo-Result': 'ok' });
      res.end('null');
    }
  });
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const peer = `http://127.0.0.1:${server.address().port}`;
process.env.NUBO_E2E_BENCH_PEER = peer;

const driver = await Driver.start(join(work, 'driver.log'));
const results = { coldStartToFirstPaint: [], tinyIpc: [], tinyHttp: [], raw64Ipc: [], raw64Http: [] };
try {
  for (let round = 0; round < rounds; round += 1) {
    rmSync(join(work, 'cache'), { recursive: true, force: true });
    const t0 = performance.now();
    const session = await driver.newSession(bin, ['--automation']);
    await session.request('POST', '/url', { url: 'nubo://localhost/index.html' });
    for (;;) {
      const painted = await session.run(`() => performance.getEntriesByType('paint').length > 0`);
      if (painted) break;
      await new Promise((r) => setTimeout(r, 5));
    }
    results.coldStartToFirstPaint.push(performance.now() - t0);
    const m = await session.run(`async (peer) => {
      const tiny = async (url) => {
        const n = 200;
        const t = performance.now();
        for (let i = 0; i < n; i += 1) {
          const r = await fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
          await r.text();
        }
        return (performance.now() - t) / n;
      };
      const bytes = new Uint8Array(64 * 1024 * 1024);
      for (let i = 0; i < bytes.length; i += 4096) bytes[i] = i & 255;
      const headers = { 'Content-Type': 'application/octet-stream', 'nubo-export': encodeURIComponent('{"jobId":"bench"}') };
      const raw = async (url) => {
        const t = performance.now();
        const r = await fetch(url, { method: 'POST', headers, body: bytes });
        const back = await r.arrayBuffer();
        if (back.byteLength !== bytes.length) throw new Error('short answer from ' + url);
        return performance.now() - t;
      };
      return {
        tinyIpc: await tiny('/ipc/get_app_paths'),
        tinyHttp: await tiny(peer + '/tiny'),
        raw64Ipc: await raw('/ipc/e2e_echo_raw'),
        raw64Http: await raw(peer + '/echo'),
      };
    }`, peer);
    for (const k of Object.keys(m)) results[k].push(m[k]);
    await session.run(`() => { setTimeout(() => fetch('/ipc/confirm_quit', { method: 'POST', body: '{}' }), 0); return true; }`);
    await new Promise((r) => setTimeout(r, 1500));
    await session.close();
  }
} finally {
  driver.stop();
  server.close();
  rmSync(work, { recursive: true, force: true });
}
console.log(JSON.stringify(results));
