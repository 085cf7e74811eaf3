// Benchmark of auto design (layout mode) in headless Chromium: a generated
// 300-photo wedding (24 MP sizes in the records, a day of capture times,
// black-and-white runs, faceless details, faces near the edges, 2000 px
// proxies on a local server), planned, committed and every spread's review
// thumbnail drawn by the editor's own modules. The peer is ImageMagick's
// `montage` composing the same photos per spread from the same proxies at the
// same width. Prints one JSON object: ms per spread of each, the ratio
// (target ≤ 1.0), and the design checks whose goal is 0 each: framed face
// boxes crossing the fold or the trim, inner spreads out of capture order,
// filled frames under preflight's 200 dpi.
// Run: node bench/auto_design.mjs   (after npm ci in frontend/; NUBO_CHROMIUM)
import { execFile, execFileSync } from 'node:child_process';
import { promisify } from 'node:util';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { createRequire } from 'node:module';
import { performance } from 'node:perf_hooks';

const root = new URL('..', import.meta.url).pathname;
const require = createRequire(join(root, 'frontend', 'package.json'));
const log = (...a) => console.error(...a);
const PHOTOS = Number(process.env.NUBO_BENCH_PHOTOS || 300);
const CHROMIUM = process.env.NUBO_CHROMIUM ?? '/usr/bin/chromium';

const work = mkdtempSync(join(tmpdir(), 'nubo-bench-autodesign-'));
const proxies = join(work, 'proxies');
mkdirSync(proxies);

// ---------------------------------------------------------------------------
// The wedding

function print(seed, lab) {
  const out = Buffer.alloc(69);
  out[0] = 1;
  out[1] = 1;
  let x = seed * 9301 + 49297;
  for (let i = 0; i < 64; i += 1) {
    x = (x * 9301 + 49297) % 233280;
    out[2 + i] = Math.floor((x / 233280) * 200) - 100 & 0xff;
  }
  out[66] = lab[0];
  out[67] = lab[1] & 0xff;
  out[68] = lab[2] & 0xff;
  return out.toString('base64');
}

function wedding() {
  const assets = [];
  let minute = 0;
  let scene = 0;
  let inScene = 0;
  let sceneSize = 18;
  for (let i = 0; i < PHOTOS; i += 1) {
    if (inScene >= sceneSize) {
      scene += 1;
      inScene = 0;
      sceneSize = 10 + ((scene * 7) % 21);
      minute += 25 + ((scene * 13) % 30);
    }
    inScene += 1;
    minute += 1 + (i % 3);
    const bw = scene % 5 === 3;
    const portrait = i % 4 === 0;
    const detail = i % 9 === 4;
    const edge = i % 7 === 2;
    const name = `DSC_${String(i + 1).padStart(4, '0')}.jpg`;
    const saliency = { saliencyCenter: { x: 0.5, y: 0.45 }, hasTinyFace: false, isOffCenter: edge, sceneVector: print(scene + 1, [100 + (scene % 5) * 20, scene % 7, -(scene % 5)]) };
    if (!detail) saliency.faceUnion = { x: edge ? (i % 2 ? 0.02 : 0.84) : 0.42, y: 0.22, width: 0.14, height: 0.2 };
    assets.push({
      id: `p${i + 1}`, name, originalPath: `/shoot/Wedding day/${name}`,
      width: portrait ? 4000 : 6000, height: portrait ? 6000 : 4000, rating: i % 11 === 0 ? 5 : i % 5 === 0 ? 3 : 0,
      capturedAt: new Date(Date.UTC(2024, 10, 23, 7) + minute * 60000).toISOString(), isBlackAndWhite: bw,
      previewUrl: `/p/${name}`, thumbUrl: `/p/${name}`, saliency, scene, bw, portrait,
    });
  }
  return assets;
}

