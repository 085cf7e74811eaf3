// Design import in the real window, in one session, as a photographer new to
// it goes: the dialog opened from the "+" menu and from Mine's "Upload", a
// Photoshop file (made here with a type layer in Montserrat) picked through
// the real file dialog, one layer's role changed, the template saved to My templates and applied to the open spread
// (one Ctrl+Z), its empty frame filled by dragging from the Photos tab (one
// Ctrl+Z), the saved template applied to another spread (one Ctrl+Z), and
// there the title switched from its bitmap to live text and edited (one
// Ctrl+Z each). Last, a PDF whose page box is [0 0 0 0] and a PSD one byte
// over the 1 GiB this import reads are refused with their own sentences, the
// core's words under Details (the size read as 1025 MB, not as the limit).
// The review screen's picture is design-import-review.png in NUBO_E2E_SHOTS
// (docs/design-import-review.png).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, realpathSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerFileDialog, dragPhotoIntoEmptyFrame, freshWindowPicture, pressKeys, until } from '../e2e-shell/webdriver.mjs';
import { makePhotos, openAlbumWindow } from '../e2e-export/album.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { createDocument, createPhotoNode } from '../../frontend/src/document/model.js';
import { makeDesignPsd } from './make-psd.mjs';
import { pdfOfObjects } from '../../frontend/test/design-import/pdf-fixtures.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const folder = join(process.env.HOME, 'Albums');
const project = join(folder, 'Thiết kế.nubo');
const design = join(process.env.HOME, 'Designs', 'Lan Minh trang.psd');

let driver;
let session;
let albumDoc;
const run = (fn, ...args) => session.run(fn, ...args);
const scope = '.fc-panel.is-left';
const MINE = '[data-templates-panel="mine"]';
const DIALOG = '[role="dialog"]';

async function element(css) {
  return until(async () => {
    const list = await session.request('POST', '/elements', { using: 'css selector', value: css });
    return list.length > 0 ? Object.values(list[0])[0] : null;
  }, css, 60);
}
async function clickCss(css) {
  await run(`(c) => { document.querySelector(c)?.scrollIntoView({ block: 'center' }); return true; }`, css);
  await session.request('POST', `/element/${await element(css)}/click`, {});
}
async function press(within, text) {
  await until(() => run(`(s, t) => {
    const b = [...document.querySelectorAll(s + ' button, ' + s + ' [role="tab"]')].find((x) => (x.getAttribute('aria-label') ?? x.textContent).trim() === t && !x.disabled);
    if (!b) return false;
    b.setAttribute('data-e2e', t);
    return true;
  }`, within, text), `the button "${text}"`, 80);
  await clickCss(`${within} [data-e2e="${text}"]`);
}
const choose = (css, value) => run(`(c, v) => {
  const select = document.querySelector(c);
  if (!select) return false;
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, v);
  select.dispatchEvent(new Event('change', { bubbles: true }));
  return true;
}`, css, value);
const layers = () => run(`() => [...document.querySelectorAll('.nubo-page svg[role="img"] [data-node-id]')].map((n) => n.getAttribute('data-node-type'))`);
const emptySlots = () => run(`() => document.querySelectorAll('[data-empty-slot]').length`);
const textOf = (css) => run(`(c) => document.querySelector(c)?.textContent ?? null`, css);
const phase = () => run(`() => document.querySelector('[data-testid="design-import"]')?.dataset.phase ?? null`);
const subTab = (name) => run(`(n) => { const t = [...document.querySelectorAll('.fc-panel.is-left [role="tab"]')].find((x) => x.textContent.trim() === n); t?.click(); return Boolean(t); }`, name);
const centreOf = (css) => run(`(c) => { const r = document.querySelector(c).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; }`, css);
const titleId = () => run(`() => document.querySelector('.nubo-page svg[role="img"] [data-node-type="text"]')?.getAttribute('data-node-id') ?? null`);
const liveText = (id) => run(`(id) => [...document.querySelectorAll('.nubo-page svg[role="img"] [data-node-id="' + id + '"] text')].map((t) => t.textContent).join('')`, id);
/** Clicks at a point of the viewport: `button` 2 for the context menu, `count` 2 for a double click. */
async function clickAt(p, { button = 0, count = 1 } = {}) {
  const press = [{ type: 'pointerDown', button }, { type: 'pointerUp', button }];
  await session.request('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
    { type: 'pointerMove', x: Math.round(p.x), y: Math.round(p.y), origin: 'viewport' }, ...Array.from({ length: count }, () => press).flat(),
  ] }] });
  await session.request('DELETE', '/actions');
}

