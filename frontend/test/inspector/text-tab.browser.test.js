// The Text tab's lists and helpers in Chromium on the fixture album: outlines
// and shadows with their defaults, the names-and-date fill, light or dark
// text over a photo with its low-contrast badge, the OpenType section and the
// style clipboard. Each edit is read back from the document and the undo stack.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness } from '../support/browser.js';
import { openInspector, runCases } from './support.js';
import { fixtureAlbum, T } from '../canvas/support/fixture.js';
import { createPhotoNode, createTextNode } from '../../src/document/model.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('./page', import.meta.url)));

const solid = (colour) => `data:image/svg+xml,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" width="60" height="40"><rect width="60" height="40" fill="${colour}"/></svg>`)}`;
const text = (id, t, value, extra = {}) => ({ ...createTextNode({ name: id, transform: t, text: value, fontFamily: 'DejaVu Sans', fontSize: 60 }), id, ...extra });
const photo = (id, t, assetId) => ({ ...createPhotoNode({ name: id, transform: t, assetId }), id });

/** The fixture with its own layers on the first inner spread (bottom first) and assets added. */
function albumWith(nodes, { assets = [], ...fields } = {}) {
  const doc = fixtureAlbum();
  doc.spreads[1].nodes = nodes.map((n, i) => ({ ...n, zIndex: i + 1 }));
  doc.assets.push(...assets);
  return Object.assign(doc, fields);
}
const asset = (id, previewUrl) => ({ id, name: `${id}.jpg`, originalPath: `/photos/${id}.jpg`, width: 600, height: 400, rating: 0, previewUrl });

const lastToast = (I) => I(() => window.__inspector.toasts().at(-1)?.title);
const button = (page, name) => page.getByRole('button', { name, exact: true });
const within = (page, list, index) => page.locator(`[data-list="${list}"] .nubo-insp-list-item[data-index="${index}"]`);

const CASES = [
  {
    name: 'Add outline twice: black then white, width max(1, round(size × 0.04)) per layer; move and remove are one step each',
    doc: () => albumWith([text('big', T(100, 100, 500, 200), 'A', { fontSize: 200 }), text('mid', T(100, 400, 500, 100), 'B'), text('tiny', T(100, 600, 200, 40), 'C', { fontSize: 10 })]),
    async run({ page, select, node, state }) {
      await select(['big', 'mid', 'tiny'], 'text');
      await page.getByRole('button', { name: 'Text outline' }).click();
      await button(page, 'Add outline').click();
      await button(page, 'Add outline').click();
      for (const [id, width] of [['big', 8], ['mid', 2], ['tiny', 1]]) {
        assert.deepEqual((await node(id)).strokes, [{ color: '#000000', width }, { color: '#FFFFFF', width }], id);
      }
      assert.deepEqual(await state(), { depth: 2, label: 'historyEditText', transaction: false });
      await within(page, 'outlines', 0).getByRole('button', { name: 'Move outward' }).click();
      assert.deepEqual((await node('mid')).strokes.map((s) => s.color), ['#FFFFFF', '#000000']);
      assert.equal(await within(page, 'outlines', 1).getByRole('button', { name: 'Move outward' }).isDisabled(), true, 'the outermost cannot move out');
      await within(page, 'outlines', 0).getByRole('button', { name: 'Remove' }).click();
      assert.deepEqual((await node('tiny')).strokes, [{ color: '#000000', width: 1 }]);
      await within(page, 'outlines', 0).getByRole('button', { name: 'Remove' }).click();
      assert.equal((await node('big')).strokes, undefined, 'an empty list is dropped');
      assert.equal((await state()).depth, 5);
    },
  },
  {
    name: 'an older single outline becomes the first of the list when another is added',
    doc: () => albumWith([text('old', T(100, 100, 500, 200), 'A', { strokeWidth: 3, strokeColor: '#112233' })]),
    async run({ page, select, node }) {
      await select(['old'], 'text');
      await button(page, 'Add outline').click();
      const n = await node('old');
      assert.deepEqual(n.strokes, [{ color: '#112233', width: 3 }, { color: '#FFFFFF', width: 2 }]);
      assert.equal(n.strokeWidth, undefined);
    },
  },
  {
    name: 'Add shadow: black, opacity 0.5, blur 2p, offset (0, p) with p = max(1, round(size × 0.03)); move down and remove',
    doc: () => albumWith([text('t', T(100, 100, 500, 200), 'A', { fontSize: 100 })]),
    async run({ page, select, node, state }) {
      await select(['t'], 'text');
      await page.getByRole('button', { name: 'Text shadow' }).click();
      await button(page, 'Add shadow').click();
      assert.deepEqual((await node('t')).textShadows, [{ color: '#000000', opacity: 0.5, blur: 6, offsetX: 0, offsetY: 3 }]);
      const blur = within(page, 'shadows', 0).locator('[data-control="shadow-0-blur"] input');
      await blur.fill('-4');
      await blur.press('Enter');
      assert.equal((await node('t')).textShadows[0].blur, 0, 'blur is never negative');
      await button(page, 'Add shadow').click();
      await within(page, 'shadows', 0).getByRole('button', { name: 'Move down' }).click();
      assert.deepEqual((await node('t')).textShadows.map((s) => s.blur), [6, 0]);
      await within(page, 'shadows', 1).getByRole('button', { name: 'Remove' }).click();
      assert.deepEqual((await node('t')).textShadows, [{ color: '#000000', opacity: 0.5, blur: 6, offsetX: 0, offsetY: 3 }]);
      assert.deepEqual(await state(), { depth: 5, label: 'historyEditText', transaction: false });
    },
  },
  {
    name: 'Fill in the couple’s names and wedding date: its four messages',
    doc: () => albumWith([text('names', T(100, 100, 500, 100), 'TÊN CHÚ RỂ & TÊN CÔ DÂU'), text('hello', T(100, 300, 500, 100), 'Hello')], { groomName: 'Minh', brideName: 'Ngọc' }),
    async run({ page, select, node, state, I }) {
      await select(['names'], 'text');
      const fill = page.getByRole('button', { name: /^Fill in the couple.s names and wedding date$/u });
      await fill.click();
      assert.equal((await node('names')).text, 'MINH & NGỌC');
      assert.equal(await lastToast(I), 'Names and date filled in 1 text layer');
      assert.equal((await state()).label, 'historyFillText');
      await fill.click();
      assert.equal(await lastToast(I), 'The text already shows the album’s names and date');
      await select(['hello'], 'text');
      await fill.click();
      assert.equal(await lastToast(I), 'No couple names or wedding date found in the selected text');
      await I(() => {
        const d = structuredClone(window.__inspector.doc());
        Object.assign(d, { groomName: '', brideName: '', weddingDate: '' });
        d.spreads.find((s) => s.nodes.some((n) => n.id === 'names')).nodes.find((n) => n.id === 'names').text = 'TÊN CHÚ RỂ & TÊN CÔ DÂU';
        window.__inspector.load(d);
      });
      await select(['names'], 'text');
      await fill.click();
      assert.equal(await lastToast(I), 'The album has no bride and groom names or wedding date yet');
    },
  },
  {
    name: 'dark text on a dark photo: "Low contrast" with its ratio, then Light or dark text turns it warm white in one step',
    doc: () => albumWith([
      photo('dark', T(100, 100, 600, 400), 'ad'), photo('broken', T(800, 100, 600, 400), 'ab'),
      text('on', T(150, 200, 400, 100), 'Minh', { color: '#231f1c' }), text('off', T(100, 700, 400, 100), 'Lan'), text('lost', T(850, 200, 400, 100), 'Lan'),
    ], { assets: [asset('ad', solid('#202020')), asset('ab', 'data:image/png;base64,AAAA')] }),
    async run({ page, select, node, state, I }) {
      await select(['on'], 'text');
      await page.getByRole('button', { name: 'Readability' }).click();
      const badge = page.getByTestId('low-contrast');
      await badge.waitFor();
      await badge.hover();
      const tip = await page.getByRole('tooltip').textContent();
      assert.match(tip, /^Contrast 1\.\d:1\. The text is hard to read on the photo underneath\. Use the light or dark text button beside Text colour to fix it$/u);
      const fix = button(page, 'Light or dark text for the photo underneath');
      await fix.click();
      await page.waitForFunction(() => window.__inspector.node('on').color !== '#231f1c');
      assert.equal((await node('on')).color, '#FAF6EE');
      assert.equal(await lastToast(I), 'Changed the colour of 1 text layer to read on the photo');
      assert.deepEqual(await state(), { depth: 1, label: 'historyTextContrast', transaction: false });
      await badge.waitFor({ state: 'detached' });
      for (const [ids, message] of [
        [['on'], 'The text colour already suits the photo'],
        [['off'], 'The selected text is not on a photo'],
        [['lost'], 'The preview of the photo under the text could not be read'],
      ]) {
        await select(ids, 'text');
        await fix.click();
        // Waits for the notice itself: an earlier notice may leave the list meanwhile, so its length is no sign.
        await page.waitForFunction((m) => window.__inspector.toasts().at(-1)?.title === m, message, { timeout: 60000 })
          .catch(async () => assert.equal(await lastToast(I), message, ids[0]));
      }
      assert.equal((await state()).depth, 1, 'nothing else changed');
    },
  },
  {
    name: 'OpenType: a message for mixed, missing, unread and plain fonts; one box per feature with a variant number',
    doc: () => albumWith([
      text('spartan', T(100, 100, 500, 100), 'A', { fontFamily: 'League Spartan' }), text('bebas', T(100, 250, 500, 100), 'B', { fontFamily: 'Bebas Neue' }),
      text('gone', T(100, 400, 500, 100), 'C', { fontFamily: 'No Such Font' }), text('unread', T(100, 550, 500, 100), 'D', { fontFamily: 'Unread Sans' }),
    ]),
    async run({ page, select, node, I }) {
      await I(() => window.__inspector.registerFace({
        family: 'Unread Sans', style: 'normal', weight: [400, 400], unicodeRange: null, source: { kind: 'native', path: '/fonts/unread.ttf', format: 'truetype', faceIndex: 0 },
        supportsVietnamese: null, category: null, postScriptName: null, features: null,
      }));
      const message = page.getByTestId('opentype-message');
      for (const [ids, expected] of [
        [['spartan', 'bebas'], 'The text layers use different fonts.'],
        [['gone'], 'The font is missing, so its OpenType features are unknown.'],
        [['unread'], 'The OpenType features of this font could not be read yet.'],
        [['bebas'], 'This font has no swashes, ligatures or alternates.'],
      ]) {
        await select(ids, 'text');
        assert.equal(await message.textContent(), expected, ids.join());
      }
      await select(['spartan'], 'text');
      const boxes = page.locator('.nubo-insp-feature');
      assert.deepEqual(await boxes.evaluateAll((els) => els.map((e) => e.textContent)),
        ['Stylistic alternates', 'Stylistic set 1', 'Stylistic set 2', 'Contextual alternates', 'Standard ligatures']);
      await page.getByRole('checkbox', { name: 'Stylistic alternates' }).check();
      assert.deepEqual((await node('spartan')).openTypeFeatures, ['salt']);
      await page.getByRole('combobox', { name: 'Stylistic alternates: variant' }).selectOption('3');
      await page.getByRole('checkbox', { name: 'Standard ligatures' }).uncheck();
      assert.deepEqual((await node('spartan')).openTypeFeatures, ['salt 3', 'liga 0']);
    },
  },
  {
    name: 'Copy, Paste and Reset text style carry outlines, shadows, features and backing',
    doc: () => albumWith([
      text('src', T(100, 100, 500, 100), 'A', { strokes: [{ color: '#112233', width: 4 }], textShadows: [{ color: '#000000', opacity: 0.4, blur: 3, offsetX: 1, offsetY: 2 }], openTypeFeatures: ['ss01'], scrimEnabled: true, scrimOpacity: 0.7, italic: true }),
      text('dst', T(100, 300, 500, 100), 'B', { strokeWidth: 9, strokeColor: '#ff0000' }),
    ]),
    async run({ page, select, node, state }) {
      await select(['src'], 'text');
      await button(page, 'Copy text style').click();
      await select(['dst'], 'text');
      await button(page, 'Paste text style').click();
      const src = await node('src');
      const dst = await node('dst');
      for (const k of ['strokes', 'textShadows', 'openTypeFeatures', 'scrimEnabled', 'scrimOpacity', 'italic']) assert.deepEqual(dst[k], src[k], k);
      assert.equal(dst.strokeWidth, undefined, 'the older outline does not survive the paste');
      await button(page, 'Reset text style (keeps font, size, colour and alignment)').click();
      const reset = await node('dst');
      for (const k of ['strokes', 'textShadows', 'openTypeFeatures', 'scrimEnabled', 'scrimOpacity']) assert.equal(reset[k], undefined, k);
      assert.equal(reset.italic, false);
      assert.equal(reset.fontSize, 60);
      assert.deepEqual(await state(), { depth: 2, label: 'historyEditText', transaction: false });
    },
  },
];

describe('the Text tab in Chromium', { skip }, () => {
  test('outlines, shadows, names and date, contrast, OpenType and the style clipboard', (t) => runCases(t, harness, CASES));

  test('text shown as an image: its note, the font it needs and the switch to live text', async () => {
    const { ctx, page, select, errors } = await openInspector(harness, {
      doc: albumWith([
        text('img', T(100, 100, 500, 100), 'Minh', { useRasterFallback: true, rasterFallback: { src: solid('#000') }, sourceText: { origin: 'template', text: 'Minh', fontName: 'League Spartan' } }),
        text('lost', T(100, 300, 500, 100), 'Lan', { useRasterFallback: true, rasterFallback: { src: solid('#000') }, sourceText: { origin: 'template', text: 'Lan', fontName: 'Missing Script' } }),
        text('ps', T(700, 100, 500, 100), 'Minh', { useRasterFallback: true, rasterFallback: { src: solid('#000') }, sourceText: { origin: 'psd', text: 'Minh', fontName: 'Montserrat-Regular' } }),
        text('style', T(700, 300, 500, 100), 'Lan', { useRasterFallback: true, rasterFallback: { src: solid('#000') }, sourceText: { origin: 'psd', text: 'Lan', fontName: 'LeagueSpartan-Bold' } }),
        text('flat', T(100, 500, 500, 100), '', { useRasterFallback: true, rasterFallback: { src: solid('#000') } }),
        text('live', T(100, 700, 500, 100), 'Live'),
      ]),
    });
    const note = page.getByTestId('text-image');
    await select(['img'], 'text');
    assert.match(await note.textContent(), /This layer shows the bitmap exactly as designed\. Typography can be edited after switching to live text\.Font needed: League Spartan Installed/u);
    const sw = page.getByTestId('switch-to-live');
    assert.equal(await sw.isDisabled(), false);
    await sw.click();
    const dialog = page.getByRole('dialog', { name: 'Switch to live text' });
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Keep the bitmap' }).first().click();
    await dialog.waitFor({ state: 'detached' });
    await select(['lost'], 'text');
    assert.match(await note.textContent(), /Font needed: Missing Script Not installed/u);
    // PostScript names resolve as switching to live text resolves them: by the family part, or by the name itself
    await select(['ps'], 'text');
    assert.match(await note.textContent(), /Font needed: Montserrat-Regular Installed/u);
    await select(['style'], 'text');
    assert.match(await note.textContent(), /Font needed: LeagueSpartan-Bold Installed/u);
    await select(['flat'], 'text');
    assert.equal(await note.textContent(), 'This layer is a flat PNG lettering graphic from the template — move, resize, rotate and adjust opacity only.');
    await select(['img', 'lost', 'live'], 'text');
    assert.equal(await page.getByTestId('text-images-mixed').textContent(), '2 layers show text images; typography applies to live text only.');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('typing into Text content keeps the focus there: every letter lands, r t v act on no layer, the run is one undo step', async () => {
    const { ctx, page, errors, select, node, state } = await openInspector(harness, { doc: albumWith([text('title', T(100, 100, 600, 160), 'TÊN CHÚ RỂ & TÊN CÔ DÂU')]) });
    await select(['title'], 'text');
    const field = page.getByRole('textbox', { name: 'Text content' });
    await field.click();
    await page.keyboard.press('ControlOrMeta+A');
    // slow enough for each letter to re-render the canvas and the Inspector between keys
    await page.keyboard.type('Groom & Bride rtv ', { delay: 30 });
    await page.keyboard.insertText('Trường & Vy');
    await page.keyboard.type(' r', { delay: 30 });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Text content');
    const phrase = 'Groom & Bride rtv Trường & Vy r';
    assert.equal(await field.inputValue(), phrase);
    let n = await node('title');
    assert.equal(n.text, phrase);
    assert.equal(n.transform.rotation, 0, 'r turned the layer');
    assert.equal(n.isVertical ?? false, false);
    await page.keyboard.press('Tab');
    assert.deepEqual(await state(), { depth: 1, label: 'historyEditText', transaction: false });
    n = await node('title');
    assert.equal(n.text, phrase);
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});
