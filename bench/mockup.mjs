// Benchmark: the 2400 × 1500 album mockup of a 2000 px wide spread picture,
// drawn and encoded as PNG by our canvas code in headless Chromium, against
// ImageMagick warping the same picture with -distort Perspective onto a
// same-size radial backdrop and writing a PNG. Same scene, same corners.
// Prints both medians and the ratio; target: ours at most 1.0× the peer.
// Run: node bench/mockup.mjs   (from the repository root, after npm ci in frontend/)

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchChromium } from '../frontend/test/support/browser.js';
import { MOCKUP_HEIGHT as H, MOCKUP_WIDTH as W, albumSize, createProjector, projectedCorners, sceneById } from '../frontend/src/mockup/geometry.js';

const frontend = fileURLToPath(new URL('../frontend/', import.meta.url));
const RUNS = 5;
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

async function mockupScript() {
  const require = createRequire(join(frontend, 'package.json'));
  const { build } = await import(pathToFileURL(require.resolve('vite')).href);
  const out = await build({
    configFile: false,
    logLevel: 'warn',
    root: frontend,
    build: { write: false, minify: false, lib: { entry: join(frontend, 'src/mockup/draw.js'), formats: ['iife'], name: 'NuboMockup', fileName: 'mockup' } },
  });
  return (Array.isArray(out) ? out[0] : out).output.find((c) => c.type === 'chunk').code;
}

const dir = mkdtempSync(join(tmpdir(), 'mockup-bench-'));
const browser = await launchChromium();
try {
  // A photographic-looking 2000 × 667 spread picture.
  const pagePath = join(dir, 'page.png');
  execFileSync('convert', ['-seed', '11', '-size', '2000x667', 'plasma:#e8cfc0-#3a4a6a', '-blur', '0x1', pagePath]);
  const scene = sceneById('perspective-3d');
  const options = { scene: scene.id, paper: 'silk-matte', spine: 85, shadow: 80, fold: true, caption: 'Minh & Lan — Pages 1–2' };

  const page = await browser.newPage();
  await page.setContent('<!doctype html><title>bench</title>');
  await page.addScriptTag({ content: await mockupScript() });
  const data = `data:image/png;base64,${readFileSync(pagePath).toString('base64')}`;
  const ours = await page.evaluate(async ({ url, options, runs }) => {
    const image = new Image();
    image.src = url;
    await image.decode();
    const once = async () => {
      const canvas = NuboMockup.mockupCanvas(2400, 1500, image, options);
      const bytes = await NuboMockup.encodePng(canvas);
      return bytes.length;
    };
    let size = await once();
    const times = [];
    for (let i = 0; i < runs; i += 1) {
      const t0 = performance.now();
      size = await once();
      times.push(performance.now() - t0);
    }
    times.sort((a, b) => a - b);
    return { ms: times[Math.floor(times.length / 2)], size };
  }, { url: data, options, runs: RUNS });

  // The peer: the same picture put on the same corners over the same backdrop.
  const corners = projectedCorners(createProjector(scene, W, H, albumSize(W, H, 2000 / 667, true)));
  const source = [[0, 0], [2000, 0], [2000, 667], [0, 667]];
  const pairs = source.map(([sx, sy], i) => `${sx},${sy} ${corners[i].x.toFixed(2)},${corners[i].y.toFixed(2)}`).join('  ');
  const outPath = join(dir, 'peer.png');
  const hex = (c) => `#${c.map((v) => v.toString(16).padStart(2, '0')).join('')}`;
  const peerArgs = ['-size', `${W}x${H}`, `radial-gradient:${hex(scene.inner)}-${hex(scene.outer)}`,
    '(', pagePath, '-alpha', 'set', '-virtual-pixel', 'transparent', '+distort', 'Perspective', pairs, ')',
    '-background', 'none', '-layers', 'flatten', outPath];
  execFileSync('convert', peerArgs);
  const peerTimes = [];
  for (let i = 0; i < RUNS; i += 1) {
    const t0 = performance.now();
    execFileSync('convert', peerArgs);
    peerTimes.push(performance.now() - t0);
  }
  const peer = median(peerTimes);
  const peerSize = readFileSync(outPath).length;
  const ratio = ours.ms / peer;
  console.log(`scene ${scene.id}, page 2000×667 px -> ${W}×${H} PNG, median of ${RUNS}`);
  console.log(`ours (canvas mesh + PNG encode, Chromium): ${ours.ms.toFixed(1)} ms -> ${ours.size} bytes`);
  console.log(`peer (ImageMagick -distort Perspective):   ${peer.toFixed(1)} ms -> ${peerSize} bytes`);
  console.log(`ratio ours/peer: ${ratio.toFixed(2)} (target <= 1.0) ${ratio <= 1 ? 'OK' : 'OVER TARGET'}`);
} finally {
  await browser.close();
  rmSync(dir, { recursive: true, force: true });
}
