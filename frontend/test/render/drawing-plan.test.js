// Which decorations of a spread are drawn: refused and unreadable drawings
// never, the others in stacking order while the spread's total, its markup
// allowance and (at a density) the pixel budget hold; and what the scene
// makes of the rest: a marked placeholder on screen, nothing in export.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { undrawnLayers, SPREAD_MARKUP_MAX } from '../../src/render/drawing-plan.js';
import { clearElementSvgs, elementSvgCacheStats, elementSvgRecord, elementSvgVersion, holdDecorations, limitElementSvgRecords, peekElementSvgRecord } from '../../src/render/element-svg.js';
import { sanitizeSvg } from '../../src/svg/sanitize.js';
import { drawingKey } from '../../src/render/drawing-key.js';
import { HEAVY_DRAWINGS, bufferedJustUnder, justUnder } from '../svg/heavy-drawings.js';
import { album, withNodes, markup, element } from './support/scene.js';

const small = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4" fill="#c5a059"/></svg>';
const layer = (id, svgContent, extra = {}) => element({ svgContent }, [0, 0, 800, 800], { id, name: `Ornament ${id}`, ...extra });
const spreadOf = (nodes) => ({ id: 's', nodes: nodes.map((n, i) => ({ ...n, zIndex: n.zIndex ?? i + 1 })) });
const reasons = (plan) => Object.fromEntries([...plan].map(([id, e]) => [id, e.bound ? `${e.reason}:${e.bound}` : e.reason]));

beforeEach(() => {
  holdDecorations(false);
  clearElementSvgs();
});

test('ten drawings just under the drawing budget: the first in stacking order is drawn, the rest marked as over the spread total', () => {
  const heavy = justUnder();
  const nodes = Array.from({ length: 10 }, (_, i) => layer(`j${i}`, heavy, { zIndex: 10 - i }));
  const plan = undrawnLayers(spreadOf([...nodes, layer('small', small, { zIndex: 20 })]));
  // the lowest layer (zIndex 1) is drawn first; a small drawing above the others still fits
  assert.deepEqual(Object.keys(reasons(plan)).sort(), nodes.slice(0, 9).map((n) => n.id).sort());
  assert.ok([...plan.values()].every((e) => e.reason === 'spreadTotal' && ['elements', 'buffers', 'pathPoints', 'textChars'].includes(e.bound)));
});

test('refused and unreadable drawings are never drawn; hidden layers neither draw nor count', async () => {
  const nodes = [
    ...HEAVY_DRAWINGS.map(([, svg], i) => layer(`h${i}`, svg)),
    layer('broken', '<svg><g></svg>'),
    element({ assetUrl: '/vault-assets/decor/missing.svg' }, [0, 0, 10, 10], { id: 'gone' }),
    layer('hidden', justUnder(), { visible: false }),
    layer('shown', justUnder()),
  ];
  const fetchText = async () => {
    throw new Error('HTTP 404 for /vault-assets/decor/missing.svg');
  };
  await elementSvgRecord(nodes.find((n) => n.id === 'gone'), fetchText).promise;
  const plan = undrawnLayers(spreadOf(nodes));
  assert.deepEqual(reasons(plan), {
    h0: 'refused:buffers', h1: 'refused:buffers', h2: 'refused:buffers', h3: 'refused:buffers', h4: 'refused:pathPointsOne', h5: 'refused:textCharsOne',
    broken: 'refused', gone: 'failed',
  });
  assert.equal(plan.get('broken').code, 'notWellFormed');
});

test('a drawing read once the total is partly spent is read no further than what is left of it', () => {
  const read = [];
  const sanitize = (markup, options) => {
    read.push(markup.length);
    return sanitizeSvg(markup, options);
  };
  // Past what is left of the total, a runaway drawing above a heavy one stops early: the damage at its end is never reached.
  const runaway = HEAVY_DRAWINGS[0][1].replace('</svg>', '<broken</svg>');
  const plan = undrawnLayers(spreadOf([layer('a', justUnder()), layer('b', runaway)]), { sanitize });
  assert.deepEqual(reasons(plan), { b: 'spreadTotal:buffers' });
  assert.equal(read.length, 1, 'only the second drawing, under what is left');
});

test('a picture that cannot be loaded or decoded is marked; one that loads, or is still loading, is not', () => {
  const picture = (id, assetUrl) => element({ assetUrl }, [0, 0, 100, 100], { id });
  const states = { '/vault-assets/a.png': 'loaded', '/vault-assets/b.png': 'failed', '/vault-assets/c.png': 'loading' };
  const plan = undrawnLayers(spreadOf([
    picture('a', '/vault-assets/a.png'), picture('b', '/vault-assets/b.png'), picture('c', '/vault-assets/c.png'), picture('web', 'https://tracker.invalid/p.png'),
  ]), { images: (url) => states[url] });
  assert.deepEqual(Object.fromEntries([...plan].map(([id, e]) => [id, `${e.reason}:${e.code}`])), { b: 'failed:imageFailed', web: 'failed:imageFailed' });
});

