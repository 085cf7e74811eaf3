// A 1.8 KB SVG whose nested `use` would make 10^9 elements, in the real
// nubo-album window under Xvfb: as a decoration already in an album it is
// drawn as a marked placeholder, and imported as an ornament into "Mine"
// through the file dialog it is refused by name, saying why, and leaves the list;
// drawn by the assistant (a stand-in `codex` answers it) it is refused as an
// unusable answer and nothing is inserted; the web process stays under 1 GB
// all along (WebKitGTK drawing it grows to many GB). A harmless SVG imported
// the same way is listed and drawn. A drawing light in parts but heavy in
// paint (2,600 rectangles filled and stroked with a pattern, one tile
// picture each) is refused on import the same way. Ordinary drawings from
// Debian packages (one with a DOCTYPE line, one saved by Inkscape with its
// bookkeeping and a Windows export path) are listed and drawn; one holding a
// script is refused with a sentence naming the file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerFileDialog, pressKeys, until } from '../e2e-shell/webdriver.mjs';
import { writeToolStandIns } from '../e2e-assistant/stand-ins.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { openAlbumWindow } from '../e2e-export/album.mjs';
import { createDocument, createElementNode } from '../../frontend/src/document/model.js';
import { patternedRects } from '../../frontend/test/svg/heavy-drawings.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const folder = join(process.env.HOME, 'Albums');
const project = join(folder, 'Use bomb.nubo');
const bombFile = join(process.env.HOME, 'use-bomb.svg');
const leafFile = join(process.env.HOME, 'leaf.svg');
const patternFile = join(process.env.HOME, 'patterned-tiles.svg');
const GB = 1024 ** 3;

function useBomb(levels = 9) {
  let body = '<g id="l0"><rect width="10" height="10" fill="#c5a059"/></g>';
  for (let k = 1; k <= levels; k += 1) body += `<g id="l${k}">${`<use href="#l${k - 1}"/>`.repeat(10)}</g>`;
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100"><defs>${body}</defs><use href="#l${levels}"/></svg>`;
}

let driver;
let session;
const run = (fn, ...args) => session.run(fn, ...args);

/** The largest resident size any web process of this lane has reached, in bytes. */
function webProcessPeak() {
  let peak = 0;
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess')) continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`NUBO_E2E_DIR=${work}`)) continue;
      const kb = Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
      peak = Math.max(peak, kb * 1024);
    } catch {
      // the process ended between the listing and the read
    }
  }
  return peak;
}

async function press(scope, text) {
  await until(() => run(`(s, t) => {
    const b = [...document.querySelectorAll(s + ' button, ' + s + ' [role="tab"]')].find((x) => (x.getAttribute('aria-label') ?? x.textContent).trim() === t);
    if (!b) return false;
    b.scrollIntoView({ block: 'center' });
    b.click();
    return true;
  }`, scope, text), `the button "${text}"`, 60);
}

before(async () => {
  mkdirSync(folder, { recursive: true });
  const bomb = useBomb();
  assert.ok(bomb.length < 2048, `${bomb.length} bytes`);
  writeFileSync(bombFile, bomb);
  // The stand-in `codex` answers every text run with the bomb (as `codex exec -o <file>`).
  writeToolStandIns(join(process.env.HOME, '.local', 'bin'), {
    codex: `  exec)
    out=""; prev=""
    for a in "$@"; do [ "$prev" = "-o" ] && out="$a"; prev="$a"; done
    [ -n "$out" ] && cat "${bombFile}" > "$out"
    echo '{"type":"turn.completed"}'
    exit 0 ;;`,
  });
  writeFileSync(patternFile, patternedRects());
  writeFileSync(leafFile, '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10"><path d="M0 5Q10 0 20 5Q10 10 0 5Z" fill="#2e8b57"/></svg>');
  const d = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 300, pageHeightMm: 300, filePath: project });
  d.spreads[1].nodes = [createElementNode({ name: 'Bomb', transform: { x: 100, y: 100, width: 300, height: 300, rotation: 0 }, svgContent: bomb })];
  d.currentSpreadId = d.spreads[1].id;
  saveProject(bin, project, d, { carryOver: { kind: 'none' }, revision: 0 });
  ({ driver, session } = await openAlbumWindow(bin, project, join(work, 'app.log')));
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('in an album, the use bomb is drawn as a marked placeholder; the web process stays under 1 GB', async () => {
  await until(() => run(`() => !!document.querySelector('.nubo-page svg[role="img"] [data-node-type="element"]')`), 'the decoration layer on the page', 100);
  await until(() => run(`() => {
    const layer = document.querySelector('.nubo-page svg[role="img"] [data-node-type="element"]');
    return layer.getAttribute('data-undrawn') === 'refused' && layer.querySelectorAll('use').length === 0;
  }`), 'the decoration marked as not drawn, without its copies', 40);
  const peak = webProcessPeak();
  assert.ok(peak > 0, 'the web process was found');
  assert.ok(peak < GB, `web process peak ${(peak / 2 ** 20).toFixed(0)} MB`);
});

