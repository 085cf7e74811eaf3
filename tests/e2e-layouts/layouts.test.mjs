// Photo layouts and auto design in the real nubo-album window under Xvfb,
// driven through WebKitWebDriver as a new user would, in one window session:
// a new album made from a folder of 120 photos on 38 sheets with quick design
// "layouts" opens designed on those sheets (every photo placed once, spreads
// in capture order, read from the saved file); "Auto design…" with its review and Apply, taken back
// exactly by one Ctrl+Z (the saved documents compared); the same with
// templates of two libraries; a layout applied
// from the Layouts tab and cycled with the next-layout button; with every
// frame of the page locked, the next-layout button says the frames are
// locked; Preferences: the window's title follows the language switch, a
// wedding date typed with Tab between its parts is saved as typed, and
// Escape over a typed date says it was not kept and leaves the dialog open.
// Two more quick albums from the same folder: Stop on the photo analysis
// while the photos import lets the design go on with what was analysed (on
// its 5 sheets, saying why photos are left out) and nothing is analysed
// after it; the panel's own button skips quick design while the analysis
// goes on to the end.
// Pictures go to NUBO_E2E_SHOTS (quick-design.png, auto-design-review.png,
// layouts-tab.png).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerFileDialog, freshWindowPicture, pageOrigin, pointerClick, pressKeys, until, windowTitle, xdotool } from '../e2e-shell/webdriver.mjs';
import { openAppWindow, savedDocument, windowSteps } from '../e2e-shell/album-window.mjs';
import { saveWeddingAlbum } from '../e2e-shell/wedding-album.mjs';
import { openAlbumWindow } from '../e2e-export/album.mjs';
import { runPreflight } from '../../frontend/src/export/preflight.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const home = process.env.HOME;
// ASCII names: the file dialogs are answered by typing. The folder name says "wedding day".
const project = join(home, 'Albums', 'Linh Nam.nubo');
const shoot = join(home, 'Pictures', 'Phong su cuoi');
const PHOTOS = 120;

let driver;
let session;
let click;
let typeInto;
let count;
let toasts;
let librarySettled;
const run = (fn, ...args) => session.run(fn, ...args);

/**
 * 120 small JPEGs, landscape and portrait, whose capture times run in another
 * order than their names (name k is taken at minute (k × 37) mod 120, with an
 * hour's break in the middle of the day). Answers {name: capture time}.
 */
function makePhotos() {
  mkdirSync(shoot, { recursive: true });
  const args = ['-overwrite_original', '-q'];
  const times = {};
  const lines = [];
  for (let k = 0; k < PHOTOS; k += 1) {
    const name = `DSC_${String(k + 1).padStart(4, '0')}.jpg`;
    const minute = (k * 37) % PHOTOS;
    const at = new Date(Date.UTC(2024, 4, 1, 8, 0, 0) + (minute + (minute >= 60 ? 60 : 0)) * 60000);
    const size = k % 3 === 0 ? '200x300' : '300x200';
    lines.push(`convert -size ${size} xc:'hsl(${(minute * 3) % 360},60%,50%)' -quality 80 '${join(shoot, name)}'`);
    const stamp = at.toISOString().replace(/-/g, ':').replace('T', ' ').slice(0, 19);
    args.push(`-DateTimeOriginal=${stamp}`, join(shoot, name), '-execute');
    times[name] = at.getTime();
  }
  execFileSync('bash', ['-c', lines.join('\n')]);
  args.pop();
  const argFile = join(work, 'exif-args.txt');
  writeFileSync(argFile, `${args.slice(2).join('\n')}\n`);
  execFileSync('exiftool', ['-@', argFile, '-common_args', '-overwrite_original', '-q']);
  return times;
}

const picture = (name) => freshWindowPicture(session, join(shots, name), { pause: 700, pointerAt: [1590, 990] });

/** The saved document after Ctrl+S, once `ready` accepts it. */
const saved = (ready, what) => savedDocument(session, {
  project, ready, what, missingPicture: join(shots, 'layouts-missing.png'), describe: (doc) => summary(doc),
});
const innerSpreads = (doc) => doc.spreads.filter((s) => !s.isCover && s.surface === 'album');
const placedIds = (doc) => innerSpreads(doc).flatMap((s) => s.nodes.filter((n) => n.type === 'photo' && n.assetId).map((n) => n.assetId));
const summary = (doc) => ({ assets: doc.assets.length, inner: innerSpreads(doc).map((s) => s.nodes.length) });

