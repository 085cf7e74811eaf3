// Benchmark of a full-spread photo grade (4795 × 3614: tone, a 33³ look and
// the HSL mixer) in the real nubo-album window (WebKitGTK; WebGL on Mesa
// llvmpipe under Xvfb), on the GPU and in software, against ImageMagick's
// `convert -hald-clut` applying the same look (sampled as a level-8 Hald
// table) to the same pixels. Prints one JSON object: medians and samples in
// milliseconds, and the ratios to the peer.
// Run: xvfb-run -a node bench/grade.mjs   (after the build; NUBO_ALBUM_BIN, NUBO_BENCH_ROUNDS)
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { Driver, until } from '../tests/e2e-shell/webdriver.mjs';
import { buildChecksBundle } from '../tests/e2e-graded/bundle.mjs';
import { gradeImageData } from '../frontend/src/color/grade-software.js';

const root = new URL('..', import.meta.url).pathname;
const bin = process.env.NUBO_ALBUM_BIN ?? join(root, 'build/bin/nubo-album');
const rounds = Number(process.env.NUBO_BENCH_ROUNDS || 3);
const convert = process.env.CONVERT ?? '/usr/bin/convert';
const [W, H] = [4795, 3614];
const LOOK = 'kodak-portra-400';
const GRADE = {
  exposure: 0.25, contrast: 15, highlights: -30, shadows: 25, whites: 10, blacks: -8, temperature: 12, tint: 4,
  vibrance: 20, saturation: 5, lutId: LOOK, lutIntensity: 100, skinProtection: 0,
  hslOrangeSat: -15, hslBlueSat: 30, hslGreenHue: -20, hslRedLum: 10,
};

const work = mkdtempSync(join(tmpdir(), 'nubo-bench-grade-'));
process.env.HOME = work;
process.env.XDG_CACHE_HOME = join(work, 'cache');
process.env.XDG_DATA_HOME = join(work, 'data');
process.env.XDG_CONFIG_HOME = join(work, 'config');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function time(fn) {
  const t0 = performance.now();
  fn();
  return performance.now() - t0;
}

const driver = await Driver.start(join(work, 'driver.log'));
let session;
try {
  session = await driver.newSession(bin, ['--automation']);
  await until(() => session.run(`() => document.readyState === 'complete' && Boolean(window.__nuboBridge)`), 'the page');
  // The photo goes where the program serves local pictures from: its proxy folder.
  const paths = await session.run(`() => window.__nuboBridge.getAppPaths()`);
  const folder = paths.proxiesDir ?? Object.values(paths).find((p) => String(p).endsWith('/proxies'));
  mkdirSync(folder, { recursive: true });
  const photo = join(folder, 'bench-grade.png');
  const rgb = join(work, 'photo.rgb');
  // A photo-like picture: plasma clouds (seeded) over a soft gradient.
  execFileSync(convert, ['-seed', '7', '-size', `${W}x${H}`, 'plasma:#d9a58a-#3a5f8f', '-blur', '0x1.2',
    '(', '-size', `${W}x${H}`, 'gradient:#f0e0d0-#201810', ')', '-compose', 'soft-light', '-composite', '-depth', '8', '-type', 'TrueColor', photo]);
  execFileSync(convert, [photo, '-depth', '8', `rgb:${rgb}`]);

  // The look as a Hald table: the identity Hald image through the same 33³ table.
  const identity = execFileSync(convert, ['hald:8', '-depth', '8', 'rgba:-'], { maxBuffer: 1 << 24 });
  const hald = gradeImageData({ width: 512, height: 512, data: new Uint8ClampedArray(identity) }, { lutId: LOOK, lutIntensity: 100 });
  const haldFile = join(work, 'hald.png');
  execFileSync(convert, ['-size', '512x512', '-depth', '8', 'rgba:-', haldFile], { input: Buffer.from(hald.data.buffer) });
  const peer = [];
  for (let r = 0; r < rounds; r += 1) {
    peer.push(time(() => execFileSync(convert, ['-size', `${W}x${H}`, '-depth', '8', `rgb:${rgb}`, haldFile, '-hald-clut', `rgb:${join(work, 'out.rgb')}`])));
  }
  readFileSync(join(work, 'out.rgb'));

  await session.run(`() => { ${await buildChecksBundle()}; return true; }`);
  const url = await session.run(`(p) => window.__nuboBridge.fileUrl(p)`, photo);
  const ours = await session.run(`(u, g, n) => window.__checks.benchGrade(u, g, n)`, url, GRADE, rounds);
  if (ours.width !== W || ours.height !== H) throw new Error(`the page decoded ${ours.width}×${ours.height}`);
  const result = {
    size: `${W}x${H}`,
    engine: { renderer: ours.engine.renderer, engine: ours.engine.engine },
    haldClutMs: { median: median(peer), samples: peer },
    gpuMs: { median: median(ours.times.gpu), samples: ours.times.gpu },
    softwareMs: { median: median(ours.times.software), samples: ours.times.software },
  };
  result.gpuToPeer = result.gpuMs.median / result.haldClutMs.median;
  result.softwareToPeer = result.softwareMs.median / result.haldClutMs.median;
  console.log(JSON.stringify(result));
} finally {
  await session?.close();
  driver.stop();
  rmSync(work, { recursive: true, force: true });
}
