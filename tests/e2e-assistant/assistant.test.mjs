// The AI assistant in the real nubo-album window under Xvfb, tried as a new
// user would, in one window session: Ctrl+J opens it; with stand-in `codex`
// and `claude` programs on this computer Settings shows both signed in;
// pairing with a fake bridge on 127.0.0.1 shows "Paired with …" and
// secret-tool, another Secret Service client, finds the pairing; face-aware
// framing moves the photos of a spread through the real vision helper;
// Suggest copy through the stand-in `codex` inserts a title and a caption
// that one Ctrl+Z removes; a JPEG picked through the GTK file dialog opens
// in Find font and in Template from images and goes to the stand-in.
// Each step is one named test below, run in order on the same window: a new
// check is a new `step(...)`. NUBO_ASSISTANT_DOCS=<folder> keeps the
// settings, copy and picked-image pictures (ai-assistant-settings.png,
// ai-assistant-copy.png, assistant-picked-image.png) there.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { freshWindowPicture, pressKeys, sleep, until } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { openAlbumWindow } from '../e2e-export/album.mjs';
import { createDocument } from '../../frontend/src/document/model.js';
import { secretToolLookup, startFakeBridge, startKeyring, writeToolStandIns } from './stand-ins.mjs';
import { addFacePhotos, faceFramingStep, hasFacePhotos } from './face-framing-step.mjs';
import { codexExecBranch, suggestCopyStep } from './copy-step.mjs';
import { PICKED_IMAGE_ANSWERS, findFontStep, templateFromImagesStep, writeLetteringPhoto } from './picked-image-step.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const project = join(process.env.HOME, 'Albums', 'Lan Minh.nubo');
const docs = process.env.NUBO_ASSISTANT_DOCS || '';
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const home = process.env.HOME;
// Shell `case` branches the stand-in tools take for a tool run, by tool: the
// tools' steps add theirs here (for example a `codex exec` answer).
const standInBranches = { codex: '', claude: '' };
standInBranches.codex += codexExecBranch(home, PICKED_IMAGE_ANSWERS);

let driver;
let session;
let bridge;
let faceSpreadId;
let letteringPhoto;
const run = (fn, ...args) => session.run(fn, ...args);
const step = (name, fn) => test(name, { timeout: 120_000 }, fn);

/** The page helpers the steps share: find, click and type as WebDriver does for a user. */
const ui = {
  async find(xpath, what = xpath) {
    return until(async () => {
      const list = await session.request('POST', '/elements', { using: 'xpath', value: xpath });
      return list.length > 0 ? Object.values(list[0])[0] : null;
    }, what, 100);
  },
  async click(xpath, what) {
    await session.request('POST', `/element/${await ui.find(xpath, what)}/click`, {});
  },
  async type(xpath, text, what) {
    const id = await ui.find(xpath, what);
    await session.request('POST', `/element/${id}/clear`, {});
    await session.request('POST', `/element/${id}/value`, { text });
  },
  text: (css) => run(`(c) => document.querySelector(c)?.innerText ?? null`, css),
  inDialog: (rest) => `//*[@role='dialog']${rest}`,
  navTo: (id) => ui.click(`//*[@role='dialog']//*[@data-testid='ai-nav-${id}']`, `the ${id} page`),
  chooseSource: (label) => ui.click(`//*[@role='dialog']//label[contains(@class,'ai-provider-choice')][normalize-space()='${label}']`, label),
};

before(async () => {
  // The stand-ins live where a user's own installs go; the program finds them there.
  writeToolStandIns(join(home, '.local', 'bin'), standInBranches);
  startKeyring();
  letteringPhoto = writeLetteringPhoto(join(home, 'Pictures'));
  bridge = await startFakeBridge();
  const album = createDocument({ innerSpreadCount: 2, dpi: 300, pageWidthMm: 250, pageHeightMm: 250, bleedMm: 3, safeZoneMm: 10, name: 'Lan Minh', groomName: 'Minh', brideName: 'Lan', filePath: project });
  // The second inner spread holds photos with faces for the face framing step; the first stays empty.
  faceSpreadId = album.spreads[2].id;
  if (hasFacePhotos()) addFacePhotos(album, album.spreads[2], join(home, 'Photos'));
  saveProject(bin, project, album, { carryOver: { kind: 'none' }, revision: 0 });
  ({ driver, session } = await openAlbumWindow(bin, project, join(work, 'app.log')));
});

after(async () => {
  if (session) await session.close();
  driver?.stop();
  await bridge?.close();
});

step('Ctrl+J opens the assistant on its first tool', async () => {
  pressKeys('ctrl+j');
  await ui.find(ui.inDialog(`//*[@data-testid='ai-page-copy']`), 'the assistant dialog');
  assert.equal(await ui.text('[role="dialog"] .fc-dialog-title'), 'AI assistant');
  assert.equal(await ui.text('[data-testid="ai-badge"]'), 'Uses Nubo AI');
});

step('Settings shows Codex and Claude Code on this computer, both signed in', async () => {
  await ui.navTo('settings');
  await ui.chooseSource('AI signed in on this computer');
  const state = (id) => ui.text(`[data-testid="ai-tool-${id}-state"]`);
  await until(async () => (await state('codex')) === 'Signed in' && (await state('claude')) === 'Signed in', 'both tools signed in', 150);
  const rows = await run(`() => [...document.querySelectorAll('[data-testid^="ai-tool-"][data-testid$="-state"]')].map((e) => e.closest('li').innerText.split('\\n')[0])`);
  assert.deepEqual(rows, ['Codex', 'Claude Code'], 'the preferred order');
  assert.equal(await run(`() => localStorage.getItem('nubo.ai.provider')`), 'machine');
  await run(`() => { document.activeElement?.blur(); return true; }`);
  const picture = await freshWindowPicture(session, join(shots, 'ai-assistant-settings.png'), { pointerAt: [5, 5] });
  if (docs) {
    mkdirSync(docs, { recursive: true });
    copyFileSync(picture, join(docs, 'ai-assistant-settings.png'));
  }
});

