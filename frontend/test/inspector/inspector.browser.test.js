// The Inspector in Chromium on the fixture album with a fake vision bridge:
// the edge cases of its controls as one table (each read back from the
// document and the undo depth), "Mixed" over two layers, and the tabs.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness } from '../support/browser.js';
import { dragRange, openInspector, runCases } from './support.js';
import { fixtureAlbum, T } from '../canvas/support/fixture.js';
import { createElementNode, createPhotoNode, createShapeNode } from '../../src/document/model.js';
import { addPost } from '../../src/document/commands/social.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('./page', import.meta.url)));
const open = (options) => openInspector(harness, options);

const photo = (id, t, extra = {}) => ({ ...createPhotoNode({ name: id, transform: t, assetId: 'a1' }), id, ...extra });
function albumWith(nodes) {
  const doc = fixtureAlbum();
  doc.spreads[1].nodes = nodes.map((n, i) => ({ ...n, zIndex: i + 1 }));
  return doc;
}

const near = (a, b, eps, what) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);
const JOIN = 'Join frames: one photo runs across the selected frames';
const SEPARATE = 'Separate: each frame keeps the part it shows';
const ONLY = 'Only this photo in colour: the other photos on the page turn black and white';
const LETTERING = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAACCAYAAAB/qH1jAAAAEklEQVR4nGP4z8DwHxkzoAsAAA8hD/EEN8afAAAAAElFTkSuQmCC';

