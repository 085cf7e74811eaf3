// Quick design of a small wedding with faces, in the real nubo-album window
// (Vietnamese, the default language) under Xvfb, driven through
// WebKitWebDriver as a photographer would: a new album named "Nam & Linh",
// dated 20.10.2026, from a folder of 32 photos with faces pasted into them
// (python3-skimage's astronaut: one face, a couple at both edges, a face in a
// corner), designed with templates and "Keep faces whole" on (the default).
// Read from the saved file: every photo placed and analysed by the real
// vision helper; no detected face is left less than half inside its frame
// where another framing of that photo keeps it whole; the front cover shows
// the names and the date from the dialog, the date in a Vietnamese form; no
// template wrote an English line or lettering; the layers templates made
// carry Vietnamese names. Then on the front cover the Text tab's couple
// names and date land off the faces, off the cover's texts and off each
// other. Pictures: NUBO_E2E_SHOTS/faces-quick-design.png, faces-cover-texts.png.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerFileDialog, freshWindowPicture, until } from '../e2e-shell/webdriver.mjs';
import { openAppWindow, savedDocument, windowSteps } from '../e2e-shell/album-window.mjs';
import { ASTRONAUT } from '../e2e-assistant/face-framing-step.mjs';
import { spreadSurfaceKind } from '../../frontend/src/document/model.js';
import { visibleFaceRects } from '../../frontend/src/document/face-coverage.js';
import { cutFaces, missedFaces } from '../../frontend/test/layouts/faces-fixture.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const home = process.env.HOME;
const project = join(home, 'Albums', 'Nam Linh.nubo');
const shoot = join(home, 'Pictures', 'Phong su cuoi');
const PHOTOS = 32;
// The astronaut's face in astronaut.png (512 × 512) as the vision helper finds it, and the head around it that is pasted.
const HEAD = { x: 150, y: 20, width: 180, height: 220 };
const FACE = { x: 178, y: 69, width: 92, height: 92 };

let driver;
let session;
let click;
let typeInto;
let count;
let librarySettled;
const run = (fn, ...args) => session.run(fn, ...args);

/**
 * 32 JPEGs of 1200 × 800 (two in three) or 800 × 1200 with the face pasted
 * once (somewhere, or in a top corner) or twice (a couple at both edges),
 * taken a minute apart in two scenes. Answers {name: known face boxes}.
 */
function makePhotos() {
  mkdirSync(shoot, { recursive: true });
  const head = join(work, 'head.png');
  execFileSync('convert', [ASTRONAUT, '-crop', `${HEAD.width}x${HEAD.height}+${HEAD.x}+${HEAD.y}`, '+repage', head]);
  const faces = {};
  const lines = [];
  const args = [];
  for (let k = 0; k < PHOTOS; k += 1) {
    const name = `DSC_${String(k + 1).padStart(4, '0')}.jpg`;
    const [W, H] = k % 3 === 2 ? [800, 1200] : [1200, 800];
    const scale = 0.75 + (k % 4) * 0.12;
    const hw = Math.round(HEAD.width * scale);
    const hh = Math.round(HEAD.height * scale);
    const kind = k % 4 === 0 ? 'couple' : k % 4 === 1 ? 'corner' : 'one';
    const at = kind === 'couple' ? [[16, 200], [W - hw - 16, 190]]
      : kind === 'corner' ? [[k % 8 === 1 ? 10 : W - hw - 10, 10]]
        : [[Math.round((W - hw) * (0.2 + ((k * 7) % 10) / 16)), Math.round(H * 0.2)]];
    const paste = at.map(([x, y], i) => `\\( '${head}' ${i === 1 ? '-flop ' : ''}-resize ${hw}x${hh}! \\) -geometry +${x}+${y} -composite`).join(' ');
    lines.push(`convert -size ${W}x${H} gradient:'hsl(${(k * 17) % 360},35%,62%)'-'hsl(${(k * 17 + 40) % 360},30%,35%)' ${paste} -quality 88 '${join(shoot, name)}'`);
    faces[name] = at.map(([x, y], i) => {
      const fx = i === 1 ? HEAD.width - (FACE.x - HEAD.x) - FACE.width : FACE.x - HEAD.x;
      return { x: (x + fx * scale) / W, y: (y + (FACE.y - HEAD.y) * scale) / H, width: (FACE.width * scale) / W, height: (FACE.height * scale) / H };
    });
    const minute = k + (k >= PHOTOS / 2 ? 90 : 0);
    const stamp = new Date(Date.UTC(2026, 9, 20, 8, minute)).toISOString().replace(/-/g, ':').replace('T', ' ').slice(0, 19);
    args.push(`-DateTimeOriginal=${stamp}`, join(shoot, name), '-execute');
  }
  execFileSync('bash', ['-c', lines.join('\n')]);
  args.pop();
  const argFile = join(work, 'exif-args.txt');
  writeFileSync(argFile, `${args.join('\n')}\n`);
  execFileSync('exiftool', ['-@', argFile, '-common_args', '-overwrite_original', '-q']);
  return faces;
}

