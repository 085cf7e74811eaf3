// Face-aware framing in the real nubo-album window under Xvfb, driven through
// WebKitWebDriver in one window session, with the real vision helper: the
// step of ../e2e-assistant/face-framing-step.mjs on an album of 300 × 200 mm
// pages. NUBO_E2E_SHOTS=<folder> keeps a picture (assistant-face-framing.png).
import { test, before, after } from 'node:test';
import { join } from 'node:path';
import { until } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { openAlbumWindow } from '../e2e-export/album.mjs';
import { createDocument } from '../../frontend/src/document/model.js';
import { addFacePhotos, faceFramingStep, hasFacePhotos } from '../e2e-assistant/face-framing-step.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const project = join(process.env.HOME, 'Albums', 'Lan Minh.nubo');
const skip = hasFacePhotos() ? false : 'python3-skimage sample photos are not installed';

let driver;
let session;
const run = (fn, ...args) => session.run(fn, ...args);

before(async () => {
  if (skip) return;
  const d = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 300, pageHeightMm: 200, bleedMm: 3, safeZoneMm: 10, groomName: 'Minh', brideName: 'Lan', filePath: project });
  addFacePhotos(d, d.spreads[1], join(process.env.HOME, 'Photos'));
  d.currentSpreadId = d.spreads[1].id;
  saveProject(bin, project, d, { carryOver: { kind: 'none' }, revision: 0 });
  ({ driver, session } = await openAlbumWindow(bin, project, join(work, 'app.log')));
  await until(() => run(`() => !!document.querySelector('.nubo-page svg[role="img"]')`), 'the canvas');
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('face framing through the real vision helper moves both photos so the faces show, in one undo step', { skip }, async () => {
  await faceFramingStep({ run, session, shots, project });
});
