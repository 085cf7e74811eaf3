// SpreadSvg in Chromium with the DOM measurer: justified, vertical, bent and
// outlined text laid out with real advances, a word wider than its box cut
// between graphemes, letter spacing in the measured widths.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness } from '../support/browser.js';
import { album, withNodes, photo, text } from './support/scene.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('./page', import.meta.url)));

async function show(doc, spread, width = 1200, height = 600) {
  const ctx = await harness.browser.newContext({ viewport: { width, height } });
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${harness.server.origin}/`);
  await page.waitForFunction(() => window.__render);
  await page.evaluate(([d, id, w, h]) => window.__render.show(d, id, w, h), [doc, spread.id, width, height]);
  await page.waitForSelector('svg[role="img"] [data-node-id]');
  return { page, ctx, errors };
}

const FONT = 'DejaVu Sans';

describe('spread text in Chromium', { skip }, () => {
  test('justified lines fill the box, the last line keeps its width; a long word is cut between graphemes', async () => {
    const { doc, spread } = withNodes(album(), [
      text('Hạnh phúc là được cùng nhau đi qua những ngày bình thường nhất', [60, 60, 360, 300], { id: 'J', fontFamily: FONT, fontSize: 26, align: 'justify', lineHeight: 1.3 }),
      text('Nghiêngnghiêngngảngảngọtngàomãimãi'.normalize('NFD'), [500, 60, 200, 300], { id: 'W', fontFamily: FONT, fontSize: 30, align: 'left' }),
    ]);
    const { page, ctx, errors } = await show(doc, spread);
    const lines = await page.evaluate(() => [...document.querySelectorAll('[data-node-id="J"] text[data-copy="fill"] > tspan')]
      .map((t) => ({ length: t.getAttribute('textLength'), text: t.textContent })));
    assert.ok(lines.length >= 3, JSON.stringify(lines));
    assert.ok(lines.slice(0, -1).every((l) => l.length === '360'), 'wrapped lines are stretched to the box');
    assert.equal(lines.at(-1).length, null, 'the last line keeps its natural width');
    const pieces = await page.evaluate(() => [...document.querySelectorAll('[data-node-id="W"] text[data-copy="fill"] > tspan')].map((t) => t.textContent));
    assert.ok(pieces.length >= 3, JSON.stringify(pieces));
    assert.equal(pieces.join(''), 'Nghiêngnghiêngngảngảngọtngàomãimãi'.normalize('NFD'), 'letters written with combining marks');
    assert.ok(pieces.every((p) => !/^[\u0300-\u036f]/.test(p)), 'no piece starts with a combining mark');
    const widths = await page.evaluate(() => [...document.querySelectorAll('[data-node-id="W"] text[data-copy="fill"] > tspan')].map((t) => t.getComputedTextLength()));
    assert.ok(widths.every((w) => w <= 200.5), `every piece fits: ${widths}`);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('bent text follows its arc; vertical text runs down; outline copies lie under the fill', async () => {
    const { doc, spread } = withNodes(album(), [
      text('Trăm năm hạnh phúc', [60, 100, 300, 200], { id: 'B', fontFamily: FONT, fontSize: 40, bend: 100, strokes: [{ color: '#ff0000', width: 2 }, { color: '#ffffff', width: 3 }] }),
      text('Hà\nNội', [500, 40, 200, 500], { id: 'V', fontFamily: FONT, fontSize: 40, isVertical: true }),
    ]);
    const { page, ctx, errors } = await show(doc, spread);
    const facts = await page.evaluate(() => {
      const svg = document.querySelector('svg[role="img"]');
      const box = (el) => el.getBBox();
      const bent = box(document.querySelector('[data-node-id="B"] text[data-copy="fill"]'));
      const vertical = box(document.querySelector('[data-node-id="V"] text[data-copy="fill"]'));
      const copies = [...document.querySelectorAll('[data-node-id="B"] text')].map((t) => [t.dataset.copy, t.getAttribute('stroke'), t.getAttribute('stroke-width')]);
      return { bent: { h: bent.height, w: bent.width }, vertical: { h: vertical.height, w: vertical.width }, copies, view: svg.getAttribute('viewBox') };
    });
    assert.ok(facts.bent.h > 100, `text along a semicircle of radius 150 rises well above its line: ${JSON.stringify(facts.bent)}`);
    assert.ok(facts.vertical.h > facts.vertical.w, JSON.stringify(facts.vertical));
    assert.deepEqual(facts.copies, [['outline1', '#ffffff', '10'], ['fill', '#ff0000', '4']]);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('the DOM measurer includes letter spacing and answers font metrics', async () => {
    const { doc, spread } = withNodes(album(), [text('x', [0, 0, 100, 100], { fontFamily: FONT })]);
    const { page, ctx } = await show(doc, spread);
    const m = await page.evaluate((family) => {
      const measurer = window.__render.measurer();
      const style = { fontFamily: family, fontSize: 40, fontWeight: 400, italic: false, letterSpacing: 0, fontFeatureSettings: '', fontKerning: 'normal', vertical: false };
      const plain = measurer.width('Hạnh phúc', style);
      const spaced = measurer.width('Hạnh phúc', { ...style, letterSpacing: 5 });
      return { plain, spaced, metrics: measurer.metrics(style) };
    }, FONT);
    assert.ok(m.plain > 100);
    assert.ok(Math.abs(m.spaced - m.plain - 45) < 1.5, `nine characters × 5: ${m.spaced - m.plain}`);
    assert.ok(m.metrics.ascent > 25 && m.metrics.descent > 5, JSON.stringify(m.metrics));
    await ctx.close();
  });
});

describe('layers that come and go', { skip }, () => {
  test('a deleted frame and its undo leave the other layers\' elements, clips included, as they were; the frame comes back as its own', async () => {
    const frames = [photo([40, 40, 300, 300], { id: 'A' }), photo([400, 40, 300, 300], { id: 'B' }), text('Lan & Minh', [40, 400, 500, 80], { id: 'T', fontFamily: FONT })];
    const { doc, spread } = withNodes(album(), frames);
    const { page, ctx, errors } = await show(doc, spread);
    // Each layer's group and clip, remembered by element.
    await page.evaluate(() => {
      window.__held = Object.fromEntries(['A', 'T'].map((id) => [id, document.querySelector(`[data-node-id="${id}"]`)]));
      window.__clipA = document.querySelector('[data-node-id="A"] clipPath');
    });
    const steps = [['B deleted', frames.filter((n) => n.id !== 'B')], ['its undo', frames]];
    for (const [what, nodes] of steps) {
      const next = withNodes(album(), nodes);
      await page.evaluate(([d, id]) => window.__render.show(d, id, 1200, 600), [next.doc, next.spread.id]);
      await page.waitForFunction((n) => document.querySelectorAll('svg[role="img"] [data-node-id]').length === n, nodes.length);
      const held = await page.evaluate(() => Object.entries(window.__held).map(([id, el]) => [id, el.isConnected, el.getAttribute('data-node-id')]));
      assert.deepEqual(held, [['A', true, 'A'], ['T', true, 'T']], `${what}: the other layers keep their own elements`);
      const clip = await page.evaluate(() => [window.__clipA.isConnected, window.__clipA.id.endsWith('A')]);
      assert.deepEqual(clip, [true, true], `${what}: the first frame keeps its clip`);
    }
    // The frame back is drawn with its own clip: a fresh element, not the text's.
    const b = await page.evaluate(() => {
      const g = document.querySelector('[data-node-id="B"]');
      const ref = g.querySelector('[clip-path]')?.getAttribute('clip-path') ?? '';
      return [g === window.__held.T, /B\)$/.test(ref), document.querySelectorAll(`[id="${ref.slice(5, -1)}"]`).length];
    });
    assert.deepEqual(b, [false, true, 1]);
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});