step('pairing with the studio Mac bridge on 127.0.0.1 shows "Paired with …" and the keyring holds it', async () => {
  await ui.chooseSource('Studio Mac via bridge');
  const address = ui.inDialog(`//label[normalize-space()='Bridge address']/following-sibling::input[1]`);
  await ui.type(address, bridge.url, 'the bridge address');
  await ui.type(ui.inDialog(`//input[@placeholder='000000']`), '123456', 'the pairing code');
  await ui.click(ui.inDialog(`//button[normalize-space()='Pair']`), 'Pair');
  await until(async () => (await ui.text('[data-testid="ai-paired-with"]')) === `Paired with ${bridge.url}`, '"Paired with …"', 150);
  assert.equal(await ui.text('[data-testid="ai-bridge-message"]'), 'Paired. The pairing is kept in the keyring.');
  await until(async () => (await ui.text('[data-testid="ai-bridge-engines"]')) !== null, 'the engines of the studio Mac', 100);
  assert.deepEqual((await ui.text('[data-testid="ai-bridge-engines"]')).trim().split('\n'),
    ['Codex', 'Signed in', 'Claude Code', 'Signed in', 'Gemini (Antigravity)', 'Not installed']);
  const stored = secretToolLookup('mac-ai-bridge-pairing');
  assert.ok(stored.includes(bridge.url), `the keyring item names the bridge: ${stored.length} bytes`);
  assert.ok(bridge.log.some((r) => r.url === '/pair' && JSON.parse(r.body).code === '123456'));
  assert.ok(bridge.log.some((r) => r.url === '/status' && r.auth?.startsWith('Bearer ')));
  // The token never reaches the page.
  const token = bridge.log.find((r) => r.auth)?.auth.slice('Bearer '.length);
  assert.equal(await run(`(t) => document.documentElement.outerHTML.includes(t) || JSON.stringify(localStorage).includes(t)`, token), false);
  await sleep(100);
});

step('Preferences open the assistant on its settings page; Ctrl+J opens it on the first tool again', async () => {
  pressKeys('Escape');
  await until(async () => (await run(`() => document.querySelectorAll('[role="dialog"]').length`)) === 0, 'the assistant to close');
  pressKeys('ctrl+comma');
  await ui.click(ui.inDialog(`//button[normalize-space()='Open AI assistant settings']`), 'Open AI assistant settings');
  await ui.find(ui.inDialog(`//*[@data-testid='ai-page-settings']`), 'the settings page');
  // The settings page reads the pairing from the keyring after it opens.
  await until(async () => (await ui.text('[data-testid="ai-paired-with"]')) === `Paired with ${bridge.url}`, 'the pairing read back from the keyring', 150);
  pressKeys('Escape');
  await until(async () => (await run(`() => document.querySelectorAll('[role="dialog"]').length`)) === 0, 'the assistant to close');
  pressKeys('ctrl+j');
  await ui.find(ui.inDialog(`//*[@data-testid='ai-page-copy']`), 'the first tool');
  assert.equal(await ui.text('[data-testid="ai-badge"]'), 'Uses Studio Mac via bridge');
});

step('the tools use the AI on this computer again for the steps that follow', async () => {
  pressKeys('Escape');
  await until(async () => (await run(`() => document.querySelectorAll('[role="dialog"]').length`)) === 0, 'the assistant to close');
  pressKeys('ctrl+j');
  await ui.navTo('settings');
  await ui.chooseSource('AI signed in on this computer');
  await until(async () => (await ui.text('[data-testid="ai-tool-codex-state"]')) === 'Signed in', 'Codex signed in', 150);
  await ui.navTo('copy');
  assert.equal(await ui.text('[data-testid="ai-badge"]'), 'Uses AI signed in on this computer');
});

step('Suggest copy through the stand-in codex inserts title and caption; one Ctrl+Z removes both', async () => {
  await suggestCopyStep({ ui, run, session, shots, docs, home });
});

step('a JPEG picked in Find font is shown, sent to the stand-in codex, and its fonts are listed', async () => {
  if (await run(`() => document.querySelector('[role="dialog"]') === null`)) pressKeys('ctrl+j');
  await findFontStep({ ui, run, session, shots, docs, home, photo: letteringPhoto });
});

step('a JPEG added in Template from images is shown as a reference and analysed into a plan', async () => {
  await templateFromImagesStep({ ui, run, home, photo: letteringPhoto });
});

step('face-aware framing on the second spread moves its photos through the real vision helper, and one Ctrl+Z takes that back', async (t) => {
  if (!hasFacePhotos()) return t.skip('python3-skimage sample photos are not installed');
  if (await run(`() => document.querySelectorAll('[role="dialog"]').length`) > 0) pressKeys('Escape');
  await until(async () => (await run(`() => document.querySelectorAll('[role="dialog"]').length`)) === 0, 'the assistant to close');
  await ui.click(`//*[contains(@class,'nubo-tile') and @data-spread-id='${faceSpreadId}']`, 'the second spread in the page strip');
  await until(() => run(`() => document.querySelectorAll('.nubo-page svg[role="img"] [data-node-type="photo"]').length === 2`), 'the spread with the photos');
  await faceFramingStep({ run, session, shots, project });
});
