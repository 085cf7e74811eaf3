// Canvas gestures in Chromium with real pointer input on the fixture album:
// selection and marquee, move, snapping, resize, rotation, group transforms,
// seams and swaps. Each is read back from the document and the undo depth.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness } from '../support/browser.js';
import { openStage } from './support/stage.js';
import { fixtureAlbum, T } from './support/fixture.js';
import { createPhotoNode } from '../../src/document/model.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('./page', import.meta.url)));

const near = (a, b, eps, what) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);

/** The fixture album with other layers on its first inner spread (ids given). */
function albumWith(nodes, { guides } = {}) {
  const doc = fixtureAlbum();
  const spread = doc.spreads[1];
  spread.nodes = nodes.map((n, i) => ({ ...n, zIndex: i + 1 }));
  if (guides) spread.verticalGuidesMm = guides;
  return doc;
}
const photo = (id, t, extra = {}) => ({ ...createPhotoNode({ name: id, transform: t, assetId: 'a1' }), id, ...extra });

describe('canvas gestures in Chromium', { skip }, () => {
  test('selection: click, Shift and Ctrl toggle, a click inside a multi-selection selects that layer alone', async () => {
    const { page, ctx, stage, errors } = await openStage(harness);
    const sel = async () => (await stage.state()).selection;
    await stage.click(300, 240);
    assert.deepEqual(await sel(), ['p1']);
    await stage.click(975, 290, ['Shift']);
    assert.deepEqual(await sel(), ['p1', 'p3']);
    await stage.click(1275, 290, ['Control']);
    assert.deepEqual(await sel(), ['p1', 'p3', 'p4']);
    await stage.click(300, 240, ['Control']);
    assert.deepEqual(await sel(), ['p3', 'p4']);
    await stage.click(975, 290);
    assert.deepEqual(await sel(), ['p3'], 'released without movement: that layer alone');
    assert.equal((await stage.state()).depth, 0);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('marquee: nothing before 3 px; a rotated layer is picked by its outline, not its box; Escape restores the selection', async () => {
    const doc = albumWith([photo('a', T(300, 300, 200, 200, 45)), photo('b', T(900, 300, 200, 200))]);
    const { page, ctx, stage } = await openStage(harness, { doc });
    const { zoom } = await stage.frame();
    await stage.click(1000, 400);
    const start = await stage.at(240, 240);
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x + 2, start.y + 2);
    assert.equal(await page.evaluate(() => window.__canvas.view().marquee), null, '2 px draw no marquee');
    // the corner of a's unrotated box, outside its turned outline
    const corner = await stage.at(300 + 20, 300 + 20);
    await page.mouse.move(corner.x, corner.y, { steps: 3 });
    assert.deepEqual((await stage.state()).selection, []);
    const inside = await stage.at(360, 360);
    await page.mouse.move(inside.x, inside.y, { steps: 3 });
    assert.deepEqual((await stage.state()).selection, ['a']);
    await page.mouse.up();
    assert.ok(zoom > 0);
    // an additive marquee cancelled with Escape gives the earlier selection back
    const from = await stage.at(850, 250);
    await page.mouse.move(from.x, from.y);
    await page.keyboard.down('Shift');
    await page.mouse.down();
    await page.mouse.move(from.x + 200 * zoom, from.y + 100 * zoom, { steps: 4 });
    assert.deepEqual((await stage.state()).selection, ['a', 'b']);
    await page.keyboard.press('Escape');
    await page.mouse.up();
    await page.keyboard.up('Shift');
    assert.deepEqual((await stage.state()).selection, ['a']);
    assert.equal(await page.evaluate(() => window.__canvas.view().marquee), null);
    await ctx.close();
  });

  test('move: 90 screen px move the frame by 90 ÷ zoom units in one step; a 2 px drag moves nothing', async () => {
    const { page, ctx, stage } = await openStage(harness);
    const { zoom } = await stage.frame();
    await stage.drag({ x: 300, y: 240 }, 2, 1);
    assert.deepEqual((await stage.node('p1')).transform, T(90, 90, 450, 300));
    assert.equal((await stage.state()).depth, 0);
    // Ctrl keeps snapping off, so the travel is exact
    const placeOf = () => page.evaluate(() => {
      const drawn = document.querySelector('[data-canvas-page] svg[role="img"] [data-node-id="p1"]');
      const lifted = document.querySelector('[data-canvas-lift] [data-node-id="p1"]');
      return { hidden: getComputedStyle(drawn).visibility === 'hidden', drawnX: drawn.getBoundingClientRect().x, liftedX: lifted?.getBoundingClientRect().x ?? null };
    });
    const before = await placeOf();
    // While held, the frame is shown moved in a picture of its own over the page; the page's own copy is hidden and stays put.
    const held = await stage.drag({ x: 300, y: 240 }, 90, 0, { held: ['Control'], during: placeOf });
    assert.equal(held.hidden, true);
    near(held.drawnX, before.drawnX, 0.5, 'the page\'s copy');
    near(held.liftedX, before.drawnX + 90, 1, 'the moving copy');
    const t = (await stage.node('p1')).transform;
    near(t.x, 90 + 90 / zoom, 0.01, 'x');
    assert.equal(t.y, 90);
    assert.deepEqual([(await stage.state()).depth, (await stage.state()).label], [1, 'historyTransformLayers']);
    // Released, the page draws it at its new place again.
    const after = await placeOf();
    assert.deepEqual([after.hidden, after.liftedX], [false, null]);
    near(after.drawnX, before.drawnX + 90, 1, 'the page\'s copy after the drop');
    await ctx.close();
  });

  test('a layer clipped to the one below: dragged alone it shifts in place inside the clip; with its base the two move as one picture', async () => {
    const doc = albumWith([photo('b', T(100, 100, 400, 300)), photo('c', T(150, 150, 200, 150), { clipToBelow: true })]);
    const { page, ctx, stage, errors } = await openStage(harness, { doc });
    const { zoom } = await stage.frame();
    const seen = () => page.evaluate(() => ({
      lifted: [...document.querySelectorAll('[data-canvas-lift] [data-node-id], [data-canvas-lift] [data-clip-wrapper-for]')]
        .map((el) => el.dataset.nodeId ?? `clip:${el.dataset.clipWrapperFor}`).sort(),
      shifted: document.querySelector('[data-canvas-page] svg[role="img"] [data-node-id="c"]').getAttribute('transform')?.startsWith('translate(') ?? false,
    }));
    for (const [press, keys, expected, moved] of [
      [{ x: 250, y: 220 }, [], { lifted: [], shifted: true }, ['c']],
      [{ x: 120, y: 120 }, ['Shift'], { lifted: ['b', 'c', 'clip:c'], shifted: false }, ['b', 'c']],
    ]) {
      const before = Object.fromEntries(await Promise.all(['b', 'c'].map(async (id) => [id, (await stage.node(id)).transform.x])));
      if (keys.length) await stage.click(press.x, press.y, keys);
      const during = await stage.drag(press, 60, 0, { held: ['Control'], during: seen });
      assert.deepEqual(during, expected);
      for (const id of ['b', 'c']) near((await stage.node(id)).transform.x, before[id] + (moved.includes(id) ? 60 / zoom : 0), 0.01, id);
      assert.equal(await page.locator('[data-canvas-lift]').count(), 0);
    }
    assert.equal((await stage.state()).depth, 2);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('snapping: within 8 px of the page centre the edge lands on width ÷ 2 with a snap line; Ctrl and hidden guides', async () => {
    const doc = albumWith([photo('f', T(100, 100, 300, 200))], { guides: [500 / 3] });
    const { page, ctx, stage } = await openStage(harness, { doc });
    const { zoom } = await stage.frame();
    const lines = () => page.locator('.nubo-snap-guide').count();
    const seen = await stage.drag({ x: 250, y: 200 }, (750 - 100) * zoom + 5, 0, { during: lines });
    assert.ok(seen >= 1, 'a snap line shows during the drag');
    assert.equal(await lines(), 0, 'and goes with it');
    assert.equal((await stage.node('f')).transform.x, 750);
    await page.evaluate(() => window.__canvas.undo());
    // the right edge on the fold: exactly, as the stored x is the edge less the width
    await stage.drag({ x: 250, y: 200 }, (750 - 400) * zoom + 3, 0);
    assert.equal((await stage.node('f')).transform.x + 300, 750);
    assert.equal((await stage.node('f')).transform.x, 450);
    await page.evaluate(() => window.__canvas.undo());
    await stage.drag({ x: 250, y: 200 }, (750 - 100) * zoom + 5, 0, { held: ['Control'] });
    near((await stage.node('f')).transform.x, 750 + 5 / zoom, 0.01, 'with Ctrl nothing snaps');
    await page.evaluate(() => window.__canvas.undo());
    // a user guide at 500 units snaps while guides show, not once they are hidden; the page centre still does
    await stage.drag({ x: 250, y: 200 }, (500 - 100) * zoom + 4, 0);
    assert.equal((await stage.node('f')).transform.x, 500);
    await page.evaluate(() => window.__canvas.undo());
    await page.evaluate(() => window.__canvas.run('toggle-guides'));
    await stage.drag({ x: 250, y: 200 }, (500 - 100) * zoom + 4, 0);
    near((await stage.node('f')).transform.x, 500 + 4 / zoom, 0.01, 'guide ignored');
    await page.evaluate(() => window.__canvas.undo());
    await stage.drag({ x: 250, y: 200 }, (750 - 100) * zoom + 5, 0);
    assert.equal((await stage.node('f')).transform.x, 750, 'page centre still snaps');
    await ctx.close();
  });

  test('resize with the se handle: Shift keeps the aspect, Alt keeps the centre, never below 4 units; cursors follow a 30° turn', async () => {
    const doc = albumWith([photo('f', T(300, 300, 300, 200)), photo('r', T(900, 300, 200, 200, 30))]);
    const { page, ctx, stage } = await openStage(harness, { doc });
    const { zoom } = await stage.frame();
    await stage.click(450, 400);
    const se = () => stage.centreOf('[data-canvas-hit="handle"][data-handle="se"]');
    await stage.dragScreen(await se(), 60, 10, { keys: ['Shift'] });
    let t = (await stage.node('f')).transform;
    near(t.width / t.height, 1.5, 1e-9, 'aspect');
    near(t.width, 300 + 60 / zoom, 1e-6, 'the larger factor');
    assert.deepEqual([t.x, t.y], [300, 300]);
    await page.evaluate(() => window.__canvas.undo());
    await stage.dragScreen(await se(), 30, 20, { keys: ['Alt'] });
    t = (await stage.node('f')).transform;
    near(t.x + t.width / 2, 450, 1e-6, 'centre x kept');
    near(t.y + t.height / 2, 400, 1e-6, 'centre y kept');
    await page.evaluate(() => window.__canvas.undo());
    await stage.dragScreen(await se(), -1000, -1000, { keys: ['Control'] });
    t = (await stage.node('f')).transform;
    assert.deepEqual([t.width, t.height, t.x, t.y], [4, 4, 300, 300]);
    assert.equal((await stage.state()).depth, 1);
    await stage.click(1000, 400);
    const cursors = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('.nubo-handle')].map((h) => [h.dataset.handleName, h.getAttribute('class').match(/is-([a-z]+-resize)/)[1]])));
    assert.deepEqual(cursors, { nw: 'ns-resize', n: 'nesw-resize', ne: 'ew-resize', e: 'nwse-resize', se: 'ns-resize', s: 'nesw-resize', sw: 'ew-resize', w: 'nwse-resize' });
    await ctx.close();
  });

  test('rotation with Shift gives multiples of 15°; a half turn is stored as 180; group rotation and resize keep each layer\'s rotation', async () => {
    const doc = albumWith([photo('f', T(300, 300, 300, 200)), photo('g', T(900, 300, 200, 200, 30)), photo('h', T(1200, 300, 200, 200))]);
    const { page, ctx, stage } = await openStage(harness, { doc });
    const { zoom } = await stage.frame();
    await stage.click(450, 400);
    const grip = await stage.centreOf('[data-canvas-hit="grip"]');
    const centre = await stage.at(450, 400);
    await stage.dragScreen(grip, 70, 23, { keys: ['Shift'] });
    let r = (await stage.node('f')).transform.rotation;
    assert.ok(r !== 0 && r % 15 === 0, `rotation ${r}`);
    await page.evaluate(() => window.__canvas.undo());
    // the grip turned to straight below the centre: a half turn
    const grip2 = await stage.centreOf('[data-canvas-hit="grip"]');
    await stage.dragScreen(grip2, centre.x - grip2.x - 1, 2 * (centre.y - grip2.y), { keys: ['Shift'] });
    r = (await stage.node('f')).transform.rotation;
    assert.equal(r, 180);
    // group: g (30°) and h (0°)
    await stage.click(1000, 400);
    await stage.click(1300, 400, ['Shift']);
    const gGrip = await stage.centreOf('[data-canvas-hit="grip"]');
    const seen = await stage.dragScreen(gGrip, 120, 60, { keys: ['Shift'], during: () => page.evaluate(() => window.__canvas.view().groupFrame) });
    assert.ok(seen && seen.rotation % 15 === 0 && seen.rotation !== 0, 'the rotated group frame shows during the turn');
    const [g, h] = [(await stage.node('g')).transform.rotation, (await stage.node('h')).transform.rotation];
    assert.equal(g - 30, h, 'both turned by the same angle');
    assert.equal(await page.evaluate(() => window.__canvas.view().groupFrame), null);
    await page.evaluate(() => window.__canvas.undo());
    const depth = (await stage.state()).depth;
    await stage.dragScreen(await stage.centreOf('[data-canvas-hit="handle"][data-handle="e"]'), 100 * zoom, 0);
    assert.deepEqual([(await stage.node('g')).transform.rotation, (await stage.node('h')).transform.rotation], [30, 0]);
    assert.ok((await stage.node('h')).transform.width > 200);
    assert.equal((await stage.state()).depth, depth + 1);
    await ctx.close();
  });

  test('seams: a grip between two selected frames widens one and shrinks the other, down to 20 units and never across the fold', async () => {
    const doc = albumWith([photo('a', T(100, 100, 300, 400)), photo('b', T(410, 100, 300, 400)), photo('c', T(400, 600, 300, 300)), photo('d', T(710, 600, 600, 300))]);
    const { page, ctx, stage } = await openStage(harness, { doc });
    const { zoom } = await stage.frame();
    await stage.click(250, 300);
    await stage.click(560, 300, ['Shift']);
    assert.equal(await page.locator('[data-canvas-hit="seam"]').count(), 1);
    await stage.dragScreen(await stage.centreOf('[data-canvas-hit="seam"]'), 2000 * zoom, 0);
    const [a, b] = [(await stage.node('a')).transform, (await stage.node('b')).transform];
    assert.equal(b.width, 20);
    assert.equal(a.width, 580);
    assert.equal(b.x, 690);
    assert.equal((await stage.state()).label, 'historyTransformLayers');
    // c ends 10 units before the fold-free gap that holds nothing: c to the right may only reach the fold
    await stage.click(550, 750);
    await stage.click(1000, 750, ['Shift']);
    await stage.dragScreen(await stage.centreOf('[data-canvas-hit="seam"]'), 500 * zoom, 0);
    const c = (await stage.node('c')).transform;
    assert.equal(c.x + c.width, 750, 'the left frame stops at the fold');
    await ctx.close();
  });

  test('Alt-drag swaps the photos of two frames; the target is outlined meanwhile', async () => {
    const { page, ctx, stage } = await openStage(harness);
    const from = await stage.at(300, 240);
    const to = await stage.at(300, 580);
    const outlined = await stage.dragScreen(from, to.x - from.x, to.y - from.y, { keys: ['Alt'], during: () => page.locator('.nubo-sel-drop').count() });
    assert.equal(outlined, 1);
    assert.deepEqual([(await stage.node('p1')).assetId, (await stage.node('p2')).assetId], ['a2', 'a1']);
    assert.deepEqual([(await stage.state()).depth, (await stage.state()).label], [1, 'historyEditLayers']);
    await ctx.close();
  });
});