const CASES = [
  {
    name: 'opacity dragged 100 → 40 is one undo step; Escape during a second drag puts 40 back',
    doc: () => fixtureAlbum(),
    async run({ page, select, state, node }) {
      await select(['p1', 'p2']);
      const range = '[data-control="opacity"] input[type="range"]';
      await dragRange(page, range, 1, 0.4);
      near((await node('p1')).opacity, 0.4, 0.011, 'p1 opacity');
      near((await node('p2')).opacity, 0.4, 0.011, 'p2 opacity');
      assert.deepEqual(await state(), { depth: 1, label: 'historyEditLayers', transaction: false });
      await dragRange(page, range, 0.4, 0.9, { escape: true });
      near((await node('p1')).opacity, 0.4, 0.011, 'restored by Escape');
      assert.deepEqual(await state(), { depth: 1, label: 'historyEditLayers', transaction: false });
    },
  },
  {
    name: 'corner radius over frames of different sizes stops at half the smallest side',
    doc: () => fixtureAlbum(),
    async run({ page, select, state, node }) {
      await select(['p1', 'p3']); // 450 × 300 and 270 × 400: the cap is 135
      const range = page.locator('[data-control="corner-radius"] input[type="range"]');
      await range.focus();
      await page.keyboard.press('End');
      assert.equal((await node('p1')).cornerRadius, 135);
      assert.equal((await node('p3')).cornerRadius, 135);
      assert.equal((await state()).depth, 1);
    },
  },
  {
    name: 'length fields take and show the display unit with its label: corner radius, per corner and inner mat round-trip what was typed',
    // 112.5 units wide: the corner radius stops at 56.25 units, between two 0.1 mm steps
    doc: () => albumWith([photo('q', T(100, 100, 112.5, 300))]),
    async run({ page, select, state, node, I }) {
      await select(['q']);
      const field = (id) => page.locator(`[data-control="${id}"] input[inputmode="decimal"]`);
      const type = async (id, text) => { await field(id).fill(text); await field(id).press('Enter'); };
      const unitOf = (id) => page.locator(`[data-control="${id}"] .fc-field-unit, [data-control="${id}"] [data-unit]`).first().textContent();
      // [control, typed, saved key, saved units, shown]
      const rows = [
        ['corner-radius', '10', 'cornerRadius', 30, '10.0'],
        ['corner-radius', '12.7', 'cornerRadius', 12.7 * 3, '12.7'],
        ['corner-radius', '99', 'cornerRadius', 56.25, '18.8'],
        ['inner-mat', '4.5', 'strokeGap', 13.5, '4.5'],
        ['border-width', '2', 'strokeWidth', 6, '2.0'],
      ];
      for (const [id, typed, key, saved, shown] of rows) {
        await type(id, typed);
        near((await node('q'))[key], saved, 1e-9, `${id} typed ${typed}`);
        assert.equal(await field(id).inputValue(), shown, `${id} shows what was typed`);
        assert.equal((await unitOf(id)).trim(), 'mm', `${id} names its unit`);
      }
      assert.equal((await state()).depth, rows.length, 'each typed value is one step');
      await type('corner-radius', '0');
      const range = page.locator('[data-control="corner-radius"] input[type="range"]');
      await range.focus();
      await page.keyboard.press('End');
      assert.equal((await node('q')).cornerRadius, 56.25, 'the end of the track reaches the cap between two steps');
      await page.getByRole('switch', { name: 'Per corner' }).click();
      await type('cornerRadiusTL', '5');
      assert.equal((await node('q')).cornerRadiusTL, 15);
      assert.equal(await field('cornerRadiusTL').inputValue(), '5.0');
      // document units: whole units, labelled "u"
      await I(() => window.__inspector.ui().set({ unit: 'units' }));
      await page.waitForFunction(() => document.querySelector('[data-control="corner-radius"] input[inputmode="decimal"]').value === '56');
      assert.equal((await unitOf('corner-radius')).trim(), 'u');
      await type('corner-radius', '20');
      assert.equal((await node('q')).cornerRadius, 20);
      assert.equal(await field('corner-radius').inputValue(), '20');
    },
  },
  {
    name: 'Arrange buttons that would change nothing are disabled: match on equal frames, a flip that mirrors onto itself, fill of a full page, swap of the same photo',
    doc: () => albumWith([
      // a and b: the same photo under the same name, so a swap would change nothing
      photo('a', T(100, 100, 300, 200), { name: 'photo-1.jpg' }), photo('b', T(500, 100, 300, 200), { name: 'photo-1.jpg' }), photo('c', T(900, 100, 300, 200)),
      photo('w', T(0, 0, 1500, 1050)), photo('m', T(600, 425, 300, 200)), photo('u', T(100, 600, 300, 200), { assetId: 'a2' }),
    ]),
    async run({ page, select, state, node }) {
      const disabled = (name) => page.getByRole('button', { name, exact: true }).isDisabled();
      await select(['a', 'b', 'c'], 'arrange');
      for (const name of ['Match width', 'Match height', 'Match size']) assert.ok(await disabled(name), `${name} on three equal frames`);
      await select(['m'], 'arrange');
      // a lone layer centred on the page mirrors onto itself across the page's width and height
      assert.ok(await disabled('Flip arrangement horizontally'));
      assert.ok(await disabled('Flip arrangement vertically'));
      await select(['w'], 'arrange');
      assert.ok(await disabled('Fill the surface'), 'the layer already fills the surface');
      assert.ok(!(await disabled('Fill left page')));
      await select(['a', 'b'], 'arrange');
      assert.ok(await disabled('Swap two photos'), 'two frames of the same photo and crop');
      await select(['a', 'u'], 'arrange');
      assert.ok(!(await disabled('Swap two photos')));
      // a frame of another size enables them, and one click records one step
      await select(['a', 'b', 'c', 'w'], 'arrange');
      assert.ok(!(await disabled('Match size')));
      await page.getByRole('button', { name: 'Match size', exact: true }).click();
      assert.deepEqual((await node('w')).transform, { x: 600, y: 425, width: 300, height: 200, rotation: 0 });
      assert.deepEqual(await state(), { depth: 1, label: 'historyTransformLayers', transaction: false });
      assert.ok(await disabled('Match size'), 'nothing left to match');
    },
  },
  {
    name: 'grid gap over three frames in a row with the fold between the second and third keeps the fold free',
    doc: () => albumWith([photo('a', T(90, 90, 300, 400)), photo('b', T(414, 90, 336, 400)), photo('c', T(774, 90, 300, 400))]),
    async run({ page, select, state, node, I }) {
      await I(() => window.__inspector.ui().set({ unit: 'units' }));
      await select(['a', 'b', 'c'], 'arrange');
      const field = page.locator('[data-control="grid-gap"] input[inputmode="decimal"]');
      await field.fill('60');
      await field.press('Enter');
      const boxes = await Promise.all(['a', 'b', 'c'].map(async (id) => (await node(id)).transform));
      for (const t of boxes) assert.ok(t.x + t.width <= 750 + 1e-6 || t.x >= 750 - 1e-6, `a frame crosses the fold: ${JSON.stringify(t)}`);
      near(boxes[1].x - (boxes[0].x + boxes[0].width), 60, 0.01, 'the gap left of the fold');
      assert.equal((await state()).depth, 1);
    },
  },
  {
    name: 'distributing around a position-locked layer leaves it in place and counts its size',
    doc: () => albumWith([photo('a', T(0, 0, 100, 100)), photo('m', T(150, 0, 300, 100), { lockMode: 'position' }), photo('b', T(600, 0, 100, 100)), photo('c', T(1000, 0, 100, 100))]),
    async run({ page, select, state, node }) {
      await select(['a', 'm', 'b', 'c'], 'arrange');
      await page.getByRole('button', { name: 'Distribute horizontally' }).click();
      assert.equal((await node('m')).transform.x, 150);
      near((await node('b')).transform.x, 100 + 500 / 3 + 300 + 500 / 3, 1e-6, 'b after the locked layer');
      assert.equal((await node('a')).transform.x, 0);
      assert.equal((await node('c')).transform.x, 1000);
      assert.equal((await state()).depth, 1);
    },
  },
  {
    name: 'choosing the colour found in the decoration SVG removes its override (and the empty map)',
    doc: () => albumWith([{ ...createElementNode({ name: 'Ornament', transform: T(100, 100, 200, 200), svgContent: '<svg xmlns="http://www.w3.org/2000/svg"><rect fill="#F00" width="5" height="5"/><circle fill="#00ff00" r="2"/></svg>' }), id: 'e1', colorOverrides: { '#ff0000': '#0000ff' } }]),
    async run({ page, select, state, node }) {
      await select(['e1']);
      const well = page.locator('[data-control="deco-#ff0000"] input[type="color"]');
      assert.equal(await well.inputValue(), '#0000ff');
      await well.fill('#ff0000');
      await page.locator('[data-control="deco-#ff0000"] input').blur();
      assert.equal((await node('e1')).colorOverrides, undefined);
      assert.equal((await state()).depth, 1);
    },
  },
  {
    name: 'named and rgb() colours of a decoration are offered; the one chosen for navy is stored by its hex',
    doc: () => albumWith([{ ...createElementNode({ name: 'Seal', transform: T(100, 100, 200, 200), svgContent: '<svg xmlns="http://www.w3.org/2000/svg"><rect fill="navy" width="5" height="5"/><circle stroke="rgb(255, 215, 0)" r="2"/></svg>' }), id: 'e1' }]),
    async run({ page, select, node }) {
      await select(['e1']);
      await page.locator('[data-control="deco-#ffd700"] input[type="color"]').waitFor({ timeout: 20000 });
      const well = page.locator('[data-control="deco-#000080"] input[type="color"]');
      assert.equal(await well.inputValue(), '#000080');
      await well.fill('#aa0000');
      await page.locator('[data-control="deco-#000080"] input').blur();
      assert.deepEqual((await node('e1')).colorOverrides, { '#000080': '#aa0000' });
    },
  },
  {
    name: 'a colour picked in the dialog lands at once, while the well keeps the focus; each pick is one step',
    doc: () => albumWith([{ ...createShapeNode({ name: 'Card', transform: T(100, 100, 200, 200), shape: 'rect' }), id: 's1', fill: '#ffffff', stroke: '#c5a059', strokeWidth: 2 }]),
    async run({ page, select, state, node }) {
      await select(['s1']);
      for (const [control, field, picked, depth] of [['shape-fill', 'fill', '#3366cc', 1], ['shape-fill', 'fill', '#aa2200', 2], ['shape-stroke', 'stroke', '#112233', 3]]) {
        const well = page.locator(`[data-control="${control}"] input[type="color"]`);
        await well.focus();
        await well.fill(picked); // as the dialog answers: "input", then "change"
        assert.equal(await well.evaluate((el) => el === document.activeElement), true, 'the well keeps the focus');
        assert.deepEqual(await state(), { depth, label: 'historyEditLayers', transaction: false }, `${control} ${picked}`);
        assert.equal((await node('s1'))[field], picked);
      }
    },
  },
  {
    name: 'shape colours: a translucent or empty fill shows its own colour and opacity; picking keeps the alpha, the opacity keeps the colour',
    doc: () => albumWith([
      { ...createShapeNode({ name: 'Veil', transform: T(100, 100, 200, 200), shape: 'rect' }), id: 'veil', fill: 'rgba(212, 175, 55, 0.22)', stroke: '#c5a059', strokeWidth: 2 },
      { ...createShapeNode({ name: 'Empty', transform: T(400, 100, 200, 200), shape: 'ellipse' }), id: 'empty', fill: 'transparent', stroke: '#c5a059', strokeWidth: 2 },
    ]),
    async run({ page, select, state, node }) {
      const well = page.locator('[data-control="shape-fill"] input[type="color"]');
      const range = page.locator('[data-control="shape-fill-opacity"] input[type="range"]');
      await select(['veil']);
      assert.equal(await well.inputValue(), '#d4af37', 'the translucent gold shows as gold, not black');
      assert.equal(await range.inputValue(), '22');
      await well.fill('#ff0000');
      await well.blur();
      assert.equal((await node('veil')).fill, 'rgba(255, 0, 0, 0.22)', 'a picked colour keeps the fill translucent');
      assert.equal((await state()).depth, 1);
      await range.focus();
      await page.keyboard.press('End');
      assert.equal((await node('veil')).fill, '#ff0000', 'full opacity writes a plain colour');

      await select(['empty']);
      assert.equal(await range.inputValue(), '0', 'an empty fill reads 0 %');
      await well.fill('#00ff00');
      await well.blur();
      assert.equal((await node('empty')).fill, '#00ff00', 'a colour picked for an empty fill is seen');
      assert.equal((await node('empty')).stroke, '#c5a059');
    },
  },
  {
    name: 'a recognised line at 0.49 confidence warns; converting turns the image into text in one step',
    desktop: true,
    doc: () => albumWith([{ ...createElementNode({ name: 'Lettering', transform: T(300, 300, 400, 200), assetUrl: LETTERING }), id: 'img' }]),
    async run({ page, select, state, node, I }) {
      await I(() => {
        window.__inspector.answers.recognize_text_in_image = {
          text: 'Minh & Lan', dominantColor: '#112233', languages: ['vi-VT', 'en-US'], widthPx: 4, heightPx: 2,
          lines: [{ text: 'Minh & Lan', confidence: 0.49, x: 0.1, y: 0.2, width: 0.8, height: 0.5 }],
        };
      });
      await select(['img']);
      await page.getByRole('button', { name: 'Convert to editable text' }).click();
      await page.getByText('Some words were read with low confidence. Check them before converting.').waitFor();
      assert.equal(await page.getByText(/cannot read Vietnamese/).count(), 0, 'Vietnamese was read');
      assert.equal(await page.getByRole('textbox', { name: 'Text', exact: true }).inputValue(), 'Minh & Lan');
      const sent = await I(() => window.__inspector.calls.at(-1));
      assert.equal(sent.command, 'recognize_text_in_image');
      assert.ok(sent.args.request.pngBase64.startsWith('iVBORw0KGgo'), 'a PNG is sent');
      await page.getByRole('button', { name: 'Convert to text' }).click();
      await page.waitForFunction(() => window.__inspector.node('img')?.type === 'text');
      const text = await node('img');
      assert.equal(text.text, 'Minh & Lan');
      assert.equal(text.color, '#112233');
      assert.equal(text.lineHeight, 1.2);
      assert.ok(text.fontSize > 0);
      assert.deepEqual(await state(), { depth: 1, label: 'historyEditText', transaction: false });
    },
  },
  {
    name: 'Join frames makes one photo group in one step; Separate dissolves it in one step',
    doc: () => fixtureAlbum(),
    async run({ page, select, state, node }) {
      await select(['p1', 'p2']);
      await page.getByRole('button', { name: JOIN, exact: true }).click();
      const [a, b] = [await node('p1'), await node('p2')];
      assert.match(a.photoGroupId, /^photogroup-/);
      assert.equal(b.photoGroupId, a.photoGroupId);
      assert.equal(b.assetId, 'a1', 'the first chosen frame gives the photo');
      assert.deepEqual(await state(), { depth: 1, label: 'historyEditLayers', transaction: false });
      assert.ok(await page.getByRole('button', { name: `${JOIN} (the frames are already joined)` }).isDisabled());
      await page.getByRole('button', { name: SEPARATE, exact: true }).click();
      const [c, d] = [await node('p1'), await node('p2')];
      assert.equal(c.photoGroupId, undefined);
      assert.equal(d.photoGroupId, undefined);
      assert.equal(d.assetId, 'a1', 'each frame keeps the photo it showed');
      assert.notEqual(d.contentOffsetY, b.contentOffsetY, 'the lower frame keeps the lower part of the photo');
      assert.deepEqual(await state(), { depth: 2, label: 'historyEditLayers', transaction: false });
    },
  },
  {
    name: 'photo group and colour switch reasons read "{action} ({reason})" on disabled buttons',
    doc: () => fixtureAlbum(),
    async run({ page, select, I }) {
      const album = (change) => {
        const doc = fixtureAlbum();
        change(doc.spreads[1].nodes);
        return doc;
      };
      const cases = [
        [['p1'], album(() => {}), JOIN, 'select at least 2 photo frames'],
        [['p1'], album(() => {}), SEPARATE, 'the frame is not joined'],
        [['p1', 'p3'], album((n) => { n[2].transform.rotation = 5; }), JOIN, 'the frames must have the same rotation'],
        [['p1', 'p2'], album((n) => { n[1].lockMode = 'content'; }), JOIN, 'a frame has its content locked'],
        [['p1', 'p2'], album((n) => { n[1].isBackground = true; }), JOIN, 'select photo frames only, not background layers'],
        [['p1', 'p2'], album(() => {}), ONLY, 'select one photo frame'],
        [['p1'], album((n) => n.splice(1, 3)), ONLY, 'the page has no other photo'],
        [['echo'], album((n) => n.push({ ...n[1], id: 'echo', echoOf: 'p1', isBackground: true })), ONLY, 'a blurred background follows its main photo’s colour'],
      ];
      for (const [ids, doc, action, reason] of cases) {
        await I((d) => window.__inspector.load(d), doc);
        await select(ids);
        const button = page.getByRole('button', { name: `${action} (${reason})`, exact: true });
        assert.ok(await button.isDisabled(), `${action} (${reason}) over ${ids}`);
      }
    },
  },
  {
    name: 'only this photo in colour turns the other photos black and white, and gives their colour back',
    doc: () => fixtureAlbum(),
    async run({ page, select, state, node }) {
      const p3 = await node('p3');
      await select(['p1']);
      await page.getByRole('button', { name: ONLY, exact: true }).click();
      assert.equal((await node('p1')).adjustments.saturation, 0);
      for (const id of ['p2', 'p3', 'p4']) assert.equal((await node(id)).adjustments.saturation, -100, id);
      assert.deepEqual(await state(), { depth: 1, label: 'historyAdjustPhoto', transaction: false });
      const back = page.getByRole('button', { name: 'Give the other photos on the page their colour back', exact: true });
      assert.equal(await back.getAttribute('aria-pressed'), 'true');
      await back.click();
      for (const id of ['p2', 'p3', 'p4']) assert.equal((await node(id)).adjustments.saturation, 0, id);
      assert.deepEqual((await node('p3')).adjustments, p3.adjustments);
      assert.equal((await state()).depth, 2);
    },
  },
  {
    name: 'a texture over the photo sets the amount to 50; Automatic keeps it; "No light leak" sets 0 and drops the texture',
    doc: () => fixtureAlbum(),
    async run({ page, select, state, node }) {
      await select(['p1'], 'film');
      await page.locator('[data-tile="leak"]').click();
      const cyan = page.locator('.nubo-insp-texture[data-texture="ovl-607a46c4dbc9"]');
      assert.equal(await cyan.locator('.nubo-insp-texture-photo').getAttribute('src'), (await page.evaluate(() => window.__inspector.doc().assets[0].previewUrl)));
      assert.match(await cyan.locator('.nubo-insp-texture-overlay').getAttribute('src'), /overlays-preview\/607a46c4dbc9\.webp$/);
      await cyan.click();
      let adj = (await node('p1')).adjustments;
      assert.equal(adj.lightLeak, 50);
      assert.equal(adj.lightLeakTexture, 'ovl-607a46c4dbc9');
      await page.getByRole('button', { name: 'Automatic', exact: true }).click();
      adj = (await node('p1')).adjustments;
      assert.equal(adj.lightLeak, 50);
      assert.equal(adj.lightLeakTexture, undefined);
      await page.getByRole('button', { name: 'No light leak', exact: true }).click();
      adj = (await node('p1')).adjustments;
      assert.equal(adj.lightLeak, 0);
      assert.equal(adj.lightLeakTexture, undefined);
      assert.deepEqual(await state(), { depth: 3, label: 'historyAdjustPhoto', transaction: false });
    },
  },
  {
    name: 'raising "Keep subject sharp" above 0 finds the subject of the photos lacking a cut-out, once',
    desktop: true,
    doc: () => {
      const doc = fixtureAlbum();
      doc.assets[1].subjectCutoutUrl = '/asset/already.png';
      return doc;
    },
    async run({ page, select, node, I }) {
      await I(() => { window.__inspector.answers.extract_subject_cutout = { cutoutPath: '/tmp/cut.png' }; });
      await select(['p1', 'p2'], 'film');
      await page.locator('[data-tile="motion"]').click();
      assert.ok(await page.getByRole('button', { name: 'Find the subject in the photo (on this computer)' }).isEnabled(), 'the search sits beside the title');
      const amount = page.locator('[data-control="adj-motionBlur"] input[inputmode="decimal"]');
      await amount.fill('40');
      await amount.press('Enter');
      // the tooltip follows the weakest subject information: one photo has neither a cut-out nor an estimate
      await page.locator('[data-control="adj-motionBlurSubject"] input[type="range"]').hover();
      await page.getByRole('tooltip').filter({ hasText: 'Drag this slider and the subject is found on this computer to keep it sharp' }).waitFor();
      const sharp = page.locator('[data-control="adj-motionBlurSubject"] input[inputmode="decimal"]');
      await sharp.fill('30');
      await sharp.press('Enter');
      await page.waitForFunction(() => window.__inspector.doc().assets[0].subjectCutoutUrl);
      const calls = await I(() => window.__inspector.calls.filter((c) => c.command === 'extract_subject_cutout').map((c) => c.args.imagePath));
      assert.deepEqual(calls, ['/photos/photo-1.jpg'], 'only the photo without a cut-out is searched');
      assert.equal((await node('p1')).adjustments.motionBlurSubject, 30);
      await sharp.fill('60');
      await sharp.press('Enter');
      assert.equal(await I(() => window.__inspector.calls.length), 1, 'no second search once every photo has its cut-out');
    },
  },
  {
    name: 'on a connected carousel "Page" alignment uses the slide under the layer',
    doc: () => {
      const doc = fixtureAlbum();
      const { command, spreadId } = addPost(doc, { width: 1080, height: 1350, slides: 2, connected: true });
      const next = command.apply(doc);
      const board = next.spreads.find((s) => s.id === spreadId);
      board.nodes = [{ ...photo('q', T(1300, 200, 400, 300)), zIndex: 1 }];
      next.currentSpreadId = spreadId;
      return next;
    },
    async run({ page, select, node, I }) {
      await I(() => window.__inspector.module('social'));
      await select(['q'], 'arrange');
      await page.getByRole('button', { name: 'Align left' }).click();
      assert.equal((await node('q')).transform.x, 1080);
      await page.getByRole('button', { name: 'Align right' }).click();
      assert.equal((await node('q')).transform.x, 2160 - 400);
    },
  },
];

