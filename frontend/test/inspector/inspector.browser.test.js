// The Inspector in Chromium on the fixture album with a fake vision bridge:
// the edge cases of its controls as one table (each read back from the
// document and the undo depth), "Mixed" over two layers, and the tabs.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness } from '../support/browser.js';
import { dragRange, openInspector, runCases } from './support.js';
import { fixtureAlbum, T } from '../canvas/support/fixture.js';
import { createElementNode, createPhotoNode } from '../../src/document/model.js';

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