const started = Date.now();
const step = (what) => process.stderr.write(`faces-e2e: ${Math.round((Date.now() - started) / 1000)} s: ${what}\n`);

const placedIds = (doc) => doc.spreads.flatMap((s) => s.nodes.filter((n) => n.type === 'photo' && n.assetId && n.isBackground !== true && !n.echoOf).map((n) => n.assetId));

/** The saved document after Ctrl+S, once `ready` accepts it. */
const saved = (ready, what) => savedDocument(session, {
  project, ready, what, tries: 400, missingPicture: join(shots, 'faces-missing.png'),
  describe: (doc) => ({ assets: doc.assets.length, analysed: doc.assets.filter((a) => a.saliency).length, placed: new Set(placedIds(doc)).size }),
});

let faces;
let designed;

before(async () => {
  faces = makePhotos();
  mkdirSync(join(home, 'Albums'), { recursive: true });
  ({ driver, session } = await openAppWindow({ bin, log: join(work, 'app.log'), locale: 'vi' }));
  ({ click, typeInto, count, librarySettled } = windowSteps(session));
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('quick design of 32 photos with faces, with templates: designed, faces kept whole, the names and date on the cover, Vietnamese layer names', async () => {
  await librarySettled();
  step('the library is shown');
  await click(`//*[contains(@class,'lib-root')]//button[normalize-space(.)='Album mới']`, 'the "Album mới" button');
  await until(async () => (await count('.np-dialog')) === 1, 'the new-project dialog');
  await typeInto(`//*[contains(@class,'np-dialog')]//input[substring(@id, string-length(@id) - 5)='-groom']`, 'Nam', 'the groom field');
  await typeInto(`//*[contains(@class,'np-dialog')]//input[substring(@id, string-length(@id) - 5)='-bride']`, 'Linh', 'the bride field');
  step('the names are typed');
  const parts = ['20', '10', '2026'];
  for (let i = 0; i < 3; i += 1) {
    await typeInto(`(//*[contains(@class,'np-dialog')]//input[contains(@class,'fc-date-part')])[${i + 1}]`, parts[i], `date part ${i + 1}`);
  }
  await click(`//*[contains(@class,'np-dialog')]//input[substring(@id, string-length(@id) - 5)='-groom']`, 'the groom field again');
  step('the date is typed');
  await click(`//*[contains(@class,'np-dialog')]//button[normalize-space(.)='Chọn thư mục…']`, 'Chọn thư mục…');
  await answerFileDialog('Chọn thư mục ảnh cho dự án này', shoot, { folder: true, fromHome: true });
  await until(async () => /Phong su cuoi/.test(await run(`() => document.querySelector('[data-testid="np-photo-folder"]')?.textContent ?? ''`)), 'the chosen folder');
  await click(`//*[contains(@class,'np-dialog')]//button[@role='radio'][normalize-space(.)='Dàn bằng mẫu']`, 'Dàn bằng mẫu');
  step('the folder is chosen');
  await click(`//*[@data-testid='np-create']`, 'Tạo và dàn nhanh');
  await answerFileDialog('Lưu dự án Nubo', project);
  step('the project is saved; waiting for the design');
  designed = await saved((d) => d.assets.length === PHOTOS && new Set(placedIds(d)).size === PHOTOS && d.spreads.some((s) => s.nodes.some((n) => n.templateSource)),
    'the album designed with every photo under templates');
  assert.equal(designed.groomName, 'Nam');
  assert.equal(designed.brideName, 'Linh');
  assert.equal(designed.weddingDate, '20.10.2026');
  mkdirSync(shots, { recursive: true });
  step('designed');
  await freshWindowPicture(session, join(shots, 'faces-quick-design.png'), { pause: 700, pointerAt: [1590, 990] });

  // The vision helper found the pasted faces: a face box on (nearly) every photo.
  const analysed = designed.assets.filter((a) => a.saliency?.faceUnion);
  assert.ok(analysed.length >= PHOTOS * 0.8, `faces found on ${analysed.length} of ${PHOTOS} photos`);

  // The saved analysis lists each face apart: both faces of (nearly) every couple, each inside its photo.
  const couples = analysed.filter((a) => faces[a.name].length === 2);
  const apart = couples.filter((a) => Array.isArray(a.saliency.faces) && a.saliency.faces.length >= 2);
  assert.ok(apart.length >= couples.length * 0.75, `both faces listed on ${apart.length} of ${couples.length} couples`);
  for (const a of analysed) {
    for (const f of a.saliency.faces ?? []) assert.ok(f.x >= 0 && f.y >= 0 && f.x + f.width <= 1.0001 && f.y + f.height <= 1.0001, `${a.name}: ${JSON.stringify(f)}`);
  }

  // Faces, as pasted, of the photos whose faces the helper found.
  const byId = new Map();
  for (const a of analysed) byId.set(a.id, faces[a.name]);
  const counts = cutFaces(designed, byId);
  const { missed } = missedFaces(designed, byId);
  console.log(`faces shown ${counts.faces}, cut ${counts.cut} in ${counts.photos} photos on ${counts.spreads} spreads, less than half inside ${counts.lessThanHalf}`);
  assert.deepEqual(missed.map((f) => `${designed.assets.find((a) => a.id === f.assetId).name}: ${Math.round(f.visible * 100)}% inside`), [],
    'no face less than half inside its frame where a framing keeps it whole');

  // The front cover names the couple and the date from the dialog, the date in a Vietnamese form.
  const front = designed.spreads.find((s) => spreadSurfaceKind(s) === 'frontCover');
  const texts = front.nodes.filter((n) => n.type === 'text').map((n) => n.text);
  assert.ok(texts.some((t) => /Nam .{1,3} Linh/u.test(t)), `the names on the cover: ${JSON.stringify(texts)}`);
  assert.ok(texts.some((t) => /20\D+10\D+2026/u.test(t)), `the date on the cover: ${JSON.stringify(texts)}`);

  // A Vietnamese album reads Vietnamese: no English line or lettering of the templates, no month name, no ISO date.
  const ENGLISH = /\b(Our|Story|Wedding|Day|Forever|Always|Love|Notes|Happiness|Lifetime|Married|Family|ever|best|moment|October|Oct)\b|\d{4}-\d{2}-\d{2}/u;
  const worded = designed.spreads.flatMap((s) => s.nodes.filter((n) => n.templateSource && n.type === 'text').map((n) => (n.useRasterFallback ? n.name : n.text)));
  assert.deepEqual(worded.filter((w) => ENGLISH.test(w)), [], `English in the Vietnamese album: ${JSON.stringify(worded)}`);

  // Layers the templates made are named in Vietnamese.
  const names = designed.spreads.flatMap((s) => s.nodes.filter((n) => n.templateSource).map((n) => n.name));
  assert.ok(names.some((n) => /^Khung \d+$/u.test(n)), names.join(', '));
  assert.deepEqual(names.filter((n) => /^(Frame|Template text|Ornament) \d+$|^Blurred background$/u.test(n)), [], 'no English layer names');
});

test('on the designed front cover, "Tên cô dâu chú rể" then "Ngày cưới" from the Text tab land off the faces, off the cover\'s texts and off each other', async () => {
  const front = designed.spreads.find((s) => spreadSurfaceKind(s) === 'frontCover');
  await click(`//*[contains(@class,'nubo-strip-list')]//*[@data-spread-id='${front.id}']`, 'the front cover in the page strip');
  await until(() => run(`(id) => document.querySelector('[data-canvas]')?.dataset.spreadId === id`, front.id), 'the front cover open');
  await click(`//*[contains(@class,'fc-panel') and contains(@class,'is-left')]//*[self::button or @role='tab'][@aria-label='Chữ' or normalize-space(.)='Chữ']`, 'the Text tab');
  const drawn = () => run(`() => document.querySelectorAll('.nubo-page svg[role="img"] [data-node-type="text"]').length`);
  const before = await drawn();
  await click(`//*[@data-text-preset='coupleNames']`, 'Tên cô dâu chú rể');
  await until(async () => (await drawn()) === before + 1, 'the names on the cover');
  await click(`//*[@data-text-preset='date']`, 'Ngày cưới');
  await until(async () => (await drawn()) === before + 2, 'the date on the cover');
  const after = await saved((d) => d.spreads.find((s) => s.id === front.id).nodes.filter((n) => n.type === 'text').length === before + 2, 'the cover with the two new texts');
  const cover = after.spreads.find((s) => s.id === front.id);
  const known = new Set(front.nodes.map((n) => n.id));
  const added = cover.nodes.filter((n) => !known.has(n.id));
  const [names, date] = added.map((n) => n.transform);
  assert.deepEqual(added.map((n) => n.text), ['Linh & Nam', '20.10.2026']);
  const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  assert.ok(!overlap(names, date), `the date prints over the names: ${JSON.stringify([names, date])}`);
  const texts = cover.nodes.filter((n) => known.has(n.id) && n.type === 'text');
  for (const t of [names, date]) {
    assert.deepEqual(texts.filter((n) => overlap(t, n.transform)).map((n) => n.text), [], 'over a text the template wrote');
    assert.deepEqual(visibleFaceRects(after, cover).filter((f) => overlap(t, f)), [], 'over a face');
  }
  await freshWindowPicture(session, join(shots, 'faces-cover-texts.png'), { pause: 500, pointerAt: [1590, 990] });
});