describe('the Inspector in Chromium', { skip }, () => {
  test('edge cases of the controls, each one undo step', (t) => runCases(t, harness, CASES));

  test('two layers with different opacity show "Mixed"; one edit sets both; the header counts them', async () => {
    const doc = fixtureAlbum();
    doc.spreads[1].nodes.find((n) => n.id === 'p2').opacity = 0.5;
    const { ctx, page, select, node, state } = await open({ doc });
    await select(['p1', 'p2']);
    assert.equal(await page.locator('.nubo-insp-header').textContent(), '2 layers selected');
    const label = page.locator('[data-control="opacity"] .fc-slider-label');
    assert.match(await label.textContent(), /Mixed/);
    const field = page.locator('[data-control="opacity"] input[inputmode="decimal"]');
    await field.fill('70');
    await field.press('Enter');
    assert.equal((await node('p1')).opacity, 0.7);
    assert.equal((await node('p2')).opacity, 0.7);
    assert.doesNotMatch(await label.textContent(), /Mixed/);
    assert.equal((await state()).depth, 1);
    await ctx.close();
  });

  test('the tabs: no selection edits the page background; Color, Film, Text and Layers show their rows', async () => {
    const { ctx, page, select, I, errors } = await open({ locale: 'vi' });
    await I(() => window.__inspector.select([]));
    await page.getByText('Nền trang').waitFor();
    await select(['p1'], 'color');
    await page.locator('[data-control="adj-exposure"]').waitFor();
    await select(['p1'], 'film');
    assert.equal(await page.locator('.nubo-insp-tile').count(), 11);
    await select(['t1'], 'text');
    await page.getByTestId('inspector-font').waitFor();
    await select(['s1'], 'text');
    await page.getByText('Chọn một lớp chữ').waitFor();
    await select([], 'layers');
    assert.equal(await page.locator('.nubo-layer-row').count(), 6);
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});
