// The photo library and the Photos tab in Chromium: the virtual grid, culling
// keys with one undo step each, colour labels by keyboard, filters with their
// counts, compare with Pick best, removing, an import with progress and
// "Cancel import", and placing and dragging from the Photos tab.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { useHarness, hasChromium } from '../support/browser.js';
import { photoPng } from '../support/png.js';
import { albumWithPhotos } from '../colour-match/fixtures.js';

const skip = hasChromium() ? false : 'chromium is not installed';

function album(n, placed = [0]) {
  const doc = albumWithPhotos(n, { layers: placed });
  doc.assets = doc.assets.map((a, i) => ({
    ...a, name: `DSC_${String(i).padStart(4, '0')}.jpg`, thumbUrl: `/photos/a${i % 4}.png`, previewUrl: `/photos/a${i % 4}.png`,
    originalPath: `/shoot/${i < n / 2 ? 'ceremony' : 'party'}/DSC_${String(i).padStart(4, '0')}.jpg`, contentHash: `h${i}`,
  }));
  return doc;
}

describe('photo library in Chromium', { skip }, () => {
  const harness = useHarness(fileURLToPath(new URL('./page/', import.meta.url)), {
    prepare: (dir) => {
      mkdirSync(join(dir, 'photos'));
      for (let i = 0; i < 4; i += 1) writeFileSync(join(dir, 'photos', `a${i}.png`), photoPng(120, 80, i));
    },
  });

  async function open(doc, options = {}) {
    const page = await harness.browser.newPage({ viewport: { width: 1300, height: 760 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${harness.server.origin}/`);
    await page.waitForFunction(() => Boolean(window.__photos));
    await page.evaluate(([d, o]) => window.__photos.mount(d, o), [doc, options]);
    return { page, errors };
  }
  const assets = (page) => page.evaluate(() => window.__photos.documentStore.getState().document.assets);
  const undoLabel = (page) => page.evaluate(() => window.__photos.documentStore.getState().undoLabel);

  test('a 2,000-photo grid builds only what is in view; keys cull the selection, one undo step each; labels by keyboard', async () => {
    const { page, errors } = await open(album(2000));
    const tiles = await page.locator('.ph-tile').count();
    assert.ok(tiles > 10 && tiles < 120, `${tiles} tiles built`);
    assert.equal(await page.getByTestId('library-count').textContent(), '2000 / 2000 photos');
    await page.locator('.ph-tile[data-asset-id="a1"]').click();
    await page.keyboard.press('3');
    assert.equal((await assets(page))[1].rating, 3);
    assert.equal(await undoLabel(page), 'historyEditPhotos');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Shift+ArrowRight');
    await page.keyboard.press('Numpad5');
    await page.keyboard.press('p');
    await page.keyboard.press('x');
    let list = await assets(page);
    assert.deepEqual([2, 3].map((i) => [list[i].rating, list[i].rejected, list[i].clientPicked]), [[5, true, true], [5, true, true]]);
    const steps = await page.evaluate(() => window.__photos.documentStore.getState().historyEntries().length);
    assert.equal(steps, 4, 'rating, rating, pick, reject');
    await page.evaluate(() => { window.__photos.documentStore.getState().undo(); window.__photos.documentStore.getState().undo(); });
    list = await assets(page);
    assert.deepEqual([list[2].rejected, list[2].clientPicked], [undefined, undefined]);
    // The rating key 6 does nothing; the current star again clears.
    await page.keyboard.press('6');
    assert.equal((await assets(page))[2].rating, 5);
    await page.getByRole('group', { name: 'Rating' }).getByRole('button', { name: '5★' }).click();
    assert.deepEqual((await assets(page)).slice(2, 4).map((a) => a.rating), [0, 0]);
    // A colour label reached by keyboard in the Photo info panel.
    await page.getByRole('complementary', { name: 'Photo info' }).getByRole('button', { name: 'Purple' }).focus();
    await page.keyboard.press('Enter');
    assert.deepEqual((await assets(page)).slice(2, 4).map((a) => a.colorTag), ['purple', 'purple']);
    assert.equal(await page.locator('.ph-tile[data-asset-id="a2"] .ph-dot.is-purple').count(), 1);
    // Scrolling far builds the tiles there and only those.
    await page.locator('.ph-grid').evaluate((el) => { el.scrollTop = el.scrollHeight / 2; });
    await page.waitForFunction(() => !document.querySelector('.ph-tile[data-asset-id="a1"]'));
    assert.ok(await page.locator('.ph-tile[data-asset-id="a1000"]').count() + await page.locator('.ph-tile[data-asset-id="a1001"]').count() > 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('moving the focus redraws the tiles that changed; the neighbours\' proxies are fetched ahead; counts follow each edit', async () => {
    const doc = album(40);
    doc.assets = doc.assets.map((a, i) => ({ ...a, previewUrl: `/photos/a${i % 4}.png?proxy=${i}` }));
    const { page, errors } = await open(doc);
    const fetched = [];
    page.on('request', (r) => { const m = /proxy=(\d+)/.exec(r.url()); if (m) fetched.push(Number(m[1])); });
    const columns = Number(await page.locator('.ph-grid').getAttribute('data-columns'));
    assert.ok(columns > 2, `${columns} columns`);
    await page.locator('.ph-tile[data-asset-id="a5"]').click();
    const ahead = [5, 6, 4];
    await page.waitForFunction((n) => performance.getEntriesByType('resource').filter((e) => /proxy=/.test(e.name)).length >= n, ahead.length);
    for (const i of ahead) assert.ok(fetched.includes(i), `proxy ${i} fetched ahead (${fetched})`);
    // A key is drawn in the frame after it.
    const nextFrame = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    await page.keyboard.press('ArrowRight');
    await nextFrame();
    assert.match(await page.locator('.ph-preview img').getAttribute('src'), /proxy=6$/);
    const tileState = (id) => page.locator(`.ph-tile[data-asset-id="${id}"]`).evaluate((el) => [el.classList.contains('is-focus'), el.classList.contains('is-selected'), el.querySelector('.ph-stars')?.textContent ?? null, el.querySelector('.ph-mark.is-missing') !== null]);
    assert.deepEqual(await tileState('a5'), [false, false, null, false]);
    assert.deepEqual(await tileState('a6'), [true, true, null, false]);
    // A rating, a reject and a link status reach the one tile; undo takes them back.
    await page.keyboard.press('4');
    await page.keyboard.press('x');
    await nextFrame();
    await page.evaluate(() => window.__photos.jobs.store.setState((s) => ({ statuses: { ...s.statuses, a6: 'missing' } })));
    assert.deepEqual(await tileState('a6'), [true, true, '★★★★', true]);
    const usage = page.getByRole('radiogroup', { name: 'Show' });
    assert.equal(await usage.getByRole('radio', { name: /Rejected/ }).textContent(), 'Rejected1');
    await page.evaluate(() => { window.__photos.documentStore.getState().undo(); window.__photos.documentStore.getState().undo(); });
    await page.evaluate(() => window.__photos.jobs.store.setState({ statuses: {} }));
    assert.deepEqual(await tileState('a6'), [true, true, null, false]);
    assert.equal(await usage.getByRole('radio', { name: /Rejected/ }).textContent(), 'Rejected0');
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('a move draws the new proxy in its own frame; the facts below it follow after that frame, and held keys show the last photo', async () => {
    const { page, errors } = await open(album(40));
    await page.locator('.ph-tile[data-asset-id="a5"]').click();
    await page.waitForFunction(() => document.querySelector('.ph-info .ph-file-name')?.textContent === 'DSC_0005.jpg');
    const seen = await page.evaluate(async () => {
      const now = () => ({
        proxy: document.querySelector('.ph-preview img')?.getAttribute('alt'),
        name: document.querySelector('.ph-info .ph-file-name')?.textContent,
        focus: document.querySelector('.ph-tile.is-focus')?.dataset.assetId,
      });
      const key = (k) => window.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      // The facts are drawn in a task after the next frame: wait a few frames for them.
      const settle = async (name) => { for (let i = 0; i < 20 && now().name !== name; i += 1) await frame(); return now(); };
      // A key's update is drawn in the next frame (React renders it in a microtask of the frame's callback):
      // seen from a frame callback asked for after the key.
      const inNextFrame = () => new Promise((r) => requestAnimationFrame(() => r(now())));
      key('ArrowRight');
      const onKey = await inNextFrame();
      const after = await settle('DSC_0006.jpg');
      // Three keys within one frame: drawn together, the facts skip to the last photo.
      key('ArrowRight'); key('ArrowRight'); key('ArrowRight');
      const held = await inNextFrame();
      return { onKey, after, held, settled: await settle('DSC_0009.jpg') };
    });
    assert.deepEqual(seen.onKey, { proxy: 'DSC_0006.jpg', name: 'DSC_0005.jpg', focus: 'a6' }, 'the key\'s frame changes the tile and the proxy only');
    assert.deepEqual(seen.after, { proxy: 'DSC_0006.jpg', name: 'DSC_0006.jpg', focus: 'a6' });
    assert.deepEqual(seen.held, { proxy: 'DSC_0009.jpg', name: 'DSC_0006.jpg', focus: 'a9' });
    assert.deepEqual(seen.settled, { proxy: 'DSC_0009.jpg', name: 'DSC_0009.jpg', focus: 'a9' });
    // A rating goes to the photo in focus even while its facts are a frame behind.
    await page.evaluate(async () => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true, cancelable: true }));
      await Promise.resolve();
      await Promise.resolve();
      window.dispatchEvent(new KeyboardEvent('keydown', { key: '4', code: 'Digit4', bubbles: true, cancelable: true }));
    });
    assert.equal((await assets(page))[10].rating, 4);
    await page.waitForFunction(() => document.querySelectorAll('.ph-info .ph-star.is-on').length === 4);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('moving down a row at a time finds its rows built: a block ahead is added while the user looks, and passed rows are let go', async () => {
    const { page, errors } = await open(album(2000));
    const columns = Number(await page.locator('.ph-grid').getAttribute('data-columns'));
    // Built rows and the last row in view, from the tiles in the page.
    const rows = () => page.evaluate((cols) => {
      const grid = document.querySelector('.ph-grid').getBoundingClientRect();
      const tiles = [...document.querySelectorAll('.ph-tile')];
      const row = (t) => Math.floor(Number(t.dataset.assetId.slice(1)) / cols);
      const inView = tiles.filter((t) => { const r = t.getBoundingClientRect(); return r.bottom > grid.top && r.top < grid.bottom; });
      return { first: Math.min(...tiles.map(row)), last: Math.max(...tiles.map(row)), lastInView: Math.max(...inView.map(row)), firstInView: Math.min(...inView.map(row)) };
    }, columns);
    // Each arrow key counts the tiles it adds by the second frame after it.
    await page.evaluate(() => {
      window.__added = [];
      window.addEventListener('keydown', () => {
        const mo = new MutationObserver(() => {});
        mo.observe(document.querySelector('.ph-grid-inner'), { childList: true });
        requestAnimationFrame(() => requestAnimationFrame(() => {
          window.__added.push(mo.takeRecords().reduce((n, r) => n + r.addedNodes.length, 0));
          mo.disconnect();
        }));
      }, true);
    });
    // Settled: two rows past the view (or three with a partly shown row), widened
    // to a block of four, then a block ahead; above, the passed block let go.
    const settled = async () => {
      for (let tries = 0; ; tries += 1) {
        const r = await rows();
        if (r.last - r.lastInView >= 2 + 4 && r.firstInView - r.first <= 2 + 3) return r;
        assert.ok(tries < 50, `rows built around the view never settled: ${JSON.stringify(r)}`);
        await page.waitForTimeout(100);
      }
    };
    await page.locator('.ph-tile[data-asset-id="a0"]').click();
    await settled();
    const seen = [];
    for (let i = 0; i < 12; i += 1) {
      await page.keyboard.press('ArrowDown');
      await page.waitForFunction((n) => window.__added.length === n, i + 1);
      const r = await settled();
      seen.push(r);
      assert.ok(r.last - r.lastInView <= 3 + 3 + 4, `rows built below the view: ${JSON.stringify(r)}`);
    }
    assert.ok(seen.at(-1).firstInView >= 8, `the grid scrolled past two blocks: ${JSON.stringify(seen.at(-1))}`);
    assert.deepEqual(await page.evaluate(() => window.__added), Array(12).fill(0));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('filters show their counts; Rejected turns Hide rejected off; folders filter; nothing matching offers All photos', async () => {
    const doc = album(6, [0, 0]);
    doc.assets[1].rejected = true;
    doc.assets[2].clientPicked = true;
    doc.assets[3].rating = 4;
    const { page } = await open(doc);
    const usage = page.getByRole('radiogroup', { name: 'Show' });
    assert.deepEqual(await usage.getByRole('radio').allTextContents(), ['All6', 'Client picks1', 'Unused5', 'Placed1', 'Rejected1']);
    assert.equal(await page.locator('.ph-tile[data-asset-id="a0"] .ph-mark.is-uses').textContent(), '×2');
    await page.getByLabel('Hide rejected').check();
    assert.equal(await page.getByTestId('library-count').textContent(), '5 / 6 photos');
    await usage.getByRole('radio', { name: /Rejected/ }).click();
    assert.equal(await page.getByLabel('Hide rejected').isChecked(), false);
    assert.equal(await page.getByLabel('Hide rejected').isDisabled(), true);
    assert.equal(await page.getByTestId('library-count').textContent(), '1 / 6 photos');
    await usage.getByRole('radio', { name: /^All/ }).click();
    await page.getByRole('button', { name: 'party' }).click();
    assert.equal(await page.getByTestId('library-count').textContent(), '3 / 6 photos');
    await page.getByRole('combobox', { name: 'Rating' }).selectOption('5');
    assert.equal(await page.getByText('No photos match the filters').count(), 1);
    await page.getByRole('button', { name: 'All photos' }).click();
    assert.equal(await page.getByTestId('library-count').textContent(), '6 / 6 photos');
    await page.close();
  });

  test('compare three and Pick best; Delete removes only unused photos after naming both counts', async () => {
    const { page } = await open(album(6, [4]));
    await page.locator('.ph-tile[data-asset-id="a0"]').click();
    await page.locator('.ph-tile[data-asset-id="a2"]').click({ modifiers: ['Shift'] });
    await page.keyboard.press('Enter');
    await page.getByTestId('compare').waitFor();
    assert.equal(await page.locator('.ph-compare-cell').count(), 3);
    assert.match(await page.getByTestId('compare').textContent(), /Comparing 3 photos/);
    // The focus (a2) starts active; the left arrow moves to a1.
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('b');
    await page.getByTestId('compare').waitFor({ state: 'detached' });
    const list = await assets(page);
    assert.deepEqual(list.slice(0, 3).map((a) => [a.rating, Boolean(a.rejected)]), [[0, true], [5, false], [0, true]]);
    assert.equal(await undoLabel(page), 'historyEditPhotos');
    assert.deepEqual(await page.evaluate(() => window.__photos.library.getState().selection.ids), ['a1']);
    // a4 is placed: removing a3..a4 removes a3 only.
    await page.locator('.ph-tile[data-asset-id="a3"]').click();
    await page.locator('.ph-tile[data-asset-id="a4"]').click({ modifiers: ['Control'] });
    await page.keyboard.press('Delete');
    const dialog = page.getByRole('alertdialog').or(page.getByRole('dialog'));
    await dialog.getByText('Remove 1 unused photo from the album?').waitFor();
    assert.match(await dialog.textContent(), /Keeping 1 photo currently used on pages/);
    await dialog.getByRole('button', { name: 'Remove' }).click();
    assert.deepEqual((await assets(page)).map((a) => a.id), ['a0', 'a1', 'a2', 'a4', 'a5']);
    await page.close();
  });

  test('an import shows its progress and cancels; finished photos are added, the rest counted as cancelled', async () => {
    const { page } = await open(album(2, []));
    const paths = ['/new/1.jpg', '/new/2.jpg', '/new/3.jpg'];
    const run = page.evaluate((p) => window.__photos.jobs.importPhotos(p), paths);
    await page.waitForFunction(() => window.__photos.waiting().length === 1);
    const jobId = (await page.evaluate(() => window.__photos.waiting()))[0].jobId;
    await page.evaluate((id) => window.__photos.progress({ jobId: id, done: 1, total: 3, failed: 0, currentFile: '/new/1.jpg' }), jobId);
    await page.getByText('Importing 1/3 photos').waitFor();
    assert.equal(await page.locator('.ph-progress-file').getAttribute('title'), '/new/1.jpg');
    await page.getByRole('button', { name: 'Cancel import' }).click();
    await page.getByRole('button', { name: 'Cancelling…' }).waitFor();
    assert.deepEqual(await page.evaluate(() => window.__photos.calls.filter((c) => c[0] === 'cancel')), [['cancel', jobId]]);
    const photo = (path, i) => ({
      assetId: `asset_new${i}`, name: path.split('/').pop(), originalPath: path, proxyPath: `/cache/p${i}.jpg`, thumbPath: `/cache/t${i}.jpg`,
      contentHash: `new${i}`, width: 60, height: 40, proxyWidth: 60, proxyHeight: 40, lastModifiedMs: 1, fileSizeBytes: 1, capturedAt: null,
      isBlackAndWhite: false, fromCache: false, decoder: 'native', rating: 4, colorLabel: 'green',
    });
    await page.evaluate((results) => window.__photos.finish(0, results), [
      { status: 'ok', requestedPath: paths[0], photo: photo(paths[0], 1) },
      { status: 'failed', requestedPath: paths[1], error: { code: 'decode_failed', message: 'bad' } },
      { status: 'cancelled', requestedPath: paths[2] },
    ]);
    assert.deepEqual(await run, { added: 1, duplicates: 0, failed: 1, cancelled: 1, skipped: 0 });
    assert.match(await page.getByTestId('import-summary').textContent(), /Imported 1 photo, 1 failed, 1 cancelled/);
    await page.getByRole('button', { name: 'Show details' }).click();
    assert.match(await page.getByTestId('import-issues').textContent(), /1 photo needs attention.*2\.jpg The photo could not be read \(damaged or unsupported format\)\./);
    assert.equal(await undoLabel(page), 'historyImportPhotos');
    const toasts = await page.evaluate(() => window.__photos.toasts());
    assert.deepEqual(toasts.at(-1), ['warning', 'Imported 1 photo, 1 failed, 1 cancelled', null]);
    const added = (await assets(page)).at(-1);
    assert.deepEqual([added.rating, added.colorTag, added.rejected], [4, 'green', false]);
    await page.close();
  });

  test('client photo codes: pasted codes marked as client picks in one step; the list shows the picks; missing codes listed', async () => {
    const doc = album(12, []);
    doc.assets[0].clientPicked = true;
    const { page } = await open(doc);
    await page.locator('.ph-head').getByRole('button', { name: 'Client picks' }).click();
    const dialog = page.getByRole('dialog', { name: 'Match client photo codes' });
    await dialog.getByRole('textbox', { name: 'Photo codes' }).fill('3, 5-6\n99; DSC_0006.JPG');
    await dialog.getByText('5 codes').waitFor();
    await dialog.getByRole('tab', { name: 'Matched (3)' }).waitFor();
    assert.deepEqual(await dialog.locator('.ph-codes-name').allTextContents(), ['DSC_0003.jpg', 'DSC_0005.jpg', 'DSC_0006.jpg']);
    await dialog.getByRole('tab', { name: 'Not found (1)' }).click();
    assert.match(await dialog.textContent(), /99/);
    await dialog.getByLabel('Replace the 1 current client picks').check();
    await dialog.getByRole('button', { name: 'Mark 3 client pick(s)' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual((await assets(page)).filter((a) => a.clientPicked).map((a) => a.id), ['a3', 'a5', 'a6']);
    assert.equal(await undoLabel(page), 'historyEditPhotos');
    assert.equal(await page.getByTestId('library-count').textContent(), '3 / 12 photos');
    await page.close();
  });

  test('the Photos tab: counts, search, Enter places the selection, double-click one photo, drag carries the ids', async () => {
    const doc = album(5, [0]);
    doc.assets[4].rejected = true;
    doc.assets[2].name = 'Cô dâu.jpg';
    const { page } = await open(doc, { view: 'tab' });
    const filter = page.getByRole('combobox', { name: 'Photo filter' });
    assert.deepEqual(await filter.locator('option').allTextContents(), ['All (4)', 'Unused (3)', 'Used (1)', 'Client picks (0)']);
    assert.equal(await page.locator('.ph-tab .ph-tile').count(), 4, 'rejected photos are left out');
    assert.ok(await page.locator('.ph-tile[data-asset-id="a0"].is-dim').count() === 1, 'used photos dim under All');
    await page.getByRole('textbox', { name: 'Search file names' }).fill('co DAU');
    assert.equal(await page.locator('.ph-tab .ph-tile').count(), 1);
    await page.getByRole('textbox', { name: 'Search file names' }).fill('');
    await page.locator('.ph-tile[data-asset-id="a1"]').click();
    await page.locator('.ph-tile[data-asset-id="a3"]').click({ modifiers: ['Control'] });
    assert.match(await page.locator('.ph-tab-status').textContent(), /2 selected/);
    await page.keyboard.press('Enter');
    await page.locator('.ph-tile[data-asset-id="a2"]').dblclick();
    const placed = await page.evaluate(() => window.__photos.placed.map((p) => [p[0], p[3]]));
    assert.deepEqual(placed, [[['a1', 'a3'], null], [['a2'], null]]);
    await page.locator('.ph-tile[data-asset-id="a1"]').click();
    await page.locator('.ph-tile[data-asset-id="a3"]').click({ modifiers: ['Control'] });
    await page.locator('.ph-tile[data-asset-id="a3"]').dragTo(page.getByTestId('drop-target'));
    assert.deepEqual(await page.evaluate(() => window.__photos.dragPayload()), { kind: 'assets', data: { assetIds: ['a1', 'a3'] } });
    await page.close();
  });

  test('the card grid of the reference picker: of 2,000 photos only what is in view is built; arrows, Home and End move the focus; Tab leaves the grid', async () => {
    const { page, errors } = await open(album(2000), { view: 'cards' });
    const cards = '.br-ref-picker-grid [role="listitem"]';
    await page.waitForSelector(cards);
    const built = await page.locator(cards).count();
    assert.ok(built > 8 && built < 200, `${built} cards built`);
    const focused = () => page.evaluate(() => document.activeElement?.dataset.assetId ?? null);
    const tabbable = () => page.$$eval('.br-ref-picker-grid button', (els) => els.filter((e) => e.tabIndex >= 0).map((e) => e.dataset.assetId));
    const columns = await page.$$eval(cards, (els) => new Set(els.map((e) => e.style.left)).size);
    assert.ok(columns > 1, `${columns} columns`);
    assert.deepEqual(await tabbable(), ['a0'], 'only the focused card is in the tab order');
    await page.locator('.br-ref-picker-tile[data-asset-id="a0"]').focus();
    const moves = [['ArrowRight', 'a1'], ['ArrowDown', `a${1 + columns}`], ['ArrowLeft', `a${columns}`], ['ArrowUp', 'a0'], ['ArrowUp', 'a0'], ['ArrowLeft', 'a0'],
      ['End', 'a1999'], ['ArrowDown', 'a1999'], ['Home', 'a0']];
    for (const [key, want] of moves) {
      await page.keyboard.press(key);
      await page.waitForFunction((id) => document.activeElement?.dataset.assetId === id, want, { timeout: 2000 }).catch(() => {});
      assert.equal(await focused(), want, `after ${key}`);
      assert.deepEqual(await tabbable(), [want]);
    }
    // Far from the end, the last rows are let go again. With Ctrl the keys do not move the focus; the
    // list scrolls to its end, and the focused card stays built and focused.
    assert.equal(await page.locator('[data-asset-id="a1999"]').count(), 0);
    await page.keyboard.press('Control+End');
    await page.waitForSelector('[data-asset-id="a1999"]');
    assert.equal(await focused(), 'a0');
    // Space chooses the focused photo; a click makes its card the focused one; Tab leaves the grid.
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Space');
    assert.equal(await page.getAttribute('[data-asset-id="a1"]', 'aria-pressed'), 'true');
    await page.click('[data-asset-id="a3"]');
    assert.deepEqual(await tabbable(), ['a3']);
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.closest('.br-ref-picker-grid') ?? null), null);
    await page.click('.fc-dialog-footer .is-primary');
    assert.deepEqual(await page.evaluate(() => window.__picked), ['a1', 'a3']);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
