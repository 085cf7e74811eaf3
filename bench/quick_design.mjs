// Create → designed album, as a photographer makes it in the real nubo-album
// window (Vietnamese) on two cores: "Album mới", the couple's names and date,
// a folder of 1,000 originals of 12-24 MP (groups, couples, portraits, guests
// and details on foliage, fabric and real textures from
// bench/lib/wedding-photos.sh, copied under wedding names with capture times
// in four scenes of the day, two cameras and a third of them rated in XMP),
// "Dàn bằng mẫu", 50 inner sheets (as many spreads as quick design makes at
// most, so that the album holds a wedding's choice of photos), "Tạo và dàn
// nhanh", the save dialog answered. Timed from the click on "Tạo và dàn
// nhanh" by what the window shows, looked at every second in the page: the
// import (from its first count to its end: the photos are in the album), the
// analysis beside it (from its first count to its end) and the album designed
// with templates (quick design's message). The time left the window shows is
// read at the same moments and set against the truth (designed minus now).
// The analysis alone is set against the Haar passes it replaced by
// bench/photo_analysis.sh; the goal here is the whole journey within 7
// minutes on two cores (6 on quiet cores), the time left within a third of
// the truth from the first minute. The designed album is then read from its
// saved package and measured: every photo in it and analysed, how much of
// each face the fixture placed (faces.json beside the originals) its frames
// show (faces shown under 85 % and under 60 %), photos placed at most once
// and in capture order, and the export preflight's warnings on it, all of
// quick design's own making since the album was empty.
// Run: bash bench/quick_design.sh [--photos N] [--cores A,B]   (after the build)
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { loadavg } from 'node:os';
import { answerFileDialog, sleep, until } from '../tests/e2e-shell/webdriver.mjs';
import { openAppWindow, savedDocument, windowSteps } from '../tests/e2e-shell/album-window.mjs';
import { faceBoxes, facesShown } from '../frontend/src/document/face-coverage.js';
import { isPhotoFrame, resolvePhotoGroups } from '../frontend/src/document/commands/frames.js';
import { runPreflight } from '../frontend/src/export/preflight.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const home = process.env.HOME;
const PHOTOS = Number(process.env.NUBO_BENCH_PHOTOS || 1000);
const SHEETS = 50;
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

/** Photos on more than one frame (photo groups and echoes count once), and inner spreads whose photos were taken before the previous spread's. */
function placement(doc) {
  const at = new Map(doc.assets.map((a) => [a.id, Date.parse(a.capturedAt ?? '') || 0]));
  const seen = new Map();
  const spans = [];
  for (const spread of doc.spreads) {
    const ids = new Set(spread.nodes.filter((n) => n.type === 'photo' && n.assetId && n.isBackground !== true && !n.echoOf).map((n) => n.assetId));
    for (const id of ids) seen.set(id, (seen.get(id) ?? 0) + 1);
    if (!spread.isCover && ids.size > 0) spans.push([Math.min(...[...ids].map((id) => at.get(id))), Math.max(...[...ids].map((id) => at.get(id)))]);
  }
  const twice = [...seen.values()].filter((n) => n > 1).length;
  const outOfOrder = spans.filter((s, i) => i > 0 && s[0] < spans[i - 1][1]).length;
  return { twice, outOfOrder };
}

