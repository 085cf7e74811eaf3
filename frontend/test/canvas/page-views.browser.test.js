// The page strip and the album overview in Chromium: covers stay put, inner
// spreads move by drag and Alt+arrows, the header's buttons and their
// reasons, the delete confirmation, marquee with copy and paste, the tile
// size limits kept in local storage, thumbnails that do not redraw during a
// canvas gesture or a reorder, and a long album whose tiles draw only while
// on screen.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness } from '../support/browser.js';
import { openStage } from './support/stage.js';
import { fixtureAlbum, T } from './support/fixture.js';
import { createDocument, createElementNode } from '../../src/document/model.js';
import { bufferedJustUnder } from '../svg/heavy-drawings.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('./page', import.meta.url)));

const albumIds = (page) => page.evaluate(() => window.__canvas.doc().spreads.map((s) => s.id));
const tile = (page, id, scope = '.nubo-strip-list') => page.locator(`${scope} [data-spread-id="${id}"]`);

async function openAlbum(opts = {}) {
  const doc = fixtureAlbum({ extraInner: 4 });
  const opened = await openStage(harness, { doc, ...opts });
  return { ...opened, ids: doc.spreads.map((s) => s.id) };
}

async function dragTile(page, from, to, { before = true } = {}) {
  const a = await from.boundingBox();
  const b = await to.boundingBox();
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  const x = before ? b.x + 4 : b.x + b.width - 4;
  for (let i = 1; i <= 8; i += 1) await page.mouse.move(a.x + a.width / 2 + ((x - a.x - a.width / 2) * i) / 8, b.y + b.height / 2);
  await page.mouse.up();
}

