// Export from the real nubo-album window (WebKitGTK under Xvfb), driven by
// WebKitWebDriver as a user drives it: an album of real photos opened from
// its file, the export dialog with its preflight warnings (a template's
// sample date left on the cover named with its layer), 25 × 35 cm single
// pages at 300 dpi with 3 mm bleed as JPEG, PNG and PDF checked with exiftool,
// identify, pngcheck, qpdf and pdfinfo; a client proof; a run cancelled
// mid-way that leaves nothing behind; a run put away while another spread is
// opened and cancelled from its panel; an original moved away is named by the
// preflight. Pictures of the dialog go to
// NUBO_E2E_SHOTS (docs/export-dialog.png, docs/export-done.png).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, renameSync } from 'node:fs';
import { join } from 'node:path';
import { sleep, until, windowPicture } from '../e2e-shell/webdriver.mjs';
import { exportDialog, makePhotos, openAlbumWindow, saveAlbum } from './album.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { createTextNode } from '../../frontend/src/document/model.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const folder = join(process.env.HOME, 'Cưới Lan & Minh');
const project = join(folder, 'Cưới Lan & Minh.nubo');
const exportsBase = join(process.env.HOME, 'Bản xuất');
const sourcesDir = join(process.env.XDG_CACHE_HOME, 'com.nubo.album', 'export-sources');

let driver;
let session;
let dialog;

const tool = (cmd, ...args) => execFileSync(cmd, args, { encoding: 'utf8' }).trim();
const entries = () => readdirSync(exportsBase).sort();

/** The folder one run made: the one entry of the base that was not there before. */
function newFolder(before) {
  const added = entries().filter((e) => !before.includes(e));
  assert.equal(added.length, 1, `new entries: ${added.join(', ')}`);
  return join(exportsBase, added[0]);
}

/** Runs the export with the dialog as it stands; answers the new folder and its files. */
async function exportNow() {
  const before = entries();
  await dialog.start();
  assert.equal(await dialog.result(), 'done');
  const dir = newFolder(before);
  return { dir, files: readdirSync(dir).sort() };
}

/** Opens the dialog again: what was chosen last time is kept, the folder too. */
async function reopen(files = 6) {
  await dialog.open();
  assert.equal(await dialog.title(), `Export album · ${files} files`);
}