/** A 25 × 35 cm album: the first inner spread empty, the second with three photos; a fourth photo on no spread. */
function saveTheAlbum() {
  mkdirSync(folder, { recursive: true });
  const photos = makePhotos(join(process.env.HOME, 'Photos'));
  const doc = createDocument({
    innerSpreadCount: 2, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10,
    name: 'Lan & Minh', brideName: 'Lan', groomName: 'Minh', filePath: project,
  });
  doc.assets = photos.map((p) => ({
    id: `asset-${p.name}`, name: `${p.name}.jpg`, originalPath: p.path, width: p.width, height: p.height,
    rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: '', thumbUrl: '',
  }));
  const T = (x, y, width, height) => ({ x, y, width, height, rotation: 0 });
  const second = doc.spreads.filter((s) => !s.isCover)[1];
  second.nodes = ['astronaut', 'coffee', 'chelsea'].map((name, i) => ({
    ...createPhotoNode({ name, assetId: `asset-${name}`, transform: T(60 + i * 480, 120, 420, 600) }), id: `node-${name}`, zIndex: i + 1,
  }));
  doc.currentSpreadId = doc.spreads.find((s) => !s.isCover).id;
  saveProject(bin, project, doc, { carryOver: { kind: 'none' }, revision: 0 });
  return doc;
}

