// The colour dialog of a colour well in the real nubo-album window under
// Xvfb: clicked with the real pointer (xdotool), it opens titled in the
// window's language, Vietnamese by default ("Chọn màu", not the toolkit's
// English "Select Color"); Escape closes it and the well keeps its colour.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { createDocument } from '../../frontend/src/document/model.js';
import { Driver, pageOrigin, resizePage, until } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const project = join(work, 'home', 'Albums', 'Màu.nubo');

let driver;
let session;
const run = (fn, ...args) => session.run(fn, ...args);

function visibleWindow(title) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' }).trim().split(/\s+/)[0] || null;
  } catch {
    return null;
  }
}

before(async () => {
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 40, pageHeightMm: 40, bleedMm: 0, safeZoneMm: 2, name: 'Màu', filePath: project });
  saveProject(bin, project, doc, { carryOver: { kind: 'none' }, revision: 0 });
  driver = await Driver.start(join(work, 'webdriver.log'));
  session = await driver.newSession(bin, ['--automation', project]);
  await until(() => run(`() => !!document.querySelector('.shell-root')`), 'the editor', 300);
  await resizePage(session, 1280, 800);
});

after(async () => {
  await session?.close();
  driver?.stop();
});

test('a colour well opens the colour dialog titled "Chọn màu" in the Vietnamese window', async () => {
  // A well of the page's own kind, on top of everything at a known place.
  await run(`() => {
    const well = document.createElement('input');
    well.type = 'color';
    well.value = '#c5a059';
    well.id = 'e2e-well';
    Object.assign(well.style, { position: 'fixed', left: '20px', top: '20px', width: '60px', height: '40px', zIndex: '2147483647' });
    document.body.append(well);
    return true;
  }`);
  const origin = await pageOrigin(session);
  execFileSync('xdotool', ['mousemove', '--sync', String(origin.x + 50), String(origin.y + 40), 'click', '1']);
  const id = await until(() => visibleWindow('Chọn màu'), 'the colour dialog titled "Chọn màu"', 100);
  assert.equal(visibleWindow('Select Color'), null, 'no dialog keeps the English title');
  execFileSync('xdotool', ['windowfocus', '--sync', id]);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'Escape']);
  await until(() => !visibleWindow('Chọn màu'), 'the colour dialog to close on Escape', 100);
  assert.equal(await run(`() => document.getElementById('e2e-well').value`), '#c5a059');
});