/** Types the inner sheets into the new-album dialog and waits for its summary. */
async function setSheets(sheets) {
  await typeInto(`//*[contains(@class,'np-dialog')]//input[substring(@id, string-length(@id) - 6)='-sheets']`, String(sheets), 'Inner sheets');
  await until(async () => (await run(`() => document.querySelector('[data-testid="np-sheets-summary"]')?.textContent ?? ''`)) === `${sheets} sheets (${sheets * 2} pages)`, `${sheets} sheets`);
}

/** A new album from the shoot's folder with quick design "layouts" on `sheets` sheets, saved as `path`. */
async function newQuickAlbum(path, sheets) {
  pressKeys('ctrl+n');
  await until(async () => (await count('.np-dialog')) === 1, 'the new-project dialog');
  await click(`//*[contains(@class,'np-dialog')]//button[normalize-space(.)='Choose folder…']`, 'Choose folder');
  await answerFileDialog('Choose a photo folder for this project', shoot, { folder: true, fromHome: true });
  await until(async () => /Phong su cuoi/.test(await run(`() => document.querySelector('[data-testid="np-photo-folder"]')?.textContent ?? ''`)), 'the chosen folder');
  await click(`//*[contains(@class,'np-dialog')]//button[@role='radio'][normalize-space(.)='Design with layouts']`, 'Design with layouts');
  await setSheets(sheets);
  await click(`//*[@data-testid='np-create']`, 'Create & quick design');
  await answerFileDialog('Save Nubo project', path);
}

/** The notices shown now: [title, message]. */
const notices = () => run(`() => [...document.querySelectorAll('.fc-toast')].map((t) => [t.querySelector('.fc-toast-title')?.textContent ?? '', t.querySelector('.fc-toast-message')?.textContent ?? ''])`);

/** Chooses an option of a native select by its label (as a user picking it). */
const choose = (ariaLabel, value) => run(`(label, value) => {
  const s = document.querySelector('select[aria-label="' + label + '"]');
  if (!s) return false;
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, value);
  s.dispatchEvent(new Event('change', { bubbles: true }));
  return true;
}`, ariaLabel, value);

let times;
let designed;

