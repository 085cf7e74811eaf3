// Face-aware framing in the real nubo-album window under Xvfb, driven through
// WebKitWebDriver in one window session: the assistant opened with Ctrl+J,
// its face framing tool run on a spread whose photos (python3-skimage's
// astronaut, widened so the face sits far left) have no face analysis yet,
// so the real vision helper analyses them. The saved album holds the new
// offsets and analyses; one Ctrl+Z takes both back.
// NUBO_E2E_SHOTS=<folder> keeps a picture (assistant-face-framing.png).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { freshWindowPicture, pressKeys, until } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { openAlbumWindow } from '../e2e-export/album.mjs';
import { createDocument, createPhotoNode } from '../../frontend/src/document/model.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const folder = join(process.env.HOME, 'Albums');
const project = join(folder, 'Lan Minh.nubo');
const ASTRONAUT = '/usr/lib/python3/dist-packages/skimage/data/astronaut.png';
const skip = existsSync(ASTRONAUT) ? false : 'python3-skimage sample photos are not installed';

let driver;
let session;
const run = (fn, ...args) => session.run(fn, ...args);

/** Two square frames (one per page) showing 1400 × 512 photos whose face is near their left edge. */
function saveAlbum() {
  const photos = join(process.env.HOME, 'Photos');
  mkdirSync(photos, { recursive: true });
  const assets = ['left', 'right'].map((name) => {
    const path = join(photos, `${name}.jpg`);
    execFileSync('convert', [ASTRONAUT, '-background', '#203040', '-gravity', 'west', '-extent', '1400x512', '-quality', '92', path]);
    return { id: `asset-${name}`, name: `${name}.jpg`, originalPath: path, proxyPath: path, width: 1400, height: 512, rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: '', thumbUrl: '' };
  });
  const d = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 300, pageHeightMm: 200, bleedMm: 3, safeZoneMm: 10, groomName: 'Minh', brideName: 'Lan', filePath: project });
  d.assets = assets;
  const spread = d.spreads[1];
  spread.nodes = assets.map((a, i) => ({
    ...createPhotoNode({ name: a.name, assetId: a.id, transform: { x: 150 + 900 * i, y: 100, width: 400, height: 400, rotation: 0 } }), id: `frame-${i}`, zIndex: i + 1,
  }));
  d.currentSpreadId = spread.id;
  saveProject(bin, project, d, { carryOver: { kind: 'none' }, revision: 0 });
}

const fileJson = (filter) => JSON.parse(execFileSync('bash', ['-c', 'unzip -p "$1" document.json | jq -c "$2"', 'x', project, filter], { encoding: 'utf8' }).trim());
const FRAMES = '[.spreads[1].nodes[] | {x: .contentOffsetX, y: .contentOffsetY, s: .contentScale}]';
const FACES = '[.assets[] | .saliency.faceUnion]';

/** Saves with Ctrl+S and waits until the saved file answers `filter` as `ok` wants. */
async function savedAs(filter, ok, what) {
  pressKeys('ctrl+s');
  let last;
  try {
    await until(() => {
      last = fileJson(filter);
      return ok(last);
    }, what, 80);
  } catch {
    assert.fail(`${what}: the saved file holds ${JSON.stringify(last)}`);
  }
  return last;
}

const status = () => run(`() => document.querySelector('[data-testid="ai-status"]')?.textContent ?? null`);

before(async () => {
  if (skip) return;
  saveAlbum();
  ({ driver, session } = await openAlbumWindow(bin, project, join(work, 'app.log')));
  await until(() => run(`() => !!document.querySelector('.nubo-page svg[role="img"]')`), 'the canvas');
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('face framing through the real vision helper moves both photos so the faces show, in one undo step', { skip }, async () => {
  assert.deepEqual(fileJson(FACES), [null, null]);
  pressKeys('ctrl+j');
  await until(() => run(`() => !!document.querySelector('[data-testid="ai-nav-face-reframe"]')`), 'the assistant dialog');
  await run(`() => { document.querySelector('[data-testid="ai-nav-face-reframe"]').click(); return true; }`);
  await until(() => run(`() => [...document.querySelectorAll('button')].some((b) => b.textContent === 'Frame photos on this spread' && !b.disabled)`), 'the tool page');
  await run(`() => { [...document.querySelectorAll('button')].find((b) => b.textContent === 'Frame photos on this spread').click(); return true; }`);
  await until(async () => /^Reframed /.test((await status()) ?? ''), 'the run to finish', 300);
  assert.equal(await status(), 'Reframed 2 photo frames.');
  mkdirSync(shots, { recursive: true });
  await freshWindowPicture(session, join(shots, 'assistant-face-framing.png'));

  pressKeys('Escape');
  await until(() => run(`() => !document.querySelector('[data-testid="ai-nav-face-reframe"]')`), 'the dialog to close');
  const frames = await savedAs(FRAMES, (f) => f.every((x) => x.x !== 0), 'the new offsets');
  // The face is near the photo's left edge: the photo moves right, as far as the frame allows.
  // A 1400 × 512 photo covering a 400 × 400 frame is 1093.75 wide, so it can move 346.875 either way.
  for (const f of frames) {
    assert.ok(f.x > 250 && f.x <= 347, `offset ${f.x}`);
    assert.equal(f.s, 1);
  }
  const faces = fileJson(FACES);
  for (const face of faces) {
    // The astronaut's face in the widened photo: about 180-275 of 1400 px across.
    const cx = face.x + face.width / 2;
    assert.ok(cx > 0.1 && cx < 0.3, `face centre ${cx}`);
  }

  pressKeys('ctrl+z');
  await savedAs(`[${FRAMES}, ${FACES}]`, ([f, a]) => f.every((x) => x.x === 0) && a.every((x) => x === null), 'offsets and analyses taken back');
});
