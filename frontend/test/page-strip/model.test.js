// The page views' model: labels, the spread selection (clicks, keys,
// following the open spread), what the buttons allow, drop positions limited
// to the inner spreads, and the overview's tile sizes and rows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  spreadLabel, emptySelection, followSelection, clickSelection, moveFocus, selectAllSpreads, selectionProblem, canStep, dropIndex,
  positionWithout, snapTileSize, overviewGrid, thumbnailWidth, tileAspect, albumPageCount, pagesOfSpreads, innerOf,
} from '../../src/page-strip/model.js';
import { statusFacts } from '../../src/workspace/status.js';
import { stripTexts } from '../../src/page-strip/texts.js';
import { createDocument } from '../../src/document/model.js';

function album(inner = 4) {
  const doc = createDocument({ innerSpreadCount: inner, dpi: 300, pageWidthMm: 250, pageHeightMm: 350 });
  doc.spreads.push({ ...doc.spreads[1], id: 'social-1', surface: 'social', isCover: false, widthPx: 1080, heightPx: 1080 });
  return { doc, ids: doc.spreads.filter((s) => s.surface === 'album').map((s) => s.id) };
}

test('labels: covers, pages of the n-th inner spread, social and slide frames', () => {
  const { doc } = album(3);
  assert.deepEqual(doc.spreads.map((s) => spreadLabel(doc, s)), [
    { key: 'frontCover', values: {} }, { key: 'pages', values: { left: 1, right: 2 } }, { key: 'pages', values: { left: 3, right: 4 } },
    { key: 'pages', values: { left: 5, right: 6 } }, { key: 'backCover', values: {} }, { key: 'social', values: {} },
  ]);
  assert.equal(stripTexts.en.pageCount(1), '1 page');
  assert.equal(stripTexts.en.preflight(1, 2), '1 error, 2 warnings before export');
  assert.match(stripTexts.en.deleteMessage('Pages 1–2'), /undo with Ctrl\+Z/);
});

test('the strip counts pages as the status bar does: two per inner spread, covers not counted, social frames left out', () => {
  const silent = { warn() {}, error() {} };
  for (const [inner, locale, text] of [[1, 'en', '2 pages'], [3, 'vi', '6 trang'], [10, 'vi', '20 trang'], [10, 'en', '20 pages']]) {
    const { doc, ids } = album(inner);
    const strip = stripTexts[locale].pageCount(albumPageCount(doc));
    const status = statusFacts({ doc, module: 'album', locale, log: silent }).find((f) => f.key === 'pages').text;
    assert.deepEqual([strip, status], [text, text], `${inner} inner spreads, ${locale}`);
    // A selection of covers and inner spreads counts only the inner ones' pages.
    assert.equal(stripTexts[locale].deleteN(pagesOfSpreads(innerOf(doc, ids).length)), locale === 'en' ? `Delete ${text}` : `Xóa ${text}`);
  }
});

test('selection: click, Ctrl toggles, Shift ranges from the anchor (added with Ctrl); keys move the focus and grow the range', () => {
  const { doc, ids } = album();
  let sel = clickSelection(emptySelection(), ids[1], {}, ids);
  sel = clickSelection(sel, ids[3], { range: true }, ids);
  assert.deepEqual(sel.ids, ids.slice(1, 4));
  sel = clickSelection(sel, ids[2], { toggle: true }, ids);
  assert.deepEqual(sel.ids, [ids[1], ids[3]]);
  sel = clickSelection(sel, ids[5], { toggle: true, range: true }, ids);
  assert.deepEqual(sel.ids, ids.slice(1, 6), 'anchor moved to the toggled spread, range added');
  sel = moveFocus(clickSelection(emptySelection(), ids[2], {}, ids), { delta: 1, extend: true }, ids);
  sel = moveFocus(sel, { delta: 1, extend: true }, ids);
  assert.deepEqual(sel.ids, ids.slice(2, 5));
  assert.deepEqual(moveFocus(sel, { to: 'home' }, ids).ids, [ids[0]]);
  assert.deepEqual(moveFocus(sel, { delta: 99 }, ids).ids, [ids.at(-1)]);
  assert.deepEqual(selectAllSpreads(emptySelection(), doc, { innerOnly: true }).ids, ids.slice(1, -1));
});

test('the selection follows the open spread and drops spreads that are gone', () => {
  const { ids } = album();
  let sel = followSelection(emptySelection(), ids[1], ids);
  assert.deepEqual(sel.ids, [ids[1]]);
  sel = clickSelection(sel, ids[2], { toggle: true }, ids);
  assert.equal(followSelection(sel, ids[1], ids), sel, 'nothing changes while the open spread stays');
  sel = followSelection(sel, ids[4], ids);
  assert.deepEqual(sel.ids, [ids[4]]);
  const fewer = ids.filter((id) => id !== ids[4]);
  sel = clickSelection(sel, ids[3], { toggle: true }, ids);
  assert.deepEqual(followSelection(sel, ids[4], fewer).ids, [ids[3]]);
});

test('duplicate and delete need an inner spread; moving steps stay inside the inner range', () => {
  const { doc, ids } = album(2);
  assert.equal(selectionProblem(doc, []), 'empty');
  assert.equal(selectionProblem(doc, [ids[0], ids.at(-1)]), 'covers');
  assert.equal(selectionProblem(doc, [ids[0], ids[1]]), null);
  assert.deepEqual([canStep(doc, ids[1], -1), canStep(doc, ids[1], 1), canStep(doc, ids[2], 1), canStep(doc, ids[0], 1)], [false, true, false, false]);
});

test('drop position: by midpoints along the strip or by row and column, limited to the inner range', () => {
  const { doc, ids } = album(4);
  const strip = ids.map((_, i) => ({ x: i * 100, y: 0, width: 90, height: 60 }));
  assert.equal(dropIndex(strip, { x: -50, y: 10 }, doc), 1, 'before the front cover: first among the inner spreads');
  assert.equal(dropIndex(strip, { x: 250, y: 10 }, doc), 3);
  assert.equal(dropIndex(strip, { x: 9999, y: 10 }, doc), 5, 'never after the back cover');
  const grid = ids.map((_, i) => ({ x: (i % 3) * 100, y: Math.floor(i / 3) * 100, width: 90, height: 90 }));
  assert.equal(dropIndex(grid, { x: 20, y: 150 }, doc, { rows: true }), 3);
  assert.equal(dropIndex(grid, { x: 160, y: 150 }, doc, { rows: true }), 5);
  assert.equal(positionWithout(doc, [ids[1], ids[2]], 4), 2);
});

test('overview tiles: 120…560 in steps of 8, rows with two more above and below, thumbnail widths', () => {
  const rows = [[100, 120], [120, 120], [167, 168], [168, 168], [600, 560], [NaN, 168], [555, 552]];
  for (const [input, want] of rows) assert.equal(snapTileSize(input), want, String(input));
  const g = overviewGrid({ width: 1000, height: 600, scrollTop: 2000, count: 200, tile: 168, aspect: 1.4286 });
  assert.equal(g.columns, 4);
  const rowSpan = g.rowH + 16;
  assert.equal(g.first, Math.floor(2000 / rowSpan) - 2);
  assert.equal(g.last, Math.ceil(2600 / rowSpan) + 2);
  assert.deepEqual([thumbnailWidth(168, 2), thumbnailWidth(10, 1), thumbnailWidth(256, 1)], [512, 128, 256]);
  const { doc } = album(1);
  assert.equal(Math.round(tileAspect(doc) * 1000) / 1000, 1.429);
});
