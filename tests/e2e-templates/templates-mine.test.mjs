// My templates in the real window, in one session, as a photographer uses
// them: "Save layout" stores the open spread in Mine (its files checked on
// disk), the template goes onto another spread and one Ctrl+Z takes it back;
// the album is saved as a full-album template and applied (one Ctrl+Z
// again); the tab's "+" menu opens Save layout from another sub-tab, and a
// Mine tile and a full-album tile dragged onto the page apply there (each
// one Ctrl+Z); an archive exported and imported again (one carrying a
// drawing too complex to draw, and one holding more layers than a page can
// use, are refused, saying why; one holding a drawing with a script is
// refused by the library, naming the archive and the drawing); then the album is
// saved, read back with unzip and jq, and reopened in a new window with its
// spreads as left; last, a spread given a blurred background is saved again
// (its name asked first) and its tile shows the background and grey slots.
// A template whose index gives a 0.09 mm side is damaged and never listed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerFileDialog, freshWindowPicture, pageOrigin, pointerClick, pointerDrag, pressKeys, sleep, until, xdotool } from '../e2e-shell/webdriver.mjs';
import { makePhotos, openAlbumWindow, saveAlbum } from '../e2e-export/album.mjs';
import { readSavedDocument } from '../e2e-shell/album-window.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { HEAVY_DRAWINGS } from '../../frontend/test/svg/heavy-drawings.js';

/** A copy of the archive `from` whose template also holds a decoration drawn with `svg` (named "Lace border"). */
function archiveWithDrawing(from, to, svg) {
  const markup = join(process.env.HOME, 'lace.svg');
  writeFileSync(markup, svg);
  execFileSync('python3', ['-c', `
import json, sys, zipfile
src, dst, svg = sys.argv[1:4]
with zipfile.ZipFile(src) as a, zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as b:
    for info in a.infolist():
        data = a.read(info.filename)
        if info.filename == 'template.json':
            doc = json.loads(data)
            doc['nodes'].append({'id': 'lace', 'type': 'element', 'name': 'Lace border', 'assetUrl': '', 'svgContent': open(svg).read(),
                'transform': {'x': 100, 'y': 100, 'width': 400, 'height': 400, 'rotation': 0}, 'zIndex': 99})
            data = json.dumps(doc).encode()
        elif info.filename == 'meta.json':
            meta = json.loads(data)
            meta['name'] = 'Lace layout'
            data = json.dumps(meta).encode()
        b.writestr(info.filename, data)
`, from, to, markup]);
}

/** A copy of the archive `from` that also holds the file `name` with the text `content`. */
function archiveWithFile(from, to, name, content) {
  execFileSync('python3', ['-c', `
import sys, zipfile
src, dst, name, content = sys.argv[1:5]
with zipfile.ZipFile(src) as a, zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as b:
    for info in a.infolist():
        b.writestr(info.filename, a.read(info.filename))
    b.writestr(name, content)
`, from, to, name, content]);
}

/** A copy of the archive `from` whose template holds `count` small layers (named "Busy layout"). */
function archiveWithLayers(from, to, count) {
  execFileSync('python3', ['-c', `
import json, sys, zipfile
src, dst, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
with zipfile.ZipFile(src) as a, zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as b:
    for info in a.infolist():
        data = a.read(info.filename)
        if info.filename == 'template.json':
            doc = json.loads(data)
            doc['nodes'] = [{'id': 'n%d' % i, 'type': 'shape', 'name': 'Dot %d' % i,
                'transform': {'x': i % 500, 'y': i % 300, 'width': 4, 'height': 4, 'rotation': 0}} for i in range(count)]
            data = json.dumps(doc).encode()
        elif info.filename == 'meta.json':
            meta = json.loads(data)
            meta['name'] = 'Busy layout'
            data = json.dumps(meta).encode()
        b.writestr(info.filename, data)
`, from, to, String(count)]);
}

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const folder = join(process.env.HOME, 'Albums');
const project = join(folder, 'Lan Minh.nubo');

