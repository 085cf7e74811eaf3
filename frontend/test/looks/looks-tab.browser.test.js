// The Looks tab in Chromium: sections and names, lazy previews, applying
// looks (a film look's table fetched once), the .cube and .xmp choosers with
// their messages, saved looks, the drag payload, the colour match section
// with answers the test gives, and the 37 vault looks on the GPU against
// ffmpeg's lut3d.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { useHarness, hasChromium } from '../support/browser.js';
import { PYTHON } from '../support/python.js';
import { photoPng } from '../support/png.js';
import { hasFfmpeg, ffmpegLut3dMany } from '../support/ffmpeg.js';
import { colourSet, imageOf, maxDiff } from '../color/fixtures.js';
import { albumWithPhotos, matchAnswer } from '../colour-match/fixtures.js';
import { filmLookIds, analogLookIds } from '../../src/color/lut-registry.js';
import { decodeMatchId } from '../../src/color/match-id.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const GENERATOR = fileURLToPath(new URL('../../../resources/generate_luts.py', import.meta.url));

/** An album of `n` photos on its first inner spread, with pictures the test server has. */
function album(n, options) {
  const doc = albumWithPhotos(n, options);
  doc.assets = doc.assets.map((a, i) => ({ ...a, thumbUrl: `/photos/a${i}.png`, previewUrl: `/photos/a${i}.png` }));
  return doc;
}

