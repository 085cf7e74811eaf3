// Hostile decorations in the real nubo-album window under Xvfb, driven by
// WebKitWebDriver: an album whose spread holds decorations with scripts,
// event handlers, outside references (inline, as a data: URL and as a remote
// address) opens with the harmless parts drawn and nothing else (the remote
// one marked as not drawn): no request reaches the watching server on
// 127.0.0.1, no payload runs (no dialog, no page flag), and the web view
// writes no payload line to the console log.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openProjectWindow, sleep } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { createDocument, createElementNode } from '../../frontend/src/document/model.js';
import { HOSTILE, ORIGIN } from '../../frontend/test/svg/fixtures.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const log = join(work, 'app.log');
const project = join(work, 'Albums', 'Hoa văn lạ.nubo');
const MARK = 'nubo-svg-payload';

let driver;
let session;
let server;
const requests = [];

/** The fixtures aimed at the watching server, with payloads that leave traces. */
function hostileSvgs(origin) {
  const traces = `<script>window.__svgHit=1;console.log('${MARK}');alert('${MARK}')</script>`;
  return HOSTILE.map(([, markup]) => markup.replaceAll(ORIGIN, origin)
    .replace('<rect id="ok"', `${traces}<rect onload="window.__svgHit=2;console.log('${MARK}')" id="ok"`)
    .replaceAll('alert(', `console.log('${MARK}'),alert(`));
}

before(async () => {
  server = createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { 'Content-Type': 'image/svg+xml', 'Access-Control-Allow-Origin': '*' });
    res.end(`<svg xmlns="http://www.w3.org/2000/svg"><script>console.log('${MARK}')</script></svg>`);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 300, pageHeightMm: 300, filePath: project });
  const spread = doc.spreads[1];
  const T = (i) => ({ x: 40 + (i % 8) * 220, y: 40 + Math.floor(i / 8) * 220, width: 200, height: 200, rotation: 0 });
  const inline = hostileSvgs(origin);
  spread.nodes = [
    ...inline.map((svgContent, i) => createElementNode({ name: `Hoa văn ${i}`, transform: T(i), svgContent })),
    createElementNode({ name: 'Hoa văn data', transform: T(inline.length), assetUrl: `data:image/svg+xml;base64,${Buffer.from(inline[0]).toString('base64')}` }),
    createElementNode({ name: 'Hoa văn xa', transform: T(inline.length + 1), assetUrl: `${origin}/deco.svg` }),
  ].map((n, i) => ({ ...n, zIndex: i + 1 }));
  doc.currentSpreadId = spread.id;
  saveProject(bin, project, doc);
  ({ driver, session } = await openProjectWindow(bin, project, log, {
    ready: `() => document.querySelectorAll('.nubo-page svg[role="img"] [data-node-type="element"] rect').length >= ${inline.length + 1}`,
    what: 'the decorations drawn',
  }));
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
  await new Promise((r) => server?.close(r));
});

test('hostile decorations: the harmless parts drawn, nothing run, nothing fetched, nothing logged', async () => {
  await sleep(1500);
  const facts = await session.run(`() => {
    const svg = document.querySelector('.nubo-page svg[role="img"]');
    const decorations = [...svg.querySelectorAll('[data-node-type="element"]')];
    const inside = decorations.flatMap((d) => [...d.querySelectorAll('*')]);
    return {
      drawn: decorations.filter((d) => d.querySelector('rect') && !d.hasAttribute('data-undrawn')).length,
      marked: decorations.filter((d) => d.hasAttribute('data-undrawn')).map((d) => d.getAttribute('data-undrawn')),
      foreign: inside.filter((e) => /^(script|foreignObject|image|iframe|a|animate|set|style)$/i.test(e.localName)).map((e) => e.localName),
      handlers: inside.flatMap((e) => [...e.attributes].map((a) => a.name)).filter((n) => /^on/i.test(n)),
      outside: inside.flatMap((e) => [...e.attributes].map((a) => a.value).concat(e.getAttribute('style') || '')).filter((v) => /127\\.0\\.0\\.1|javascript:|data:/i.test(v)),
      hit: window.__svgHit ?? null,
    };
  }`);
  assert.equal(facts.drawn, HOSTILE.length + 1, 'every inline decoration and the data: one is drawn');
  assert.deepEqual(facts.marked, ['failed'], 'the remote one is marked as not drawn');
  assert.deepEqual({ ...facts, drawn: 0, marked: [] }, { drawn: 0, marked: [], foreign: [], handlers: [], outside: [], hit: null });
  assert.deepEqual(requests, [], 'no request reached the outside server');
  assert.ok(!readFileSync(log, 'utf8').includes(MARK), 'no payload wrote to the console');
});
