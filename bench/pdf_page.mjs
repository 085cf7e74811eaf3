// Benchmark of drawing the first page of a PDF for design import: pdf.js in
// headless Chromium (the page's own reader: module Worker, bundled fonts, PNG
// out) against poppler's `pdftoppm -r 300 -png` on the same 600 × 420 mm page
// (7087 × 4961 px). Prints one JSON object: median ms of each over the runs,
// the ratio ours/peer (target ≤ 2) and the load average around the run.
// Run: node bench/pdf_page.mjs   (after npm ci in frontend/; NUBO_CHROMIUM, NUBO_BENCH_RUNS)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

const root = new URL('..', import.meta.url).pathname;
const { hasChromium, launchChromium, serve } = await import(join(root, 'frontend/test/support/browser.js'));
const { makePdf } = await import(join(root, 'frontend/test/design-import/pdf-fixtures.js'));
const { buildPdfHarness } = await import(join(root, 'frontend/test/design-import/pdf-harness.js'));

const RUNS = Number(process.env.NUBO_BENCH_RUNS || 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

if (!hasChromium()) {
  console.error('Chromium is not installed');
  process.exit(1);
}
const work = mkdtempSync(join(tmpdir(), 'nubo-bench-pdf-'));
const pdf = join(work, 'album.pdf');
const bytes = makePdf();
writeFileSync(pdf, bytes);
const load = loadavg();
let browser;
let server;
try {
  server = await serve(await buildPdfHarness());
  browser = await launchChromium();
  const page = await browser.newPage();
  await page.goto(`${server.origin}/`);
  await page.waitForSelector('body[data-ready="1"]', { state: 'attached' });
  // The timing is taken inside the page, around the reader alone.
  const ours = [];
  let size = null;
  for (let i = 0; i <= RUNS; i += 1) {
    const got = await page.evaluate(([n]) => window.readPdfPage(n, 'album.pdf', 'pdf').then((r) => ({ ms: r.ms, w: r.widthPx, h: r.heightPx, error: r.error })), [[...bytes]]);
    if (got.error) throw new Error(JSON.stringify(got.error));
    size = [got.w, got.h];
    if (i > 0) ours.push(got.ms); // the first run loads pdf.js and its fonts
  }
  const peer = [];
  for (let i = 0; i <= RUNS; i += 1) {
    const started = performance.now();
    execFileSync('pdftoppm', ['-r', '300', '-f', '1', '-l', '1', '-png', '-singlefile', pdf, join(work, 'peer')]);
    if (i > 0) peer.push(performance.now() - started);
  }
  const result = {
    page: '600 × 420 mm at 300 dpi',
    pixels: size,
    runs: RUNS,
    oursMs: Math.round(median(ours)),
    peerMs: Math.round(median(peer)),
    peer: 'pdftoppm -r 300 -png',
    loadAverage: { before: load.map((x) => +x.toFixed(2)), after: loadavg().map((x) => +x.toFixed(2)) },
  };
  result.ratio = +(result.oursMs / result.peerMs).toFixed(2);
  result.target = 2;
  result.withinTarget = result.ratio <= 2;
  console.log(JSON.stringify(result));
} finally {
  await browser?.close();
  await server?.close();
  server?.remove();
  rmSync(work, { recursive: true, force: true });
}