test('imported as an ornament, the use bomb and a drawing heavy in pattern tiles are refused by name and leave the list; a harmless SVG is listed and drawn', async () => {
  await press('.fc-panel.is-left', 'Elements');
  await run(`() => {
    const select = document.querySelector('[data-tab="elements"] select');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'mine');
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return true;
  }`);
  await press('[data-tab="elements"] .el-subtabs', 'Ornaments');
  await until(() => run(`() => /No files yet/.test(document.querySelector('[data-tab="elements"]').textContent)`), 'the empty ornament list');

  await press('[data-tab="elements"] .el-mine-bar', 'Import ornaments…');
  await answerFileDialog('Import ornaments', bombFile);
  await until(() => run(`() => /“use-bomb” was not added: the drawing is too complex to draw/.test(document.body.textContent)`), 'the refusal naming the file', 100);
  await until(() => run(`() => document.querySelectorAll('[data-user-asset]').length === 0 && /No files yet/.test(document.querySelector('[data-tab="elements"]').textContent)`),
    'the ornament list empty again', 60);

  await press('[data-tab="elements"] .el-mine-bar', 'Import ornaments…');
  await answerFileDialog('Import ornaments', patternFile);
  await until(() => run(`() => /“patterned-tiles” was not added: the drawing is too complex to draw/.test(document.body.textContent)`), 'the pattern drawing refused by name', 100);
  await until(() => run(`() => document.querySelectorAll('[data-user-asset]').length === 0`), 'the ornament list empty again after the pattern drawing', 60);

  await press('[data-tab="elements"] .el-mine-bar', 'Import ornaments…');
  await answerFileDialog('Import ornaments', leafFile);
  await until(() => run(`() => document.querySelectorAll('[data-user-asset] .el-tile-svg path').length === 1`), 'the leaf listed and drawn from its sanitised tree', 100);

  const peak = webProcessPeak();
  assert.ok(peak < GB, `web process peak ${(peak / 2 ** 20).toFixed(0)} MB`);
  console.log(`web process peak: ${(peak / 2 ** 20).toFixed(0)} MB`);
});

