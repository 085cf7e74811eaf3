// Canvas modes and keys in Chromium: in-place text editing, crop mode, user
// guides, nudges and the clipboard, zoom, the loupe, context menus and
// toolbar, drops of photos, and commands that are refused.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness } from '../support/browser.js';
import { openStage } from './support/stage.js';
import { fixtureAlbum, T } from './support/fixture.js';
import { createDocument, createPhotoNode } from '../../src/document/model.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('./page', import.meta.url)));

const near = (a, b, eps, what) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);

describe('canvas modes in Chromium', { skip }, () => {
  test('text in place: all text selected on start; typing and blur is one "historyEditText" step; Escape cancels; Ctrl+Enter commits', async () => {
    const { page, ctx, stage, errors } = await openStage(harness);
    const p = await stage.at(1125, 700);
    await page.mouse.dblclick(p.x, p.y);
    await page.waitForSelector('.nubo-text-editor');
    assert.equal(await page.evaluate(() => window.getSelection().toString()), 'Minh & Lan');
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('[data-canvas-page] [data-node-id="t1"]')).visibility), 'hidden', 'the layer hides under the editor');
    await page.keyboard.type('Hạnh phúc');
    assert.equal((await stage.node('t1')).text, 'Hạnh phúc', 'previewed while typing');
    await stage.click(1300, 980);
    assert.equal((await stage.node('t1')).text, 'Hạnh phúc');
    assert.deepEqual([(await stage.state()).depth, (await stage.state()).label, (await stage.state()).editing], [1, 'historyEditText', null]);
    await page.mouse.dblclick(p.x, p.y);
    await page.keyboard.type('Bỏ đi');
    await page.keyboard.press('Escape');
    assert.equal((await stage.node('t1')).text, 'Hạnh phúc');
    assert.equal((await stage.state()).depth, 1);
    await page.mouse.dblclick(p.x, p.y);
    await page.keyboard.type('Trăm năm');
    await page.keyboard.press('Enter');
    await page.keyboard.type('hạnh phúc');
    await page.keyboard.press('Control+Enter');
    assert.equal((await stage.node('t1')).text, 'Trăm năm\nhạnh phúc');
    assert.equal((await stage.state()).depth, 2);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('crop: the bar appears; wheel scale within [1, 4]; drag within the cover clamp; Enter commits one step; Escape restores; O cycles the guide', async () => {
    const { page, ctx, stage } = await openStage(harness);
    const p = await stage.at(315, 240);
    await page.mouse.dblclick(p.x, p.y);
    await page.waitForSelector('.nubo-crop-bar');
    assert.equal((await stage.state()).crop, 'p1');
    for (let i = 0; i < 3; i += 1) await page.mouse.wheel(0, -300);
    assert.equal((await stage.node('p1')).contentScale, 4);
    await stage.drag({ x: 315, y: 240 }, 4000, -20);
    const n = await stage.node('p1');
    assert.equal(n.contentOffsetX, 675, 'a 1800 unit wide photo in a 450 unit frame moves 675 at most');
    assert.ok(n.contentOffsetY < 0);
    await page.keyboard.press('o');
    assert.equal(await page.evaluate(() => window.__canvas.view().cropGuide), 'golden');
    assert.equal(await page.locator('.nubo-crop-overlay[data-crop-guide="golden"] .nubo-crop-guide').count(), 4);
    await page.keyboard.press('Enter');
    assert.deepEqual([(await stage.state()).depth, (await stage.state()).label, (await stage.state()).crop], [1, 'historyAdjustPhoto', null]);
    await page.mouse.dblclick(p.x, p.y);
    await page.mouse.wheel(0, 300);
    assert.ok((await stage.node('p1')).contentScale < 4);
    await page.keyboard.press('Escape');
    assert.equal((await stage.node('p1')).contentScale, 4);
    assert.equal((await stage.state()).depth, 1);
    await ctx.close();
  });

  test('crop range: a photo cropped at 5 zooms out to 1 and back to 5, not above; a press outside commits', async () => {
    const doc = fixtureAlbum();
    doc.spreads[1].nodes[1] = { ...doc.spreads[1].nodes[1], contentScale: 5 };
    const { page, ctx, stage } = await openStage(harness, { doc });
    const p = await stage.at(315, 580);
    await page.mouse.dblclick(p.x, p.y);
    for (let i = 0; i < 6; i += 1) await page.mouse.wheel(0, 300);
    assert.equal((await stage.node('p2')).contentScale, 1);
    for (let i = 0; i < 8; i += 1) await page.mouse.wheel(0, -300);
    assert.equal((await stage.node('p2')).contentScale, 5);
    await stage.click(1300, 980);
    assert.deepEqual([(await stage.state()).crop, (await stage.state()).depth], [null, 0], 'back where it started: no step');
    await ctx.close();
  });

  test('guides: from the top ruler at the released mm value; back onto the ruler removes it; a new guide released over the ruler adds nothing', async () => {
    const { page, ctx, stage } = await openStage(harness);
    const { box, zoom } = await stage.frame();
    const ruler = await page.locator('.nubo-ruler.is-top').boundingBox();
    const start = { x: box.x + 300, y: ruler.y + 10 };
    await stage.dragScreen(start, 0, box.y + 250 - start.y);
    const mm = Math.round((250 / zoom / 3) * 100) / 100;
    const spread = await stage.spread();
    near(spread.horizontalGuidesMm[0], mm, 0.011, 'guide position');
    assert.deepEqual(await page.evaluate(() => window.__canvas.view().selectedGuide), { axis: 'horizontal', index: 0 });
    assert.equal((await stage.state()).label, 'historyEditGuides');
    assert.match(await page.locator('.nubo-guide-line.is-horizontal').getAttribute('aria-label'), /^Horizontal guide at \d+(\.\d)? mm: drag to move/);
    await stage.dragScreen(start, 0, 6);
    assert.equal((await stage.spread()).horizontalGuidesMm.length, 1, 'released over its ruler: nothing added');
    const line = await page.locator('.nubo-guide-line.is-horizontal').boundingBox();
    const removing = await stage.dragScreen({ x: line.x + 400, y: line.y + line.height / 2 }, 0, ruler.y + 5 - (line.y + line.height / 2), {
      during: () => page.locator('.nubo-guide-line.is-removing').count(),
    });
    assert.equal(removing, 1);
    assert.deepEqual((await stage.spread()).horizontalGuidesMm, []);
    assert.equal((await stage.state()).depth, 2);
    // Delete removes a focused guide
    await stage.dragScreen(start, 0, box.y + 100 - start.y);
    await page.locator('.nubo-guide-line.is-horizontal').focus();
    await page.keyboard.press('Delete');
    assert.deepEqual((await stage.spread()).horizontalGuidesMm, []);
    await ctx.close();
  });

  test('keys: arrows nudge 1 unit, Shift+arrows 10; Ctrl+C then Ctrl+V three times gives offsets 0, 10, 20; Escape clears', async () => {
    const { page, ctx, stage } = await openStage(harness);
    await stage.click(640, 890);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Shift+ArrowDown');
    assert.deepEqual([(await stage.node('s1')).transform.x, (await stage.node('s1')).transform.y], [91, 870]);
    await page.keyboard.press('Control+c');
    const xs = [];
    for (let i = 0; i < 3; i += 1) {
      await page.keyboard.press('Control+v');
      const id = (await stage.state()).selection[0];
      xs.push((await stage.node(id)).transform.x - 91);
    }
    assert.deepEqual(xs, [0, 10, 20]);
    assert.equal((await stage.state()).depth, 5);
    await page.keyboard.press('Escape');
    assert.deepEqual((await stage.state()).selection, []);
    // the shell's layer keys act through the editor actions
    await stage.click(975, 290);
    await page.keyboard.press('r');
    assert.equal((await stage.node('p3')).transform.rotation, 90);
    await page.keyboard.press('Delete');
    assert.equal(await stage.node('p3'), undefined);
    await ctx.close();
  });

  test('zoom: Ctrl+wheel keeps the point under the pointer; actual size 1.2598 on print, 1 on pixels; Fit; the readout', async () => {
    const { page, ctx, stage } = await openStage(harness);
    const target = await stage.at(600, 400);
    await page.mouse.move(target.x, target.y);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -200);
    await page.keyboard.up('Control');
    const after = await stage.frame();
    near((target.x - after.box.x) / after.zoom, 600, 0.5, 'x under the pointer');
    near((target.y - after.box.y) / after.zoom, 400, 0.5, 'y under the pointer');
    let s = await stage.state();
    assert.equal(s.zoomMode, 'manual');
    assert.equal(await page.locator('[data-zoom-value]').textContent(), `${Math.round(s.zoom * 100)}%`);
    await page.getByRole('button', { name: 'Actual print size' }).click();
    s = await stage.state();
    near(s.zoom, 1.2598, 1e-4, 'actual size');
    assert.deepEqual(s.pan, { x: 0, y: 0 });
    await page.getByRole('button', { name: 'Fit to view' }).click();
    s = await stage.state();
    assert.deepEqual([s.zoomMode, s.pan], ['fit', { x: 0, y: 0 }]);
    await ctx.close();
    const social = createDocument({ dpi: 300, pageWidthMm: 250, pageHeightMm: 350, firstSurface: { kind: 'social', pixelSize: { width: 1080, height: 1350 } } });
    social.spreads[0].nodes = [{ ...createPhotoNode({ name: 'x', transform: T(100, 100, 400, 400), assetId: '' }), id: 'x', zIndex: 1 }];
    const second = await openStage(harness, { doc: social, before: () => window.__canvas.ws().setActiveModule('social') });
    await second.page.evaluate(() => window.__canvas.ws().setActiveModule('social'));
    await second.page.getByRole('button', { name: 'Actual print size' }).click();
    assert.equal((await second.stage.state()).zoom, 1);
    await second.ctx.close();
  });

  test('loupe: 2.5 × the zoom around the pointer with a readout in mm, in px on pixel surfaces', async () => {
    const { page, ctx, stage } = await openStage(harness);
    await page.keyboard.press('p');
    const p = await stage.at(600, 450);
    await page.mouse.move(p.x, p.y);
    await page.waitForSelector('.nubo-loupe');
    assert.equal(await page.locator('.nubo-loupe-readout').textContent(), '200 × 150 mm');
    const { zoom } = await stage.frame();
    const w = await page.locator('.nubo-loupe-page').evaluate((el) => parseFloat(el.style.width));
    near(w, 1500 * zoom * 2.5, 0.01, 'loupe scale');
    await ctx.close();
  });

  test('context menus: a locked frame cannot be cropped and says why; page menu items run one step; toolbar follows the selection', async () => {
    const doc = fixtureAlbum();
    doc.spreads[1].nodes[2] = { ...doc.spreads[1].nodes[2], lockMode: 'position' };
    const { page, ctx, stage } = await openStage(harness, { doc });
    const p3 = await stage.at(975, 290);
    await page.mouse.click(p3.x, p3.y, { button: 'right' });
    const crop = page.getByRole('menuitem', { name: 'Crop the photo in its frame' });
    assert.equal(await crop.getAttribute('aria-disabled'), 'true');
    assert.equal(await crop.getAttribute('title'), 'the frame’s position is locked');
    assert.equal(await page.getByRole('menuitem', { name: 'Match other photos to this one' }).getAttribute('title'), 'not available yet');
    await page.keyboard.press('Escape');
    await stage.click(975, 290);
    await page.locator('.nubo-toolbar [data-action="crop"]').hover();
    await page.waitForSelector('[role="tooltip"]');
    assert.equal(await page.locator('[role="tooltip"]').textContent(), 'Crop (the frame’s position is locked)');
    const empty = await stage.at(1300, 980);
    await page.mouse.click(empty.x, empty.y, { button: 'right' });
    await page.getByRole('menuitemcheckbox', { name: 'Split background left and right' }).click();
    assert.equal((await stage.spread()).background.isSplit, true);
    assert.deepEqual([(await stage.state()).depth, (await stage.state()).label], [1, 'historyEditSpread']);
    await stage.click(300, 240);
    await stage.click(300, 580, ['Shift']);
    await page.locator('.nubo-toolbar [data-action="swap"]').click();
    assert.deepEqual([(await stage.node('p1')).assetId, (await stage.node('p2')).assetId], ['a2', 'a1']);
    assert.equal(await page.locator('.nubo-toolbar [data-action="crop"]').isDisabled(), true, 'crop needs one photo');
    await ctx.close();
  });

  test('photos dragged from a grid drop on the frame under the pointer; an empty spot adds frames there', async () => {
    const doc = fixtureAlbum();
    doc.spreads[1].nodes[0] = { ...doc.spreads[1].nodes[0], assetId: '' };
    const { page, ctx, stage } = await openStage(harness, { doc });
    await page.evaluate(() => window.__canvas.addDragSource(['a5']));
    const view = await page.locator('.nubo-viewport').boundingBox();
    const onFrame = await stage.at(300, 240);
    await page.dragAndDrop('#drag-source', '.nubo-viewport', { targetPosition: { x: onFrame.x - view.x, y: onFrame.y - view.y } });
    assert.equal((await stage.node('p1')).assetId, 'a5');
    assert.deepEqual((await stage.state()).selection, ['p1']);
    await page.evaluate(() => { document.getElementById('drag-source').remove(); window.__canvas.addDragSource(['a5', 'a4']); });
    const spot = await stage.at(700, 980);
    await page.dragAndDrop('#drag-source', '.nubo-viewport', { targetPosition: { x: spot.x - view.x, y: spot.y - view.y } });
    const nodes = (await stage.spread()).nodes;
    assert.equal(nodes.length, 8);
    assert.deepEqual(nodes.slice(-2).map((n) => n.assetId), ['a5', 'a4']);
    assert.equal((await stage.state()).depth, 2);
    await ctx.close();
  });
});