before(async () => {
  mkdirSync(join(process.env.HOME, 'Designs'), { recursive: true });
  makeDesignPsd(design);
  // the file as Photoshop would list it: the type layer with its font
  const check = execFileSync('/usr/bin/python3', ['-c', `
from psd_tools import PSDImage
import sys
p = PSDImage.open(sys.argv[1])
for l in p:
    print(l.name + '|' + l.kind)
`, design], { encoding: 'utf8' });
  assert.equal(check.trim(), ['Background|pixel', 'Ảnh 1|pixel', 'Ảnh 2|pixel', 'Hoa|pixel', 'Tiêu đề|type', '#guide|pixel'].join('\n'));
  albumDoc = saveTheAlbum();
  ({ driver, session } = await openAlbumWindow(bin, project, join(work, 'app.log')));
  await until(() => run(`() => !!document.querySelector('.nubo-page svg[role="img"]')`), 'the canvas');
  await press(scope, 'Templates');
  await subTab('Mine');
  await until(() => run(`() => /No templates yet/.test(document.querySelector('${MINE}')?.textContent ?? '')`), 'the empty Mine list', 100);
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('Upload reads the Photoshop file into a review; a changed role rebuilds it; saved to My templates', async () => {
  // the tab's "+" menu opens the same dialog
  await clickCss('[data-action="add-template"]');
  await until(() => run(`() => { const i = [...document.querySelectorAll('[role="menuitem"]')].find((x) => x.textContent.trim() === 'Import a PSD template…'); if (!i) return false; i.click(); return true; }`), 'Import a PSD template… in the + menu', 60);
  await until(() => run(`() => document.querySelector('${DIALOG} .fc-dialog-title')?.textContent === 'Import template from Photoshop'`), 'the import dialog from the + menu');
  await press(DIALOG, 'Close');
  await until(async () => (await run(`() => document.querySelectorAll('${DIALOG}').length`)) === 0, 'the dialog closed', 60);

  await clickCss(`${MINE} [data-action="upload-design"]`);
  await until(() => run(`() => document.querySelector('${DIALOG} .fc-dialog-title')?.textContent === 'Import template from Photoshop'`), 'the import dialog');
  await clickCss(`${DIALOG} [data-action="choose-design"]`);
  await answerFileDialog('Choose a PSD, PSB, AI or PDF file', design);
  await until(async () => (await phase()) === 'ready', 'the review', 300);
  assert.equal(await textOf('[data-testid="import-size"]'), 'Single-page template · 249.9 × 350.0 mm · 984 × 1378 px');
  assert.equal(await textOf('[data-testid="import-counts"]'), '2 photo frames · 2 image layers · 1 text bitmaps · 1 ignored');
  const guide = await run(`() => [...document.querySelectorAll('[data-layer-role]')].map((r) => r.querySelector('.dir-item-detail').textContent)`);
  assert.ok(guide.includes('Pixels · named as a guide or note'), guide.join(' / '));

  // the flower is not wanted: its role becomes Ignore and the layout is rebuilt
  const flower = await run(`() => [...document.querySelectorAll('[data-layer-role]')].find((r) => r.querySelector('select').getAttribute('aria-label') === 'Role of "Hoa"')?.dataset.layerRole ?? null`);
  assert.ok(flower !== null, 'the flower has a role selector');
  await choose(`[data-layer-role="${flower}"] select`, 'ignore');
  await until(async () => (await textOf('[data-testid="import-counts"]')) === '2 photo frames · 1 image layers · 1 text bitmaps · 2 ignored', 'the rebuilt counts', 200);
  await until(async () => (await phase()) === 'ready', 'ready again', 100);

  mkdirSync(shots, { recursive: true });
  await run(`() => { document.activeElement?.blur(); return true; }`);
  const picture = join(shots, 'design-import-review.png');
  await freshWindowPicture(session, picture);
  const [w] = execFileSync('identify', ['-format', '%w %h', picture], { encoding: 'utf8' }).split(' ').map(Number);
  assert.ok(w >= 1200, `the picture is ${w} px wide`);

  await clickCss(`${DIALOG} [data-action="save-design"]`);
  await until(() => run(`() => [...document.querySelectorAll('${DIALOG}')].some((d) => d.querySelector('.fc-dialog-title')?.textContent === 'Save to My templates')`), 'the name dialog');
  await press(`${DIALOG}:last-of-type`, 'Save');
  await until(() => run(`() => /Added "Lan Minh trang" to My templates/.test(document.querySelector('[data-testid="design-import"]')?.textContent ?? '')`), 'the saved status', 200);
});

test('applied to the open spread in one undo step; its empty frame filled from the Photos tab in another', async () => {
  await choose(`${DIALOG} select[aria-label="Page"]`, 'leftPage');
  await clickCss(`${DIALOG} [data-action="apply-design"]`);
  await until(() => run(`() => /Template applied to the spread/.test(document.querySelector('[data-testid="design-import"]')?.textContent ?? '')`), 'the applied status', 100);
  await press(DIALOG, 'Close');
  await until(async () => (await run(`() => document.querySelectorAll('${DIALOG}').length`)) === 0, 'the dialog closed', 60);
  const applied = await until(async () => { const l = await layers(); return l.length === 4 ? l : null; }, 'background, two frames and the title on the page', 100);
  assert.deepEqual([...applied].sort(), ['element', 'photo', 'photo', 'text']);
  // the one photo on no spread went into a frame; one frame is left empty
  await until(async () => (await emptySlots()) === 1, 'one empty frame', 60);
  pressKeys('ctrl+z');
  await until(async () => (await layers()).length === 0, 'the apply taken back by one Ctrl+Z', 60);
  pressKeys('ctrl+shift+z');
  await until(async () => (await layers()).length === 4, 'applied again', 60);

  await press(scope, 'Photos');
  await until(() => run(`() => document.querySelectorAll('.ph-tab .ph-tile').length === 4`), 'the four photos', 60);
  await dragPhotoIntoEmptyFrame(session);
  await until(async () => (await emptySlots()) === 0, 'a dragged photo fills the frame', 60);
  assert.equal((await layers()).length, 4, 'the photo went into the frame, not beside it');
  pressKeys('ctrl+z');
  await until(async () => (await emptySlots()) === 1, 'the drag taken back by one Ctrl+Z', 60);
  pressKeys('ctrl+shift+z');
  await until(async () => (await emptySlots()) === 0, 'filled again', 60);
});

test('the saved template applied to another spread from Mine in one undo step', async () => {
  await press(scope, 'Templates');
  await subTab('Mine');
  await until(() => run(`() => document.querySelectorAll('${MINE} [data-template-id]').length === 1`), 'the saved template in Mine', 100);
  const second = albumDoc.spreads.filter((s) => !s.isCover)[1].id;
  const isOpen = () => run(`(id) => document.querySelector('.nubo-strip-list [aria-current="true"]')?.dataset.spreadId === id`, second);
  for (let attempt = 0; attempt < 3 && !(await isOpen()); attempt += 1) {
    await clickAt(await centreOf(`.nubo-strip-list [data-spread-id="${second}"]`));
    await until(isOpen, 'the second spread open', 20).catch(() => {});
  }
  assert.ok(await isOpen(), 'the second spread open');
  let own = [];
  await until(async () => {
    own = await layers();
    return own.length >= 2 && own.every((type) => type === 'photo');
  }, 'the second spread\'s own photos in its layers', 60).catch(() => assert.fail(`the second spread's layers: ${own.join(' ')}`));
  await run(`() => { const t = document.querySelector('${MINE} [data-template-id]'); t.focus(); t.click(); return true; }`);
  pressKeys('Return');
  await until(async () => (await layers()).includes('text'), 'the template on the second spread', 100);
  pressKeys('ctrl+z');
  await until(async () => JSON.stringify(await layers()) === JSON.stringify(own), 'its own photos back after one Ctrl+Z', 60);
  pressKeys('ctrl+shift+z');
  await until(async () => (await layers()).includes('text'), 'the template there again', 60);
});

test('the title bitmap switched to live text from its layer menu, then edited in place; one Ctrl+Z each', async () => {
  const id = await titleId();
  assert.ok(id, 'the title on the page');
  assert.equal(await liveText(id), '', 'shown as its bitmap');
  const at = await centreOf(`.nubo-page svg[role="img"] [data-node-id="${id}"]`);
  await clickAt(at, { button: 2 });
  await until(() => run(`() => { const i = [...document.querySelectorAll('[role="menuitem"]')].find((x) => x.textContent.trim() === 'Switch to live text'); if (!i) return false; i.click(); return true; }`), 'Switch to live text in the layer menu', 60);
  const planned = await until(() => run(`() => {
    const d = [...document.querySelectorAll('[role="dialog"]')].find((x) => x.querySelector('.fc-dialog-title')?.textContent === 'Switch to live text');
    const b = document.querySelector('[data-testid="live-text-accept"]');
    if (b && !b.disabled) return 'ready';
    return d && d.querySelector('[role="alert"]') ? d.textContent : null;
  }`), 'the planned switch', 200);
  assert.equal(planned, 'ready');
  assert.match(await textOf('[data-testid="live-text-deviation"]'), /^Up to [\d.,]+ mm away from the bitmap \(estimated from the text box\)\.$/u);
  await clickCss('[data-testid="live-text-accept"]');
  await until(async () => (await liveText(id)) === 'Lan & Minh', 'the title as live text', 100);
  pressKeys('ctrl+z');
  await until(async () => (await liveText(id)) === '', 'the bitmap back after one Ctrl+Z', 60);
  pressKeys('ctrl+shift+z');
  await until(async () => (await liveText(id)) === 'Lan & Minh', 'live again', 60);

  await clickAt(at, { count: 2 });
  await until(() => run(`() => !!document.querySelector('.nubo-text-editor')`), 'the in-place text editor', 60);
  pressKeys('ctrl+a');
  execFileSync('xdotool', ['type', '--delay', '40', 'Forever']);
  pressKeys('ctrl+Return');
  await until(async () => (await liveText(id)) === 'Forever', 'the typed title on the page', 60);
  pressKeys('ctrl+z');
  await until(async () => (await liveText(id)) === 'Lan & Minh', 'the typing taken back by one Ctrl+Z', 60);
  pressKeys('ctrl+shift+z');
  await until(async () => (await liveText(id)) === 'Forever', 'typed again', 60);
});

test('a PDF with an empty page box and a PSD one byte over 1 GiB are refused with their own sentences, the core\'s words under Details', async () => {
  const empty = join(process.env.HOME, 'Designs', 'empty-page.pdf');
  writeFileSync(empty, pdfOfObjects(['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 0 0] /Contents 4 0 R >>', '<< /Length 0 >>\nstream\n\nendstream']));
  // sparse: refused from its size, never read
  const huge = join(process.env.HOME, 'Designs', 'huge.psd');
  writeFileSync(huge, Buffer.from([0x38, 0x42, 0x50, 0x53, 0, 1]));
  truncateSync(huge, 2 ** 30 + 1);
  const cases = [
    [empty, 'The PDF page size could not be read.', 'The PDF page size is empty'],
    [huge, 'The Photoshop file is too large to import: this import reads files of up to 1024 MB. Save a copy with fewer or merged layers in Photoshop.',
      `${realpathSync(huge)} is 1025 MB; this import takes files up to 1024 MB`],
  ];
  pressKeys('Escape');
  await press(scope, 'Templates');
  await subTab('Mine');
  await clickCss(`${MINE} [data-action="upload-design"]`);
  await until(() => run(`() => document.querySelector('${DIALOG} .fc-dialog-title')?.textContent === 'Import template from Photoshop'`), 'the import dialog');
  for (const [path, sentence, details] of cases) {
    await clickCss(`${DIALOG} [data-action="choose-design"]`);
    await answerFileDialog('Choose a PSD, PSB, AI or PDF file', path);
    await until(async () => (await phase()) === 'error', `the refusal of ${path}`, 300);
    const shown = await run(`() => ({ title: document.querySelector('.dir-error p')?.textContent, details: document.querySelector('.dir-error [data-testid="failure-details"] code')?.textContent })`);
    assert.deepEqual(shown, { title: sentence, details }, path);
    await press(`${DIALOG} .dir-error`, 'Close');
    await until(async () => (await phase()) !== 'error', 'the refusal dismissed', 60);
  }
  await press(DIALOG, 'Close');
  await until(async () => (await run(`() => document.querySelectorAll('${DIALOG}').length`)) === 0, 'the dialog closed', 60);
});