describe('page strip and album overview in Chromium', { skip }, () => {
  test('strip: a cover does not move; an inner spread dropped before the front cover becomes the first inner spread', async () => {
    const { page, ctx, ids, stage } = await openAlbum();
    await dragTile(page, tile(page, ids[0]), tile(page, ids[3]));
    assert.deepEqual(await albumIds(page), ids);
    assert.equal((await stage.state()).depth, 0);
    await dragTile(page, tile(page, ids[4]), tile(page, ids[0]));
    assert.deepEqual(await albumIds(page), [ids[0], ids[4], ids[1], ids[2], ids[3], ids[5], ids[6]]);
    assert.deepEqual([(await stage.state()).depth, (await stage.state()).label], [1, 'historyReorderSpread']);
    assert.equal(await tile(page, ids[4]).textContent(), 'Pages 1–2', 'labels follow the order');
    await ctx.close();
  });

  test('strip: Alt+arrows move the focused spread within the inner range; covers only cannot be duplicated or deleted', async () => {
    const { page, ctx, ids } = await openAlbum();
    await tile(page, ids[2]).click();
    await page.keyboard.press('Alt+ArrowRight');
    await page.keyboard.press('Alt+ArrowRight');
    assert.deepEqual((await albumIds(page)).slice(1, 5), [ids[1], ids[3], ids[4], ids[2]]);
    await page.keyboard.press('Home');
    await page.keyboard.press('Alt+ArrowLeft');
    assert.equal((await albumIds(page))[0], ids[0], 'the front cover stays first');
    await tile(page, ids[0]).click();
    await tile(page, ids[6]).click({ modifiers: ['Control'] });
    const del = page.locator('[data-strip-action="delete"]');
    assert.equal(await del.isDisabled(), true);
    assert.equal(await del.getAttribute('aria-label'), 'Covers cannot be deleted: every album keeps its front and back cover');
    assert.equal(await page.locator('[data-strip-action="duplicate"]').getAttribute('aria-label'), 'Covers cannot be duplicated: an album has one front and one back cover');
    await tile(page, ids[3]).click({ modifiers: ['Control'] });
    assert.equal(await del.getAttribute('aria-label'), 'Delete 2 pages', 'one inner spread holds two pages');
    await ctx.close();
  });

  test('delete asks first, names the pages and the slideshow clips, and deletes in one step', async () => {
    const doc = fixtureAlbum({ extraInner: 2 });
    doc.slideshow = { id: 'show', name: '', format: 'landscape', fps: 30, clips: [{ id: 'c1', source: { kind: 'spread', spreadId: doc.spreads[2].id }, durationMs: 3500, style: 'fill', motion: 'zoomIn', color: { look: 'none', brightness: 0, contrast: 0, saturation: 0, warmth: 0 }, transition: { type: 'dissolve', durationMs: 800 }, texts: [] }], music: [], logo: { enabled: false, kind: 'text', text: '', fontFamily: 'Space Grotesk', color: '#FFFFFF', imagePath: null, imageName: '', anchor: 'br', size: 0.05, opacity: 0.85, margin: 0.04 } };
    const { page, ctx, stage } = await openStage(harness, { doc });
    const ids = doc.spreads.map((s) => s.id);
    await tile(page, ids[2]).click();
    await tile(page, ids[3]).click({ modifiers: ['Shift'] });
    await page.keyboard.press('Delete');
    const dialog = page.getByRole('dialog');
    assert.equal(await dialog.getByRole('heading').textContent(), 'Delete 4 pages?');
    assert.match(await dialog.textContent(), /Pages 3–4, Pages 5–6 will be deleted with every layer on it\. You can undo with Ctrl\+Z\. 1 slideshow clip that use these pages will also be removed\./);
    await dialog.getByRole('button', { name: 'Delete' }).click();
    assert.deepEqual(await albumIds(page), [ids[0], ids[1], ids[4]]);
    assert.deepEqual([(await stage.state()).depth, (await stage.state()).label], [1, 'historyRemoveSpread']);
    assert.deepEqual(await page.evaluate(() => window.__canvas.toasts().at(-1)), { variant: 'warning', title: 'Deleted 4 pages', message: 'Also removed 1 slideshow clip that used those pages. Ctrl+Z to undo.' });
    await ctx.close();
  });

  test('overview: Shift+G opens it; a marquee, Ctrl+C and Ctrl+V duplicate after the last selected spread and select the copies', async () => {
    const { page, ctx, ids, stage } = await openAlbum();
    await stage.click(1300, 980);
    await page.keyboard.press('Shift+G');
    await page.waitForSelector('[data-album-overview]');
    const grid = '.nubo-overview-grid';
    // two neighbours on one row, whatever the column count
    let pair = null;
    for (let i = 1; i < ids.length - 2 && !pair; i += 1) {
      const l = await tile(page, ids[i], grid).boundingBox();
      const r = await tile(page, ids[i + 1], grid).boundingBox();
      if (Math.abs(l.y - r.y) < 1) pair = { i, l, r };
    }
    // a thin band from the gap right of the pair across both tiles
    await page.mouse.move(pair.r.x + pair.r.width + 8, pair.r.y + pair.r.height / 2);
    await page.mouse.down();
    await page.mouse.move(pair.l.x + 10, pair.l.y + pair.l.height / 2 + 4, { steps: 6 });
    await page.mouse.up();
    const selected = await page.locator('.nubo-overview-grid [aria-selected="true"]').evaluateAll((els) => els.map((e) => e.dataset.spreadId));
    assert.deepEqual(selected, [ids[pair.i], ids[pair.i + 1]]);
    await page.keyboard.press('Control+c');
    await page.keyboard.press('Control+v');
    const after = await albumIds(page);
    assert.equal(after.length, ids.length + 2);
    assert.deepEqual(after.slice(0, pair.i + 2), ids.slice(0, pair.i + 2));
    const copies = after.slice(pair.i + 2, pair.i + 4);
    assert.ok(copies.every((id) => !ids.includes(id)), 'the copies follow the last selected spread');
    assert.deepEqual(await page.locator('.nubo-overview-grid [aria-selected="true"]').evaluateAll((els) => els.map((e) => e.dataset.spreadId)), copies);
    assert.deepEqual([(await stage.state()).depth, (await stage.state()).label], [1, 'historyDuplicateSpread']);
    // The undo takes away the spread the paste opened: the overview stays open.
    await page.keyboard.press('Control+z');
    assert.deepEqual(await albumIds(page), ids);
    assert.equal(await page.locator('[data-album-overview]').count(), 1);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('[data-album-overview]').count(), 0);
    await ctx.close();
  });

  test('overview: tile size stops at 120 and 560 and is kept in local storage; zoom keys change it; layer keys do nothing', async () => {
    const { page, ctx, stage } = await openAlbum();
    await page.evaluate(() => window.__canvas.overview().setOpen(true));
    await page.waitForSelector('[data-album-overview]');
    const smaller = page.locator('[data-overview-action="smaller"]');
    const larger = page.locator('[data-overview-action="larger"]');
    for (let i = 0; i < 4; i += 1) if (!(await smaller.isDisabled())) await smaller.click();
    assert.equal(await page.evaluate(() => localStorage.getItem('nubo.album.overviewTileSize')), '120');
    assert.equal(await smaller.isDisabled(), true);
    for (let i = 0; i < 10; i += 1) await page.evaluate(() => window.__canvas.run('zoom-in'));
    assert.equal(await page.evaluate(() => localStorage.getItem('nubo.album.overviewTileSize')), '560');
    assert.equal(await larger.isDisabled(), true);
    await page.evaluate(() => window.__canvas.run('zoom-out'));
    assert.equal(await page.evaluate(() => localStorage.getItem('nubo.album.overviewTileSize')), '496');
    const before = await page.evaluate(() => window.__canvas.doc());
    await page.locator('.nubo-overview-grid').focus();
    await page.keyboard.press('r');
    await page.keyboard.press('u');
    await page.evaluate(() => window.__canvas.run('rotate-90'));
    assert.deepEqual(await page.evaluate(() => window.__canvas.doc()), before);
    assert.equal((await stage.state()).depth, 0);
    await ctx.close();
  });

  test('overview drag: an inner spread dropped before the front cover is first among inner spreads; a cover does not move', async () => {
    const { page, ctx, ids } = await openAlbum();
    await page.evaluate(() => window.__canvas.overview().setOpen(true));
    const grid = '.nubo-overview-grid';
    await page.waitForSelector('[data-album-overview] [data-spread-id]');
    await dragTile(page, tile(page, ids[6], grid), tile(page, ids[2], grid));
    assert.deepEqual(await albumIds(page), ids, 'the back cover stays last');
    await dragTile(page, tile(page, ids[5], grid), tile(page, ids[0], grid));
    assert.deepEqual(await albumIds(page), [ids[0], ids[5], ids[1], ids[2], ids[3], ids[4], ids[6]]);
    await ctx.close();
  });

  test('thumbnails: none redraws during a canvas drag; the edited spread redraws once after it; a reorder redraws none', async () => {
    const ctx2 = await harness.browser.newContext({ viewport: { width: 1600, height: 1000 } });
    const page2 = await ctx2.newPage();
    await page2.goto(`${harness.server.origin}/?locale=en&thumbs=count`);
    await page2.waitForFunction(() => window.__canvas);
    const doc = fixtureAlbum({ extraInner: 2 });
    await page2.evaluate((d) => window.__canvas.load(d), doc);
    await page2.waitForSelector('.nubo-page svg[role="img"] [data-node-id]');
    const calls = () => page2.evaluate(() => window.__canvas.thumbnailCalls());
    const open = doc.spreads[1].id;
    const box = await page2.locator('.nubo-page').boundingBox();
    const z = box.width / 1500;
    const start = await calls();
    await page2.mouse.move(box.x + 300 * z, box.y + 240 * z);
    await page2.mouse.down();
    for (let i = 1; i <= 10; i += 1) await page2.mouse.move(box.x + 300 * z + i * 8, box.y + 240 * z + i * 3);
    assert.deepEqual(await calls(), start, 'no thumbnail drawn during the drag');
    await page2.mouse.up();
    const done = await calls();
    assert.equal(done[open], start[open] + 1);
    for (const id of Object.keys(start)) if (id !== open) assert.equal(done[id], start[id]);
    await page2.locator(`.nubo-strip-list [data-spread-id="${doc.spreads[2].id}"]`).click();
    const beforeMove = await calls();
    await page2.keyboard.press('Alt+ArrowLeft');
    assert.equal((await page2.evaluate(() => window.__canvas.doc().spreads[1].id)), doc.spreads[2].id);
    assert.deepEqual(await calls(), beforeMove, 'reordering keeps every thumbnail');
    await ctx2.close();
  });

  test('an album of fifty decorated spreads: only tiles on screen draw, one spread\'s decorations are live at a time, visiting every spread keeps both bounded', async () => {
    const doc = createDocument({ innerSpreadCount: 50, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10, name: 'Fifty', filePath: '/home/an/Albums/Fifty.nubo' });
    doc.spreads.forEach((spread, i) => {
      if (spread.coverSide) return;
      // Each spread its own drawings: a masked and blurred ornament and a small one.
      const tint = `#${(0x402010 + i * 0x020304).toString(16)}`;
      spread.nodes = [
        { ...createElementNode({ name: 'Veil', category: 'Decor', svgContent: bufferedJustUnder(3, 2).replaceAll('#c5a059', tint), transform: T(100, 100, 600, 600) }), id: `veil-${i}`, zIndex: 1 },
        { ...createElementNode({ name: 'Seal', category: 'Decor', svgContent: `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4" fill="${tint}"/></svg>`, transform: T(900, 200, 200, 200) }), id: `seal-${i}`, zIndex: 2 },
      ];
    });
    const { page, ctx, errors } = await openStage(harness, { doc });
    const ids = doc.spreads.map((s) => s.id);
    const stats = () => page.evaluate(() => window.__canvas.thumbnailStats());
    // Once the canvas shows `spread`: the decorations mounted as live SVG anywhere in the page (their groups, the
    // nodes in them, those drawn through a buffer, the spreads they belong to) and the decoded drawings held.
    const live = (spread) => page.waitForFunction(([open, decorated]) => {
      const svg = document.querySelector(`.nubo-page svg[role="img"][data-spread-id="${open}"]`);
      if (!svg || (decorated && !svg.querySelector('[data-node-type="element"]'))) return false;
      const groups = [...document.querySelectorAll('[data-node-type="element"]')];
      return {
        groups: groups.length,
        nodes: groups.reduce((n, g) => n + g.querySelectorAll('*').length, 0),
        buffered: groups.reduce((n, g) => n + g.querySelectorAll('[mask], [filter]').length, 0),
        spreads: new Set(groups.map((g) => g.closest('svg[data-spread-id]')?.getAttribute('data-spread-id'))).size,
        held: window.__canvas.thumbnailStats().heldImages,
      };
    }, [spread.id, spread.nodes.length > 0], { polling: 'raf' }).then((h) => h.jsonValue());
    // Settled: every tile on screen shows its picture and no drawing waits or runs.
    const settled = () => page.waitForFunction(() => {
      const list = document.querySelector('.nubo-strip-list').getBoundingClientRect();
      const shown = [...document.querySelectorAll('.nubo-strip-list [data-spread-id]')].filter((t) => {
        const r = t.getBoundingClientRect();
        return r.right > list.left && r.left < list.right;
      });
      const s = window.__canvas.thumbnailStats();
      return shown.length > 0 && shown.every((t) => t.querySelector('.nubo-thumb img')) && s.running === 0 && s.queued === 0 ? shown.length : false;
    }).then((h) => h.jsonValue());

    const onScreen = await settled();
    const opened = await stats();
    assert.ok(onScreen < 20, `${onScreen} tiles on screen`);
    assert.ok(opened.drawn <= onScreen + 2, `${opened.drawn} thumbnails drawn at open for ${onScreen} tiles on screen (at most two drawings already under way when a tile was found off screen)`);
    const one = await live(doc.spreads[1]);
    assert.deepEqual({ groups: one.groups, spreads: one.spreads }, { groups: 2, spreads: 1 }, 'only the open spread is live');

    await tile(page, ids[1]).click();
    const most = { ...one };
    for (let i = 2; i < ids.length; i += 1) {
      await page.keyboard.press('ArrowRight');
      const now = await live(doc.spreads[i]);
      for (const key of Object.keys(most)) most[key] = Math.max(most[key], now[key]);
    }
    assert.ok(most.groups <= 2 && most.spreads === 1 && most.nodes <= one.nodes && most.buffered <= one.buffered, JSON.stringify({ most, one }));
    assert.ok(most.held <= 2, `${most.held} decoded drawings held at once`);

    await settled();
    const end = await stats();
    assert.equal(end.heldImages, 0, 'every decoded drawing is let go');
    assert.ok(end.drawn <= ids.length, `${end.drawn} drawings for ${ids.length} tiles: none drawn twice`);
    assert.ok(await tile(page, ids[1]).locator('.nubo-thumb img').count() === 1, 'a tile scrolled away keeps its picture');
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});

