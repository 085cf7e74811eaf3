import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import fc from 'fast-check';
import { commandOf, deepEqual } from '../../../src/document/history.js';
import { DocumentCommandError } from '../../../src/document/errors.js';
import { createPhotoNode, createSlideshow, createSlideshowClip, createSpread, documentInvariantProblems } from '../../../src/document/model.js';
import {
  addInnerSpread, duplicateSpread, editProjectInfo, moveSpread, pageSetup, removeSpread, replaceAlbum,
} from '../../../src/document/commands/spreads.js';
import { addLayers, groupLayers, removeLayers, reorderLayers, transformLayers, ungroupLayers } from '../../../src/document/commands/layers.js';
import { addEchoBackground, makePhotoGroup, toggleOnlyInColour } from '../../../src/document/commands/frames.js';
import { addPost, addSlide, connectPost, deletePosts, duplicatePost, movePost, moveSlide, removeSlide, resizePost, setCarousel } from '../../../src/document/commands/social.js';
import { addClips, moveClips, newSlideshow, removeClips, deleteSlideshow } from '../../../src/document/commands/slideshow.js';
import { sampleAlbum } from '../support/documents.js';
import { schemaErrors } from '../support/schema.js';

function start() {
  const doc = sampleAlbum({ inner: 2, layers: 3, assets: 3 });
  doc.spreads.splice(2, 0, { ...createSpread(doc, 'social', { pixelSize: { width: 1080, height: 1350 } }), social: { postId: 'post-1', presetId: 'ig-portrait', carousel: false, connected: false, slides: 1 } });
  doc.spreads.forEach((s, i) => { s.order = i; });
  const show = createSlideshow({ name: 'Main' });
  show.clips = doc.spreads.slice(1, 3).map((s) => createSlideshowClip({ kind: 'spread', spreadId: s.id }));
  doc.slideshow = show;
  return doc;
}

const pickSpread = (doc, i) => doc.spreads[i % doc.spreads.length];
const pickNodes = (spread, picks) => [...new Set(picks.map((p) => spread.nodes[p % Math.max(1, spread.nodes.length)]?.id).filter(Boolean))];
const posts = (doc) => [...new Set(doc.spreads.filter((s) => s.surface === 'social').map((s) => s.social?.postId ?? s.id))];

