// Create → designed album, as a photographer makes it in the real nubo-album
// window (Vietnamese) on two cores: "Album mới", the couple's names and date,
// a folder of 1,000 originals of 12-24 MP (groups, couples, portraits, guests
// and details on foliage, fabric and real textures from
// bench/lib/wedding-photos.sh, copied under wedding names with capture times
// in four scenes of the day, two cameras and a third of them rated in XMP),
// "Dàn bằng mẫu", "Tạo và dàn nhanh", the save dialog answered. Timed from
// the click on "Tạo và dàn nhanh": every photo in the saved album (the
// import), every photo analysed, and the album designed with templates (read
// from the saved package after Ctrl+S every few seconds, so each figure is
// late by at most that). The analysis alone is set against the Haar passes
// it replaced by bench/photo_analysis.sh; the goal here is the whole journey
// within 7 minutes on two cores. The designed album is then measured: how
// much of each face the fixture placed (faces.json beside the originals)
// its frames show (faces shown under 85 % and under 60 %), and the export
// preflight's warnings on it, all of quick design's own making since the
// album was empty.
// Run: bash bench/quick_design.sh [--photos N] [--cores A,B]   (after the build)
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { loadavg } from 'node:os';
import { answerFileDialog, until } from '../tests/e2e-shell/webdriver.mjs';
import { openAppWindow, savedDocument, windowSteps } from '../tests/e2e-shell/album-window.mjs';
import { faceBoxes, facesShown } from '../frontend/src/document/face-coverage.js';
import { isPhotoFrame, resolvePhotoGroups } from '../frontend/src/document/commands/frames.js';
import { runPreflight } from '../frontend/src/export/preflight.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const home = process.env.HOME;
const PHOTOS = Number(process.env.NUBO_BENCH_PHOTOS || 1000);
const originals = process.env.NUBO_BENCH_ORIGINALS;
const project = join(home, 'Albums', 'Nam Linh.nubo');
const shoot = join(home, 'Pictures', 'Dam cuoi');
// The day's scenes as shares of the photos: getting ready, ceremony, portraits, reception.
const SCENES = [[0.22, 8], [0.26, 11], [0.2, 14], [0.32, 18]];
// Each copy's original (DSC_0001.jpg → IMG_0000.jpg), for its known faces.
const originalOf = new Map();

function makeShoot() {
  mkdirSync(shoot, { recursive: true });
  // Fewer originals than photos are used in turn: the capture data written below makes each copy a file of its own.
  const sources = readdirSync(originals).filter((n) => /^IMG_\d{4}\.jpg$/.test(n)).sort().slice(0, PHOTOS);
  if (sources.length === 0) throw new Error(`no originals in ${originals}`);
  const args = [];
  let k = 0;
  for (const [share, hour] of SCENES) {
    const n = Math.round(share * PHOTOS);
    for (let i = 0; i < n && k < PHOTOS; i += 1, k += 1) {
      const name = `DSC_${String(k + 1).padStart(4, '0')}.jpg`;
      copyFileSync(join(originals, sources[k % sources.length]), join(shoot, name));
      originalOf.set(name, sources[k % sources.length]);
      const at = new Date(Date.UTC(2026, 9, 20, hour, 0, 0) + i * 25000);
      const stamp = at.toISOString().replace(/-/g, ':').replace('T', ' ').slice(0, 19);
      args.push(`-DateTimeOriginal=${stamp}`, `-Model=${k % 3 === 0 ? 'Camera B' : 'Camera A'}`);
      if (k % 3 === 0) args.push(`-XMP:Rating=${k % 13 === 0 ? 5 : 1 + (k % 4)}`);
      args.push(join(shoot, name), '-execute');
    }
  }
  args.pop();
  const argFile = join(work, 'exif-args.txt');
  writeFileSync(argFile, `${args.join('\n')}\n`);
  execFileSync('exiftool', ['-@', argFile, '-common_args', '-overwrite_original', '-q']);
}

/**
 * The fixture's faces on a designed album: every face of every placed photo
 * with the share of it its frames show (a photo group's frames together).
 */
function facesOnAlbum(doc) {
  const known = JSON.parse(readFileSync(join(originals, 'faces.json'), 'utf8'));
  const assets = new Map(doc.assets.map((a) => [a.id, a]));
  const shares = [];
  let spreadsCut = 0;
  for (const spread of doc.spreads) {
    const resolved = resolvePhotoGroups(doc, spread.nodes);
    const units = new Map();
    spread.nodes.forEach((n, i) => {
      if (!isPhotoFrame(n) || !n.assetId) return;
      const key = n.photoGroupId || n.id;
      if (!units.has(key)) units.set(key, []);
      units.get(key).push(resolved[i]);
    });
    let cut = false;
    for (const frames of units.values()) {
      const asset = assets.get(frames[0].assetId);
      const boxes = (known[originalOf.get(basename(asset?.originalPath ?? ''))] ?? []).map(([x, y, width, height]) => ({ x, y, width, height }));
      // A face the analysis found lies mostly inside one of the photo's stored face boxes.
      const analysed = faceBoxes(asset);
      const found = (f) => analysed.some((b) => Math.max(0, Math.min(f.x + f.width, b.x + b.width) - Math.max(f.x, b.x))
        * Math.max(0, Math.min(f.y + f.height, b.y + b.height) - Math.max(f.y, b.y)) >= 0.5 * f.width * f.height);
      facesShown(frames, asset, boxes).forEach((share, k) => {
        shares.push({ share, found: found(boxes[k]) });
        if (share < 0.85) cut = true;
      });
    }
    if (cut) spreadsCut += 1;
  }
  const count = (pred) => shares.filter(pred).length;
  return {
    faces: shares.length, found: count((s) => s.found), under85: count((s) => s.share < 0.85), under60: count((s) => s.share < 0.6),
    foundUnder85: count((s) => s.found && s.share < 0.85), foundUnder60: count((s) => s.found && s.share < 0.6), spreadsCut,
  };
}