describe('the Looks tab in Chromium', { skip }, () => {
  const harness = useHarness(fileURLToPath(new URL('./page/', import.meta.url)), {
    webgl: true,
    prepare: (dir) => {
      mkdirSync(join(dir, 'photos'));
      for (let i = 0; i < 8; i += 1) writeFileSync(join(dir, 'photos', `a${i}.png`), photoPng(96, 64, i));
      execFileSync(PYTHON, [GENERATOR, dir]);
    },
  });

  async function open(doc, options = {}) {
    const page = await harness.browser.newPage({ viewport: { width: 360, height: 700 } });
    const requests = [];
    page.on('request', (r) => requests.push(new URL(r.url()).pathname));
    page.on('pageerror', (e) => { throw e; });
    await page.goto(`${harness.server.origin}/`);
    await page.waitForFunction(() => Boolean(window.__looks));
    await page.evaluate(([d, o]) => window.__looks.mount(d, o), [doc, options]);
    return { page, requests };
  }
  const toasts = (page) => page.evaluate(() => window.__looks.toasts());
  const waitToast = async (page, title) => {
    // grading every card's preview in software can be slow on a busy machine, and
    // hold back the page's frames: the toasts shown are polled on a timer, not per frame
    await page.waitForFunction((t) => window.__looks.toasts().some((x) => x[1] === t), title, { timeout: 90000, polling: 100 });
    return (await toasts(page)).find((x) => x[1] === title);
  };

  it('lists its sections in order with their names; empty states without a page or a photo', async () => {
    const { page } = await open(album(2), { locale: 'en' });
    const sections = await page.$$eval('[data-section]', (els) => els.map((e) => [e.dataset.section, e.querySelectorAll('[data-look-id]').length]));
    assert.deepEqual(sections, [['match', 0], ['tone', 3], ['film', 18], ['analog', 19], ['builtIn', 20]]);
    const names = await page.$$eval('[data-section="analog"] .br-look-card-name', (els) => els.slice(0, 3).map((e) => e.textContent));
    assert.deepEqual(names, ['High-contrast B&W', 'Warm-tone B&W', 'Soft-matte B&W']);
    await page.evaluate(() => window.__looks.mount(null));
    assert.equal(await page.textContent('.fc-empty-title'), 'Chưa mở trang nào');
    const bare = album(1);
    bare.spreads[1].nodes = [];
    await page.evaluate((d) => window.__looks.mount(d, { locale: 'en' }), bare);
    assert.equal(await page.textContent('.br-looks-note'), 'No photo on this page to preview');
    await page.close();
  });

  it('previews lazily: cards out of view wait; a preview is the page photo graded with the look', async () => {
    const { page } = await open(album(2));
    await page.waitForSelector('[data-section="tone"] [data-state="ready"]');
    const counts = () => page.$$eval('[data-look-id] .br-preview', (els) => ({
      ready: els.filter((e) => e.dataset.state === 'ready').length, all: els.length,
      lastReady: els.at(-1).dataset.state === 'ready',
    }));
    const first = await counts();
    assert.ok(first.ready > 0 && first.ready < first.all / 2, JSON.stringify(first));
    assert.equal(first.lastReady, false);
    await page.$eval('.br-looks-scroll', (el) => { el.scrollTop = el.scrollHeight; });
    await page.waitForFunction(() => [...document.querySelectorAll('[data-look-id] .br-preview')].at(-1).dataset.state === 'ready');
    // The last card ready does not make every card in view ready: on a busy
    // machine the one read below may still be on its way.
    await page.waitForSelector('[data-look-id="kodak-tmax-3200"] img');
    // A black-and-white look's preview is far greyer than the warm photo it was made from.
    const [shown, plain] = await page.evaluate(async () => {
      const centre = async (url) => {
        const img = new Image();
        img.src = url;
        await img.decode();
        const c = document.createElement('canvas');
        c.width = img.naturalWidth;
        c.height = img.naturalHeight;
        const ctx = c.getContext('2d');
        ctx.drawImage(img, 0, 0);
        return [...ctx.getImageData(c.width >> 1, c.height >> 1, 1, 1).data];
      };
      return [await centre(document.querySelector('[data-look-id="kodak-tmax-3200"] img').src), await centre('/photos/a0.png')];
    });
    const warmth = (px) => px[0] - px[2];
    assert.ok(warmth(plain) > 60 && Math.abs(warmth(shown)) < warmth(plain) / 2, `preview ${shown}, photo ${plain}`);
    await page.close();
  });

  it('applies a film look to the whole page, reading its table once when applied twice', async () => {
    const { page, requests } = await open(album(3), { locale: 'en' });
    const film = filmLookIds[2];
    // Nothing selected: the warning, and nothing changes.
    await page.click(`[data-look-id="cube:vault/${film}"] button`);
    await waitToast(page, 'No photo selected');
    await page.click('[role="radio"]:has-text("Whole page")');
    const count = requests.filter((p) => p === `/luts/film/${film}.cube`).length;
    await page.click(`[data-look-id="cube:vault/${film}"] button`);
    await waitToast(page, 'Applied Slide Vivid 50 to 3 photos');
    await page.evaluate(() => window.__looks.clearToasts());
    await page.click(`[data-look-id="cube:vault/${film}"] button`);
    await waitToast(page, 'Applied Slide Vivid 50 to 3 photos');
    assert.equal(requests.filter((p) => p === `/luts/film/${film}.cube`).length, Math.max(count, 1), 'one read for previews and both uses');
    const doc = await page.evaluate(() => window.__looks.doc());
    assert.deepEqual(doc.spreads[1].nodes.map((n) => [n.adjustments.lutId, n.adjustments.lutIntensity]), Array(3).fill([`cube:vault/${film}`, 100]));
    assert.deepEqual(doc.resources.map((r) => [r.id, r.kind, r.name]), [[`cube:vault/${film}`, 'lut', `${film}.cube`]]);
    assert.ok(doc.resources[0].cubeText.startsWith('#') || doc.resources[0].cubeText.includes('LUT_3D_SIZE'));
    assert.deepEqual(await page.evaluate(() => window.__looks.history()), { canUndo: true, undoLabel: 'historyAdjustPhoto' });
    await page.close();
  });

  it('loads .cube files and imports .xmp presets through the file chooser, with every message', async () => {
    const { page } = await open(album(2), { locale: 'en', selection: ['n0'] });
    const n = 2;
    const lines = ['TITLE "warm"', `LUT_3D_SIZE ${n}`];
    for (let i = 0; i < 8; i += 1) lines.push(`${i & 1 ? 1 : 0.1} ${i & 2 ? 0.9 : 0} ${i & 4 ? 0.8 : 0}`);
    await page.setInputFiles('input[data-look-file="cube"]', { name: 'Warm Skin.CUBE', mimeType: 'text/plain', buffer: Buffer.from(lines.join('\n')) });
    await waitToast(page, 'Loaded LUT Warm Skin.CUBE');
    assert.deepEqual(await page.$$eval('[data-section="cube"] [data-look-id]', (els) => els.map((e) => e.dataset.lookId)), ['cube:Warm Skin']);
    await page.setInputFiles('input[data-look-file="cube"]', { name: 'bad.cube', mimeType: 'text/plain', buffer: Buffer.from('LUT_3D_SIZE 1\n0 0 0\n') });
    // The parser's own words go under Details; the notice says what to do, in the window's language.
    assert.deepEqual(await waitToast(page, 'The .cube file could not be read'),
      ['error', 'The .cube file could not be read', 'The file is not a usable .cube colour table: export it again from the program that made it (Details name the fault).']);
    assert.match(await page.textContent('.fc-toast[data-variant="error"] .fc-failure-details code'), /Invalid LUT_3D_SIZE LUT_3D_SIZE 1/);
    const xmp = (attrs) => Buffer.from(`<x:xmpmeta><rdf:RDF><rdf:Description xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/" ${attrs}/></rdf:RDF></x:xmpmeta>`);
    await page.setInputFiles('input[data-look-file="xmp"]', { name: 'Golden.xmp', mimeType: 'text/xml', buffer: xmp('crs:Exposure2012="+0.3" crs:Texture="+10" crs:Name="Golden hour"') });
    assert.deepEqual(await waitToast(page, 'Imported preset Golden hour; some settings were not applied'),
      ['warning', 'Imported preset Golden hour; some settings were not applied', 'Not applied: Texture.']);
    await page.setInputFiles('input[data-look-file="xmp"]', { name: 'Clean.xmp', mimeType: 'text/xml', buffer: xmp('crs:Vibrance="+12"') });
    await waitToast(page, 'Imported preset Clean.xmp');
    await page.setInputFiles('input[data-look-file="xmp"]', { name: 'Lens.xmp', mimeType: 'text/xml', buffer: xmp('crs:LensProfileEnable="1"') });
    assert.deepEqual(await waitToast(page, 'Preset Lens.xmp has no settings Nubo can apply'),
      ['warning', 'Preset Lens.xmp has no settings Nubo can apply', 'Not applied: lens corrections.']);
    await page.setInputFiles('input[data-look-file="xmp"]', { name: 'Other.xmp', mimeType: 'text/xml', buffer: Buffer.from('<x/>') });
    assert.deepEqual(await waitToast(page, 'The .xmp preset could not be read'),
      ['error', 'The .xmp preset could not be read', 'The file is not a Lightroom or Camera Raw preset that can be read: export the preset again as .xmp (Details name the fault).']);
    assert.deepEqual(await page.$$eval('[data-section="xmp"] [data-look-id]', (els) => els.map((e) => e.dataset.lookId)), ['xmp:Clean', 'xmp:Golden']);
    // The selected photo takes the loaded table; the project keeps it.
    await page.click('[data-look-id="cube:Warm Skin"] button');
    await waitToast(page, 'Applied Warm Skin.CUBE to 1 photo');
    const doc = await page.evaluate(() => window.__looks.doc());
    assert.equal(doc.spreads[1].nodes[0].adjustments.lutId, 'cube:Warm Skin');
    assert.equal(doc.spreads[1].nodes[1].adjustments.lutId, undefined);
    assert.equal(doc.resources[0].name, 'Warm Skin.CUBE');
    await page.close();
  });

  it('a card carries a drag payload with its look and an apply operation', async () => {
    const { page } = await open(album(2), { locale: 'en' });
    const r = await page.evaluate(() => {
      const button = document.querySelector('[data-look-id="kodak-gold-200"] button');
      const dt = new DataTransfer();
      button.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: dt }));
      return { json: dt.getData('application/x-nubo-drag+json'), text: dt.getData('text/plain'), memory: window.__looks.drag() };
    });
    assert.deepEqual(JSON.parse(r.json), { kind: 'browser-card', data: { lookId: 'kodak-gold-200', label: 'Kodak Gold 200' } });
    assert.equal(r.text, 'Kodak Gold 200');
    assert.deepEqual(r.memory, { kind: 'browser-card', data: { lookId: 'kodak-gold-200', label: 'Kodak Gold 200' }, label: 'Kodak Gold 200', apply: 'function' });
    await page.close();
  });

  it('matches photos to references: picker, run, candidates, strength as one step, save as a look, delete it', async () => {
    const doc = album(5);
    const { page } = await open(doc, { locale: 'en', selection: ['n3', 'n4'] });
    await page.click('.br-match-add');
    await page.waitForSelector('.br-ref-picker');
    // Click the first, shift-click the fourth: four chosen; the fifth is allowed, the picker stops there.
    await page.click('[data-asset-id="a0"].br-ref-picker-tile');
    await page.click('[data-asset-id="a3"].br-ref-picker-tile', { modifiers: ['Shift'] });
    assert.equal(await page.textContent('.fc-dialog-footer .is-primary'), 'Use 4 photos');
    await page.click('[data-asset-id="a4"].br-ref-picker-tile');
    assert.equal(await page.$eval('[data-asset-id="a4"].br-ref-picker-tile', (e) => e.disabled), false);
    await page.click('[data-asset-id="a4"].br-ref-picker-tile');
    await page.click('[data-asset-id="a1"].br-ref-picker-tile');
    await page.click('[data-asset-id="a2"].br-ref-picker-tile');
    assert.equal(await page.textContent('.fc-dialog-footer .is-primary'), 'Use 2 photos');
    await page.click('.fc-dialog-footer .is-primary');
    assert.deepEqual(await page.$$eval('.br-match-reference', (els) => els.map((e) => e.dataset.assetId)), ['a0', 'a3']);
    assert.deepEqual(await page.$$eval('.br-match-remove', (els) => els.map((e) => e.getAttribute('aria-label'))), ['Remove photo-0.jpg', 'Remove photo-3.jpg']);

    await page.click('.br-match-run');
    assert.equal(await page.textContent('.br-match-run'), 'Matching colours…');
    await page.waitForFunction(() => window.__looks.measurements().length === 1);
    await page.evaluate((a) => window.__looks.answer(0, a), matchAnswer(0));
    await page.waitForFunction(() => window.__looks.measurements().length === 2);
    assert.deepEqual(await page.evaluate(() => window.__looks.measurements()), [
      [['/cache/proxies/a0.jpg', '/cache/proxies/a3.jpg'], '/cache/proxies/a3.jpg'],
      [['/cache/proxies/a0.jpg', '/cache/proxies/a3.jpg'], '/cache/proxies/a4.jpg'],
    ]);
    await page.evaluate((a) => window.__looks.answer(1, a), matchAnswer(1));
    await waitToast(page, 'Colours matched on 2 photos: Own light · soft applied');
    let d = await page.evaluate(() => window.__looks.doc());
    const idOf = (n) => d.spreads[1].nodes.find((x) => x.id === n).adjustments;
    assert.deepEqual(decodeMatchId(idOf('n3').lutId).aRow, [0, 1.3, 0, 6]);
    assert.deepEqual(decodeMatchId(idOf('n4').lutId).aRow, [0, 1.3, 0, 7]);
    assert.equal(idOf('n0').lutId, undefined);
    const cards = await page.$$eval('.br-match-card', (els) => els.map((e) => [e.dataset.method, e.querySelector('.br-match-card-note').textContent, e.getAttribute('aria-pressed')]));
    assert.deepEqual(cards, [
      ['reinhard_color', 'Recommended · 90% like the references', 'true'], ['mkl_color', '89% like the references', 'false'],
      ['reinhard', '88% like the references', 'false'], ['mkl', '87% like the references', 'false'],
    ]);
    await page.waitForSelector('.br-match-card [data-state="ready"]');

    await page.click('.br-match-card[data-method="mkl"]');
    await waitToast(page, 'Ref light · rich applied to 2 photos');
    d = await page.evaluate(() => window.__looks.doc());
    assert.equal(decodeMatchId(idOf('n3').lutId).method, 'mkl');

    // The strength slider: one gesture, one step, only on photos still carrying their match.
    const undoDepth = () => page.evaluate(() => window.__looks.documentStore.getState().historyEntries().length);
    const before = await undoDepth();
    // the cards' previews settle first, so the slider no longer moves under the pointer
    await page.waitForFunction(() => [...document.querySelectorAll('.br-match-card .br-preview')].every((e) => e.dataset.state !== 'pending'), null, { timeout: 90000 });
    // the notices stack up from the bottom of this narrow page and can lie over the slider
    await page.evaluate(() => window.__looks.clearToasts());
    const slider = await page.$('.br-match input[type="range"]');
    await slider.scrollIntoViewIfNeeded();
    const box = await slider.boundingBox();
    await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height / 2, { steps: 4 });
    await page.mouse.move(box.x + box.width * 0.4, box.y + box.height / 2, { steps: 3 });
    await page.mouse.up();
    d = await page.evaluate(() => window.__looks.doc());
    const strength = idOf('n3').lutIntensity;
    assert.ok(strength > 25 && strength < 55, `${strength}`);
    assert.equal(idOf('n4').lutIntensity, strength);
    assert.equal(await undoDepth(), before + 1, 'the drag is one step');

    await page.click('.br-match-save');
    await waitToast(page, 'Look Like photo-0 +1 · Ref light · rich saved');
    assert.equal(await page.$('.br-match-save'), null, 'saved once from this result');
    assert.deepEqual(await page.$$eval('[data-section="saved"] .br-look-card-name', (els) => els.map((e) => e.textContent)), ['Like photo-0 +1 · Ref light · rich']);
    await page.click('[data-section="saved"] button', { button: 'right' });
    await page.click('[role="menuitem"]:has-text("Delete this look")');
    await waitToast(page, 'Look Like photo-0 +1 · Ref light · rich deleted');
    assert.equal(await page.$('[data-section="saved"]'), null);
    await page.close();
  });

  it('warns before matching without references, targets or proxies, and outside the desktop app', async () => {
    const doc = album(3, { withoutProxy: [2] });
    const { page } = await open(doc, { locale: 'en', isDesktop: false, selection: [] });
    assert.equal(await page.$eval('.br-match-run', (e) => e.disabled), true);
    await page.click('.br-match-add');
    await page.click('[data-asset-id="a0"].br-ref-picker-tile');
    assert.equal(await page.$('[data-asset-id="a2"].br-ref-picker-tile'), null, 'photos without a proxy are not offered');
    await page.click('.fc-dialog-footer .is-primary');
    await page.click('.br-match-run');
    await waitToast(page, 'Select photos on the page, or choose "Whole page"');
    await page.evaluate(() => window.__looks.select(['n2']));
    await page.click('.br-match-run');
    await waitToast(page, 'The photos have no editing preview to match yet');
    await page.evaluate(() => window.__looks.select(['n1']));
    await page.click('.br-match-run');
    assert.deepEqual(await waitToast(page, 'Colours could not be matched'), ['warning', 'Colours could not be matched', 'Colour matching runs in the desktop app.']);
    await page.close();
  });

  it('syncs the colours of the page, then of two selected photos, each one step to undo', async () => {
    const { page } = await open(album(3), { locale: 'en' });
    assert.equal(await page.$('.br-match-sync-selection'), null, 'selection sync needs two selected photos');
    await page.click('.br-match-sync-page');
    await page.waitForFunction(() => window.__looks.measurements().length === 3);
    assert.equal(await page.textContent('.br-match-sync-progress'), 'Syncing colours 0/3');
    assert.equal(await page.$eval('.br-match-sync-page', (e) => e.disabled), true, 'one sync at a time');
    // Each photo is matched to the two others, all three at once.
    assert.deepEqual(await page.evaluate(() => window.__looks.measurements().map(([refs, target]) => [refs.length, target])),
      [[2, '/cache/proxies/a0.jpg'], [2, '/cache/proxies/a1.jpg'], [2, '/cache/proxies/a2.jpg']]);
    for (let i = 0; i < 3; i += 1) await page.evaluate(([k, a]) => window.__looks.answer(k, a), [i, matchAnswer(i)]);
    await waitToast(page, 'Synced the colours of 3 photos');
    let doc = await page.evaluate(() => window.__looks.doc());
    const synced = (d) => d.spreads[1].nodes.map((n) => [n.adjustments.syncLutId !== undefined, n.adjustments.syncStrength]);
    assert.deepEqual(synced(doc), Array(3).fill([true, 80]));
    // Fraction 2/3: the a* gain 1.3 comes two thirds of the way from 1.
    const a = decodeMatchId(doc.spreads[1].nodes[0].adjustments.syncLutId).aRow;
    assert.ok(Math.abs(a[1] - (1 + 0.3 * 2 / 3)) < 0.01, `${a}`);
    assert.deepEqual(await page.evaluate(() => window.__looks.history()), { canUndo: true, undoLabel: 'historyColorSync' });
    await page.evaluate(() => window.__looks.undo());
    doc = await page.evaluate(() => window.__looks.doc());
    assert.deepEqual(synced(doc), Array(3).fill([false, 0]));

    await page.evaluate(() => window.__looks.select(['n0', 'n2']));
    await page.click('.br-match-sync-selection');
    await page.waitForFunction(() => window.__looks.measurements().length === 5);
    assert.deepEqual(await page.evaluate(() => window.__looks.measurements().slice(3)),
      [[['/cache/proxies/a2.jpg'], '/cache/proxies/a0.jpg'], [['/cache/proxies/a0.jpg'], '/cache/proxies/a2.jpg']]);
    await page.evaluate((a) => window.__looks.answer(3, a), matchAnswer(0));
    await page.evaluate((a) => window.__looks.answer(4, a), matchAnswer(1, { methods: ['mkl'] }));
    assert.deepEqual(await waitToast(page, 'Synced 1 photo; 1 could not be read'),
      ['warning', 'Synced 1 photo; 1 could not be read', 'The colours of a photo could not be matched to the reference: check that its file is still there, or choose another reference photo and sync again.']);
    doc = await page.evaluate(() => window.__looks.doc());
    assert.deepEqual(synced(doc), [[true, 80], [false, 0], [false, 0]]);
    await page.close();
  });

  it('grades the 37 film and analog looks on the GPU as ffmpeg lut3d does, within 2/255', { skip: hasFfmpeg ? false : 'ffmpeg is missing' }, async () => {
    const { page } = await open(album(1));
    const ramp = imageOf(colourSet(48 * 16), 48, 16);
    const ids = [...filmLookIds.map((id) => `cube:vault/${id}`), ...analogLookIds.map((id) => `cube:vault/${id}`)];
    const r = await page.evaluate(([i, w, h, data]) => window.__looks.gradeVaultRamp(i, { width: w, height: h, data }), [ids, ramp.width, ramp.height, [...ramp.data]]);
    assert.equal(r.engine, 'gpu');
    const folderOf = (id) => (filmLookIds.includes(id.slice(11)) ? 'film' : 'analog');
    const theirs = ffmpegLut3dMany(ids.map((id) => readFileSync(join(harness.dir, 'luts', folderOf(id), `${id.slice(11)}.cube`), 'utf8')), ramp);
    ids.forEach((id, k) => {
      assert.ok(maxDiff(r.out[k].gpu, theirs[k]) <= 2, `${id} on the GPU: ${maxDiff(r.out[k].gpu, theirs[k])}`);
      assert.ok(maxDiff(r.out[k].soft, theirs[k]) <= 2, `${id} in software: ${maxDiff(r.out[k].soft, theirs[k])}`);
    });
    await page.close();
  });
});