before(async () => {
  times = makePhotos();
  mkdirSync(join(home, 'Albums'), { recursive: true });
  ({ driver, session } = await openAppWindow({ bin, log: join(work, 'app.log'), locale: 'en' }));
  ({ click, typeInto, count, toasts, librarySettled } = windowSteps(session));
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('a new album from a folder of 120 photos with quick design "layouts" opens designed', async () => {
  await librarySettled();
  await click(`//*[contains(@class,'lib-root')]//button[normalize-space(.)='New album']`, 'the New album button');
  await until(async () => (await count('.np-dialog')) === 1, 'the new-project dialog');
  await typeInto(`//*[contains(@class,'np-dialog')]//input[substring(@id, string-length(@id) - 5)='-groom']`, 'Nam');
  await typeInto(`//*[contains(@class,'np-dialog')]//input[substring(@id, string-length(@id) - 5)='-bride']`, 'Linh');
  await click(`//*[contains(@class,'np-dialog')]//button[normalize-space(.)='Choose folder…']`, 'Choose folder');
  await answerFileDialog('Choose a photo folder for this project', shoot, { folder: true, fromHome: true });
  await until(async () => /Phong su cuoi/.test(await run(`() => document.querySelector('[data-testid="np-photo-folder"]')?.textContent ?? ''`)), 'the chosen folder');
  await click(`//*[contains(@class,'np-dialog')]//button[@role='radio'][normalize-space(.)='Design with layouts']`, 'Design with layouts');
  assert.equal(await count('[data-testid="np-import-note"]'), 0, 'no "not available" note for layouts');
  await setSheets(38);
  // From Create until the album is designed, every change of the window is looked at: no screen may say
  // the album has no photos while its import runs, or offer to design it while quick design waits.
  await run(`() => {
    const seen = window.__quickStory = { contradictions: [], importing: 0, announced: 0 };
    const look = () => {
      const importing = !!document.querySelector('.shell-task[data-task-id="photo-import"]');
      const analysing = !!document.querySelector('.shell-task[data-task-id="photo-analysis"]');
      const panel = document.querySelector('.ad-panel')?.textContent ?? '';
      const quick = document.querySelector('.nubo-quick-start');
      if (importing) seen.importing += 1;
      if (document.querySelector('[data-testid="auto-design-quick"], .nubo-quick-start[data-quick-busy]')) seen.announced += 1;
      if (importing && /has no photos yet/.test(panel)) seen.contradictions.push('the panel says the album has no photos while it imports');
      if (quick && !quick.hasAttribute('data-quick-busy') && (importing || analysing) && /Design with/.test(quick.textContent)) {
        seen.contradictions.push('the canvas offers to design while quick design waits: ' + quick.textContent);
      }
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    return true;
  }`);
  await click(`//*[@data-testid='np-create']`, 'Create & quick design');
  await answerFileDialog('Save Nubo project', project);
  designed = await saved((d) => d.assets.length === PHOTOS && new Set(placedIds(d)).size === PHOTOS, 'the album designed with every photo');
  const story = await run(`() => window.__quickStory`);
  assert.deepEqual([...new Set(story.contradictions)], [], 'one story from Create to the designed album');
  assert.ok(story.announced > 0, 'quick design was said to come while the photos came in');
  const ids = placedIds(designed);
  assert.equal(ids.length, PHOTOS, 'every photo placed once');
  // Spreads follow the capture order: each spread's photos are all taken before the next spread's.
  const nameOf = new Map(designed.assets.map((a) => [a.id, a.name]));
  const spans = innerSpreads(designed).map((s) => {
    const t = s.nodes.filter((n) => n.type === 'photo' && n.assetId).map((n) => times[nameOf.get(n.assetId)]);
    return [Math.min(...t), Math.max(...t)];
  });
  for (let i = 1; i < spans.length; i += 1) assert.ok(spans[i - 1][1] < spans[i][0], `spread ${i} ends before spread ${i + 1} begins`);
  assert.equal(spans.length, 38, 'the 38 sheets asked for');
  await until(async () => (await count('.lt-card')) > 0, 'the Layouts tab');
  await picture('quick-design.png');
});

test('"Auto design…" with review and Apply; one Ctrl+Z restores the album exactly', async () => {
  await until(async () => (await count('[data-testid="auto-design-run"]')) === 1, 'the Auto Design panel');
  await run(`() => { const h = document.querySelector('.ad-head'); if (h && h.getAttribute('aria-expanded') !== 'true') h.click(); return true; }`);
  await until(() => choose('Mode', 'rebuild'), 'the Mode choice');
  await click(`//*[contains(@class,'ad-panel')]//button[@role='radio'][normalize-space(.)='Frames']`, 'Frames');
  await click(`//*[contains(@class,'ad-panel')]//button[@role='radio'][normalize-space(.)='Dense']`, 'Dense');
  await click(`//*[@data-testid='auto-design-run']`, 'Auto design…');
  await until(async () => (await count('.ad-review [data-status]')) > 0, 'the review', 200);
  const rows = await run(`() => [...document.querySelectorAll('.ad-review [data-status]')].map((r) => r.getAttribute('data-status'))`);
  assert.ok(rows.includes('Changed') || rows.includes('New'), rows.join(','));
  assert.match(await run(`() => document.querySelector('[data-testid="auto-design-summary"]').textContent`), /^The album is rebuilt: \d+ → \d+ spreads and 2 covers, 120 photos placed\.$/);
  // The thumbnails are drawn lazily, the rows in view first.
  await until(() => run(`() => [...document.querySelectorAll('.ad-review .ad-thumb img')].filter((i) => i.complete && i.naturalWidth > 0).length >= 6`), 'the thumbnails in view', 300);
  assert.equal(await count('.ad-thumb-failed'), 0, 'no thumbnail failed');
  await picture('auto-design-review.png');
  await click(`//*[@data-testid='auto-design-apply']`, 'Apply');
  const after = await saved((d) => JSON.stringify(d.spreads) !== JSON.stringify(designed.spreads), 'the redesigned album');
  assert.equal(new Set(placedIds(after)).size, PHOTOS);
  assert.ok(innerSpreads(after).length < innerSpreads(designed).length, 'dense pages make fewer spreads');
  await until(async () => (await toasts()).some((t) => /^Laid out 120 photos across \d+ spreads$/.test(t)), 'the message');
  await run(`() => { document.activeElement?.blur?.(); return true; }`);
  pressKeys('ctrl+z');
  const undone = await saved((d) => JSON.stringify(d.spreads) === JSON.stringify(designed.spreads), 'the album as it was after one Ctrl+Z');
  assert.deepEqual(undone.spreads, designed.spreads);
  assert.deepEqual(undone.assets.map((a) => a.id), designed.assets.map((a) => a.id));
});

test('auto design with templates of two libraries: review, Apply, and one Ctrl+Z', async () => {
  await click(`//*[contains(@class,'ad-panel')]//button[@role='radio'][normalize-space(.)='Templates']`, 'Templates');
  // Two libraries on: Reportage and Basic (the choice is kept for the next run).
  for (const name of ['Kelo', 'Traditional']) {
    await click(`//*[contains(@class,'ad-panel')]//button[contains(@class,'ad-chip')][normalize-space(.)='${name}']`, `the ${name} chip`);
  }
  assert.equal(await run(`() => localStorage.getItem('nubo.autoDesign.templateLibraries')`), 'phong-su,co-ban');
  await click(`//*[@data-testid='auto-design-run']`, 'Auto design…');
  await until(async () => (await count('.ad-review [data-status]')) > 0, 'the template review', 200);
  assert.match(await run(`() => document.querySelector('[data-testid="auto-design-summary"]').textContent`), /^The album is rebuilt: \d+ → \d+ spreads and 2 covers, 120 photos placed\.$/);
  await click(`//*[@data-testid='auto-design-apply']`, 'Apply');
  const dressed = await saved((d) => JSON.stringify(d.spreads) !== JSON.stringify(designed.spreads), 'the album dressed with templates');
  assert.equal(new Set(dressed.spreads.flatMap((s) => s.nodes.filter((n) => n.type === 'photo' && n.assetId && !n.echoOf).map((n) => n.assetId))).size, PHOTOS);
  const used = innerSpreads(dressed).map((s) => s.nodes.find((n) => n.templateSource?.kind === 'vaultTemplate')?.templateSource.templateId ?? '');
  assert.ok(used.every((id) => /(phong-su|co-ban)/.test(id)), used.join(','));
  // The templates' texts and ornaments keep to the safe zone: the export check finds nothing of the design's own making there.
  assert.deepEqual(runPreflight(dressed).filter((i) => i.code === 'outsideSafeZone'), []);
  await run(`() => { document.activeElement?.blur?.(); return true; }`);
  pressKeys('ctrl+z');
  const undone = await saved((d) => JSON.stringify(d.spreads) === JSON.stringify(designed.spreads), 'the album as it was after one Ctrl+Z');
  assert.deepEqual(undone.spreads, designed.spreads);
});

test('a layout from the Layouts tab, then cycled with the next-layout button', async () => {
  const before = innerSpreads(designed)[0];
  const frames = before.nodes.filter((n) => n.type === 'photo').length;
  // The count filter narrows the cards to layouts of as many photos as the page has.
  await until(() => choose('Photos per layout', 'match'), 'the count filter');
  const cards = await until(async () => {
    const n = await run(`() => [...document.querySelectorAll('.lt-card-caption')].map((c) => c.textContent)`);
    return n.length > 0 ? n : null;
  }, 'matching cards');
  assert.ok(cards.every((c) => c === `${frames} photo${frames === 1 ? '' : 's'}`), cards.join(','));
  await picture('layouts-tab.png');
  const second = await run(`() => document.querySelectorAll('.lt-card')[1]?.getAttribute('data-layout-id') ?? document.querySelector('.lt-card').getAttribute('data-layout-id')`);
  await click(`//button[@data-layout-id='${second}']`, 'a layout card');
  const applied = await saved((d) => JSON.stringify(innerSpreads(d)[0].nodes.map((n) => n.transform)) !== JSON.stringify(before.nodes.map((n) => n.transform)), 'the layout applied');
  assert.deepEqual(innerSpreads(applied)[0].nodes.map((n) => n.assetId).sort(), before.nodes.map((n) => n.assetId).sort(), 'the page keeps its photos');
  await until(async () => (await toasts()).includes(`Applied a ${frames}-photo layout`), 'the applied message');
  await click(`//*[contains(@class,'nubo-viewbar')]//button[@aria-label='Next layout']`, 'Next layout');
  await until(async () => (await toasts()).some((t) => /^Layout 1\/\d+ — photos kept, placed by orientation$/.test(t)), 'the cycled message');
  const cycled = await saved((d) => JSON.stringify(innerSpreads(d)[0].nodes.map((n) => n.transform)) !== JSON.stringify(innerSpreads(applied)[0].nodes.map((n) => n.transform)), 'the cycled layout');
  assert.deepEqual(innerSpreads(cycled)[0].nodes.map((n) => [n.id, n.assetId, n.contentScale]), innerSpreads(applied)[0].nodes.map((n) => [n.id, n.assetId, n.contentScale]), 'only the frames moved');
});

test('with every frame of the page locked, Next layout says the frames are locked and moves nothing', async () => {
  const before = innerSpreads(await saved(() => true, 'the album as it is'))[0];
  // A frame clicked on the page, then Ctrl+A: every layer of the page selected.
  const origin = await pageOrigin(session);
  const centre = await run(`(id) => {
    const r = document.querySelector('.nubo-page svg[role="img"] [data-node-id="' + id + '"]').getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }`, before.nodes.find((n) => n.type === 'photo').id);
  await pointerClick(session, { x: Math.round(origin.x + centre.x), y: Math.round(origin.y + centre.y) }, { what: 'the click on a frame' });
  pressKeys('ctrl+a');
  await click(`//*[contains(@class,'fc-panel') and contains(@class,'is-right')]//*[@role='tab'][normalize-space(.)='Object' or @aria-label='Object']`, 'the Object tab');
  await until(() => choose('Lock', 'position'), 'the lock choice');
  const locked = await saved((d) => innerSpreads(d)[0].nodes.filter((n) => n.type === 'photo').every((n) => n.lockMode === 'position'), 'every frame locked in place');
  await click(`//*[contains(@class,'nubo-viewbar')]//button[@aria-label='Next layout']`, 'Next layout');
  const said = 'Every photo frame on this page is locked in place, so the layout cannot change: unlock a frame first';
  await until(async () => (await toasts()).includes(said), `"${said}"; shown: ${JSON.stringify(await toasts())}`);
  assert.ok(!(await toasts()).some((t) => /exactly 0 photo frames/.test(t)));
  const after = await saved(() => true, 'the album after the refused cycle');
  assert.deepEqual(innerSpreads(after)[0].nodes.map((n) => n.transform), innerSpreads(locked)[0].nodes.map((n) => n.transform), 'nothing moved');
});

test('Preferences: the window title follows the language; a wedding date typed with Tab is saved as typed; Escape over a typed date says so', async () => {
  const english = 'Nubo Album — Wedding album design studio';
  const vietnamese = 'Nubo Album — Studio thiết kế album cưới';
  await until(() => windowTitle() === english, `the English title; the window shows "${windowTitle()}"`);
  pressKeys('ctrl+comma');
  await until(async () => (await count('[role="dialog"] [data-part="day"], [role="dialog"] [role="radiogroup"]')) > 0, 'the Preferences dialog');
  await click(`//*[@role='dialog']//button[@role='radio'][normalize-space(.)='Tiếng Việt']`, 'Tiếng Việt');
  await until(() => windowTitle() === vietnamese, `the Vietnamese title; the window shows "${windowTitle()}"`);
  await click(`//*[@role='dialog']//button[@role='radio'][normalize-space(.)='English']`, 'English');
  await until(() => windowTitle() === english, `the English title again; the window shows "${windowTitle()}"`);

  await click(`//*[@role='dialog']//*[@role='tab'][normalize-space(.)='Document']`, 'the Document tab');
  const day = `//*[@role='dialog']//input[@data-part='day']`;
  const focusedPart = () => run(`() => document.activeElement?.dataset?.part ?? null`);
  // Typed as a habit: day, Tab, month, Tab, year, each part moving on by itself as it fills.
  await click(day, 'the day of the wedding date');
  xdotool('type', '--delay', '80', '15');
  await until(async () => (await focusedPart()) === 'month', 'the month after "15"');
  pressKeys('Tab');
  xdotool('type', '--delay', '80', '06');
  await until(async () => (await focusedPart()) === 'year', 'the year after "06"');
  pressKeys('Tab');
  xdotool('type', '--delay', '80', '2011');
  const dated = await saved((d) => d.weddingDate === '15.06.2011', 'the wedding date 15.06.2011');
  assert.equal(dated.weddingDate, '15.06.2011');

  // A date typed and left with Escape: put back, the user told, the dialog still open.
  await click(day, 'the day again');
  xdotool('type', '--delay', '80', '2012');
  pressKeys('Escape');
  const note = 'The date you typed was not kept: the date stays 15.06.2011';
  await until(async () => (await run(`() => document.querySelector('[data-testid="date-note"]')?.textContent ?? ''`)) === note, `the note "${note}"`);
  assert.equal(await count('[role="dialog"] [data-part="day"]'), 1, 'the dialog stays open');
  assert.deepEqual(await run(`() => [...document.querySelectorAll('[role="dialog"] .fc-date-part')].map((e) => e.value)`), ['15', '06', '2011']);
  pressKeys('Escape');
  await until(async () => (await count('[role="dialog"] [data-part="day"]')) === 0, 'the dialog closed by a second Escape');
  assert.equal((await saved(() => true, 'the album after Escape')).weddingDate, '15.06.2011');
});

test('Stop on the photo analysis while a quick album\'s photos import: the design goes on with what was analysed, on the sheets asked for', async () => {
  const path = join(home, 'Albums', 'Stopped.nubo');
  // Stop is pressed on the analysis the moment it shows beside the import (the photos read first are being analysed).
  await run(`() => {
    window.__stop = null;
    const watch = new MutationObserver(() => {
      const stop = document.querySelector('.shell-task[data-task-id="photo-analysis"] button');
      const importing = document.querySelector('.shell-task[data-task-id="photo-import"] .shell-task-count')?.textContent;
      if (!stop || !importing) return;
      watch.disconnect();
      window.__stop = { label: stop.getAttribute('aria-label'), importing };
      stop.click();
    });
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });
    return true;
  }`);
  await newQuickAlbum(path, 5);
  const stop = await until(() => run(`() => window.__stop`), 'the Stop on the analysis while photos import', 300);
  assert.equal(stop.label, 'Stop: Analysing photos');
  assert.match(stop.importing, /^\d+ \/ 120$/);
  const [title, message] = await until(async () => (await notices()).find(([t]) => /^Photo analysis stopped:/.test(t)) ?? null, 'the notice of the Stop', 100);
  const [, analysed] = /^Photo analysis stopped: (\d+) of 120 photos analysed$/.exec(title) ?? [];
  assert.ok(analysed !== undefined, title);
  assert.match(message, /^Quick design goes on with the photos analysed so far/);
  const laidOut = await until(async () => (await notices()).find(([t]) => /^Laid out \d+ photos across 7 spreads$/.test(t)) ?? null, 'the album laid out on its 5 sheets and 2 covers', 300);
  assert.match(laidOut[1], /^\d+ photos are not in the album: the 5 sheets \(10 pages\) it was made with hold \d+/);
  const doc = await savedDocument(session, { project: path, what: 'the stopped album designed', ready: (d) => d.assets.length === PHOTOS && placedIds(d).length > 0 });
  assert.equal(innerSpreads(doc).length, 5);
  // Nothing was analysed after the Stop (the two photos under way may still have come in).
  const withAnalysis = doc.assets.filter((a) => a.saliency).length;
  assert.ok(withAnalysis <= Number(analysed) + 2 && withAnalysis < PHOTOS, `${withAnalysis} analysed, ${analysed} at the Stop`);
  assert.equal(await count('.shell-task[data-task-id="photo-analysis"]'), 0, 'no analysis after the Stop');
});

test('the panel\'s own button skips a quick design while its photos import; the analysis goes on to the end', async () => {
  const path = join(home, 'Albums', 'Skipped.nubo');
  await run(`() => {
    window.__skipped = false;
    const watch = new MutationObserver(() => {
      const skip = document.querySelector('[data-testid="auto-design-skip"]');
      if (!skip || !document.querySelector('.shell-task[data-task-id="photo-import"]')) return;
      watch.disconnect();
      skip.click();
      window.__skipped = true;
    });
    watch.observe(document.body, { subtree: true, childList: true });
    return true;
  }`);
  await newQuickAlbum(path, 10);
  await until(() => run(`() => window.__skipped`), 'the skip while photos import', 300);
  await until(async () => (await toasts()).includes('Auto design stopped. Photo analysis goes on.'), 'the notice of the skip', 100);
  const analysed = () => run(`() => Number(/^(\\d+) \\//.exec(document.querySelector('.shell-task[data-task-id="photo-analysis"] .shell-task-count')?.textContent ?? '')?.[1] ?? -1)`);
  // The photos come in, and the analysis goes on after the import: its count still grows.
  const doc = await savedDocument(session, { project: path, what: 'the photos in the album', ready: (d) => d.assets.length === PHOTOS });
  const then = await until(async () => { const n = await analysed(); return n >= 0 && (await count('.shell-task[data-task-id="photo-import"]')) === 0 ? n : null; }, 'the analysis after the import', 300);
  await until(async () => (await analysed()) > then || (await count('.shell-task[data-task-id="photo-analysis"]')) === 0, 'the analysis going on', 300);
  assert.deepEqual(placedIds(doc), [], 'quick design did not run');
  assert.equal(await count('[data-testid="auto-design-quick"]'), 0, 'no quick design is announced any more');
  assert.deepEqual(placedIds(await savedDocument(session, { project: path, what: 'the album as it is', ready: () => true })), [], 'nor later');
});

test('auto design waiting for the analysis of 400 photos counts as the status bar does; Stop there lets it go on with what was analysed', async () => {
  // Another album, whose 400 photos are not analysed yet, in a window of its own.
  await session.close();
  driver.stop();
  session = null;
  const wedding = join(home, 'Albums', 'Wedding.nubo');
  saveWeddingAlbum({ bin, project: wedding, proxies: join(process.env.XDG_CACHE_HOME, 'com.nubo.album', 'proxies'), photos: 400, inner: 2, designed: 0 });
  ({ driver, session } = await openAlbumWindow(bin, wedding, join(work, 'app-wedding.log')));
  ({ click, count, toasts } = windowSteps(session));
  await until(async () => (await count('[data-testid="auto-design-run"]')) === 1, 'the Auto Design panel');
  await click(`//*[contains(@class,'ad-panel')]//button[@role='radio'][normalize-space(.)='Frames']`, 'Frames');
  await click(`//*[@data-testid='auto-design-run']`, 'Auto design…');
  // While it waits, the panel and the status bar give the same counts.
  const counts = await until(() => run(`() => {
    const panel = document.querySelector('[data-testid="auto-design-waiting"] .fc-progress-head')?.textContent ?? '';
    const bar = document.querySelector('.shell-task[data-task-id="photo-analysis"] .shell-task-count')?.textContent ?? '';
    const p = /^Analysing photos (\\d+)\\/(\\d+)$/.exec(panel);
    const b = /^(\\d+) \\/ (\\d+)$/.exec(bar);
    return p && b && p[1] === b[1] && p[2] === b[2] ? { done: Number(p[1]), total: Number(p[2]) } : null;
  }`), 'the panel waiting with the status bar\'s counts', 200);
  assert.equal(counts.total, 400);
  await click(`//*[contains(@class,'shell-statusbar')]//*[@data-task-id='photo-analysis']//button`, 'the analysis task\'s Stop');
  await until(async () => (await toasts()).includes('Photo analysis was stopped'), 'the message that the analysis stopped', 100);
  await until(async () => (await count('.ad-review [data-status]')) > 0, 'the review of the plan made with what was analysed', 300);
  assert.match(await run(`() => document.querySelector('[data-testid="auto-design-summary"]').textContent`), /^The album is rebuilt: .*, \d+ photos placed\.$/);
  await click(`//button[normalize-space(.)='Cancel']`, 'Cancel');
});