const assets = wedding();
const t0 = performance.now();
const jobs = assets.map((a) => {
  const size = a.portrait ? '1334x2000' : '2000x1334';
  const hue = (a.scene * 47) % 360;
  const fill = a.bw ? 'gradient:gray20-gray80' : `gradient:hsl(${hue},55%,35%)-hsl(${(hue + 40) % 360},60%,70%)`;
  return ['-size', size, fill, '-quality', '85', join(proxies, a.name)];
});
const convert = promisify(execFile);
for (let i = 0; i < jobs.length; i += 3) await Promise.all(jobs.slice(i, i + 3).map((args) => convert('convert', args)));
log(`${PHOTOS} proxies of 2000 px made in ${Math.round(performance.now() - t0)} ms`);

// ---------------------------------------------------------------------------
// Ours: the editor's modules in headless Chromium

const { build } = await import(require.resolve('vite'));
const outDir = join(work, 'page');
await build({
  configFile: false, root: join(root, 'bench/lib/auto-design-page'), base: '/', logLevel: 'warn',
  build: { outDir, emptyOutDir: true, target: 'es2022', modulePreload: { polyfill: false } },
});
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.jpg': 'image/jpeg', '.woff2': 'font/woff2' };
const server = createServer((req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
  const file = path.startsWith('/p/') ? join(proxies, path.slice(3)) : join(outDir, path === '/' ? 'index.html' : path);
  if (!existsSync(file)) return res.writeHead(404).end();
  res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
  return res.end(readFileSync(file));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${server.address().port}`;

const { chromium } = require('playwright-core');
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--no-proxy-server', '--disable-gpu'] });
let ours;
try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => log('page error', e.message));
  await page.goto(`${origin}/index.html`);
  await page.waitForFunction(() => window.benchReady === true);
  const { createDocument } = await import(join(root, 'frontend/src/document/model.js'));
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10, name: 'Bench' });
  doc.assets = assets.map(({ scene, bw, portrait, ...a }) => ({ ...a, previewUrl: `${origin}${a.previewUrl}`, thumbUrl: `${origin}${a.thumbUrl}` }));
  ours = await page.evaluate((d) => window.benchAutoDesign(d), doc);
} finally {
  await browser.close();
  server.close();
}
log('ours', JSON.stringify({ ...ours, layout: undefined }));

// ---------------------------------------------------------------------------
// The peer: montage of the same photos per spread, from the same proxies, at the same width

const byId = new Map(assets.map((a) => [a.id, a]));
const peerStart = performance.now();
ours.layout.forEach((ids, i) => {
  const files = ids.map((id) => join(proxies, byId.get(id).name));
  const tile = Math.max(8, Math.floor(ours.thumbWidth / ids.length) - 2);
  execFileSync('montage', [...files, '-tile', `${ids.length}x1`, '-geometry', `${tile}x${Math.round(ours.thumbWidth * 0.7)}+1+1`, '-background', '#F7F4EE', join(work, `peer-${i}.jpg`)]);
});
const peerMs = performance.now() - peerStart;

const oursPerSpread = ours.totalMs / ours.spreads;
const peerPerSpread = peerMs / ours.layout.length;
const result = {
  photos: PHOTOS,
  spreads: ours.spreads,
  thumbWidthPx: ours.thumbWidth,
  ours: { msPerSpread: oursPerSpread, planMs: ours.planMs, commitMs: ours.commitMs, thumbnailsMs: ours.thumbsMs },
  peer: { tool: 'ImageMagick montage', msPerSpread: peerPerSpread },
  ratio: oursPerSpread / peerPerSpread,
  checks: { faceBoxesOnFoldOrTrim: ours.quality.faceOnFoldOrTrim, innerSpreadsOutOfCaptureOrder: ours.quality.outOfOrder, framesUnder200Dpi: ours.quality.lowDpi },
};
result.withinTarget = result.ratio <= 1.0;
console.log(JSON.stringify(result));
rmSync(work, { recursive: true, force: true });
