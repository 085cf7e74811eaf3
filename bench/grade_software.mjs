// Benchmark of the software grade (the path a page without a usable GPU
// takes) on a 17 MP picture with a film look, against ffmpeg's lut3d filter
// applying the same look table to the same pixels. Both are timed alike:
// raw RGB read from a file, graded, raw RGB written to a file. Also times an
// empty grade (no adjustment at all). Prints one JSON object: medians and
// samples in milliseconds, the ratio ours / ffmpeg and the load average.
// Run: node bench/grade_software.mjs   (NUBO_BENCH_ROUNDS, default 3)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { gradeImageData } from '../frontend/src/color/grade-software.js';
import { lutData } from '../frontend/src/color/lut-registry.js';
import { median, time } from './lib/window.mjs';

const rounds = Number(process.env.NUBO_BENCH_ROUNDS || 3);
const [W, H] = [4795, 3614];
const LOOK = 'kodak-portra-400';
const FILM = { lutId: LOOK, lutIntensity: 100 };
const work = mkdtempSync(join(tmpdir(), 'nubo-bench-grade-sw-'));

try {
  const load = loadavg();
  // A photo-like picture: plasma clouds (seeded) over a soft gradient.
  const rgb = join(work, 'photo.rgb');
  execFileSync('convert', ['-seed', '7', '-size', `${W}x${H}`, 'plasma:#d9a58a-#3a5f8f', '-blur', '0x1.2',
    '(', '-size', `${W}x${H}`, 'gradient:#f0e0d0-#201810', ')', '-compose', 'soft-light', '-composite',
    '-depth', '8', `rgb:${rgb}`]);

  // The same table as a .cube file, red index fastest.
  const table = lutData(LOOK);
  const lines = [`LUT_3D_SIZE ${table.size}`];
  for (let i = 0; i < table.size ** 3; i += 1) {
    lines.push(`${table.data[i * 4].toFixed(7)} ${table.data[i * 4 + 1].toFixed(7)} ${table.data[i * 4 + 2].toFixed(7)}`);
  }
  const cube = join(work, 'look.cube');
  writeFileSync(cube, `${lines.join('\n')}\n`);

  const ffmpeg = () => execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-s', `${W}x${H}`,
    '-i', rgb, '-vf', `lut3d=file=${cube}:interp=trilinear`, '-f', 'rawvideo', '-pix_fmt', 'rgb24', join(work, 'peer.rgb')]);
  const ours = (adjustments) => () => {
    const packed = readFileSync(rgb);
    const data = new Uint8ClampedArray(W * H * 4);
    for (let i = 0, j = 0; i < packed.length; i += 3, j += 4) {
      data[j] = packed[i];
      data[j + 1] = packed[i + 1];
      data[j + 2] = packed[i + 2];
      data[j + 3] = 255;
    }
    const out = gradeImageData({ width: W, height: H, data }, adjustments).data;
    for (let i = 0, j = 0; i < packed.length; i += 3, j += 4) {
      packed[i] = out[j];
      packed[i + 1] = out[j + 1];
      packed[i + 2] = out[j + 2];
    }
    writeFileSync(join(work, 'ours.rgb'), packed);
  };

  const samples = { ffmpeg: [], film: [], empty: [] };
  for (let r = 0; r < rounds; r += 1) {
    samples.ffmpeg.push(time(ffmpeg));
    samples.film.push(time(ours(FILM)));
    samples.empty.push(time(ours({})));
  }
  // The two results differ only by the skin protection of the look (the peer has none).
  const result = {
    size: `${W}x${H}`,
    look: LOOK,
    loadAverage: { before: load.map((v) => +v.toFixed(2)), after: loadavg().map((v) => +v.toFixed(2)) },
    ffmpegLut3dMs: { median: median(samples.ffmpeg), samples: samples.ffmpeg },
    filmLookMs: { median: median(samples.film), samples: samples.film },
    emptyGradeMs: { median: median(samples.empty), samples: samples.empty },
  };
  result.filmToFfmpeg = +(result.filmLookMs.median / result.ffmpegLut3dMs.median).toFixed(2);
  result.emptyToFfmpeg = +(result.emptyGradeMs.median / result.ffmpegLut3dMs.median).toFixed(2);
  console.log(JSON.stringify(result));
} finally {
  rmSync(work, { recursive: true, force: true });
}
