// Layered PSD export from the real nubo-album window (WebKitGTK under Xvfb),
// driven by WebKitWebDriver as a new user drives it: an inner spread with a
// photo, the text "Mai & Hùng" and a 50 % multiply shape, 15 × 15 cm pages
// with 3 mm bleed at 100 dpi, exported as PSD (opened in the desktop's PSD
// editor, here a test application; then one that closes at once, named in
// the sentence shown) and as JPEG. psd-tools lists the layers,
// exiftool reads the dpi and ImageMagick compares the PSD's composite with
// the JPEG. NUBO_E2E_DOCS=<folder> receives export-spread.psd,
// export-spread.jpg and export-psd-done.png.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createDocument, createPhotoNode, createShapeNode, createTextNode } from '../../frontend/src/document/model.js';
import { sleep, until, windowPicture } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { exportDialog, makePhotos, openAlbumWindow } from './album.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const folder = join(process.env.HOME, 'Mai & Hùng');
const project = join(folder, 'Mai & Hùng.nubo');
const exportsBase = join(process.env.HOME, 'Exports');
const received = join(work, 'psd-editor-received');
const reader = fileURLToPath(new URL('../../frontend/test/export/psd/read_psd.py', import.meta.url));

let driver;
let session;
let dialog;
const out = {};

const tool = (cmd, ...args) => execFileSync(cmd, args, { encoding: 'utf8' }).trim();
const entries = () => readdirSync(exportsBase).sort();

