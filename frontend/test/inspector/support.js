// The Inspector's test page opened on an album, with readers of its state
// (node, undo depth and label) and a pointer drag over a range input.
import assert from 'node:assert/strict';
import { fixtureAlbum } from '../canvas/support/fixture.js';

/** Opens the page of `harness` on `doc`; {ctx, page, errors, I, state, select, node}. */
export async function openInspector(harness, { doc = fixtureAlbum(), desktop = false, locale = 'en' } = {}) {
  const ctx = await harness.browser.newContext({ viewport: { width: 1600, height: 1000 } });
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${harness.server.origin}/?locale=${locale}${desktop ? '&desktop=1' : ''}`);
  await page.waitForFunction(() => window.__inspector);
  await page.evaluate((d) => window.__inspector.load(d), doc);
  await page.waitForSelector('.nubo-inspector');
  const I = (fn, arg) => page.evaluate(fn, arg);
  const state = () => I(() => ({ depth: window.__inspector.undoDepth(), label: window.__inspector.undoLabel(), transaction: window.__inspector.transaction() }));
  const select = async (ids, tab = 'object') => {
    await I(([i, tb]) => { window.__inspector.select(i); window.__inspector.tab(tb); }, [ids, tab]);
  };
  const node = (id) => I((i) => window.__inspector.node(i), id);
  return { ctx, page, errors, I, state, select, node };
}

/** Drags a range input from one fraction of its track to another, optionally pressing Escape before the release. */
export async function dragRange(page, selector, from, to, { escape = false } = {}) {
  await page.locator(selector).scrollIntoViewIfNeeded();
  const box = await page.locator(selector).boundingBox();
  const at = (f) => ({ x: box.x + 8 + f * (box.width - 16), y: box.y + box.height / 2 });
  const a = at(from);
  const b = at(to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  for (let i = 1; i <= 6; i += 1) await page.mouse.move(a.x + ((b.x - a.x) * i) / 6, a.y);
  if (escape) await page.keyboard.press('Escape');
  await page.mouse.up();
}


/** Runs a table of cases ({name, doc(), desktop?, run(page helpers)}) as subtests, each on a fresh page that must raise no error. */
export async function runCases(t, harness, cases) {
  for (const c of cases) {
    await t.test(c.name, async () => {
      const o = await openInspector(harness, { doc: c.doc(), desktop: c.desktop });
      try {
        await c.run(o);
        assert.deepEqual(o.errors, []);
      } finally {
        await o.ctx.close();
      }
    });
  }
}
