// Benchmark of the software grade (the path a page without a usable GPU
// takes) on a 17 MP picture with a film look, against ffmpeg's lut3d filter
// applying the same look table to the same pixels. Both sides are whole
// processes timed alike from outside: raw RGB read from a file, graded, raw
// RGB written to a file (ours: bench/lib/grade-file.mjs under node), taking
// turns. Also times an empty grade (no adjustment at all) the same way.
// Prints one JSON object: wall and CPU milliseconds (medians and samples),
// the ratios ours / ffmpeg (target ≤ 2) and the load average.
// Run: taskset -c 6,7 node bench/grade_software.mjs   (NUBO_BENCH_ROUNDS, default 5)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { lutData } from '../frontend/src/color/lut-registry.js';
import { comparePrograms } from './lib/processes.mjs';

const rounds = Number(process.env.NUBO_BENCH_ROUNDS || 5);
const [W, H] = [4795, 3614];
const LOOK = 'kodak-portra-400';
const TARGET = 2;
const work = mkdtempSync(join(tmpdir(), 'nubo-bench-grade-sw-'));
const here = new URL('.', import.meta.url).pathname;

try {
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

  const peer = ['ffmpeg', '-v', 'error', '-y', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-s', `${W}x${H}`,
    '-i', rgb, '-vf', `lut3d=file=${cube}:interp=trilinear`, '-f', 'rawvideo', '-pix_fmt', 'rgb24', join(work, 'peer.rgb')];
  const ours = (look) => [process.execPath, join(here, 'lib/grade-file.mjs'), rgb, String(W), String(H), join(work, 'ours.rgb'), look];

  const film = comparePrograms({ ours: ours(LOOK), peer, rounds });
  const empty = comparePrograms({ ours: ours('-'), peer, rounds });
  // The two results differ only by the skin protection of the look (the peer has none).
  const result = {
    size: `${W}x${H}`,
    look: LOOK,
    film,
    empty: { ours: empty.ours, ratioWall: empty.ratioWall, ratioCpu: empty.ratioCpu },
    target: `≤ ${TARGET}× ffmpeg`,
    withinTarget: film.ratioWall <= TARGET,
  };
  console.log(JSON.stringify(result));
} finally {
  rmSync(work, { recursive: true, force: true });
}