before(async () => {
  const photos = makePhotos(folder);
  const album = saveAlbum(bin, project, photos);
  // A template's sample date on the front cover, kept because the album has no wedding date.
  const cover = album.spreads.find((s) => s.isCover && s.coverSide !== 'back');
  cover.nodes.push({
    ...createTextNode({ name: 'Ngày cưới', transform: { x: 75, y: 960, width: 600, height: 60, rotation: 0 }, text: 'Ngày 12 tháng 10 năm 2026', fontFamily: 'Noto Serif', fontSize: 36 }),
    textBind: [{ line: 0, format: 'Ngày {D} tháng {M} năm {YYYY}', value: 'Ngày 12 tháng 10 năm 2026' }], zIndex: 60,
  });
  saveProject(bin, project, album, { carryOver: { kind: 'none' }, revision: 0 });
  mkdirSync(exportsBase, { recursive: true });
  ({ driver, session } = await openAlbumWindow(bin, project, join(work, 'app.log')));
  dialog = exportDialog(session);
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('the dialog warns of photos that print soft and names the pages it will write', async () => {
  await dialog.open();
  await dialog.purpose('Send to the print lab');
  await dialog.choose('Format', 'JPG');
  await dialog.openCustom();
  await dialog.choose('Image files', 'Single pages');
  await dialog.folder(exportsBase);
  assert.equal(await dialog.title(), 'Export album · 6 files');
  const issues = await dialog.issues();
  // astronaut.jpg is 512 px over 210 mm of page: 61 DPI; chelsea.jpg 300 px: 36 DPI.
  assert.ok(issues.some((m) => /^Photo reaches only \d+ DPI/.test(m)), issues.join('\n'));
  // The cover's sample date is named with its layer, and what to enter.
  const sample = await session.run(`() => [...document.querySelectorAll('[data-testid="export-issues"] .export-issue')]
    .map((e) => [e.querySelector('.export-issue-message').textContent, e.querySelector('.export-issue-place').textContent])
    .find(([m]) => m.includes('Ngày 12 tháng 10 năm 2026'))`);
  assert.deepEqual(sample, ['"Ngày 12 tháng 10 năm 2026" is only a stand-in: the album has no wedding date yet. Enter it in Preferences › Document',
    'Front cover · Ngày cưới'], issues.join('\n'));
  // The picture: the options from the top, Custom folded, the preflight list open.
  await dialog.toggleCustom();
  await session.run(`() => { document.querySelector('[role="dialog"] select')?.scrollIntoView({ block: 'center' }); return true; }`);
  await sleep(500);
  mkdirSync(shots, { recursive: true });
  windowPicture(join(shots, 'export-dialog.png'));
});

test('JPEG: 25 × 35 cm pages with 3 mm bleed at 300 dpi, sRGB, sizes from the page geometry', async () => {
  const { dir, files } = await exportNow();
  assert.equal(files.length, 6, files.join(', '));
  await sleep(400);
  windowPicture(join(shots, 'export-done.png'));
  // 256 × 356 mm at 300 dpi: the covers and the left pages 3024 px wide, the right pages 3023 (the spread's 5976 split at the fold).
  const sizes = files.map((f) => tool('identify', '-format', '%w %h', join(dir, f)));
  assert.deepEqual(sizes, ['3024 4205', '3024 4205', '3023 4205', '3024 4205', '3023 4205', '3024 4205']);
  const exif = JSON.parse(tool('exiftool', '-j', '-XResolution', '-YResolution', '-ResolutionUnit', '-ProfileDescription', '-ColorSpaceData', join(dir, files[1])))[0];
  assert.equal(exif.XResolution, 300);
  assert.equal(exif.YResolution, 300);
  assert.equal(exif.ResolutionUnit, 'inches');
  assert.equal(exif.ProfileDescription, 'sRGB IEC61966-2.1');
  // the photo of the right page is printed: not a blank page
  const spread = Number(tool('convert', join(dir, files[2]), '-format', '%[fx:standard_deviation]', 'info:'));
  assert.ok(spread > 0.02, `page 2 is flat (${spread})`);
  await dialog.close();
});

test('PNG: the same pages with 11811 pixels per metre', async () => {
  await reopen();
  await dialog.choose('Format', 'PNG');
  const { dir, files } = await exportNow();
  assert.deepEqual(files.map((f) => f.slice(-4)), Array(6).fill('.png'));
  const check = tool('pngcheck', '-v', join(dir, files[1]));
  assert.match(check, /pHYs[^\n]*11811x11811 pixels\/meter/);
  assert.match(check, /No errors detected/);
  assert.equal(tool('identify', '-format', '%w %h', join(dir, files[2])), '3023 4205');
  await dialog.close();
});

test('PDF: a checked file of six 725.67 × 1009.13 pt pages', async () => {
  await reopen();
  await dialog.choose('Format', 'PDF');
  const { dir, files } = await exportNow();
  const pdf = files.find((f) => f.endsWith('.pdf'));
  assert.ok(pdf, files.join(', '));
  const check = tool('qpdf', '--check', join(dir, pdf));
  assert.match(check, /No syntax or stream encoding errors found/);
  const info = tool('pdfinfo', join(dir, pdf));
  assert.match(info, /^Pages:\s+6$/m);
  assert.match(info, /^Page size:\s+725\.6\d* x 1009\.1\d* pts/m);
  await dialog.close();
});

test('client proof: JPEG at 200 dpi, quality 80, without bleed', async () => {
  await reopen(7); // the PDF chosen last time: six pages and the PDF
  await dialog.purpose('Proof for the client');
  await dialog.choose('Format', 'JPG');
  const { dir, files } = await exportNow();
  const file = join(dir, files[1]);
  assert.equal(tool('identify', '-format', '%Q %x %w %h', file), `80 200 ${Math.round((250 / 25.4) * 200)} ${Math.round((350 / 25.4) * 200)}`);
  await dialog.close();
});

test('cancel mid-run: no folder, no file and no prepared original stays behind', async () => {
  await dialog.open();
  await dialog.purpose('Send to the print lab');
  await dialog.choose('Format', 'PNG');
  const before = entries();
  await dialog.start();
  // the second page is on its way: the run has written into its folder
  await until(async () => (await session.run(`() => document.querySelector('[data-testid="export-progress"] [role="progressbar"]')?.getAttribute('aria-valuenow')`)) > 0, 'a page written', 300);
  await dialog.click(dialog.button('Cancel export'), 'Cancel export');
  assert.equal(await dialog.result(), 'cancelled');
  assert.deepEqual(entries(), before);
  assert.deepEqual(readdirSync(exportsBase, { recursive: true }).filter((e) => !before.some((b) => e.startsWith(b))), []);
  await until(() => !existsSync(sourcesDir) || readdirSync(sourcesDir).length === 0, 'the prepared originals cleared');
  await dialog.close();
});

test('an export put away: another spread is looked at while it runs, and its panel cancels it', async () => {
  await dialog.open();
  await dialog.choose('Format', 'PNG');
  const before = entries();
  await dialog.start();
  await dialog.click(`//*[@data-testid='export-keep-editing']`, 'Keep editing');
  const panel = (status) => `//*[@data-testid='export-panel'][@data-status='${status}']`;
  await until(() => session.run(`(x) => Boolean(document.evaluate(x, document, null, 9, null).singleNodeValue)`, panel('running')), 'the export panel');
  assert.equal(await session.run(`() => document.querySelectorAll('[role="dialog"]').length`), 0, 'nothing modal over the editor');
  // The page strip opens another spread while the export runs.
  const shown = () => session.run(`() => document.querySelector('.nubo-stage[data-spread-id]')?.dataset.spreadId`);
  const other = await session.run(`(open) => [...document.querySelectorAll('.nubo-strip-list [data-spread-id]')].map((t) => t.dataset.spreadId).find((id) => id !== open)`, await shown());
  await dialog.click(`//*[contains(@class,'nubo-strip-list')]//*[@data-spread-id='${other}']`, 'another spread in the page strip');
  await until(async () => (await shown()) === other, 'the other spread on the canvas');
  assert.equal(await session.run(`(x) => Boolean(document.evaluate(x, document, null, 9, null).singleNodeValue)`, panel('running')), true, 'the export still runs');
  await dialog.click(`//*[@data-testid='export-panel-cancel']`, 'Cancel export in the panel');
  await until(() => session.run(`(x) => Boolean(document.evaluate(x, document, null, 9, null).singleNodeValue)`, panel('cancelled')), 'the export cancelled', 300);
  assert.deepEqual(entries(), before);
  await until(() => !existsSync(sourcesDir) || readdirSync(sourcesDir).length === 0, 'the prepared originals cleared');
  await dialog.click(`//*[@data-testid='export-panel']//button[normalize-space()='Close']`, 'Close the panel');
  await until(async () => (await session.run(`() => document.querySelectorAll('[data-testid="export-panel"]').length`)) === 0, 'the panel gone');
});

/** Leaves the dialog from its options (before a run, its button is Cancel). */
async function cancelDialog() {
  await dialog.click(dialog.button('Cancel'), 'Cancel');
  await until(async () => (await session.run(`() => document.querySelectorAll('[role="dialog"]').length`)) === 0, 'the dialog closed');
}

test('an original moved away is named by the preflight when the dialog opens again', async () => {
  const MISSING = 'Original missing: will print from the low-resolution preview';
  const original = join(folder, 'chelsea.jpg');
  const moved = join(folder, 'chelsea-moved.jpg');
  await dialog.open();
  await until(async () => (await dialog.issues()).length > 0, 'the preflight list');
  assert.ok(!(await dialog.issues()).includes(MISSING), 'every original is in place');
  await cancelDialog();
  renameSync(original, moved);
  try {
    await dialog.open();
    // The check runs once per opening; its answer arrives after the dialog shows.
    await until(async () => (await dialog.issues()).includes(MISSING), 'the missing original in the preflight');
    assert.equal(await session.run(`() => document.querySelector('[data-testid="export-originals-failed"]')`), null, 'the check itself ran');
    await cancelDialog();
  } finally {
    renameSync(moved, original);
  }
});

test('the pictures of the dialog', { skip: process.env.NUBO_E2E_DOCS ? false : 'NUBO_E2E_DOCS is not set' }, () => {
  for (const name of ['export-dialog.png', 'export-done.png']) copyFileSync(join(shots, name), join(process.env.NUBO_E2E_DOCS, name));
});
