// The assistant lane's face-aware framing step: on a spread whose photos
// (python3-skimage's astronaut, widened so the face sits far left) have no
// face analysis yet, the tool has the real vision helper analyse them and
// shifts both photos right so the faces show. The saved album holds the new
// offsets and analyses; one Ctrl+Z takes both back. Also keeps a picture of
// the page (assistant-face-framing.png).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { freshWindowPicture, pressKeys, until } from '../e2e-shell/webdriver.mjs';
import { readSavedDocument } from '../e2e-shell/album-window.mjs';
import { createPhotoNode } from '../../frontend/src/document/model.js';

export const ASTRONAUT = '/usr/lib/python3/dist-packages/skimage/data/astronaut.png';
export const hasFacePhotos = () => existsSync(ASTRONAUT);

/**
 * Puts two square frames on `spread` of `doc` (at x 150 and 1050, one per
 * 300 mm page), showing 1400 × 512 photos written under `photos` whose face
 * is near their left edge; the photos have an editing proxy and no face
 * analysis.
 */
export function addFacePhotos(doc, spread, photos) {
  mkdirSync(photos, { recursive: true });
  const assets = ['left', 'right'].map((name) => {
    const path = join(photos, `${name}.jpg`);
    execFileSync('convert', [ASTRONAUT, '-background', '#203040', '-gravity', 'west', '-extent', '1400x512', '-quality', '92', path]);
    return { id: `asset-face-${name}`, name: `${name}.jpg`, originalPath: path, proxyPath: path, width: 1400, height: 512, rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: '', thumbUrl: '' };
  });
  doc.assets = [...(doc.assets ?? []), ...assets];
  spread.nodes = [...(spread.nodes ?? []), ...assets.map((a, i) => ({
    ...createPhotoNode({ name: a.name, assetId: a.id, transform: { x: 150 + 900 * i, y: 100, width: 400, height: 400, rotation: 0 } }),
    id: `frame-face-${i}`, zIndex: (spread.nodes?.length ?? 0) + i + 1,
  }))];
}

const fileJson = (project, filter) => readSavedDocument(project, filter);
const FRAMES = '[.spreads[] | .nodes[]? | select(.id | startswith("frame-face-")) | {x: .contentOffsetX, y: .contentOffsetY, s: .contentScale}]';
const FACES = '[.assets[] | select(.id | startswith("asset-face-")) | .saliency.faceUnion]';

/** Saves with Ctrl+S and waits until the saved file answers `filter` as `ok` wants. */
async function savedAs(project, filter, ok, what) {
  pressKeys('ctrl+s');
  let last;
  try {
    await until(() => {
      const now = fileJson(project, filter);
      if (now === undefined) return false;
      last = now;
      return ok(last);
    }, what, 80);
  } catch {
    assert.fail(`${what}: the saved file holds ${JSON.stringify(last)}`);
  }
  return last;
}

/**
 * Runs the step with the assistant closed and the spread of `addFacePhotos`
 * open; leaves the dialog closed. `run` runs page code in the window session.
 */
export async function faceFramingStep({ run, session, shots, project }) {
  assert.deepEqual(fileJson(project, FACES), [null, null]);
  const status = () => run(`() => document.querySelector('[data-testid="ai-status"]')?.textContent ?? null`);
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
  const frames = await savedAs(project, FRAMES, (f) => f.length === 2 && f.every((x) => x.x !== 0), 'the new offsets');
  // The face is near the photo's left edge: the photo moves right, as far as the frame allows.
  // A 1400 × 512 photo covering a 400 × 400 frame is 1093.75 wide, so it can move 346.875 either way.
  for (const f of frames) {
    assert.ok(f.x > 250 && f.x <= 347, `offset ${f.x}`);
    assert.equal(f.s, 1);
  }
  for (const face of fileJson(project, FACES)) {
    // The astronaut's face in the widened photo: about 180-275 of 1400 px across.
    const cx = face.x + face.width / 2;
    assert.ok(cx > 0.1 && cx < 0.3, `face centre ${cx}`);
  }
  pressKeys('ctrl+z');
  await savedAs(project, `[${FRAMES}, ${FACES}]`, ([f, a]) => f.every((x) => x.x === 0) && a.every((x) => x === null), 'offsets and analyses taken back');
}