test('ordinary drawings from Debian packages are listed and drawn; a drawing holding a script is refused, naming the file', async () => {
  // Copies of files Debian packages install (tests/asset_probe/debian-svgs.txt lists more).
  const drawings = join(process.env.HOME, 'Drawings');
  mkdirSync(drawings, { recursive: true });
  const doctype = join(drawings, 'home.svg');
  copyFileSync('/usr/share/matplotlib/mpl-data/images/home.svg', doctype);
  const inkscape = join(drawings, 'ellipse.svg');
  copyFileSync('/usr/share/doc/opencv-doc/opencv4/html/ellipse.svg', inkscape);
  const scripted = join(drawings, 'script-leaf.svg');
  writeFileSync(scripted, '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10"><script>alert(1)</script><path d="M0 5Q10 0 20 5Z"/></svg>');
  const drawn = (name) => run(`(n) => document.querySelectorAll('[data-user-asset][title="' + n + '"] .el-tile-svg path').length`, name);

  for (const [file, name] of [[doctype, 'home'], [inkscape, 'ellipse']]) {
    await press('[data-tab="elements"] .el-mine-bar', 'Import ornaments…');
    await answerFileDialog('Import ornaments', file);
    await until(async () => (await drawn(name)) > 0, `${name}.svg listed and drawn from its sanitised tree`, 100);
  }

  await press('[data-tab="elements"] .el-mine-bar', 'Import ornaments…');
  await answerFileDialog('Import ornaments', scripted);
  const toast = await until(() => run(`() => {
    const t = [...document.querySelectorAll('.fc-toast')].find((x) => /script-leaf/.test(x.textContent));
    return t ? { title: t.querySelector('.fc-toast-title').textContent, message: t.querySelector('.fc-toast-message').textContent,
      details: t.querySelector('.fc-toast-details code')?.textContent ?? '' } : null;
  }`), 'the refusal naming the file', 100);
  assert.equal(toast.title, '“script-leaf.svg” was not added');
  assert.match(toast.message, /^It contains a <script> element\. Nubo Album does not accept that, for safety/);
  assert.equal(toast.details, `invalid_argument: ${scripted}: The SVG contains disallowed element <script>; remove it and import again`);
  assert.equal(await run(`() => document.querySelectorAll('[data-user-asset][title="script-leaf"]').length`), 0, 'the refused file is not listed');
});

test('drawn by the assistant, the use bomb is an unusable answer and nothing is inserted', async () => {
  const layers = () => run(`() => document.querySelectorAll('.nubo-page svg[role="img"] [data-node-id]').length`);
  const before = await layers();
  const inDialog = (css) => `[role="dialog"] ${css}`;
  const clickText = (css, text) => until(() => run(`(c, t) => {
    const el = [...document.querySelectorAll(c)].find((x) => x.textContent.trim() === t);
    if (!el) return false;
    el.click();
    return true;
  }`, css, text), `"${text}"`, 100);
  pressKeys('ctrl+j');
  await until(() => run(`() => !!document.querySelector('[data-testid="ai-nav-settings"]')`), 'the assistant dialog', 100);
  await run(`() => { document.querySelector('[data-testid="ai-nav-settings"]').click(); return true; }`);
  await clickText(inDialog('label.ai-provider-choice'), 'AI signed in on this computer');
  await until(() => run(`() => document.querySelector('[data-testid="ai-tool-codex-state"]')?.innerText === 'Signed in'`), 'codex signed in', 150);
  await run(`() => { document.querySelector('[data-testid="ai-nav-ornament"]').click(); return true; }`);
  await until(() => run(`() => {
    const input = document.querySelector('[role="dialog"] input[aria-label="Describe the ornament"]');
    if (!input) return false;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'a fine olive branch');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  }`), 'the description field', 100);
  await clickText(inDialog('button'), 'Draw ornament');
  const status = await until(() => run(`() => {
    const s = document.querySelector('[data-testid="ai-status"].is-error');
    return s ? { text: s.innerText, detail: s.querySelector('[title]')?.getAttribute('title') ?? '' } : null;
  }`), 'the refusal in the status line', 150);
  assert.match(status.text, /drew an ornament too complex for Nubo Album to draw: it has more than 8,000 parts\. Nothing was inserted; ask for a simpler one\./);
  assert.match(status.detail, /The drawing is too complex to draw/);
  assert.equal(await run(`() => document.querySelector('[role="dialog"] .ai-result-card')`), null, 'no result to insert');
  pressKeys('Escape');
  assert.equal(await layers(), before, 'nothing on the page');
  const peak = webProcessPeak();
  assert.ok(peak < GB, `web process peak ${(peak / 2 ** 20).toFixed(0)} MB`);
  console.log(`web process peak after the assistant: ${(peak / 2 ** 20).toFixed(0)} MB`);
});
