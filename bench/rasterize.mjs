// Benchmark of one print spread in the real nubo-album window (WebKitGTK
// under Xvfb): a 40 × 30 cm spread at 300 dpi with 3 mm bleed (4795 × 3614),
// four 24 MP photos, three texts and a decoration, rasterized and written as
// JPEG through export_begin / export_write_image / export_finish, each step
// logged; against libvips on the same photos: `vips thumbnail` of each to its
// printed size, `insert` into the spread and `jpegsave`. Prints one JSON
// object: medians and samples in milliseconds and the ratio to the peer.
// Run: xvfb-run -a node bench/rasterize.mjs   (after the build; NUBO_ALBUM_BIN, NUBO_BENCH_ROUNDS)
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { Driver, until } from '../tests/e2e-shell/webdriver.mjs';
import { buildRasterBundle } from '../tests/e2e-rasterize/bundle.mjs';

const root = new URL('..', import.meta.url).pathname;
const bin = process.env.NUBO_ALBUM_BIN ?? join(root, 'build/bin/nubo-album');
const rounds = Number(process.env.NUBO_BENCH_ROUNDS || 3);
const [W, H] = [4795, 3614];

const work = mkdtempSync(join(tmpdir(), 'nubo-bench-raster-'));
process.env.HOME = work;
process.env.XDG_CACHE_HOME = join(work, 'cache');
process.env.XDG_DATA_HOME = join(work, 'data');
process.env.XDG_CONFIG_HOME = join(work, 'config');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const log = (...a) => console.error(...a);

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
  const paths = await session.run(`() => window.__nuboBridge.getAppPaths()`);
  const folder = paths.proxiesDir ?? Object.values(paths).find((p) => String(p).endsWith('/proxies'));
  mkdirSync(folder, { recursive: true });
  const photos = [];
  for (let i = 0; i < 4; i += 1) {
    const photo = join(folder, `bench-${i}.jpg`);
    execFileSync('convert', ['-seed', String(i + 3), '-size', '6000x4000', `plasma:#${['d9a58a', '8fb0c0', 'c0a0d0', 'a0c090'][i]}-#3a5f8f`, '-blur', '0x1', '-quality', '92', photo]);
    photos.push(photo);
  }
  log('photos made: 4 × 6000 × 4000 JPEG');

  // The peer: each photo cut to its printed size by libvips, inserted into a white spread, saved as JPEG.
  const px = (units) => Math.round((units + 9) * (300 / 25.4 / 3));
  const places = [[30, 30], [630, 30], [30, 480], [630, 480]].map(([x, y]) => [px(x), px(y)]);
  const peer = [];
  for (let r = 0; r < rounds; r += 1) {
    const steps = {};
    steps.thumbnailMs = time(() => photos.forEach((p, i) => execFileSync('vips', ['thumbnail', p, join(work, `t${i}.v`), String(Math.round(570 * 3.937)), '--height', String(Math.round(420 * 3.937)), '--crop', 'centre'])));
    steps.insertMs = time(() => {
      execFileSync('vips', ['black', join(work, 'c0.v'), String(W), String(H), '--bands', '3']);
      execFileSync('vips', ['invert', join(work, 'c0.v'), join(work, 'w0.v')]);
      photos.forEach((_, i) => execFileSync('vips', ['insert', join(work, `w${i}.v`), join(work, `t${i}.v`), join(work, `w${i + 1}.v`), String(places[i][0]), String(places[i][1])]));
    });
    steps.jpegsaveMs = time(() => execFileSync('vips', ['jpegsave', join(work, 'w4.v'), join(work, 'peer.jpg'), '--Q', '95']));
    steps.totalMs = steps.thumbnailMs + steps.insertMs + steps.jpegsaveMs;
    log('vips', JSON.stringify(steps));
    peer.push(steps);
  }

  await session.run(`() => { ${await buildRasterBundle()}; return true; }`);
  const base = realpathSync(paths.dataDir);
  const ours = [];
  for (let r = 0; r < rounds; r += 1) {
    const [sample] = await session.run('(p, b) => window.__checks.benchSpread(p, b, 1)', photos, base);
    if (sample.size[0] !== W || sample.size[1] !== H) throw new Error(`wrote ${sample.size}`);
    log('nubo', JSON.stringify(sample));
    ours.push(sample);
  }
  const result = {
    size: `${W}x${H}`,
    peer: { medianMs: median(peer.map((s) => s.totalMs)), samples: peer },
    nubo: { medianMs: median(ours.map((s) => s.totalMs)), rasterizeMedianMs: median(ours.map((s) => s.rasterizeMs)), samples: ours.map(({ path, ...s }) => s) },
  };
  result.ratio = result.nubo.medianMs / result.peer.medianMs;
  result.withinTarget = result.ratio <= 2.5;
  console.log(JSON.stringify(result));
} finally {
  await session?.close();
  driver.stop();
  rmSync(work, { recursive: true, force: true });
}
