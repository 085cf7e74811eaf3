import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { commandOf } from '../../../src/document/history.js';
import { createMusicItem, createSlideshow, createSlideshowClip, createSlideshowText } from '../../../src/document/model.js';
import {
  addClipCopies, addClips, addMusic, addOverlayText, applyClipTemplate, deleteSlideshow, duplicateClips, duplicateSlideshow, editClips,
  editMusic, editOverlayText, moveClips, moveOverlayText, newSlideshow, openSlideshow, openSlideshowOf, removeClips, removeMusic,
  renameSlideshow, setClipDuration, setClipTransition, setSlideshowFormat, slideshowFromSegments, updateLogo, validateSlideshow,
} from '../../../src/document/commands/slideshow.js';
import { sampleAlbum } from '../support/documents.js';
import { schemaErrors } from '../support/schema.js';

const run = (doc, result) => commandOf(result).apply(doc);

function withShow(clipCount = 4) {
  const doc = sampleAlbum({ inner: 1, layers: 0, assets: 2 });
  const show = createSlideshow({ name: 'Main' });
  show.clips = Array.from({ length: clipCount }, (_, i) => ({ ...createSlideshowClip({ kind: 'photo', assetId: `asset-${i % 2}` }), id: `clip-${'abcdefgh'[i]}` }));
  doc.slideshow = show;
  return doc;
}
const clipOrder = (doc) => doc.slideshow.clips.map((c) => c.id.slice(5)).join('');

describe('legacy segments', () => {
  it('turns 6 s segments of 2 and 3 photos into clips of 3000 and 2000 ms with mapped motion and transitions', () => {
    const doc = sampleAlbum({ inner: 1, layers: 0, assets: 4 });
    doc.slideshowSegments = [
      { id: 'seg1', assetIds: ['asset-0', 'asset-1', 'missing'], durationSec: 6, motionPreset: 'kenBurnsOut', transition: 'wipeLeft', caption: 'Hello' },
      { id: 'seg2', assetIds: ['asset-1', 'asset-2', 'asset-3'], durationSec: 6, motionPreset: 'wobble', transition: 'panZoom' },
      { id: 'seg3', assetIds: ['asset-0'], durationSec: 0.1 },
    ];
    const show = slideshowFromSegments(doc);
    assert.equal(show.id, 'slideshow-main');
    assert.deepEqual(show.clips.map((c) => [c.id, c.durationMs, c.motion, c.transition.type]), [
      ['clip-0-seg1-0', 3000, 'zoomOut', 'slideLeft'],
      ['clip-0-seg1-1', 3000, 'zoomOut', 'slideLeft'],
      ['clip-1-seg2-0', 2000, 'zoomIn', 'zoom'],
      ['clip-1-seg2-1', 2000, 'zoomIn', 'zoom'],
      ['clip-1-seg2-2', 2000, 'zoomIn', 'zoom'],
      ['clip-2-seg3-0', 500, 'zoomIn', 'dissolve'],
    ]);
    assert.deepEqual(show.clips[0].texts.map((t) => [t.id, t.text]), [['stext-0-seg1', 'Hello']]);
    assert.equal(show.clips[1].texts.length, 0);
    // The first edit stores it.
    const next = run(doc, setSlideshowFormat(doc, 'square'));
    assert.equal(next.slideshow.id, 'slideshow-main');
    assert.equal(next.slideshow.clips.length, 6);
    assert.equal(schemaErrors(next), '');
    assert.equal('slideshow' in setSlideshowFormat(doc, 'square').revert(next), false);
  });
});

