// Driving the canvas test page in Chromium: open the fixture album, map
// document units to screen points at the current zoom, read the stores.
import { fixtureAlbum } from './fixture.js';

/** Opens the page with `doc` (the fixture by default); answers {page, ctx, errors, stage}. */
export async function openStage(harness, { doc = fixtureAlbum(), width = 1600, height = 1000, locale = 'en', before } = {}) {
  const ctx = await harness.browser.newContext({ viewport: { width, height } });
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${harness.server.origin}/?locale=${locale}`);
  await page.waitForFunction(() => window.__canvas);
  if (before) await page.evaluate(before);
  await page.evaluate((d) => window.__canvas.load(d), doc);
  await page.waitForSelector('.nubo-page svg[role="img"] [data-node-id]');
  return { page, ctx, errors, stage: stageOf(page) };
}

/** Screen mapping and store reads of an open stage. */
export function stageOf(page) {
  const frame = async () => {
    const box = await page.locator('.nubo-page').boundingBox();
    const width = await page.evaluate(() => {
      const s = window.__canvas.spread();
      return s.widthPx;
    });
    return { box, zoom: box.width / width };
  };
  const state = () => page.evaluate(() => {
    const c = window.__canvas;
    return {
      selection: c.ws().selectedNodeIds, depth: c.undoDepth(), label: c.undoLabel(), transaction: c.transaction(),
      gesture: c.view().gesture, crop: c.view().cropNodeId, editing: c.view().editingTextId, zoom: c.ws().zoom, zoomMode: c.ws().zoomMode, pan: c.ws().pan,
    };
  });
  return {
    frame,
    /** The screen point of a document point. */
    async at(x, y) {
      const { box, zoom } = await frame();
      return { x: box.x + x * zoom, y: box.y + y * zoom };
    },
    node: (id) => page.evaluate((i) => window.__canvas.node(i), id),
    spread: () => page.evaluate(() => window.__canvas.spread()),
    state,
    /** Presses at a document point, moves by screen pixels in steps, releases. */
    /** `keys` are held from before the press, `held` from just after it (a modifier that should not change the selection). */
    async drag(from, dx, dy, { steps = 8, keys = [], held = [], during } = {}) {
      const p = await this.at(from.x, from.y);
      await page.mouse.move(p.x, p.y);
      for (const k of keys) await page.keyboard.down(k);
      await page.mouse.down();
      for (const k of held) await page.keyboard.down(k);
      for (let i = 1; i <= steps; i += 1) await page.mouse.move(p.x + (dx * i) / steps, p.y + (dy * i) / steps);
      const seen = during ? await during() : null;
      await page.mouse.up();
      for (const k of [...keys, ...held]) await page.keyboard.up(k);
      return seen;
    },
    async dragScreen(p, dx, dy, { steps = 8, keys = [], during } = {}) {
      await page.mouse.move(p.x, p.y);
      for (const k of keys) await page.keyboard.down(k);
      await page.mouse.down();
      for (let i = 1; i <= steps; i += 1) await page.mouse.move(p.x + (dx * i) / steps, p.y + (dy * i) / steps);
      const seen = during ? await during() : null;
      await page.mouse.up();
      for (const k of keys) await page.keyboard.up(k);
      return seen;
    },
    async click(x, y, keys = []) {
      const p = await this.at(x, y);
      for (const k of keys) await page.keyboard.down(k);
      await page.mouse.click(p.x, p.y);
      for (const k of keys) await page.keyboard.up(k);
    },
    async centreOf(selector) {
      const b = await page.locator(selector).first().boundingBox();
      return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
    },
  };
}
