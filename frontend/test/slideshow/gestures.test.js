// The arithmetic behind the timeline's gestures and the browser's page list:
// where a drop lands, where a dragged song starts, what a transition chosen at
// a join gets, the list keys, and a paste of copied clips as one undo step.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { slideshowTimeline, dropIndex, dropSources, timeAtX, draggedMusicStart, draggedClipDuration, chosenTransitionMs } from '../../src/slideshow/timeline.js';
import { listKeySelection } from '../../src/slideshow/store.js';
import { insertIndex } from '../../src/slideshow/catalog.js';
import { createDocumentStore } from '../../src/document/store.js';
import { createDocument, createSlideshowClip, createSlideshowText } from '../../src/document/model.js';
import { openSlideshowOf, addClipCopies } from '../../src/document/commands/slideshow.js';

const clip = (id, durationMs, type = 'dissolve', ms = 800) => ({ id, durationMs, transition: { type, durationMs: ms } });

test('a drop lands before the first clip whose middle lies after the drop time', () => {
  // Spans: a 0–3500 (middle 1750), b 2700–6200 (4450), c 6200–7200 (6700; b's cut gives no overlap).
  const tl = slideshowTimeline({ clips: [clip('a', 3500), clip('b', 3500, 'cut', 0), clip('c', 1000)] });
  const cases = [[0, 0], [1749, 0], [1750, 1], [3000, 1], [4450, 2], [6699, 2], [6700, 3], [99999, 3]];
  for (const [t, index] of cases) assert.equal(dropIndex(tl, t), index, `drop at ${t} ms`);
  assert.equal(dropIndex(slideshowTimeline({ clips: [] }), 500), 0);
  // The pointer's x at 48 px per second; left of the lane counts as 0.
  assert.deepEqual([timeAtX(96, 48), timeAtX(-20, 48), timeAtX(24, 240)], [2000, 0, 100]);
});

test('a dragged song starts at whole milliseconds and never before 0', () => {
  const cases = [
    // start, dx px, px per second → start
    [0, 96, 48, 2000],
    [2000, -48, 48, 1000],
    [2000, -500, 48, 0],
    [1000, 10, 240, 1042],
    [1000, 0.4, 12, 1033],
  ];
  for (const [start, dx, pps, want] of cases) assert.equal(draggedMusicStart(start, dx, pps), want, `${start} + ${dx} px at ${pps}`);
});

test('a clip dragged by its end: whole milliseconds from 500 ms to 60 s', () => {
  const cases = [
    // length, dx px, px per second → length
    [2000, 48, 48, 3000],
    [2000, -48, 48, 1000],
    [2000, -200, 48, 500],
    [59000, 96, 48, 60000],
    [1000, 0.4, 12, 1033],
  ];
  for (const [ms, dx, pps, want] of cases) assert.equal(draggedClipDuration(ms, dx, pps), want, `${ms} + ${dx} px at ${pps}`);
});

test('a transition chosen at a join: 0 for a cut, else the current length, else 800 ms', () => {
  const cases = [['cut', 1200, 0], ['dissolve', 1200, 1200], ['fadeBlack', 0, 800], ['zoom', undefined, 800], ['slideLeft', 450, 450]];
  for (const [type, current, want] of cases) assert.equal(chosenTransitionMs(type, current), want, `${type} from ${current}`);
});

