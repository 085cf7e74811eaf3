// Benchmark of reading a design file for import: a 15,000 × 8,000 px PSB of
// 300 layers (each a 400 × 300 px gradient, so the run-length data is not
// trivial), written at run time by ag-psd's writer. Both sides are whole
// processes timed alike from outside, taking turns. Ours: node reading the
// file with `readPsd` (the code the reading Worker runs) with every layer
// decoded, once with the flattened image as the import takes it and once
// without it (bench/lib/psd-read-file.mjs). The peer: psd-tools opening the
// file and taking every layer out with `topil()`. Prints one JSON object:
// wall and CPU milliseconds (medians and samples), the ratios ours / peer
// (target ≤ 1.0) and the load average.
// Run: taskset -c 6,7 node bench/psd_read.mjs   (after npm ci in frontend/; python3-psd-tools; NUBO_BENCH_RUNS, default 5)
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { comparePrograms } from './lib/processes.mjs';

const root = new URL('..', import.meta.url).pathname;
const { writePsd } = await import(join(root, 'frontend/node_modules/ag-psd/dist/index.js'));
const RUNS = Math.max(1, Number(process.env.NUBO_BENCH_RUNS ?? 5));
const LAYERS = 300;
const TARGET = 1;
const log = (...a) => console.error(...a);

const PEER = `
import sys
from psd_tools import PSDImage
psd = PSDImage.open(sys.argv[1])
count = 0
for layer in psd.descendants():
    if not layer.is_group() and layer.topil() is not None:
        count += 1
print(count)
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
  const ours = (mode) => [process.execPath, join(root, 'bench/lib/psd-read-file.mjs'), path, ...(mode ? [mode] : [])];
  const peer = ['/usr/bin/python3', '-c', PEER, path];
  for (const argv of [ours(), ours('layers-only'), peer]) {
    const { execFileSync } = await import('node:child_process');
    const count = Number(execFileSync(argv[0], argv.slice(1), { encoding: 'utf8' }).trim());
    if (count !== LAYERS) throw new Error(`${argv[0]} read ${count} layers`);
  }
  const whole = comparePrograms({ ours: ours(), peer, rounds: RUNS });
  const layersOnly = comparePrograms({ ours: ours('layers-only'), peer, rounds: RUNS });
  console.log(JSON.stringify({
    file: { widthPx: 15000, heightPx: 8000, layers: LAYERS, bytes: bytes.length },
    withFlattenedImage: whole,
    layersOnly: { ours: layersOnly.ours, ratioWall: layersOnly.ratioWall, ratioCpu: layersOnly.ratioCpu },
    target: `≤ ${TARGET}× psd-tools`,
    withinTarget: whole.ratioWall <= TARGET,
  }));
} finally {
  rmSync(work, { recursive: true, force: true });
}