test('past the markup allowance a drawing is not even read', () => {
  // Cheap drawings whose markup is mostly a comment: three of them fill the allowance.
  const bulky = `<svg xmlns="http://www.w3.org/2000/svg"><!--${'x'.repeat(Math.floor(SPREAD_MARKUP_MAX / 3) - 1000)}--><rect width="1" height="1"/></svg>`;
  const read = [];
  const sanitize = (markup, options) => {
    read.push(markup.length);
    return sanitizeSvg(markup, options);
  };
  const nodes = ['a', 'b', 'c', 'd'].map((id, i) => layer(id, `${bulky}<!--${i}-->`));
  const plan = undrawnLayers(spreadOf(nodes), { sanitize });
  assert.deepEqual(reasons(plan), { d: 'spreadTotal:markup' });
  assert.equal(read.length, 2, 'the first is read as any drawing, the next two under what is left, the last not at all');
});

test('the pixel budget: drawings with many masks and blurs are drawn at a moderate zoom, marked at a close one', () => {
  const buffered = bufferedJustUnder();
  const spread = spreadOf([layer('a', buffered), layer('b', small)]);
  assert.deepEqual(reasons(undrawnLayers(spread)), {});
  assert.deepEqual(reasons(undrawnLayers(spread, { ppu: 1.3 })), {});
  assert.deepEqual(reasons(undrawnLayers(spread, { ppu: 8 })), { a: 'zoom' });
  // One plan per spread and density, however the screens asking at other densities take turns.
  const close = undrawnLayers(spread, { ppu: 8 });
  const any = undrawnLayers(spread);
  assert.equal(undrawnLayers(spread, { ppu: 8 }), close);
  assert.equal(undrawnLayers(spread), any);
});

test('the scene marks an undrawn decoration on screen and leaves it out of export', () => {
  const { doc, spread } = withNodes(album(), [layer('H', HEAVY_DRAWINGS[0][1]), layer('S', small)]);
  const screen = markup({ doc, spread, options: { purpose: 'screen', pixelsPerUnit: 0.5 } });
  const group = /<g data-node-id="H" data-node-type="element" data-undrawn="refused"[^>]*>(.*?)<\/g><\/g>/.exec(screen);
  assert.ok(group, screen.slice(0, 400));
  assert.match(group[1], /<pattern /, 'hatched');
  assert.match(group[1], /stroke="#b3261e"/, 'outlined');
  assert.match(group[1], /data-undrawn-sign=""/, 'with a warning sign');
  assert.doesNotMatch(screen, /mask="url\(#[^"]*-m\)"/, 'nothing of the drawing itself');
  assert.match(screen, /data-node-id="S"/);
  if (spawnSync('which', ['xmllint']).status === 0) assert.equal(spawnSync('xmllint', ['--noout', '-'], { input: screen }).status, 0);
  const exported = markup({ doc, spread, options: { purpose: 'export', vectorOnly: true, pixelsPerUnit: 3 } });
  assert.doesNotMatch(exported, /data-node-id="H"/);
  assert.match(exported, /data-node-id="S"/);
});

test('what the canvas tells the Layers tab changes only when a layer or its reason does', async () => {
  const { createWorkspaceStore } = await import('../../src/editor-state/store.js');
  const store = createWorkspaceStore();
  let changes = 0;
  store.subscribe(() => { changes += 1; });
  const plan = (entries) => new Map(entries);
  store.getState().reportUndrawn('s', plan([['a', { reason: 'zoom' }]]));
  store.getState().reportUndrawn('s', plan([['a', { reason: 'zoom' }]]));
  assert.equal(changes, 1, 'a new Map of the same layers and reasons is no change');
  store.getState().reportUndrawn('s', plan([['a', { reason: 'spreadTotal', bound: 'buffers' }]]));
  store.getState().reportUndrawn('t', plan([['a', { reason: 'spreadTotal', bound: 'buffers' }]]));
  store.getState().reportUndrawn('t', plan([]));
  assert.equal(changes, 4);
  assert.deepEqual(store.getState().undrawn.spreadId, 't');
});

test('held decorations: every visible decoration is marked and none is read until they are drawn again', () => {
  const read = [];
  const sanitize = (text, options) => {
    read.push(text.length);
    return sanitizeSvg(text, options);
  };
  const nodes = [
    layer('small', small),
    layer('heavy', HEAVY_DRAWINGS[0][1]),
    element({ assetUrl: '/vault-assets/decor/leaf.svg' }, [0, 0, 10, 10], { id: 'url' }),
    element({ assetUrl: '/vault-assets/a.png' }, [0, 0, 100, 100], { id: 'picture' }),
    layer('hidden', small, { visible: false }),
  ];
  const { doc, spread } = withNodes(album(), nodes);
  const before = elementSvgVersion();
  holdDecorations(true);
  assert.ok(elementSvgVersion() > before, 'screens are told to draw again');
  const plan = undrawnLayers(spread, { sanitize, images: () => 'loaded' });
  assert.deepEqual(reasons(plan), { small: 'held', heavy: 'held', url: 'held', picture: 'held' });
  assert.deepEqual(read, [], 'no drawing is read while held');
  const screen = markup({ doc, spread, options: { purpose: 'screen', pixelsPerUnit: 0.5 } });
  assert.match(screen, /<g data-node-id="small" data-node-type="element" data-undrawn="held"/);
  assert.match(screen, /<g data-node-id="picture" data-node-type="element" data-undrawn="held"/);
  assert.doesNotMatch(screen, /c5a059/i, 'nothing of a drawing itself');

  // Drawn again: the same spread is planned anew (the small drawing is drawn, the heavy one refused).
  holdDecorations(false);
  assert.deepEqual(reasons(undrawnLayers(spread, { images: () => 'loaded' })), { heavy: 'refused:buffers' });
  assert.match(markup({ doc, spread, options: { purpose: 'screen', pixelsPerUnit: 0.5 } }), /c5a059/i);
});

