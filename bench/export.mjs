// Benchmark of an album export from the real nubo-album window (WebKitGTK
// under Xvfb), driven through the export dialog as a user does: 25 × 35 cm
// single pages at 300 dpi with 3 mm bleed, JPEG at the print lab's maximum
// quality, six pages (covers and two inner spreads) from real photos. The
// peer draws the same pictures with rsvg-convert (an SVG of the same spreads:
// background, each photo cut into its frame, the names, at the same pixel
// size) and encodes them with cjpeg at the same quality. Prints one JSON
// object: pages per second of each and their ratio (target: ours ≥ 0.5 of
// the peer's rate).
// Run: dbus-run-session -- xvfb-run -a node bench/export.mjs   (after the build; NUBO_ALBUM_BIN)
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { Driver, resizePage, until } from '../tests/e2e-shell/webdriver.mjs';
import { exportDialog, makePhotos, saveAlbum } from '../tests/e2e-export/album.mjs';

const root = new URL('..', import.meta.url).pathname;
const bin = process.env.NUBO_ALBUM_BIN ?? join(root, 'build/bin/nubo-album');
const log = (...a) => console.error(...a);

const work = mkdtempSync(join(tmpdir(), 'nubo-bench-export-'));
process.env.HOME = join(work, 'home');
process.env.XDG_CACHE_HOME = join(work, 'cache');
process.env.XDG_DATA_HOME = join(work, 'data');
process.env.XDG_CONFIG_HOME = join(work, 'config');
process.env.NUBO_E2E_TEST_COMMANDS = '1';
mkdirSync(process.env.HOME, { recursive: true });

const PX_PER_UNIT = 300 / 25.4 / 3; // document units are a third of a millimetre
const BLEED = 9; // 3 mm in units

/** The peer's SVG of a spread at its bleed size: background, photos cut into their frames (slice), texts. */
function peerSvg(doc, spread, widthPx, heightPx) {
  const assets = new Map(doc.assets.map((a) => [a.id, a]));
  const bg = spread.background?.type === 'color' ? spread.background.value : '#ffffff';
  const parts = [`<rect width="100%" height="100%" fill="${bg}"/>`];
  for (const n of [...spread.nodes].sort((a, b) => a.zIndex - b.zIndex)) {
    const { x, y, width, height } = n.transform;
    const box = `x="${((x + BLEED) * PX_PER_UNIT).toFixed(2)}" y="${((y + BLEED) * PX_PER_UNIT).toFixed(2)}" width="${(width * PX_PER_UNIT).toFixed(2)}" height="${(height * PX_PER_UNIT).toFixed(2)}"`;
    if (n.type === 'photo') {
      parts.push(`<image ${box} preserveAspectRatio="xMidYMid slice" href="${assets.get(n.assetId).originalPath.split('/').pop()}"/>`);
    } else if (n.type === 'text') {
      const size = (n.fontSize ?? 40) * PX_PER_UNIT;
      parts.push(`<text x="${((x + BLEED) * PX_PER_UNIT).toFixed(2)}" y="${((y + BLEED) * PX_PER_UNIT + size).toFixed(2)}" font-family="${n.fontFamily}" font-size="${size.toFixed(2)}" fill="${n.color ?? '#000'}">${n.text.replace(/&/g, '&amp;')}</text>`);
    }
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${widthPx}" height="${heightPx}" viewBox="0 0 ${widthPx} ${heightPx}">${parts.join('')}</svg>`;
}

const driver = await Driver.start(join(work, 'driver.log'));
let session;
try {
  const folder = join(process.env.HOME, 'Album');
  const project = join(folder, 'Album.nubo');
  const photos = makePhotos(folder);
  const doc = saveAlbum(bin, project, photos);
  const base = join(process.env.HOME, 'Exports');
  mkdirSync(base, { recursive: true });

  // The peer: every spread drawn at its bleed size by rsvg-convert, then encoded by cjpeg at quality 100.
  // cjpeg reads no PNG here: ImageMagick hands it a PPM, a step timed apart and not counted.
  const time = (fn) => {
    const t = performance.now();
    fn();
    return performance.now() - t;
  };
  const steps = { rsvgMs: 0, shimMs: 0, cjpegMs: 0 };
  let pages = 0;
  for (const [i, spread] of doc.spreads.entries()) {
    const widthPx = Math.round(((spread.widthMm + 6) / 25.4) * 300);
    const heightPx = Math.round(((350 + 6) / 25.4) * 300);
    const svg = join(folder, `peer-${i}.svg`);
    writeFileSync(svg, peerSvg(doc, spread, widthPx, heightPx));
    const png = join(work, `peer-${i}.png`);
    const ppm = join(work, `peer-${i}.ppm`);
    steps.rsvgMs += time(() => execFileSync('rsvg-convert', ['-w', String(widthPx), '-h', String(heightPx), '-b', 'white', '-o', png, svg]));
    steps.shimMs += time(() => execFileSync('convert', [png, '-alpha', 'off', `ppm:${ppm}`]));
    steps.cjpegMs += time(() => execFileSync('cjpeg', ['-quality', '100', '-outfile', join(work, `peer-${i}.jpg`), ppm]));
    pages += spread.isCover ? 1 : 2;
  }
  const peerMs = steps.rsvgMs + steps.cjpegMs;
  log(`peer: ${pages} pages in ${Math.round(peerMs)} ms`, JSON.stringify(steps));

  session = await driver.newSession(bin, ['--automation', project]);
  await until(() => session.run(`() => !!document.querySelector('.shell-root')`), 'the editor');
  await session.run(`() => { localStorage.setItem('fc.locale', 'en'); window.dispatchEvent(new CustomEvent('nubo-preference-changed', { detail: 'fc.locale' })); return true; }`);
  await resizePage(session, 1440, 900);
  const dialog = exportDialog(session);
  await dialog.open();
  await dialog.purpose('Send to the print lab');
  await dialog.choose('Format', 'JPG');
  await dialog.openCustom();
  await dialog.choose('Image files', 'Single pages');
  await dialog.folder(base);
  const t1 = performance.now();
  await dialog.start();
  const status = await dialog.result(1200);
  const oursMs = performance.now() - t1;
  if (status !== 'done') throw new Error(`the export ended ${status}`);
  const written = readdirSync(join(base, readdirSync(base)[0])).length;
  log(`nubo: ${written} pages in ${Math.round(oursMs)} ms`);
  const result = {
    pages: written,
    size: '3024×4205 px per page (25 × 35 cm, 3 mm bleed, 300 dpi)',
    peer: { tool: 'rsvg-convert + cjpeg -quality 100', ms: Math.round(peerMs), pagesPerSecond: pages / (peerMs / 1000), steps },
    nubo: { ms: Math.round(oursMs), pagesPerSecond: written / (oursMs / 1000) },
  };
  result.ratio = result.nubo.pagesPerSecond / result.peer.pagesPerSecond;
  result.withinTarget = result.ratio >= 0.5;
  console.log(JSON.stringify(result));
} finally {
  await session?.close();
  driver.stop();
  rmSync(work, { recursive: true, force: true });
}
