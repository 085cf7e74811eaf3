// The clip templates over a real document store, and the play length of a
// music item from the inspector's slider to what the player and the MP4's
// audio mix are given.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDocumentStore } from '../../src/document/store.js';
import { createDocument, createMusicItem, createSlideshowClip } from '../../src/document/model.js';
import { openSlideshowOf } from '../../src/document/commands/slideshow.js';
import { CLIP_TEMPLATES, clipTemplateCommand } from '../../src/slideshow/catalog.js';
import { PLAY_LENGTH_S, playLengthMs, playLengthSeconds, playsToFileEnd } from '../../src/slideshow/music.js';
import { musicWindow } from '../../src/slideshow/player.js';
import { videoAudioItems } from '../../src/slideshow/video-export.js';

function showStore() {
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 300, pageHeightMm: 300 });
  doc.assets = ['a', 'b', 'c'].map((id) => ({ id: `asset-${id}`, name: `${id}.jpg`, originalPath: `/photos/${id}.jpg`, width: 600, height: 400, rating: 0 }));
  const graded = { look: 'film', brightness: 20, contrast: -10, saturation: 5, warmth: 30 };
  const clips = ['a', 'b', 'c'].map((id) => createSlideshowClip({ kind: 'photo', assetId: `asset-${id}` }, { id, color: { ...graded } }));
  doc.slideshow = { ...openSlideshowOf(doc), clips };
  const store = createDocumentStore();
  store.getState().load(doc);
  const clip = (id) => openSlideshowOf(store.getState().document).clips.find((c) => c.id === id);
  return { store, clip, graded };
}

test('each clip template gives the chosen clips its style, motion, length, a copy of its transition and its look, in one step', () => {
  // [id, style, motion, ms, transition, look] as the workspace offers them
  const expected = [
    ['classic', 'fill', 'zoomIn', 3500, { type: 'dissolve', durationMs: 800 }, 'none'],
    ['gallery', 'blurFill', 'zoomIn', 4000, { type: 'dissolve', durationMs: 900 }, 'none'],
    ['cinema', 'letterbox', 'panRight', 4500, { type: 'fadeBlack', durationMs: 1000 }, 'film'],
    ['fineArt', 'card', 'zoomOut', 4000, { type: 'dissolve', durationMs: 1200 }, 'soft'],
    ['story', 'fill', 'panLeft', 3000, { type: 'slideLeft', durationMs: 600 }, 'warm'],
    ['burst', 'fill', 'zoomIn', 2200, { type: 'zoom', durationMs: 450 }, 'vivid'],
    ['quickCut', 'fill', 'static', 1800, { type: 'cut', durationMs: 0 }, 'none'],
  ];
  assert.deepEqual(CLIP_TEMPLATES.map((t) => t.id), expected.map((e) => e[0]));
  for (const [id, style, motion, durationMs, transition, look] of expected) {
    const { store, clip, graded } = showStore();
    const untouched = clip('b');
    const template = CLIP_TEMPLATES.find((t) => t.id === id);
    assert.equal(store.getState().execute((d) => clipTemplateCommand(d, ['a', 'c'], template)), true, id);
    for (const c of [clip('a'), clip('c')]) {
      assert.deepEqual({ style: c.style, motion: c.motion, durationMs: c.durationMs, transition: c.transition }, { style, motion, durationMs, transition }, `${id} on ${c.id}`);
      assert.deepEqual(c.color, { ...graded, look }, `${id}: the look replaced, the other colour values kept`);
      assert.notEqual(c.transition, template.transition, `${id}: the clip holds its own transition`);
    }
    assert.deepEqual(clip('b'), untouched, `${id}: a clip not chosen stays`);
    assert.equal(store.getState().historyEntries().length, 1, `${id}: one step`);
    store.getState().undo();
    assert.equal(clip('a').color.look, 'film', `${id}: one undo takes the whole template back`);
  }
});

test('play length: the slider’s seconds become whole milliseconds within 0.1–1200 s, and "To file end" is null', () => {
  const cases = [
    // seconds from the slider or typed → stored durationMs
    [10, 10000],
    [0.1, 100],
    [0.05, 100],
    [12.3456, 12346],
    [1200, 1200000],
    [5000, 1200000],
    [null, null],
  ];
  for (const [seconds, ms] of cases) assert.equal(playLengthMs(seconds), ms, `${seconds} s`);
  // what the slider shows: the item's own length, else the default while it plays to the file's end
  assert.equal(playLengthSeconds(createMusicItem({ path: '/m/a.mp3', name: 'a' })), PLAY_LENGTH_S.default);
  assert.equal(playsToFileEnd(createMusicItem({ path: '/m/a.mp3', name: 'a' })), true);
  assert.equal(playLengthSeconds({ durationMs: 12345 }), 12.345);
  assert.equal(playsToFileEnd({ durationMs: 12345 }), false);
});

test('a song of 10 s play length is heard from its start for 10 s in the player and in the MP4’s audio mix', () => {
  const song = createMusicItem({ path: '/music/morning-vows.mp3', name: 'Lời Hẹn Ban Mai' }, { startMs: 2000, trimStartMs: 1500, durationMs: playLengthMs(10) });
  const totalMs = 40000;
  const fileMs = 66142;
  assert.deepEqual(musicWindow(song, totalMs, fileMs), { start: 2000, end: 12000 });
  const [item] = videoAudioItems({ music: [song] }, totalMs);
  assert.deepEqual({ startMs: item.startMs, trimStartMs: item.trimStartMs, durationMs: item.durationMs }, { startMs: 2000, trimStartMs: 1500, durationMs: 10000 });
  // back to the file's end: the show's end or the file's, whichever comes first
  const toEnd = { ...song, durationMs: playLengthMs(null) };
  assert.deepEqual(musicWindow(toEnd, totalMs, fileMs), { start: 2000, end: 40000 });
  assert.equal(videoAudioItems({ music: [toEnd] }, totalMs)[0].durationMs, null);
});