test('album page list keys: arrows, Shift, Home, End, Ctrl+A, Escape, Enter', () => {
  const ids = ['cover', 'p1', 'p2', 'back'];
  const key = (selected, focus, k, mods = {}) => listKeySelection(ids, selected, focus, k, mods);
  assert.deepEqual(key([], null, 'ArrowDown'), { selected: ['cover'], focus: 'cover', add: false });
  assert.deepEqual(key([], null, 'ArrowUp'), { selected: ['back'], focus: 'back', add: false });
  assert.deepEqual(key(['p1'], 'p1', 'ArrowDown'), { selected: ['p2'], focus: 'p2', add: false });
  assert.deepEqual(key(['back'], 'back', 'ArrowRight'), { selected: ['back'], focus: 'back', add: false }, 'stays at the end');
  assert.deepEqual(key(['cover'], 'cover', 'ArrowLeft'), { selected: ['cover'], focus: 'cover', add: false }, 'stays at the start');
  assert.deepEqual(key(['p1'], 'p1', 'ArrowDown', { shift: true }), { selected: ['p1', 'p2'], focus: 'p2', add: false });
  assert.deepEqual(key(['p1', 'gone'], 'p1', 'End', { shift: true }), { selected: ['p1', 'back'], focus: 'back', add: false });
  assert.deepEqual(key(['p2'], 'p2', 'Home'), { selected: ['cover'], focus: 'cover', add: false });
  assert.deepEqual(key(['p1'], 'p1', 'a', { mod: true }), { selected: ids, focus: 'p1', add: false });
  assert.equal(key(['p1'], 'p1', 'c', { mod: true }), null, 'other Ctrl keys are left alone');
  assert.deepEqual(key(['p1', 'p2'], 'p2', 'Escape'), { selected: [], focus: 'p2', add: false });
  assert.deepEqual(key(['p1', 'p2'], 'p2', 'Enter'), { selected: ['p1', 'p2'], focus: 'p2', add: true });
  assert.equal(key([], 'p2', 'Enter').add, false, 'Enter with nothing selected adds nothing');
  assert.equal(key(['p1'], 'p1', 'x'), null);
  assert.equal(listKeySelection([], [], null, 'ArrowDown'), null);
});

test('drop payloads: the browser\'s photos and pages, photos from a photo grid, nothing else', () => {
  assert.deepEqual(dropSources({ kind: 'slide-sources', data: { photos: ['a1'], spreads: ['s2'] } }), { photos: ['a1'], spreads: ['s2'] });
  assert.deepEqual(dropSources({ kind: 'assets', data: { assetIds: ['a1', 'a2'] } }), { photos: ['a1', 'a2'], spreads: [] });
  assert.equal(dropSources({ kind: 'template', data: {} }), null);
  assert.equal(dropSources(null), null);
});

test('pasted clips: fresh clip and text ids, after the last selected clip, one undo step', () => {
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 300, pageHeightMm: 300 });
  doc.assets = ['a0', 'a1', 'a2'].map((id) => ({ id, name: `${id}.jpg`, originalPath: `/p/${id}.jpg`, width: 60, height: 40 }));
  const clips = ['a0', 'a1', 'a2'].map((assetId, i) => createSlideshowClip({ kind: 'photo', assetId }, { id: `c${i}` }));
  clips[1].texts = [createSlideshowText('Lan & Minh', { id: 't1' })];
  doc.slideshow = { ...openSlideshowOf(doc), clips };
  const store = createDocumentStore();
  store.getState().load(doc);
  const copied = structuredClone([clips[1], clips[0]]);

  // Pasted with c0 and c1 selected: after c1, in the copied order, as new clips.
  let ids = [];
  assert.equal(insertIndex(openSlideshowOf(store.getState().document), ['c1', 'c0']), 2);
  store.getState().execute((d) => {
    const r = addClipCopies(d, copied, insertIndex(openSlideshowOf(d), ['c1', 'c0']));
    ids = r.clipIds;
    return r;
  });
  const after = openSlideshowOf(store.getState().document).clips;
  assert.deepEqual(after.map((c) => c.id), ['c0', 'c1', ...ids, 'c2']);
  assert.deepEqual(after.slice(2, 4).map((c) => c.source.assetId), ['a1', 'a0']);
  assert.ok(ids.every((id) => !['c0', 'c1', 'c2'].includes(id)) && new Set(ids).size === 2);
  assert.notEqual(after[2].texts[0].id, 't1');
  assert.equal(after[2].texts[0].text, 'Lan & Minh');
  // The clipboard keeps its own copies: a second paste gives other ids again.
  assert.deepEqual(copied.map((c) => c.id), ['c1', 'c0']);
  // Nothing selected: at the end.
  assert.equal(insertIndex(openSlideshowOf(store.getState().document), []), 5);

  assert.equal(store.getState().undo(), true);
  assert.deepEqual(openSlideshowOf(store.getState().document).clips.map((c) => c.id), ['c0', 'c1', 'c2']);
});
