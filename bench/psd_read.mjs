// Benchmark of reading a design file for import: a 15,000 × 8,000 px PSB of
// 300 layers (each a 400 × 300 px gradient, so the run-length data is not
// trivial), written at run time by ag-psd's writer. Ours: `readPsd` with
// every layer decoded (the code the reading Worker runs, in-process here),
// once with the flattened image encoded as PNG as the import does and once
// without it, the like-for-like of the peer. The peer: psd-tools opening the
// file and taking every layer out with `topil()`. The two take turns
// (NUBO_BENCH_RUNS each, 3 by default) and the best of each is compared.
// Prints one JSON object: the times, the ratio (target ≤ 1.0) and the load
// average.
// Run: node bench/psd_read.mjs   (after npm ci in frontend/; python3-psd-tools)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

const root = new URL('..', import.meta.url).pathname;
const { writePsd } = await import(join(root, 'frontend/node_modules/ag-psd/dist/index.js'));
const { readPsd } = await import(join(root, 'frontend/src/design-import/psd/read.js'));
const RUNS = Math.max(1, Number(process.env.NUBO_BENCH_RUNS ?? 3));
const LAYERS = 300;
const load = () => loadavg().map((v) => Math.round(v * 10) / 10);
const log = (...a) => console.error(...a);

const PEER = `
import sys, time
from psd_tools import PSDImage
start = time.perf_counter()
psd = PSDImage.open(sys.argv[1])
count = 0
for layer in psd.descendants():
    if not layer.is_group() and layer.topil() is not None:
        count += 1
print(count, (time.perf_counter() - start) * 1000)
`;

function layer(i) {
  const w = 400;
  const h = 300;
  const data = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y += 1) {
    for (let x = 0; x < w; x += 1) {
      const p = (y * w + x) * 4;
      data[p] = (x + i) & 255;
      data[p + 1] = (y * 2 + i) & 255;
      data[p + 2] = (x ^ y) & 255;
      data[p + 3] = 255;
    }
  }
  const left = (i * 487) % (15000 - w);
  const top = (i * 263) % (8000 - h);
  return { name: `layer ${i}`, left, top, right: left + w, bottom: top + h, imageData: { width: w, height: h, data } };
}

const work = mkdtempSync(join(tmpdir(), 'nubo-bench-psdread-'));
try {
  const path = join(work, 'design.psb');
  log('writing the PSB…');
  const bytes = new Uint8Array(writePsd({ width: 15000, height: 8000, children: Array.from({ length: LAYERS }, (_, i) => layer(i)) }, { psb: true }));
  writeFileSync(path, bytes);
  const ours = [];
  const oursLayers = [];
  const peer = [];
  for (let run = 0; run < RUNS; run += 1) {
    let t = performance.now();
    const read = await readPsd(bytes, { fileName: 'design.psb' });
    ours.push(performance.now() - t);
    if (read.pixels.size !== LAYERS || !read.composite) throw new Error('our read missed layers or the flattened image');
    t = performance.now();
    const layersOnly = await readPsd(bytes, { fileName: 'design.psb', skipComposite: true });
    oursLayers.push(performance.now() - t);
    if (layersOnly.pixels.size !== LAYERS) throw new Error('our read missed layers');
    t = performance.now();
    const [count] = execFileSync('/usr/bin/python3', ['-c', PEER, path], { encoding: 'utf8' }).trim().split(' ');
    peer.push(performance.now() - t);
    if (Number(count) !== LAYERS) throw new Error(`psd-tools read ${count} layers`);
    log(`run ${run + 1}: ours ${Math.round(ours[run])} ms (layers only ${Math.round(oursLayers[run])} ms), psd-tools ${Math.round(peer[run])} ms`);
  }
  const best = (list) => Math.round(Math.min(...list));
  console.log(JSON.stringify({
    file: { widthPx: 15000, heightPx: 8000, layers: LAYERS, bytes: bytes.length },
    oursMs: best(ours),
    oursLayersOnlyMs: best(oursLayers),
    peerMs: best(peer),
    ratio: Math.round((best(ours) / best(peer)) * 100) / 100,
    ratioLayersOnly: Math.round((best(oursLayers) / best(peer)) * 100) / 100,
    target: '≤ 1.0',
    loadAverage: load(),
  }));
} finally {
  rmSync(work, { recursive: true, force: true });
}