let driver;
let session;
let albumDoc;
const run = (fn, ...args) => session.run(fn, ...args);
const scope = '.fc-panel.is-left';
const MINE = '[data-templates-panel="mine"]';
const ALBUM = '[data-templates-panel="album"]';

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
const layerCount = () => run(`() => document.querySelectorAll('.nubo-page svg[role="img"] [data-node-id]').length`);
const tiles = (panel) => run(`(p) => document.querySelectorAll(p + ' [data-template-id]').length`, panel);
const innerIds = () => run(`() => [...document.querySelectorAll('.nubo-strip-list [data-spread-id]')].map((t) => t.dataset.spreadId)`);
/** Shows a sub-tab of the Templates tab when the tab has one by that name. */
const subTab = (name) => run(`(n) => { const t = [...document.querySelectorAll('.fc-panel.is-left [role="tab"]')].find((x) => x.textContent.trim() === n); t?.click(); return true; }`, name);
const nodeIds = () => run(`() => [...document.querySelectorAll('.nubo-page svg[role="img"] [data-node-id]')].map((n) => n.dataset.nodeId)`);
const centreOf = (css) => run(`(c) => { const r = document.querySelector(c).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; }`, css);
const pagePoint = (fx, fy) => run(`(fx, fy) => { const r = document.querySelector('.nubo-page').getBoundingClientRect(); return { x: r.left + r.width * fx, y: r.top + r.height * fy }; }`, fx, fy);
const menuItem = (label) => until(() => run(`(l) => { const i = [...document.querySelectorAll('[role="menuitem"]')].find((x) => x.querySelector('.fc-menu-item-label')?.textContent.trim() === l);
  return i ? { disabled: i.getAttribute('aria-disabled'), tip: i.title, menu: i.closest('[role="menu"]').getAttribute('aria-label') } : null; }`, label), label, 60);
const clickMenuItem = (label) => until(() => run(`(l) => { const i = [...document.querySelectorAll('[role="menuitem"]')].find((x) => x.querySelector('.fc-menu-item-label')?.textContent.trim() === l); if (!i) return false; i.click(); return true; }`, label), label, 60);
/** A drag with the real pointer (xdotool) between two points of the viewport. */
const dragBetween = (from, to, steps = 14) => pointerDrag(session, from, to, { steps, stepMs: 50, holdMs: 200, afterMs: 300 });
const library = () => join(process.env.XDG_DATA_HOME ?? join(process.env.HOME, '.local/share'));

