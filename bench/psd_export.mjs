// Benchmark of a spread's layered PSD export from the real nubo-album window
// (WebKitGTK under Xvfb), driven through the export dialog as a user does: the
// open inner spread of a 25 × 35 cm album at 300 dpi with 3 mm bleed (two
// photos and the names over the background). The peer: ImageMagick writing a
// zip-compressed layered PSD of the same layers, given as the PNGs psd-tools
// takes out of our file (the composite, then each layer at its offset).
// Prints one JSON object: both times and their ratio (target: ours within 2×
// the peer's time). Our time includes drawing every layer; the peer's only
// the file writing. The two take turns (NUBO_BENCH_RUNS each, 3 by default)
// so that both meet the same load; the best of each is compared and the load
// average is given with the times.
// Run: dbus-run-session -- xvfb-run -a node bench/psd_export.mjs   (after the build; NUBO_ALBUM_BIN)
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { exportDialog, makePhotos, openAlbumWindow, saveAlbum } from '../tests/e2e-export/album.mjs';

const root = new URL('..', import.meta.url).pathname;
const bin = process.env.NUBO_ALBUM_BIN ?? join(root, 'build/bin/nubo-album');
const log = (...a) => console.error(...a);
// NUBO_BENCH_DPI lowers the resolution (300 by default) where disk or time is short.
const DPI = Number(process.env.NUBO_BENCH_DPI ?? 300);
const RUNS = Math.max(1, Number(process.env.NUBO_BENCH_RUNS ?? 3));
const load = () => loadavg().map((v) => Math.round(v * 10) / 10);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

const work = mkdtempSync(join(tmpdir(), 'nubo-bench-psd-'));
process.env.HOME = join(work, 'home');
process.env.XDG_CACHE_HOME = join(work, 'cache');
process.env.XDG_DATA_HOME = join(work, 'data');
process.env.XDG_CONFIG_HOME = join(work, 'config');
process.env.NUBO_E2E_TEST_COMMANDS = '1';
mkdirSync(process.env.HOME, { recursive: true });

// psd-tools writes each layer of a PSD as a PNG and prints the layer offsets.
const SPLIT = `
import json, sys
from psd_tools import PSDImage
psd = PSDImage.open(sys.argv[1])
out = []
import numpy
stored = psd.composite(force=False).convert('RGB')
stored.save(sys.argv[2] + '/composite.png')
# How far the stored composite is from psd-tools laying the layers over each other.
diff = numpy.asarray(stored, dtype=numpy.float64) - numpy.asarray(psd.composite(force=True).convert('RGB'), dtype=numpy.float64)
mse = float((diff ** 2).mean())
relaid = 99.0 if mse == 0 else 10 * numpy.log10(255 ** 2 / mse)
for i, layer in enumerate(psd):
    path = '%s/layer-%02d.png' % (sys.argv[2], i)
    layer.topil().save(path)
    out.append({'path': path, 'left': layer.left, 'top': layer.top, 'name': layer.name})
print(json.dumps({'width': psd.width, 'height': psd.height, 'layers': out, 'relaidPsnr': round(float(relaid), 1)}))
`;

let driver;
let session;
try {
  const folder = join(process.env.HOME, 'Album');
  const project = join(folder, 'Album.nubo');
  const photos = makePhotos(folder);
  saveAlbum(bin, project, photos);
  const base = join(process.env.HOME, 'Exports');
  mkdirSync(base, { recursive: true });

  ({ driver, session } = await openAlbumWindow(bin, project, join(work, 'driver.log')));
  const dialog = exportDialog(session);
  await dialog.open();
  await dialog.purpose('Send to the print lab');
  await dialog.choose('Scope', 'Open spread');
  await dialog.choose('Format', 'PSD');
  await session.run(`() => {
    const input = [...document.querySelectorAll('[role="dialog"] label.fc-check input')].find((i) => i.closest('label').textContent.startsWith('Open in Photoshop'));
    if (input?.checked) input.click();
    return true;
  }`);
  if (DPI !== 300) {
    await dialog.openCustom();
    await dialog.number('DPI', DPI);
  }
  await dialog.folder(base);
  const loadBefore = load();
  const exportPsd = async () => {
    const t = performance.now();
    await dialog.start();
    const status = await dialog.result(1200);
    const ms = performance.now() - t;
    if (status !== 'done') throw new Error(`the export ended ${status}`);
    await dialog.close();
    return ms;
  };
  const ours = [await exportPsd()];
  const dir = join(base, readdirSync(base).sort()[0]);
  const psd = join(dir, readdirSync(dir)[0]);
  log(`nubo: ${psd} (${statSync(psd).size} bytes) in ${Math.round(ours[0])} ms`);

  const layersDir = join(work, 'layers');
  mkdirSync(layersDir);
  const split = JSON.parse(execFileSync('/usr/bin/python3', ['-c', SPLIT, psd, layersDir], { encoding: 'utf8' }));
  const args = [join(layersDir, 'composite.png')];
  for (const l of split.layers) args.push('(', l.path, '-set', 'label', l.name, '-repage', `+${l.left}+${l.top}`, ')');
  args.push('-compress', 'zip', '-density', String(DPI), '-units', 'PixelsPerInch', join(work, 'peer.psd'));
  const writePeer = () => {
    const t = performance.now();
    execFileSync('convert', args);
    return performance.now() - t;
  };
  const peer = [writePeer()];
  for (let i = 1; i < RUNS; i += 1) {
    await dialog.open();
    ours.push(await exportPsd());
    peer.push(writePeer());
  }
  const loadAfter = load();
  log(`nubo: ${ours.map(Math.round).join(', ')} ms; peer: ${peer.map(Math.round).join(', ')} ms; load ${loadBefore} → ${loadAfter}`);

  // The same spread as one JPEG: what drawing the spread once costs, for the breakdown.
  await dialog.open();
  await dialog.choose('Format', 'JPG');
  const t2 = performance.now();
  await dialog.start();
  if ((await dialog.result(1200)) !== 'done') throw new Error('the JPEG export failed');
  const jpegMs = performance.now() - t2;
  log(`nubo: the same spread as one JPEG in ${Math.round(jpegMs)} ms`);

  const oursMs = Math.min(...ours);
  const peerMs = Math.min(...peer);
  const result = {
    spread: `${split.width}×${split.height} px (50 × 35 cm with 3 mm bleed, ${DPI} dpi)`,
    layers: split.layers.length,
    compositeVsRelaidLayersPsnrDb: split.relaidPsnr,
    nubo: { ms: Math.round(oursMs), medianMs: Math.round(median(ours)), runsMs: ours.map(Math.round), bytes: statSync(psd).size, sameSpreadJpegMs: Math.round(jpegMs) },
    peer: {
      tool: 'ImageMagick convert -compress zip (layered PSD from PNG layers)', ms: Math.round(peerMs), medianMs: Math.round(median(peer)), runsMs: peer.map(Math.round), bytes: statSync(join(work, 'peer.psd')).size,
    },
    loadAverage: { before: loadBefore, after: loadAfter },
  };
  result.ratio = result.nubo.ms / result.peer.ms;
  result.withinTarget = result.ratio <= 2;
  console.log(JSON.stringify(result));
} finally {
  await session?.close();
  driver?.stop();
  rmSync(work, { recursive: true, force: true });
}
