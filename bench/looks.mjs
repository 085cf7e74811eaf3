// Benchmarks of the looks: (1) reading a 65³ `.cube` (the text in memory)
// against `numpy.loadtxt` of its data (the file in the page cache), and
// (2) a film look of the application's resources on a 17 MP photo through
// the software grade `gradeImageData` against `ffmpeg -vf lut3d` (trilinear)
// of the same `.cube` on the same pixels (raw RGB in and out, the process
// timed whole). Prints one JSON object: medians in milliseconds and ratios.
// Run: node bench/looks.mjs   (NUBO_BENCH_ROUNDS, default 3)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { parseCubeLut } from '../frontend/src/color/cube.js';
import { resolveLook, filmLookIds } from '../frontend/src/color/lut-registry.js';
import { vaultLook } from '../frontend/src/looks/catalog.js';
import { gradeImageData } from '../frontend/src/color/grade-software.js';
import { PYTHON } from '../frontend/test/support/python.js';

const root = new URL('..', import.meta.url).pathname;
const rounds = Number(process.env.NUBO_BENCH_ROUNDS || 3);
const [W, H] = [5040, 3360];
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const time = (fn) => {
  const t0 = performance.now();
  fn();
  return performance.now() - t0;
};

const dir = mkdtempSync(join(tmpdir(), 'nubo-bench-looks-'));
try {
  // (1) A 65³ table: a gentle warm curve, red fastest.
  const n = 65;
  const lines = ['TITLE "bench 65"', `LUT_3D_SIZE ${n}`];
  for (let b = 0; b < n; b += 1) {
    for (let g = 0; g < n; g += 1) {
      for (let r = 0; r < n; r += 1) {
        const v = (x) => (Math.pow(x / (n - 1), 0.92)).toFixed(6);
        lines.push(`${v(r)} ${v(g)} ${v(b * 0.97)}`);
      }
    }
  }
  const text = `${lines.join('\n')}\n`;
  const cubeFile = join(dir, 'bench65.cube');
  writeFileSync(cubeFile, text);
  // the first runs warm the JIT (and numpy its imports): two are left out on each side
  const ours = Array.from({ length: rounds + 2 }, () => time(() => parseCubeLut(text))).slice(2);
  const numpy = JSON.parse(execFileSync(PYTHON, ['-c', `
import json, sys, time, numpy
times = []
for _ in range(${rounds + 2}):
    t0 = time.perf_counter()
    data = numpy.loadtxt(sys.argv[1], skiprows=2, dtype=numpy.float32)
    times.append((time.perf_counter() - t0) * 1000)
assert data.shape == (${n ** 3}, 3)
print(json.dumps(times[2:]))
`, cubeFile], { encoding: 'utf8' }));

  // (2) A film look of the resources on a 17 MP photo.
  execFileSync(PYTHON, [join(root, 'resources/generate_luts.py'), dir]);
  globalThis.fetch = async (url) => ({ ok: true, status: 200, text: async () => readFileSync(join(dir, url), 'utf8') });
  const id = filmLookIds[0];
  const look = await resolveLook(vaultLook(`cube:vault/${id}`));
  const pixels = new Uint8ClampedArray(W * H * 4);
  for (let y = 0; y < H; y += 1) {
    for (let x = 0; x < W; x += 1) {
      const i = (y * W + x) * 4;
      pixels[i] = (x * 255) / W;
      pixels[i + 1] = (y * 255) / H;
      pixels[i + 2] = ((x + y) * 97) & 255;
      pixels[i + 3] = 255;
    }
  }
  const grade = Array.from({ length: rounds }, () => time(() => gradeImageData({ width: W, height: H, data: new Uint8ClampedArray(pixels) }, { ...look.patch })));
  const rgb = Buffer.alloc(W * H * 3);
  for (let i = 0; i < W * H; i += 1) rgb.set(pixels.subarray(i * 4, i * 4 + 3), i * 3);
  const rawIn = join(dir, 'photo.rgb');
  writeFileSync(rawIn, rgb);
  const lutFile = join(dir, 'luts', 'film', `${id}.cube`);
  const ffmpeg = Array.from({ length: rounds }, () => time(() => execFileSync('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-s', `${W}x${H}`, '-i', rawIn,
    '-vf', `lut3d=file=${lutFile}:interp=trilinear`, '-f', 'rawvideo', '-pix_fmt', 'rgb24', join(dir, 'out.rgb'),
  ])));

  const r = (a, b) => Math.round((a / b) * 100) / 100;
  console.log(JSON.stringify({
    cube65: { oursMs: median(ours), numpyLoadtxtMs: median(numpy), ratio: r(median(ours), median(numpy)), samples: { ours, numpy } },
    vaultLook17MP: { look: id, size: `${W}x${H}`, gradeImageDataMs: median(grade), ffmpegLut3dMs: median(ffmpeg), ratio: r(median(grade), median(ffmpeg)), samples: { grade, ffmpeg } },
  }, (k, v) => (typeof v === 'number' ? Math.round(v * 10) / 10 : v), 1));
} finally {
  rmSync(dir, { recursive: true, force: true });
}