test('an album visited spread by spread keeps only the drawings read last within the allowance; one let go reads again the same, and the plans do not change', async (t) => {
  const allowance = 20_000;
  limitElementSvgRecords(allowance);
  t.after(() => limitElementSvgRecords());
  // Fifty spreads, each with its own masked drawing (1.5 KB) and a damaged one.
  const masked = bufferedJustUnder(11, 10);
  const spreads = Array.from({ length: 50 }, (_, i) => ({
    id: `s${i}`,
    nodes: [layer(`m${i}`, masked.replaceAll('#c5a059', `#${(0x102030 + i).toString(16)}`), { zIndex: 1 }), layer(`h${i}`, `<svg><g id="g${i}"></svg>`, { zIndex: 2 })],
  }));
  const fetched = element({ assetUrl: '/vault-assets/decor/leaf.svg' }, [0, 0, 10, 10], { id: 'url' });
  await elementSvgRecord(fetched, async () => small).promise;
  const first = spreads.map((spread) => reasons(undrawnLayers(spread)));
  const held = elementSvgCacheStats();
  assert.ok(held.markup <= allowance, `${held.markup} characters held`);
  assert.ok(held.records < 100, 'drawings of spreads visited long ago are let go');
  assert.equal(peekElementSvgRecord(spreads[0].nodes[0]), null);
  assert.equal(peekElementSvgRecord(fetched).status, 'ready', 'a drawing fetched from an address is kept');
  const recent = peekElementSvgRecord(spreads[49].nodes[0]);
  assert.equal(recent.status, 'ready');

  // Read again, a drawing let go is the same; every spread plans as before.
  const again = elementSvgRecord(spreads[0].nodes[0]);
  assert.deepEqual({ ...again }, { ...sanitizeSvg(spreads[0].nodes[0].svgContent), status: 'ready', drawingKey: drawingKey(spreads[0].nodes[0].svgContent) });
  assert.deepEqual(spreads.map((spread) => reasons(undrawnLayers({ ...spread }))), first);
  assert.deepEqual(first[0], { h0: 'refused' });
  assert.ok(elementSvgCacheStats().markup <= allowance);
});


// Last in this file: it leaves the window's journal on.
test('with the drawing journal: a held drawing is marked and never read, one not yet known waits for its mark, then draws', async () => {
  const { drawingJournal, setDrawingJournalCore } = await import('../../src/render/journal.js');
  const { drawingKey } = await import('../../src/render/drawing-key.js');
  const fetched = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="9" height="9" fill="#123456"/></svg>';
  const spin = small.replace('#c5a059', '#654321');
  const marks = [];
  setDrawingJournalCore({
    read: async () => ({ stopped: [drawingKey(spin), drawingKey(fetched)].map((key) => ({ key, alt: `${key}s`, name: 'Xoắn', alone: true })), ended: null }),
    mark: async (m) => { marks.push(m); return null; },
    release: async () => null,
  });
  await drawingJournal.start();
  const read = [];
  const sanitize = (text, options) => {
    read.push(text);
    return sanitizeSvg(text, options);
  };
  const url = element({ assetUrl: '/vault-assets/decor/held.svg' }, [0, 0, 10, 10], { id: 'url' });
  await elementSvgRecord(url, async () => fetched).promise;
  const nodes = [layer('spin', spin), layer('fresh', small), url];
  const { doc, spread } = withNodes(album(), nodes);
  assert.deepEqual(reasons(undrawnLayers(spread, { sanitize })), { spin: 'stopped', url: 'stopped' });
  assert.equal(undrawnLayers(spread).get('spin').alone, true);
  assert.ok(!read.includes(spin), 'the held drawing is not read');
  const screen = () => markup({ doc, spread, options: { purpose: 'screen', pixelsPerUnit: 0.5 } });
  const first = screen();
  assert.match(first, /<g data-node-id="spin" data-node-type="element" data-undrawn="stopped"/);
  assert.doesNotMatch(first, /c5a059/i, 'not drawn before the core has its mark');
  await until(() => marks.length > 0);
  assert.deepEqual(marks[0].painting.map((p) => p.name), ['Ornament fresh']);
  await until(() => /c5a059/i.test(screen()));
});

async function until(check) {
  for (let i = 0; i < 200; i += 1) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 5));
  }
  assert.fail('never came');
}