/** The export preflight's warnings on the designed album, by code. */
function ownWarnings(doc) {
  const counts = {};
  for (const issue of runPreflight(doc)) if (issue.severity === 'warning') counts[issue.code] = (counts[issue.code] ?? 0) + 1;
  return counts;
}

const placed = (doc) => new Set(doc.spreads.flatMap((s) => s.nodes.filter((n) => n.type === 'photo' && n.assetId && n.isBackground !== true).map((n) => n.assetId))).size;

makeShoot();
mkdirSync(join(home, 'Albums'), { recursive: true });
const { driver, session } = await openAppWindow({ bin, log: join(work, 'app.log'), locale: 'vi' });
const { click, typeInto, count, librarySettled } = windowSteps(session);
const dialog = `//*[contains(@class,'np-dialog')]`;
try {
  await librarySettled();
  await click(`//*[contains(@class,'lib-root')]//button[normalize-space(.)='Album mới']`, 'the "Album mới" button');
  await until(async () => (await count('.np-dialog')) === 1, 'the new-project dialog');
  await typeInto(`${dialog}//input[substring(@id, string-length(@id) - 5)='-groom']`, 'Nam', 'the groom field');
  await typeInto(`${dialog}//input[substring(@id, string-length(@id) - 5)='-bride']`, 'Linh', 'the bride field');
  const parts = ['20', '10', '2026'];
  for (let i = 0; i < 3; i += 1) {
    await typeInto(`(${dialog}//input[contains(@class,'fc-date-part')])[${i + 1}]`, parts[i], `date part ${i + 1}`);
  }
  await click(`${dialog}//button[normalize-space(.)='Chọn thư mục…']`, 'Chọn thư mục…');
  await answerFileDialog('Chọn thư mục ảnh cho dự án này', shoot, { folder: true, fromHome: true });
  await until(async () => /Dam cuoi/.test(await session.run(`() => document.querySelector('[data-testid="np-photo-folder"]')?.textContent ?? ''`)), 'the chosen folder');
  await click(`${dialog}//button[@role='radio'][normalize-space(.)='Dàn bằng mẫu']`, 'Dàn bằng mẫu');

  const t0 = Date.now();
  const at = () => (Date.now() - t0) / 1000;
  await click(`//*[@data-testid='np-create']`, 'Tạo và dàn nhanh');
  await answerFileDialog('Lưu dự án Nubo', project);
  const saveDialog = at();
  const marks = {};
  const designed = await savedDocument(session, {
    project,
    every: 3000,
    tries: 1200,
    what: 'the album designed with templates',
    ready: (d) => {
      if (marks.imported === undefined && d.assets.length === PHOTOS) marks.imported = at();
      if (marks.analysed === undefined && d.assets.length === PHOTOS && d.assets.every((a) => a.saliency)) marks.analysed = at();
      return d.spreads.some((s) => s.nodes.some((n) => n.templateSource));
    },
    describe: (d) => ({ assets: d.assets.length, analysed: d.assets.filter((a) => a.saliency).length }),
  });
  const done = at();
  const fmt = (s) => (s === undefined ? 'not seen' : `${s.toFixed(0)} s`);
  console.log(`quick design of ${PHOTOS} photos of 12-24 MP on cores ${process.env.NUBO_BENCH_CORES}: Create → designed album ${done.toFixed(0)} s (goal <= 420 s)`);
  console.log(`  save dialog answered ${fmt(saveDialog)}; every photo in the album ${fmt(marks.imported)}; every photo analysed ${fmt(marks.analysed)}; designed ${fmt(done)} (each seen within 3 s of it happening)`);
  console.log(`  ${designed.assets.length} photos, ${placed(designed)} placed on ${designed.spreads.length} surfaces; load average ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  const f = facesOnAlbum(designed);
  console.log(`  faces of the placed photos: ${f.faces}; shown under 85 %: ${f.under85}, under 60 %: ${f.under60}, on ${f.spreadsCut} of ${designed.spreads.length} surfaces`);
  console.log(`  of them inside the analysis' own face boxes: ${f.found}; shown under 85 %: ${f.foundUnder85}, under 60 %: ${f.foundUnder60}`);
  const w = ownWarnings(designed);
  console.log(`  preflight warnings: outside the safe zone ${w.outsideSafeZone ?? 0}; all ${JSON.stringify(w)}`);
} finally {
  await session.close().catch(() => {});
  driver.stop();
}