before(async () => {
  mkdirSync(folder, { recursive: true });
  albumDoc = saveAlbum(bin, project, makePhotos(join(work, 'photos')), 2);
  // The first inner spread carries the page label the photo planner writes.
  albumDoc.spreads[1].label = 'Trang 1–2';
  saveProject(bin, project, albumDoc, { carryOver: { kind: 'none' }, revision: 1 });
  // A template an edited or damaged index gives a 0.09 mm side: damaged, so never
  // listed (every count of Mine tiles below holds only without it).
  const templates = join(library(), 'com.nubo.album', 'user-templates');
  mkdirSync(join(templates, 'tpl-tiny'), { recursive: true });
  writeFileSync(join(templates, 'tpl-tiny', 'template.json'), JSON.stringify({ format: 'nubo-template', version: 1, pageMode: 'single', widthMm: 200, heightMm: 200, nodes: [] }));
  writeFileSync(join(templates, 'index.json'), JSON.stringify({ version: 1, templates: [
    { id: 'tpl-tiny', name: 'Tiny page', group: null, pageMode: 'single', widthMm: 0.09, heightMm: 200, createdMs: 1, modifiedMs: 1, previewFile: null },
  ] }, null, 2));
  ({ driver, session } = await openAlbumWindow(bin, project, join(work, 'app.log')));
  await until(() => run(`() => !!document.querySelector('.nubo-page svg[role="img"]')`), 'the canvas');
  await press('.fc-panel.is-left', 'Templates');
  await subTab('Mine');
  await until(() => run(`() => /No templates yet/.test(document.querySelector('${MINE}')?.textContent ?? '')`), 'the empty Mine list, without the damaged template', 100);
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('Save layout stores the open spread in Mine; applied to another spread in one step that one Ctrl+Z takes back', async () => {
  await subTab('Mine');
  await press(scope, 'Save layout');
  await until(() => run(`() => /3 photo frames|2 photo frames/.test(document.querySelector('[role="dialog"]')?.textContent ?? '')`), 'the save dialog summary');
  // The planner's Vietnamese page label is proposed as the English window names those pages.
  assert.equal(await run(`() => document.querySelector('[role="dialog"] input[aria-label="Name"]')?.value`), 'Pages 1–2');
  await press('[role="dialog"]', 'Save');
  await until(async () => (await tiles(MINE)) === 1, 'the saved template listed', 150);
  assert.equal(await run(`(p) => document.querySelector(p + ' [data-template-id="tpl-tiny"]')`, MINE), null, 'the damaged template is still not listed');
  const index = JSON.parse(readFileSync(join(library(), 'com.nubo.album', 'user-templates', 'index.json'), 'utf8'));
  assert.deepEqual(index.templates.map((t) => t.name), ['Tiny page', 'Pages 1–2'], 'the damaged entry stays in the index the library writes');
  // A single click only selects; the tile's tip says what a double-click does.
  assert.equal(await run(`(p) => document.querySelector(p + ' [data-template-id]').title`, MINE), 'Pages 1–2 · Double-click to apply');
  const previews = execFileSync('bash', ['-c', `find "${library()}" -path '*user-templates*' -name preview.jpg`], { encoding: 'utf8' }).trim().split('\n').filter(Boolean);
  assert.equal(previews.length, 1, 'one stored preview');
  const [w, h, q] = execFileSync('identify', ['-format', '%w %h %Q', previews[0]], { encoding: 'utf8' }).split(' ').map(Number);
  assert.ok(Math.max(w, h) <= 640 && Math.max(w, h) >= 600, `${w}×${h}`);
  assert.equal(q, 88);

  await clickCss(`.nubo-strip-list [data-spread-id="${albumDoc.spreads[2].id}"]`);
  await until(async () => (await layerCount()) === 3, 'the second inner spread', 60);
  await clickCss(`${MINE} [data-template-id]`);
  pressKeys('Return');
  await until(async () => (await layerCount()) === 4, 'the template on the spread (own text kept, photos moved into its frames)', 100);
  pressKeys('ctrl+z');
  await until(async () => (await layerCount()) === 3, 'taken back by one Ctrl+Z', 60);
  pressKeys('ctrl+shift+z');
  await until(async () => (await layerCount()) === 4, 'applied again', 60);
});

test('a template with fewer frames than the spread has photos names the photo that left; the album keeps it', async () => {
  // The second inner spread shows the template's two frames; the album's fourth photo goes beside them.
  await press(scope, 'Photos');
  await until(() => run(`() => document.querySelectorAll('.ph-tab .ph-tile').length === 4`), 'the four photos', 60);
  const frames = () => run(`() => document.querySelectorAll('.nubo-page svg[role="img"] [data-node-type="photo"]').length`);
  await until(async () => (await frames()) === 2, 'the two template frames', 60);
  const origin = await pageOrigin(session);
  const at = await centreOf('.ph-tab .ph-tile[data-asset-id="asset-coffee"]');
  await pointerClick(session, { x: Math.round(origin.x + at.x), y: Math.round(origin.y + at.y) }, { double: true, what: 'the double-click on coffee.jpg' });
  await until(async () => (await frames()) === 3, 'coffee.jpg placed as a third photo', 60);

  // "Apply, replace" from the tile's menu: three photos for two frames.
  await press(scope, 'Templates');
  await subTab('Mine');
  await until(async () => (await tiles(MINE)) === 1, 'the Mine list', 100);
  await run(`() => { const t = document.querySelector('${MINE} [data-template-id]'); const r = t.getBoundingClientRect();
    t.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: r.left + 20, clientY: r.top + 20 })); return true; }`);
  await clickMenuItem('Apply, replace');
  const left = await until(() => run(`() => document.querySelector('${MINE} [data-testid="photos-left"]')?.textContent ?? null`),
    'the notice naming the photo that left the spread', 100);
  assert.match(left, /^1 photo left the spread: (astronaut|coffee|chelsea|dress)\.jpg\. The template has no frame left for it\. It stays in the photo library/);
  assert.match(await run(`() => document.querySelector('${MINE} .tpl-status').textContent`), /^Applied template "/);
  assert.equal(await frames(), 2);
  await press(scope, 'Photos');
  await until(() => run(`() => document.querySelectorAll('.ph-tab .ph-tile').length === 4`), 'still four photos in the album', 60);
  // Back to the spread as test one left it: the apply, then the placing.
  pressKeys('ctrl+z');
  await until(async () => (await frames()) === 3, 'the apply taken back', 60);
  pressKeys('ctrl+z');
  await until(async () => (await frames()) === 2, 'the placing taken back', 60);
  await press(scope, 'Templates');
});

test('the album as a full-album template, applied over the album in one step', async () => {
  await subTab('Full album');
  await press(scope, 'Save full album as template…');
  await until(() => run(`() => /2 spreads/.test(document.querySelector('[role="dialog"]')?.textContent ?? '')`), 'the album summary');
  await press('[role="dialog"]', 'Save');
  await until(async () => (await tiles(ALBUM)) === 1, 'the full-album template listed', 150);
  await until(() => run(`() => { const g = document.querySelector('${ALBUM}'); g.querySelector('[data-template-id]').focus(); g.querySelector('[data-template-id]').click(); return true; }`), 'focus');
  pressKeys('Return');
  await press('[role="dialog"]', 'Apply full album');
  await until(() => run(`() => /Applied ".*" \\(4 spreads · filled/.test(document.querySelector('${ALBUM}').textContent)`), 'the applied notice', 100);
  const before = await innerIds();
  pressKeys('ctrl+z');
  await until(async () => JSON.stringify(await innerIds()) !== JSON.stringify(before), 'the old album back after one Ctrl+Z', 60);
  pressKeys('ctrl+shift+z');
  await until(async () => JSON.stringify(await innerIds()) === JSON.stringify(before), 'the template album again', 60);
  mkdirSync(shots, { recursive: true });
  await freshWindowPicture(session, join(shots, 'templates-mine.png'));
});

test('"Add template" opens Save layout from another sub-tab; Mine and full-album tiles dropped on the page apply there', async () => {
  await subTab('Vault');
  await clickCss('[data-action="add-template"]');
  const psd = await menuItem('Import a PSD template…');
  assert.notEqual(psd.disabled, 'true');
  assert.equal(psd.menu, 'Add template');
  await clickMenuItem('Save this page as a template…');
  await until(() => run(`() => /Save layout as template/.test(document.querySelector('[role="dialog"]')?.textContent ?? '')
    && !!document.querySelector('${MINE}')`), 'Mine shown with the Save layout dialog', 80);
  await press('[role="dialog"]', 'Cancel');
  await until(async () => (await tiles(MINE)) === 1, 'Mine listed', 100);

  // A Mine tile dropped on the right page asks how to apply it.
  const shown = await nodeIds();
  await dragBetween(await centreOf(`${MINE} [data-template-id]`), await pagePoint(0.75, 0.5));
  assert.equal((await menuItem('Apply, replace layers in the area')).menu, 'How to apply the dropped template');
  await clickMenuItem('Apply, replace layers in the area');
  await until(async () => JSON.stringify(await nodeIds()) !== JSON.stringify(shown)
    && /Applied template /.test(await run(`() => document.querySelector('${MINE}').textContent`)), 'the dropped template on the page', 100);
  pressKeys('ctrl+z');
  await until(async () => JSON.stringify(await nodeIds()) === JSON.stringify(shown), 'taken back by one Ctrl+Z', 60);

  // A full-album tile dropped on the page applies the whole album with photos.
  await subTab('Full album');
  const strip = await innerIds();
  await until(async () => (await tiles(ALBUM)) === 1, 'the full-album list', 100);
  await dragBetween(await centreOf(`${ALBUM} [data-template-id]`), await pagePoint(0.5, 0.5));
  await press('[role="dialog"]', 'Apply full album');
  await until(async () => JSON.stringify(await innerIds()) !== JSON.stringify(strip)
    && /Applied ".*" \(4 spreads · filled/.test(await run(`() => document.querySelector('${ALBUM}').textContent`)), 'the album from the dropped tile', 100);
  pressKeys('ctrl+z');
  await until(async () => JSON.stringify(await innerIds()) === JSON.stringify(strip), 'the album before the drop after one Ctrl+Z', 60);
});

test('a template exported to a .nubo-tpl archive imports again; a deleted one goes to the Trash', async () => {
  await subTab('Mine');
  await until(async () => (await tiles(MINE)) === 1, 'the Mine list', 100);
  const archive = join(process.env.HOME, 'Lan layout.nubo-tpl');
  const menu = async (label) => {
    await run(`() => { const t = document.querySelector('${MINE} [data-template-id]'); const r = t.getBoundingClientRect();
      t.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: r.left + 20, clientY: r.top + 20 })); return true; }`);
    await until(() => run(`(l) => { const i = [...document.querySelectorAll('[role="menuitem"]')].find((x) => x.textContent.trim() === l); if (!i) return false; i.click(); return true; }`, label), label, 60);
  };
  await menu('Export to file (.nubo-tpl)…');
  await answerFileDialog('Export Nubo Album template', join(process.env.HOME, 'Lan layout'));
  await until(() => run(`() => /Exported template/.test(document.querySelector('${MINE}').textContent)`), 'the export notice', 100);
  execFileSync('unzip', ['-t', archive], { encoding: 'utf8' });
  const entries = execFileSync('unzip', ['-Z1', archive], { encoding: 'utf8' });
  assert.match(entries, /preview\.jpg/);

  // The list is read again after each import; the tiles shown stay meanwhile.
  await run(`(p) => {
    const panel = document.querySelector(p);
    window.e2eMineBlanked = false;
    new MutationObserver(() => { if (!panel.querySelector('[data-template-id]')) window.e2eMineBlanked = true; })
      .observe(panel, { childList: true, subtree: true });
    return true;
  }`, MINE);
  await press(scope, 'Import template file (.nubo-tpl)…');
  await answerFileDialog('Import Nubo Album template', archive);
  await until(async () => (await tiles(MINE)) === 2, 'the imported template listed', 150);

  // An archive whose template carries a drawing the window cannot draw: refused, saying why; nothing is added.
  const heavy = join(process.env.HOME, 'Lace layout.nubo-tpl');
  archiveWithDrawing(archive, heavy, HEAVY_DRAWINGS[0][1]);
  await press(scope, 'Import template file (.nubo-tpl)…');
  await answerFileDialog('Import Nubo Album template', heavy);
  const said = 'The drawing “Lace border” of this template is too complex to draw: its masks, clips, blurs, patterns, see-through groups and blend modes need more than 32 picture layers of their own. Simplify it in a vector editor, or use a PNG of it.';
  await until(() => run(`(t) => document.querySelector('${MINE}').textContent.includes(t)`, said), 'the refusal of the heavy archive', 150);
  assert.equal(await run(`() => document.querySelector('${MINE} .tpl-status.is-error > span').textContent`), '“Lace layout.nubo-tpl” was not imported');
  assert.doesNotMatch(await run(`() => document.querySelector('${MINE}').textContent`), /Try again/);
  assert.equal(await tiles(MINE), 2, 'the refused template is not listed');

  // An archive whose template holds more layers than a page can use: refused by the library, naming the bounds.
  const busy = join(process.env.HOME, 'Busy layout.nubo-tpl');
  archiveWithLayers(archive, busy, 2001);
  await press(scope, 'Import template file (.nubo-tpl)…');
  await answerFileDialog('Import Nubo Album template', busy);
  const bounds = 'This template holds more layers than a page can use: at most 2,000 on one page or spread and 20,000 in a full album.';
  await until(() => run(`(t) => document.querySelector('${MINE}').textContent.includes(t)`, bounds), 'the refusal of the busy archive', 150);
  assert.equal(await tiles(MINE), 2, 'the busy template is not listed');

  // An archive holding a drawing with a script, imported from the tab's "+" menu: the library refuses it; the
  // headline names the archive by its file name, the sentence says what the drawing holds and who can remove
  // it, and the core's code and text wait under Details.
  const unsafe = join(process.env.HOME, 'Hoa sen.nubo-tpl');
  archiveWithFile(archive, unsafe, 'hoa-sen.svg', '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><script>alert(1)</script></svg>');
  // Its picture is kept when asked for (NUBO_E2E_SHOTS); the pointer then rests on the inspector, away from the
  // guide a drag above left under it (the guide's tip would cover the picture).
  const picture = Boolean(process.env.NUBO_E2E_SHOTS);
  if (picture) {
    const origin = await pageOrigin(session);
    execFileSync('xdotool', ['mousemove', String(Math.round(origin.x + 1200)), String(Math.round(origin.y + 600))]);
  }
  await clickCss('[data-action="add-template"]');
  await clickMenuItem('Import template file (.nubo-tpl)…');
  await answerFileDialog('Import Nubo Album template', unsafe);
  const refusal = await until(() => run(`() => {
    const s = document.querySelector('${MINE} .tpl-status.is-error');
    const headline = s?.querySelector(':scope > span')?.textContent ?? '';
    if (!headline.includes('Hoa sen')) return null;
    const d = s.querySelector('details');
    return { headline, sentence: s.querySelector('.tpl-status-sentence')?.textContent, details: d?.querySelector('pre')?.textContent, open: d?.open,
      shown: s.innerText };
  }`), 'the refusal of the archive holding a script', 150);
  assert.equal(refusal.headline, '“Hoa sen.nubo-tpl” was not imported');
  assert.equal(refusal.sentence, 'Its drawing “hoa-sen.svg” contains a <script> element, which Nubo Album does not accept, for safety. Ask whoever made the template to remove it from the drawing and export the template again.');
  assert.equal(refusal.details, 'invalid_argument: hoa-sen.svg: The SVG contains disallowed element <script>; remove it and import again');
  assert.equal(refusal.open, false, 'Details stays closed');
  assert.doesNotMatch(refusal.shown, /invalid_argument|Something went wrong|The SVG contains|\/root|\/home/, 'no code, core text or folder in what is shown');
  assert.equal(await tiles(MINE), 2, 'the unsafe template is not listed');
  // The notice below the list is brought into view.
  const inView = () => run(`() => {
    const n = document.querySelector('${MINE} .tpl-status.is-error');
    let box = { top: 0, bottom: innerHeight };
    for (let p = n.parentElement; p; p = p.parentElement) {
      if (/auto|scroll/.test(getComputedStyle(p).overflowY) && p.scrollHeight > p.clientHeight) { box = p.getBoundingClientRect(); break; }
    }
    const r = n.getBoundingClientRect();
    return r.top >= box.top - 1 && r.bottom <= box.bottom + 1;
  }`);
  await until(inView, 'the refusal brought into view below the list', 40);
  if (picture) await freshWindowPicture(session, join(shots, 'templates-import-refused.png'));
  assert.equal(await run(`() => window.e2eMineBlanked`), false, 'the Mine grid never went blank while it was read again');

  await menu('Delete…');
  await press('[role="dialog"]', 'Move to Trash');
  await until(async () => (await tiles(MINE)) === 1, 'one template left', 100);
  // The desktop's Trash as GIO writes it (the test session has no gvfs for `gio trash --list`).
  const trash = join(process.env.XDG_DATA_HOME, 'Trash');
  const infos = readdirSync(join(trash, 'info')).map((f) => readFileSync(join(trash, 'info', f), 'utf8'));
  assert.ok(infos.some((i) => /^Path=.*user-templates/m.test(i)), infos.join('\n'));
  assert.equal(readdirSync(join(trash, 'files')).length, infos.length);
});

test('saved, read back and reopened: the spreads as left', async () => {
  pressKeys('ctrl+s');
  const read = () => readSavedDocument(project,
    '[.spreads[] | {id, nodes: [.nodes[] | {type, assetId, text, src: .templateSource.kind}]}]');
  const ids = await innerIds();
  const saved = await until(() => {
    try {
      const v = read();
      return ids.every((id) => v.some((s) => s.id === id)) ? v : null;
    } catch {
      return null;
    }
  }, 'the saved album with the template spreads', 80);
  assert.equal(saved.length, 4);
  const inner = saved.filter((s) => s.nodes.length > 0);
  assert.ok(inner.length >= 2 && inner.every((s) => s.nodes.every((n) => n.src === 'userTemplate')), JSON.stringify(saved));
  assert.ok(inner.some((s) => s.nodes.some((n) => n.type === 'text' && n.text === 'Lan & Minh')), 'names filled in');
  assert.ok(existsSync(project) && readdirSync(folder).length > 0);
  assert.ok(albumDoc);

  // Reopened in a new window: the same spreads, the open one with the same layers.
  const current = await run(`() => document.querySelector('.nubo-strip-list [aria-current="true"]')?.dataset.spreadId ?? null`);
  const layers = await nodeIds();
  await session.close();
  driver.stop();
  session = null;
  ({ driver, session } = await openAlbumWindow(bin, project, join(work, 'app2.log')));
  await until(() => run(`() => !!document.querySelector('.nubo-page svg[role="img"]')`), 'the canvas again');
  await until(async () => JSON.stringify(await innerIds()) === JSON.stringify(ids), 'the saved spreads in the strip', 80);
  if (current) await clickCss(`.nubo-strip-list [data-spread-id="${current}"]`);
  await until(async () => JSON.stringify(await nodeIds()) === JSON.stringify(layers), 'the open spread with its layers', 80);
  assert.ok(await run(`() => [...document.querySelectorAll('.nubo-page svg[role="img"] text')].some((t) => /Lan & Minh/.test(t.textContent))`), 'the names on the page');
});

test('Save layout asks the name first; a layout with a blurred background shows it in its tile, its photo slots grey', async () => {
  await press(scope, 'Templates');
  await subTab('Mine');
  await until(async () => (await tiles(MINE)) === 1, 'the Mine list', 100);
  const [first] = await innerIds();
  await clickCss(`.nubo-strip-list [data-spread-id="${first}"]`);
  const before = await until(async () => { const n = await layerCount(); return n > 0 ? n : null; }, 'the spread\'s layers', 60);
  // A photo on the page, right-clicked: its menu fills the page with a blurred copy of it.
  const photo = await until(() => run(`() => { const el = document.querySelector('.nubo-page svg[role="img"] [data-node-type="photo"]'); if (!el) return null;
    const r = el.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; }`), 'a photo on the page', 60);
  const origin = await pageOrigin(session);
  const at = { x: Math.round(origin.x + photo.x), y: Math.round(origin.y + photo.y) };
  await pointerClick(session, at, { what: 'the click on the photo' });
  xdotool('click', 3);
  // A checkable item of the layer's menu.
  await until(() => run(`() => { const i = [...document.querySelectorAll('[role="menuitemcheckbox"]')].find((x) => x.querySelector('.fc-menu-item-label')?.textContent.trim() === 'Blurred background from this photo');
    if (!i || i.getAttribute('aria-disabled') === 'true') return false; i.click(); return true; }`), 'Blurred background from this photo', 60);
  await until(async () => (await layerCount()) === before + 1, 'the blurred background on the page', 60);

  await press(scope, 'Save layout');
  await until(() => run(`() => !!document.querySelector('[role="dialog"] input[aria-label="Group"]')`), 'the save dialog', 60);
  // The name comes first and has the focus, so that what is typed at once names the template.
  assert.deepEqual(await run(`() => [...document.querySelectorAll('[role="dialog"] input')].map((i) => i.getAttribute('aria-label'))`), ['Name', 'Group']);
  assert.equal(await run(`() => document.activeElement?.getAttribute('aria-label')`), 'Name');
  await press('[role="dialog"]', 'Save');
  await until(async () => (await tiles(MINE)) === 2, 'the second template listed', 150);
  const newest = execFileSync('bash', ['-c', `ls -t $(find "${library()}" -path '*user-templates*' -name preview.jpg) | head -1`], { encoding: 'utf8' }).trim();
  // Before, the blurred background and the frames drew nothing and the tile was all paper.
  const mean = Number(execFileSync('convert', [newest, '-colorspace', 'Gray', '-format', '%[fx:mean]', 'info:'], { encoding: 'utf8' }));
  assert.ok(mean < 0.6, `the tile's mean lightness ${mean}`);
  mkdirSync(shots, { recursive: true });
  copyFileSync(newest, join(shots, 'templates-mine-blurred-tile.jpg'));
});