// What the window shows, looked at every second from the click on Create: the
// status bar's import and analysis counts, the time left it shows (ms), and
// quick design's message once it comes.
const RECORDER = `() => {
  const seen = window.__quickBench = { start: performance.now(), rows: [] };
  const count = (id) => document.querySelector('.shell-task[data-task-id="' + id + '"] .shell-task-count')?.textContent ?? null;
  const look = () => {
    const left = document.querySelector('.shell-task-left[data-left-ms]');
    const toast = [...document.querySelectorAll('.fc-toast-title')].map((t) => t.textContent).find((t) => /^Đã dàn /.test(t)) ?? null;
    seen.rows.push({ t: (performance.now() - seen.start) / 1000, importing: count('photo-import'), analysing: count('photo-analysis'),
      importTask: !!document.querySelector('.shell-task[data-task-id="photo-import"]'), leftMs: left ? Number(left.dataset.leftMs) : null, toast });
    if (!toast) setTimeout(look, 1000);
  };
  look();
  return true;
}`;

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
  await typeInto(`${dialog}//input[substring(@id, string-length(@id) - 6)='-sheets']`, String(SHEETS), 'Số tờ ruột');
  await until(async () => (await session.run(`() => document.querySelector('[data-testid="np-sheets-summary"]')?.textContent ?? ''`)) === `${SHEETS} tờ (${SHEETS * 2} trang)`, `${SHEETS} sheets`);

  await session.run(RECORDER);
  await click(`//*[@data-testid='np-create']`, 'Tạo và dàn nhanh');
  await answerFileDialog('Lưu dự án Nubo', project);
  const loads = [];
  const rows = await until(async () => {
    loads.push(loadavg()[0]);
    const seen = await session.run(`() => window.__quickBench.rows`);
    return seen.at(-1)?.toast ? seen : (await sleep(5000), null);
  }, 'the album designed with templates', 400);
  const first = (pred) => rows.find(pred)?.t;
  const lastWith = (pred) => rows.filter(pred).at(-1)?.t;
  const marks = {
    importFrom: first((r) => r.importing), importTo: lastWith((r) => r.importTask), analysisFrom: first((r) => r.analysing),
    analysisTo: lastWith((r) => r.analysing), designed: first((r) => r.toast),
  };
  const done = marks.designed;
  const fmt = (s) => (s === undefined ? 'not seen' : `${s.toFixed(0)} s`);
  const designed = await savedDocument(session, { project, every: 1000, tries: 60, what: 'the designed album saved', ready: (d) => d.spreads.some((s) => s.nodes.some((n) => n.templateSource)) });
  const mean = (list) => list.reduce((a, b) => a + b, 0) / Math.max(1, list.length);
  console.log(`quick design of ${PHOTOS} photos of 12-24 MP on ${SHEETS} sheets, cores ${process.env.NUBO_BENCH_CORES}: Create → designed album ${fmt(done)} (goal <= 420 s beside a test run, <= 360 s on quiet cores)`);
  console.log(`  import ${fmt(marks.importFrom)} → ${fmt(marks.importTo)}; analysis ${fmt(marks.analysisFrom)} → ${fmt(marks.analysisTo)} (beside the import for ${fmt(Math.max(0, Math.min(marks.importTo ?? 0, marks.analysisTo ?? 0) - (marks.analysisFrom ?? 0)))}); designed ${fmt(done)}; each seen within 1 s`);
  console.log(`  load average while it ran ${mean(loads).toFixed(1)} (from ${Math.min(...loads).toFixed(1)} to ${Math.max(...loads).toFixed(1)}); now ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  // The time left the window showed, against the truth; judged while at least 30 s were left.
  const readings = rows.filter((r) => r.leftMs !== null && done - r.t >= 30).map((r) => ({ t: r.t, said: r.leftMs / 1000, truth: done - r.t }));
  const judged = readings.filter((r) => r.t >= 60);
  const worst = judged.reduce((w, r) => Math.max(w, Math.abs(r.said - r.truth) / r.truth), 0);
  console.log(`  time left: first shown at ${fmt(readings[0]?.t)}; from the first minute the worst reading is ${(worst * 100).toFixed(0)} % off the truth (goal <= 33 %), ${judged.filter((r) => Math.abs(r.said - r.truth) / r.truth > 1 / 3).length} of ${judged.length} readings beyond a third`);
  for (const r of readings.filter((x, i) => i === 0 || Math.floor(x.t / 30) !== Math.floor(readings[i - 1].t / 30))) {
    console.log(`    at ${r.t.toFixed(0).padStart(4)} s: said ${r.said.toFixed(0).padStart(4)} s, true ${r.truth.toFixed(0).padStart(4)} s (${r.said >= r.truth ? '+' : ''}${(((r.said - r.truth) / r.truth) * 100).toFixed(0)} %)`);
  }
  const p = placement(designed);
  console.log(`  ${designed.assets.length} photos, ${designed.assets.filter((a) => a.saliency).length} analysed, ${placed(designed)} placed on ${designed.spreads.length} surfaces; placed twice ${p.twice}, spreads out of capture order ${p.outOfOrder}`);
  const f = facesOnAlbum(designed);
  console.log(`  faces of the placed photos: ${f.faces}; shown under 85 %: ${f.under85}, under 60 %: ${f.under60}, on ${f.spreadsCut} of ${designed.spreads.length} surfaces`);
  console.log(`  of them inside the analysis' own face boxes: ${f.found}; shown under 85 %: ${f.foundUnder85}, under 60 %: ${f.foundUnder60}`);
  const w = ownWarnings(designed);
  console.log(`  preflight warnings: outside the safe zone ${w.outsideSafeZone ?? 0}; all ${JSON.stringify(w)}`);
} finally {
  await session.close().catch(() => {});
  driver.stop();
}
