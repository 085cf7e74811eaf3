// The Templates tab's Vault in the real nubo-album window under Xvfb, driven
// through WebKitWebDriver in one window session: tiles of the built-in
// catalog for the open spread, the photo count filter, a template applied to
// an empty spread (its frames filled from the album's unplaced photos, one
// more photo dragged in from the Photos tab), one Ctrl+Z taking the whole
// apply back; a burst of mouse-wheel notches scrolling the whole catalog
// while the window stays; then a lettering overlay inserted from the
// Elements tab. Last, in the Vietnamese window, the tiles write Vietnamese,
// and a cover template on the album, which has no names or date yet, shows
// placeholder words in place of the template's sample couple and date; the
// export's check keeps warning of them; the names typed in the top bar take
// their place.
// Pictures go to NUBO_E2E_SHOTS (templates-vault.png, templates-vault-placeholders.png).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { dragPhotoIntoEmptyFrame, freshWindowPicture, pageOrigin, pointerClick, pressKeys, until } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { exportDialog, makePhotos, openAlbumWindow } from '../e2e-export/album.mjs';
import { createDocument } from '../../frontend/src/document/model.js';
import { vaultTexts } from '../../frontend/src/templates/catalog/texts.js';
import { buildCatalogs } from '../../resources/generate_vault_catalog.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const folder = join(process.env.HOME, 'Albums');
const project = join(folder, 'Vault.nubo');

let driver;
let session;
const run = (fn, ...args) => session.run(fn, ...args);

function saveAlbum() {
  mkdirSync(folder, { recursive: true });
  const photos = makePhotos(join(process.env.HOME, 'Photos'));
  const d = createDocument({
    innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10,
    // Made, as many albums are, before the couple's names and date were known.
    name: 'Vault', filePath: project,
  });
  // thumbnails as the import leaves them beside the album
  const thumbs = join(process.env.HOME, 'Thumbs');
  mkdirSync(thumbs, { recursive: true });
  d.assets = photos.map((p) => {
    const thumbPath = join(thumbs, `${p.name}.jpg`);
    execFileSync('convert', [p.path, '-resize', '400x400>', '-quality', '85', thumbPath]);
    return {
      id: `asset-${p.name}`, name: `${p.name}.jpg`, originalPath: p.path, width: p.width, height: p.height, thumbPath, proxyPath: thumbPath,
      rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: '', thumbUrl: '',
    };
  });
  d.currentSpreadId = d.spreads[1].id;
  saveProject(bin, project, d, { carryOver: { kind: 'none' }, revision: 0 });
}

const layers = () => run(`() => [...document.querySelectorAll('.nubo-page svg[role="img"] [data-node-id]')].map((n) => ({ id: n.getAttribute('data-node-id'), type: n.getAttribute('data-node-type') }))`);
const emptySlots = () => run(`() => document.querySelectorAll('[data-empty-slot]').length`);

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
async function press(scope, text) {
  await until(() => run(`(s, t) => {
    const b = [...document.querySelectorAll(s + ' button, ' + s + ' [role="tab"]')].find((x) => (x.getAttribute('aria-label') ?? x.textContent).trim() === t);
    if (!b) return false;
    b.setAttribute('data-e2e', t);
    return true;
  }`, scope, text), `the button "${text}"`, 60);
  await clickCss(`${scope} [data-e2e="${text}"]`);
}
const choose = (css, value) => run(`(c, v) => {
  const select = document.querySelector(c);
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, v);
  select.dispatchEvent(new Event('change', { bubbles: true }));
  return true;
}`, css, value);

const xdo = (...args) => execFileSync('xdotool', args.map(String));
const centreOf = (css) => run(`(c) => { const r = document.querySelector(c).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; }`, css);