describe('clip commands', () => {
  it('moves chosen clips before the first unchosen clip at or after the index', () => {
    const doc = withShow(6); // abcdef
    for (const [ids, index, expected] of [
      [['clip-a', 'clip-b'], 4, 'cdabef'],
      [['clip-e'], 0, 'eabcdf'],
      [['clip-b', 'clip-d'], 2, 'abdcef'],
      [['clip-a'], 99, 'bcdefa'],
      [['clip-f', 'clip-a'], 3, 'bcafde'],
    ]) {
      assert.equal(clipOrder(run(doc, moveClips(doc, ids, index))), expected, `${ids} → ${index}`);
    }
  });

  it('adds, copies, duplicates and removes clips with checks', () => {
    const doc = withShow(2);
    const spreadClip = createSlideshowClip({ kind: 'spread', spreadId: doc.spreads[1].id });
    assert.equal(run(doc, addClips(doc, [spreadClip], 0.6)).slideshow.clips[1].id, spreadClip.id);
    assert.throws(() => addClips(doc, []), { message: 'No clips given' });
    assert.throws(() => addClips(doc, [createSlideshowClip({ kind: 'photo', assetId: 'ghost' })]), { code: 'assetNotFound', message: 'Photo ghost does not exist' });
    assert.throws(() => addClips(doc, [createSlideshowClip({ kind: 'spread', spreadId: 'spread-x' })]), { code: 'spreadNotFound' });
    assert.throws(() => addClips(doc, [{ ...spreadClip, source: { kind: 'video' } }]), { message: `Clip ${spreadClip.id} has an unknown source` });
    const withText = { ...doc.slideshow.clips[0], texts: [createSlideshowText('Hi')] };
    const copies = addClipCopies(doc, [withText]);
    const copied = run(doc, copies).slideshow.clips.at(-1);
    assert.equal(copied.id, copies.clipIds[0]);
    assert.notEqual(copied.texts[0].id, withText.texts[0].id);
    const dup = duplicateClips(doc, ['clip-a']);
    assert.deepEqual(run(doc, dup).slideshow.clips.map((c) => c.id), ['clip-a', dup.clipIds[0], 'clip-b']);
    assert.throws(() => removeClips(doc, ['clip-z']), { code: 'nodeNotFound', message: 'Clip clip-z does not exist' });
    assert.deepEqual(run(doc, removeClips(doc, ['clip-a'])).slideshow.clips.map((c) => c.id), ['clip-b']);
  });

  it('checks edits against the ranges and rounds durations', () => {
    const doc = withShow(2);
    assert.equal(run(doc, setClipDuration(doc, ['clip-a'], 1234.6)).slideshow.clips[0].durationMs, 1235);
    assert.throws(() => setClipDuration(doc, ['clip-a'], 400), { code: 'invalidNodes', message: 'Clip duration must be a number from 500 to 60000' });
    assert.deepEqual(run(doc, setClipTransition(doc, 'clip-a', 'cut', 900)).slideshow.clips[0].transition, { type: 'cut', durationMs: 0 });
    assert.throws(() => setClipTransition(doc, 'clip-a', 'dissolve', 3001), { message: 'Transition duration must be a number from 0 to 3000' });
    assert.throws(() => editClips(doc, { 'clip-a': (c) => ({ ...c, color: { ...c.color, warmth: 101 } }) }, 'color'), { message: 'Clip warmth must be a number from -100 to 100' });
    assert.throws(() => editClips(doc, { 'clip-a': (c) => ({ ...c, id: 'clip-q' }) }), { message: 'Updater changed the id of clip clip-a' });
    const templated = run(doc, applyClipTemplate(doc, ['clip-b'], { motion: 'panLeft', texts: [createSlideshowText('T')] }));
    assert.equal(templated.slideshow.clips[1].motion, 'panLeft');
    assert.equal(templated.slideshow.clips[1].texts.length, 1);
  });

  it('edits overlay texts and music', () => {
    const doc = withShow(1);
    let next = doc;
    const ids = [];
    for (const word of ['one', 'two', 'three']) {
      const added = addOverlayText(next, 'clip-a', { text: word });
      ids.push(added.textId);
      next = run(next, added);
    }
    const words = (d) => d.slideshow.clips[0].texts.map((t) => t.text).join(' ');
    assert.equal(words(run(next, moveOverlayText(next, 'clip-a', ids[0], 'front'))), 'two three one');
    assert.equal(words(run(next, moveOverlayText(next, 'clip-a', ids[2], 'backward'))), 'one three two');
    assert.equal(words(run(next, moveOverlayText(next, 'clip-a', ids[2], 'forward'))), 'one two three');
    assert.throws(() => editOverlayText(next, 'clip-a', 'stext-x', (t) => t), { message: 'Overlay text stext-x is not on clip clip-a' });
    assert.throws(() => editOverlayText(next, 'clip-a', ids[0], (t) => ({ ...t, size: 0.6 })), { message: 'Text size must be a number from 0.005 to 0.5' });
    assert.throws(() => addMusic(next, []), { message: 'No music given' });
    assert.throws(() => addMusic(next, [createMusicItem({ path: 'song.mp3', name: 's' })]), { message: 'Music path must be absolute: song.mp3' });
    const song = createMusicItem({ path: '/music/a.mp3', name: 'a' });
    next = run(next, addMusic(next, [song]));
    assert.throws(() => editMusic(next, song.id, (m) => ({ ...m, volume: 2 })), { message: 'Music volume must be a number from 0 to 1' });
    assert.throws(() => removeMusic(next, ['music-x']), { code: 'nodeNotFound', message: 'Music music-x does not exist' });
    assert.throws(() => updateLogo(next, (l) => ({ ...l, imagePath: 'logo.png' })), { message: 'Logo path must be absolute' });
    assert.throws(() => validateSlideshow({ ...next.slideshow, fps: 61 }), { message: 'Frame rate must be a number from 1 to 60' });
    assert.equal(schemaErrors(next), '');
  });
});

describe('the list of slideshows', () => {
  it('creates, duplicates, opens, renames and deletes slideshows', () => {
    const doc = withShow(1);
    const first = doc.slideshow.id;
    assert.throws(() => newSlideshow(doc, '   '), { message: 'A slideshow needs a name' });
    assert.throws(() => newSlideshow(doc, 'x'.repeat(81)), { message: 'A slideshow name has at most 80 characters' });
    const created = newSlideshow(doc, '  Teaser ');
    let next = run(doc, created);
    assert.equal(next.slideshow.id, created.slideshowId);
    assert.equal(next.slideshow.name, 'Teaser');
    assert.deepEqual(next.otherSlideshows.map((s) => s.id), [first]);
    const copy = duplicateSlideshow(next, first, 'Copy');
    next = run(next, copy);
    assert.notEqual(next.slideshow.clips[0].id, doc.slideshow.clips[0].id);
    assert.deepEqual(next.otherSlideshows.map((s) => s.id), [first, created.slideshowId]);
    assert.throws(() => openSlideshow(next, copy.slideshowId), { message: `Slideshow ${copy.slideshowId} is already open` });
    next = run(next, renameSlideshow(next, first, 'Film'));
    assert.equal(next.otherSlideshows[0].name, 'Film');
    // Deleting the open one opens the given replacement.
    const deleted = run(next, deleteSlideshow(next, copy.slideshowId, created.slideshowId));
    assert.equal(deleted.slideshow.id, created.slideshowId);
    assert.deepEqual(deleted.otherSlideshows.map((s) => s.id), [first]);
    const last = run(deleted, deleteSlideshow(deleted, first));
    assert.equal('otherSlideshows' in last, false);
    assert.throws(() => deleteSlideshow(last, created.slideshowId), { message: 'The last slideshow cannot be deleted' });
    assert.equal(schemaErrors(deleted), '');
    assert.equal(openSlideshowOf(last).id, created.slideshowId);
  });
});