/** A PSD editor of the scratch desktop: the default for PSD files, recording what it is given. */
function installEditor() {
  const apps = join(process.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(process.env.XDG_CONFIG_HOME, { recursive: true });
  const program = join(work, 'psd-editor');
  writeFileSync(program, `#!/bin/sh\nfor f in "$@"; do printf '%s\\n' "$f" >> '${received}'; done\n`);
  chmodSync(program, 0o755);
  writeFileSync(join(apps, 'test-psd-editor.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test PSD Editor\nExec=${program} %F\nMimeType=image/vnd.adobe.photoshop;\n`);
  writeFileSync(join(process.env.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\nimage/vnd.adobe.photoshop=test-psd-editor.desktop\n');
  spawnSync('update-desktop-database', [apps]);
}

/** 15 × 15 cm pages, 3 mm bleed; one inner spread with a photo, the names and a multiply shape. */
function saveSpread(photo) {
  const doc = createDocument({
    innerSpreadCount: 1, dpi: 300, pageWidthMm: 150, pageHeightMm: 150, bleedMm: 3, safeZoneMm: 5,
    name: 'Mai & Hùng', groomName: 'Hùng', brideName: 'Mai', filePath: project,
  });
  doc.assets = [{
    id: 'asset-dress', name: 'dress.jpg', originalPath: photo.path, width: photo.width, height: photo.height,
    rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: '', thumbUrl: '',
  }];
  const T = (x, y, width, height, rotation = 0) => ({ x, y, width, height, rotation });
  const inner = doc.spreads.find((s) => !s.isCover);
  inner.background = { type: 'color', value: '#f4ede4', isSplit: false, noise: 0 };
  inner.nodes = [
    { ...createPhotoNode({ name: 'Dress', assetId: 'asset-dress', transform: T(480, 30, 390, 390) }), id: 'node-photo', zIndex: 1 },
    { ...createShapeNode({ name: 'Band', shape: 'rect', transform: T(40, 300, 840, 90) }), id: 'node-band', fill: '#c07040', opacity: 0.5, blendMode: 'multiply', zIndex: 2 },
    { ...createTextNode({ name: 'Names', transform: T(40, 120, 400, 90), text: 'Mai & Hùng', fontFamily: 'Noto Serif', fontSize: 48 }), id: 'node-names', color: '#402020', zIndex: 3 },
  ];
  doc.currentSpreadId = inner.id;
  saveProject(bin, project, doc, { carryOver: { kind: 'none' }, revision: 0 });
}

async function exportNow() {
  const before = entries();
  await dialog.start();
  assert.equal(await dialog.result(), 'done');
  const added = entries().filter((e) => !before.includes(e));
  assert.equal(added.length, 1, added.join(', '));
  const dir = join(exportsBase, added[0]);
  return { dir, files: readdirSync(dir).sort() };
}

before(async () => {
  installEditor();
  const photos = makePhotos(folder);
  saveSpread(photos.find((p) => p.name === 'dress'));
  mkdirSync(exportsBase, { recursive: true });
  ({ driver, session } = await openAlbumWindow(bin, project, join(work, 'app.log')));
  dialog = exportDialog(session);
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('PSD of the open spread at 100 dpi, opened in the desktop\'s PSD editor', async () => {
  await dialog.open();
  await dialog.purpose('Send to the print lab');
  await dialog.choose('Scope', 'Open spread');
  await dialog.choose('Format', 'PSD');
  await dialog.openCustom();
  await dialog.number('DPI', 100);
  await dialog.folder(exportsBase);
  assert.equal(await dialog.title(), 'Export album · 1 file');
  const open = await session.run(`() => {
    const label = [...document.querySelectorAll('[role="dialog"] label.fc-check')].find((l) => l.textContent === 'Open in Photoshop or another PSD editor after export');
    const input = label?.querySelector('input');
    return input ? { checked: input.checked, disabled: input.disabled } : null;
  }`);
  assert.deepEqual(open, { checked: true, disabled: false });
  const { dir, files } = await exportNow();
  assert.equal(files.length, 1, files.join(', '));
  assert.match(files[0], /\.psd$/);
  out.psd = join(dir, files[0]);
  const note = await session.run(`() => document.querySelector('[data-testid="export-psd-note"]')?.textContent`);
  assert.match(note, /^Exported a PSD with \d+ layers · Opened in Test PSD Editor$/);
  await until(() => existsSync(received), 'the editor given the file');
  assert.equal(readFileSync(received, 'utf8').trim(), out.psd);
  await sleep(400);
  mkdirSync(shots, { recursive: true });
  windowPicture(join(shots, 'export-psd-done.png'));
  await dialog.close();
});

test('psd-tools lists the layers, their bounds, blend modes, opacity and the live text', () => {
  assert.equal(readFileSync(out.psd).subarray(0, 6).toString('hex'), '384250530001');
  const read = JSON.parse(tool('/usr/bin/python3', reader, out.psd));
  console.log(read.layers.map((l) => `${l.name}\t${l.bounds.join(',')}\t${l.blend}\t${l.opacity}\t${l.kind}${l.text ? `\t${l.text} ${l.fonts} ${l.sizes}` : ''}`).join('\n'));
  // 306 × 156 mm at 100 dpi.
  assert.deepEqual([read.width, read.height, read.dpi], [1205, 614, 100]);
  assert.deepEqual(read.layers.map((l) => l.name), ['Background', 'Dress', 'Band', 'Names']);
  const [bg, photo, band, names] = read.layers;
  assert.deepEqual(bg.bounds, [0, 0, 1205, 614]);
  assert.equal(photo.kind, 'pixel');
  assert.deepEqual([band.blend, band.opacity], ['MULTIPLY', 128]);
  assert.deepEqual([names.kind, names.text, names.blend, names.opacity], ['type', 'Mai & Hùng', 'NORMAL', 255]);
  assert.match(names.fonts[0], /^NotoSerif/);
  // 48 units of 1/3 mm at 100 dpi.
  assert.ok(Math.abs(names.sizes[0] - (48 / 3 / 25.4) * 100) < 0.01, String(names.sizes));
});

test('JPEG of the same spread: 100 dpi, and the PSD composite within 35 dB of it', async () => {
  await dialog.open();
  await dialog.choose('Format', 'JPG');
  const { dir, files } = await exportNow();
  out.jpg = join(dir, files[0]);
  const exif = JSON.parse(tool('exiftool', '-j', '-XResolution', '-YResolution', '-ResolutionUnit', out.jpg))[0];
  assert.deepEqual([exif.XResolution, exif.YResolution, exif.ResolutionUnit], [100, 100, 'inches']);
  const psdDpi = tool('exiftool', '-s3', '-XResolution', out.psd);
  assert.equal(psdDpi, '100');
  const compare = spawnSync('compare', ['-metric', 'PSNR', `${out.psd}[0]`, out.jpg, 'null:'], { encoding: 'utf8' });
  const psnr = Number.parseFloat(compare.stderr);
  console.log(`PSNR of the PSD composite against the JPEG: ${compare.stderr.trim()} dB`);
  assert.ok(psnr >= 35, compare.stderr);
  await dialog.close();
});

test('a PSD editor that closes at once is named in a sentence saying so; the PSD stays', async () => {
  // The desktop's editor now starts, takes nothing and ends with a failure.
  writeFileSync(join(work, 'psd-editor'), '#!/bin/sh\nexit 2\n');
  await dialog.open();
  await dialog.choose('Format', 'PSD');
  const { files } = await exportNow();
  assert.match(files[0], /\.psd$/);
  const shown = await until(() => session.run(`() => document.querySelector('[data-testid="export-open-error"]')?.innerText ?? null`),
    'the failed opening', 100);
  assert.match(shown, /^Test PSD Editor started but closed at once without opening the PSD: the PSD was saved;/u);
  const details = await session.run(`() => document.querySelector('[data-testid="export-open-error"] .fc-failure-details code')?.textContent ?? null`);
  assert.match(details ?? '', /^external_tool: Test PSD Editor started but closed at once \(exit status: 2\) without opening /u);
  await dialog.close();
});

test('the files and the picture for the docs', { skip: process.env.NUBO_E2E_DOCS ? false : 'NUBO_E2E_DOCS is not set' }, () => {
  const docs = process.env.NUBO_E2E_DOCS;
  copyFileSync(out.psd, join(docs, 'export-spread.psd'));
  copyFileSync(out.jpg, join(docs, 'export-spread.jpg'));
  copyFileSync(join(shots, 'export-psd-done.png'), join(docs, 'export-psd-done.png'));
});