before(async () => {
  saveAlbum();
  ({ driver, session } = await openAlbumWindow(bin, project, join(work, 'app.log')));
  await until(() => run(`() => !!document.querySelector('.nubo-page svg[role="img"]')`), 'the canvas');
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('the Vault lists spread templates for the open spread and filters them by photo count', async () => {
  await press('.fc-panel.is-left', 'Templates');
  await until(() => run(`() => document.querySelectorAll('[data-template-id]').length >= 4`), 'Vault tiles', 120);
  await choose('[data-testid="vault-count"]', '6');
  await until(() => run(`() => {
    const tiles = [...document.querySelectorAll('[data-template-id]')];
    return tiles.length > 0 && tiles.every((t) => t.getAttribute('data-photo-count') === '6');
  }`), 'only six-photo templates', 60);
  // the user's photos are drawn in the tiles
  await until(() => run(`() => document.querySelectorAll('[data-template-id] svg image[data-photo]').length > 0`), 'photos in the tiles', 200);
  await run(`() => { document.querySelector('.nubo-empty-slot, [data-e2e-none]'); document.activeElement?.blur(); return true; }`);
  mkdirSync(shots, { recursive: true });
  await freshWindowPicture(session, join(shots, 'templates-vault.png'));
});

test('a template applied to the empty spread fills its frames; a photo dragged in; one Ctrl+Z takes the apply back', async () => {
  assert.equal((await layers()).length, 0);
  const first = await run(`() => document.querySelector('[data-template-id]').getAttribute('data-template-id')`);
  await run(`(id) => { const t = document.querySelector('[data-template-id="' + id + '"]'); t.focus(); return true; }`, first);
  pressKeys('Return');
  const applied = await until(async () => {
    const now = await layers();
    return now.filter((l) => l.type === 'photo').length === 6 ? now : null;
  }, 'six frames on the spread', 80);
  // four photos in the album: four frames filled, two left empty
  await until(async () => (await emptySlots()) === 2, 'two empty frames', 60);

  await press('.fc-panel.is-left', 'Photos');
  await until(() => run(`() => document.querySelectorAll('.ph-tab .ph-tile').length === 4`), 'the four photos', 60);
  await dragPhotoIntoEmptyFrame(session, { stepMs: 40 });
  await until(async () => (await emptySlots()) === 1, 'a dragged photo fills a frame', 60);

  pressKeys('ctrl+z');
  await until(async () => (await emptySlots()) === 2, 'Ctrl+Z takes the drag back', 60);
  pressKeys('ctrl+z');
  await until(async () => (await layers()).length === 0, 'one more Ctrl+Z takes the whole template away', 60).catch(async (error) => {
    const [undo, redo] = await run(`() => ['Undo', 'Redo'].map((w) => document.querySelector('button[aria-label^="' + w + '"]')?.getAttribute('aria-label') ?? null)`);
    throw new Error(`${error.message}; ${(await layers()).length} layers left, the next undo: ${undo}, the next redo: ${redo}`);
  });
  pressKeys('ctrl+shift+z');
  await until(async () => (await layers()).length === applied.length, 'and back again', 60);
});

test('a double-clicked tile applies its template once; a second one double-clicked while the first is still drawn applies too', async () => {
  await press('.fc-panel.is-left', 'Templates');
  await until(() => run(`() => !!document.querySelector('[data-testid="vault-count"]')`), 'the Vault filters', 60);
  await choose('[data-testid="vault-count"]', 'any');
  const signature = async () => (await layers()).map((l) => l.id).join(',');
  // The search field takes the text as typed (the field hears an input event).
  const search = async (id) => {
    await run(`(id) => {
      const field = document.querySelector('[data-testid="vault-panel"] input[aria-label="Search templates…"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, id);
      field.dispatchEvent(new Event('input', { bubbles: true }));
      return true;
    }`, id);
    if (id === '') return;
    await until(() => run(`(id) => { const t = [...document.querySelectorAll('[data-template-id]')]; return t.length === 1 && t[0].dataset.templateId === id; }`, id), `the tile ${id} alone`, 60);
  };
  const doubleClick = async (id) => {
    const origin = await pageOrigin(session);
    const at = await centreOf(`[data-template-id="${id}"]`);
    const sent = Date.now();
    await pointerClick(session, { x: Math.round(origin.x + at.x), y: Math.round(origin.y + at.y) }, { double: true, what: `the double-click on ${id}` });
    return sent;
  };
  const start = await signature();
  // A template whose blurred background repeats its photo (a graded picture to draw), then at once another
  // at the same place (the search leaves one tile): the web view counts those clicks 3 and 4.
  await search('kelo-003-s01');
  let sent = await doubleClick('kelo-003-s01');
  const first = await until(async () => { const now = await signature(); return now !== start ? now : null; }, 'the first template on the spread', 100);
  const firstMs = Date.now() - sent;
  await search('kelo-001-s01');
  sent = await doubleClick('kelo-001-s01');
  const second = await until(async () => { const now = await signature(); return now !== first ? now : null; }, 'the second template on the spread', 100)
    .catch(async (error) => {
      const shown = await run(`() => [...document.querySelectorAll('.fc-toast')].map((t) => t.textContent)`);
      throw new Error(`${error.message}; messages shown: ${JSON.stringify(shown)}`);
    });
  console.log(`# double-click to the template on the page: ${firstMs} ms, then ${Date.now() - sent} ms for the one after`); // eslint-disable-line no-console
  assert.notEqual(second, start);
  // Each double-click is one apply: one Ctrl+Z each takes them back in turn.
  await run(`() => { document.activeElement?.blur?.(); return true; }`);
  pressKeys('ctrl+z');
  await until(async () => (await signature()) === first, 'the first template back after one Ctrl+Z', 60);
  // Its blurred background is drawn from a grade made off the page's thread.
  await until(() => run(`() => [...document.querySelectorAll('.nubo-page svg[role="img"] [data-node-type="photo"] image')]
    .some((i) => (i.getAttribute('href') ?? '').startsWith('blob:'))`), 'the graded background picture', 200);
  pressKeys('ctrl+z');
  await until(async () => (await signature()) === start, 'the spread as before after one more Ctrl+Z', 60);
  await search('');
});

test('five quick wheel notches over the Vault scroll it; the window and its regions stay', async () => {
  await press('.fc-panel.is-left', 'Templates');
  await choose('[data-testid="vault-count"]', 'any');
  await until(() => run(`() => {
    const grid = document.querySelector('[data-testid="vault-grid"]');
    return grid && grid.scrollHeight > grid.clientHeight * 3 && grid.querySelectorAll('[data-template-id]').length >= 4;
  }`), 'a Vault grid several screens long', 120);
  const firstShown = () => run(`() => {
    const grid = document.querySelector('[data-testid="vault-grid"]');
    const r = grid.getBoundingClientRect();
    const tiles = [...grid.querySelectorAll('[data-template-id]')].filter((t) => t.getBoundingClientRect().bottom > r.top + 4);
    tiles.sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top);
    return tiles[0]?.getAttribute('data-template-id') ?? null;
  }`);
  const before = await firstShown();
  const origin = await pageOrigin(session);
  const at = await centreOf('[data-testid="vault-grid"]');
  xdo('mousemove', '--sync', Math.round(origin.x + at.x), Math.round(origin.y + at.y));
  // five notches as a quick turn of the wheel gives them, no pause between
  xdo('click', '--repeat', 5, '--delay', 15, 5);
  await until(() => run(`() => (document.querySelector('[data-testid="vault-grid"]')?.scrollTop ?? 0) > 200`),
    'the Vault grid scrolled by the wheel (the window was emptied if the grid is gone)', 100);
  await until(async () => {
    const now = await firstShown();
    return now && now !== before;
  }, 'other templates drawn at the top of the scrolled grid', 100);
  const whole = await run(`() => ({
    topBar: !!document.querySelector('.shell-topbar'), canvas: !!document.querySelector('.nubo-page svg[role="img"]'),
    strip: !!document.querySelector('[data-page-strip], .nubo-page-strip'), failed: [...document.querySelectorAll('[data-region-failed]')].map((n) => n.getAttribute('data-region-failed')),
  })`);
  assert.deepEqual(whole, { topBar: true, canvas: true, strip: true, failed: [] }, 'the window stays whole and no region stopped');
});

test('the Elements tab lists the lettering overlays and inserts one in one step', async () => {
  await press('.fc-panel.is-left', 'Elements');
  await choose('[data-tab="elements"] select', 'typo');
  await until(() => run(`() => document.querySelectorAll('[data-element-id^="ovl-"]').length >= 20`), 'lettering overlays listed', 60);
  const before = (await layers()).length;
  await clickCss('[data-element-id^="ovl-"]');
  await until(async () => (await layers()).length === before + 1, 'the lettering on the page', 60);
  pressKeys('ctrl+z');
  await until(async () => (await layers()).length === before, 'one Ctrl+Z takes it back', 60);

  // With the front cover open, a click on an ornament shows it on the cover in a moment, as it does on a spread.
  const cover = await run(`() => document.querySelector('.nubo-strip-list [data-spread-id]')?.dataset.spreadId ?? null`);
  await clickCss(`.nubo-strip-list [data-spread-id="${cover}"]`);
  await until(() => run(`(id) => document.querySelector('[data-canvas]')?.dataset.spreadId === id`, cover), 'the front cover open', 60);
  await choose('[data-tab="elements"] select', 'ornament');
  await until(() => run(`() => document.querySelectorAll('[data-tab="elements"] [data-element-id^="ovl-"]').length > 0`), 'ornaments listed', 60);
  const onCover = (await layers()).length;
  const sent = Date.now();
  await clickCss('[data-tab="elements"] [data-element-id^="ovl-"]');
  await until(async () => (await layers()).length === onCover + 1, 'the ornament on the front cover', 60);
  console.log(`# click to the ornament on the front cover: ${Date.now() - sent} ms`); // eslint-disable-line no-console
});

test('in the Vietnamese window: tiles write Vietnamese; a cover template on the album without names or date shows placeholder words, never its sample couple; the export check warns until the names are typed in the top bar', async () => {
  const vi = vaultTexts.vi;
  // A one-photo cover of the album's size whose design names a couple and a date.
  const { entries } = buildCatalogs();
  const coverEntry = entries.find((e) => e.pageMode === 'single-page' && e.albumSizeTab === 'cover-25x35' && e.slots.length === 1
    && e.editorialDesign?.titleText && e.editorialDesign?.footerText);
  const { titleText: sampleCouple, footerText: sampleDate } = coverEntry.editorialDesign;
  await run(`() => {
    localStorage.setItem('fc.locale', 'vi');
    window.dispatchEvent(new CustomEvent('nubo-preference-changed', { detail: 'fc.locale' }));
    return true;
  }`);
  const cover = await run(`() => document.querySelector('.nubo-strip-list [data-spread-id]')?.dataset.spreadId ?? null`);
  await clickCss(`.nubo-strip-list [data-spread-id="${cover}"]`);
  await until(() => run(`(id) => document.querySelector('[data-canvas]')?.dataset.spreadId === id`, cover), 'the front cover open', 60);
  await press('.fc-panel.is-left', 'Mẫu');
  await until(() => run(`() => !!document.querySelector('[data-testid="vault-count"]')`), 'the Vault filters', 60);
  await choose('[data-testid="vault-count"]', 'any');
  await until(() => run(`() => document.querySelectorAll('[data-template-id] svg text').length > 0`), 'cover tiles with their texts', 120);
  const ENGLISH = /\b(Our|Story|Wedding|Day|Forever|Always|Love|Notes|Happiness|Lifetime|October|Oct)\b/u;
  const tileTexts = await run(`() => [...document.querySelectorAll('[data-template-id] svg text')].map((t) => t.textContent)`);
  assert.deepEqual(tileTexts.filter((t) => ENGLISH.test(t)), [], 'the tiles of the Vietnamese window write Vietnamese');

  await run(`(label, id) => {
    const field = document.querySelector('[data-testid="vault-panel"] input[aria-label="' + label + '"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, id);
    field.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  }`, vi.search, coverEntry.id);
  await until(() => run(`(id) => { const t = [...document.querySelectorAll('[data-template-id]')]; return t.length === 1 && t[0].dataset.templateId === id; }`, coverEntry.id), `the tile ${coverEntry.id} alone`, 60);
  await run(`(id) => { document.querySelector('[data-template-id="' + id + '"]').focus(); return true; }`, coverEntry.id);
  pressKeys('Return');
  const pageTexts = () => run(`() => [...document.querySelectorAll('.nubo-page svg[role="img"] [data-node-type="text"]')].map((n) => n.textContent)`);
  const placed = await until(async () => {
    const now = await pageTexts();
    return now.some((t) => /Chú rể/u.test(t)) ? now : null;
  }, 'the cover template with placeholder words', 100);
  assert.ok(placed.some((t) => /^Chú rể .{1,3} Cô dâu$/u.test(t)), `the names' placeholder: ${JSON.stringify(placed)}`);
  assert.ok(placed.includes('Ngày cưới'), `the date's placeholder: ${JSON.stringify(placed)}`);
  assert.deepEqual(placed.filter((t) => t.includes(sampleCouple) || t.includes(sampleDate)), [], `no sample couple "${sampleCouple}" or date "${sampleDate}" on the album`);
  mkdirSync(shots, { recursive: true });
  await freshWindowPicture(session, join(shots, 'templates-vault-placeholders.png'));

  // The export's check keeps naming them, in the window's language.
  const dialog = exportDialog(session);
  await dialog.open();
  const issues = await until(async () => {
    const now = await dialog.issues();
    return now.some((m) => m.includes('chỉ là chữ tạm')) ? now : null;
  }, 'the stand-in named by the export check', 60);
  assert.ok(issues.some((m) => /^"Chú rể .{1,3} Cô dâu" chỉ là chữ tạm: album chưa có tên chú rể và cô dâu/u.test(m)), issues.join('\n'));
  assert.ok(issues.includes('"Ngày cưới" chỉ là chữ tạm: album chưa có ngày cưới. Hãy nhập ngày ở Tùy chọn › Tài liệu'), issues.join('\n'));
  pressKeys('Escape');
  await until(() => run(`() => document.querySelectorAll('[role="dialog"]').length === 0`), 'the export dialog closed', 60);

  // The names typed in the top bar take the placeholders' place.
  for (const [label, name] of [['Chú rể', 'Minh'], ['Cô dâu', 'Lan']]) {
    const field = await element(`input.shell-name[aria-label="${label}"]`);
    await session.request('POST', `/element/${field}/click`, {});
    await session.request('POST', `/element/${field}/value`, { text: `${name}\uE007` });
  }
  await until(async () => (await pageTexts()).some((t) => /^Minh .{1,3} Lan$/u.test(t)), 'the names on the cover', 60);
});