const STEPS = {
  add: (doc, a) => addInnerSpread(doc, { position: a.n }),
  remove: (doc, a) => removeSpread(doc, pickSpread(doc, a.s).id),
  duplicate: (doc, a) => duplicateSpread(doc, pickSpread(doc, a.s).id),
  move: (doc, a) => moveSpread(doc, pickSpread(doc, a.s).id, a.n),
  album: (doc) => replaceAlbum(doc, [createSpread(doc, 'frontCover'), createSpread(doc, 'innerSpread'), createSpread(doc, 'backCover')]),
  page: (doc, a) => pageSetup(doc, { pageWidthMm: 150 + 30 * (a.n % 5), bleedMm: a.n % 4 }),
  addLayer: (doc, a) => addLayers(doc, pickSpread(doc, a.s).id, [createPhotoNode({ transform: { x: a.n * 10, y: 0, width: 100, height: 80 }, assetId: 'asset-0' })]),
  removeLayers: (doc, a) => removeLayers(doc, pickSpread(doc, a.s).id, pickNodes(pickSpread(doc, a.s), a.picks)),
  transform: (doc, a) => {
    const spread = pickSpread(doc, a.s);
    return transformLayers(doc, spread.id, Object.fromEntries(pickNodes(spread, a.picks).map((id) => [id, { x: a.n, y: 5, width: 50, height: 40, rotation: 0 }])));
  },
  reorder: (doc, a) => reorderLayers(doc, pickSpread(doc, a.s).id, pickNodes(pickSpread(doc, a.s), a.picks), ['front', 'back', 'forward', 'backward'][a.n % 4]),
  group: (doc, a) => groupLayers(doc, pickSpread(doc, a.s).id, pickNodes(pickSpread(doc, a.s), a.picks)),
  ungroup: (doc, a) => ungroupLayers(doc, pickSpread(doc, a.s).id, pickNodes(pickSpread(doc, a.s), a.picks)),
  photoGroup: (doc, a) => makePhotoGroup(doc, pickSpread(doc, a.s).id, pickNodes(pickSpread(doc, a.s), a.picks)),
  echo: (doc, a) => {
    const spread = pickSpread(doc, a.s);
    return addEchoBackground(doc, spread.id, pickNodes(spread, a.picks)[0] ?? 'none');
  },
  colour: (doc, a) => {
    const spread = pickSpread(doc, a.s);
    return toggleOnlyInColour(doc, spread.id, pickNodes(spread, a.picks)[0] ?? 'none');
  },
  addPost: (doc, a) => addPost(doc, { width: 1080, height: 1080, presetId: 'ig-square', slides: 1 + (a.n % 3), connected: a.n % 2 === 0 }),
  addSlide: (doc, a) => addSlide(doc, posts(doc)[a.s % Math.max(1, posts(doc).length)] ?? 'none', a.n),
  removeSlide: (doc, a) => removeSlide(doc, posts(doc)[a.s % Math.max(1, posts(doc).length)] ?? 'none', a.n % 3),
  moveSlide: (doc, a) => moveSlide(doc, posts(doc)[a.s % Math.max(1, posts(doc).length)] ?? 'none', 0, a.n),
  connect: (doc, a) => connectPost(doc, posts(doc)[a.s % Math.max(1, posts(doc).length)] ?? 'none', a.n % 2 === 0),
  duplicatePost: (doc, a) => duplicatePost(doc, posts(doc)[a.s % Math.max(1, posts(doc).length)] ?? 'none'),
  movePost: (doc, a) => movePost(doc, posts(doc)[a.s % Math.max(1, posts(doc).length)] ?? 'none', a.n),
  resizePost: (doc, a) => resizePost(doc, posts(doc)[a.s % Math.max(1, posts(doc).length)] ?? 'none', { width: 900 + a.n * 10, height: 1000 }),
  carousel: (doc, a) => setCarousel(doc, posts(doc)[a.s % Math.max(1, posts(doc).length)] ?? 'none', a.n % 2 === 0),
  details: (doc, a) => editProjectInfo(doc, { groomName: ['Minh', 'Đức', ''][a.n % 3], weddingDate: ['12/06/2026', '', 'soon'][a.s % 3] }),
  addClip: (doc, a) => addClips(doc, [createSlideshowClip({ kind: 'spread', spreadId: pickSpread(doc, a.s).id })], a.n),
  removeClip: (doc, a) => removeClips(doc, [doc.slideshow?.clips[a.n % Math.max(1, doc.slideshow.clips.length)]?.id ?? 'none']),
  moveClips: (doc, a) => moveClips(doc, (doc.slideshow?.clips ?? []).filter((_, i) => a.picks.includes(i)).map((c) => c.id), a.n),
  newShow: (doc, a) => newSlideshow(doc, `Show ${a.n}`),
  deleteShow: (doc) => deleteSlideshow(doc, doc.slideshow?.id ?? 'none'),
  deletePost: (doc, a) => deletePosts(doc, [posts(doc)[a.s % Math.max(1, posts(doc).length)] ?? 'none']),
};

const step = fc.record({
  kind: fc.constantFrom(...Object.keys(STEPS)),
  s: fc.nat(20),
  n: fc.integer({ min: -2, max: 12 }),
  picks: fc.array(fc.nat(10), { minLength: 0, maxLength: 4 }),
});

function clipsPointAtSpreads(doc) {
  const ids = new Set(doc.spreads.map((s) => s.id));
  return (doc.slideshow?.clips ?? []).every((c) => c.source.kind !== 'spread' || ids.has(c.source.spreadId));
}

describe('edit commands keep the document invariants', () => {
  it('random command sequences keep ids unique, covers first and last, order, zIndex and the schema; revert restores', () => {
    fc.assert(
      fc.property(fc.array(step, { minLength: 1, maxLength: 12 }), (steps) => {
        let doc = start();
        for (const s of steps) {
          let command;
          try {
            command = commandOf(STEPS[s.kind](doc, s));
          } catch (error) {
            if (error instanceof DocumentCommandError) continue;
            throw error;
          }
          const next = command.apply(doc);
          assert.deepEqual(documentInvariantProblems(next), [], s.kind);
          assert.equal(schemaErrors(next), '', s.kind);
          assert.ok(clipsPointAtSpreads(next), s.kind);
          assert.ok(deepEqual(command.revert(next), doc), `${s.kind} revert`);
          doc = next;
        }
      }),
      { numRuns: 150 },
    );
  });
});
