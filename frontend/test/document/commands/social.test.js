import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { describe, it } from 'node:test';
import { commandOf } from '../../../src/document/history.js';
import { createDocument, createPhotoNode, createSlideshow, createSlideshowClip, createTextNode, documentInvariantProblems } from '../../../src/document/model.js';
import {
  SOCIAL_PRESETS, addCollagePost, addPost, addSlide, changeCollageLayout, connectPost, customSizeProblem, deletePosts, derivePosts,
  duplicatePost, findSocialPreset, movePost, moveSlide, piecesTileArtboard, ratioLabel, readPostRecord, removeSlide, resizePost,
  setCarousel, slideBands, slideFrame, slideOfLayer, socialPresetGroups,
} from '../../../src/document/commands/social.js';
import { photoAsset } from '../support/builders.js';

const run = (doc, result) => commandOf(result).apply(doc);

function album() {
  const doc = createDocument({ dpi: 300, pageWidthMm: 300, pageHeightMm: 300, innerSpreadCount: 1 });
  doc.assets = ['a', 'b', 'c', 'd'].map((id) => photoAsset(id));
  return doc;
}

const layer = (x, width = 200, extra = {}) => createTextNode({ transform: { x, y: 100, width, height: 100 }, text: 't', fontFamily: 'Montserrat', fontSize: 40, ...extra });
const postOf = (doc, postId) => derivePosts(doc).find((p) => p.postId === postId);

describe('size presets', () => {
  it('computes print presets at 300 dpi, as awk does', () => {
    for (const [id, wMm, hMm] of [['print-13x18', 130, 180], ['print-15x21', 150, 210], ['print-20x30', 200, 300], ['print-30x45', 300, 450]]) {
      const preset = findSocialPreset(id);
      const awk = (mm) => Number(execFileSync('awk', [`BEGIN{printf "%d\\n", ${mm}/25.4*300+0.5}`], { encoding: 'utf8' }));
      assert.deepEqual([preset.width, preset.height], [awk(wMm), awk(hMm)], id);
      assert.deepEqual([preset.widthMm, preset.heightMm], [wMm, hMm]);
    }
    assert.deepEqual(['print-13x18', 'print-15x21', 'print-20x30', 'print-30x45'].map((id) => `${findSocialPreset(id).width}x${findSocialPreset(id).height}`),
      ['1535x2126', '1772x2480', '2362x3543', '3543x5315']);
  });

  it('finds aliases, groups pickers and labels ratios', () => {
    assert.equal(SOCIAL_PRESETS.length, 16);
    assert.equal(findSocialPreset('ig-3x4').id, 'ig-portrait-3x4');
    assert.equal(findSocialPreset('yt-thumb').id, 'youtube-thumb');
    assert.equal(findSocialPreset('nope'), null);
    assert.deepEqual(socialPresetGroups()[0].presets.map((p) => p.id), ['ig-square', 'ig-portrait', 'ig-story']);
    assert.equal(ratioLabel(1640, 624), '2.63:1');
    assert.equal(ratioLabel(1600, 1200), '4:3');
    assert.equal(ratioLabel(1000.4, 500), '2:1');
    for (const [w, h, problem] of [[320, 4096, null], [319, 500, 'outOfRange'], [500, 4097, 'outOfRange'], [500.5, 500, 'notInteger']]) {
      assert.equal(customSizeProblem(w, h), problem);
    }
  });
});

describe('post records and slides', () => {
  it('reads collages only when the pieces tile the artboard', () => {
    const spread = { id: 'spread-1', surface: 'social', widthPx: 100, heightPx: 100, social: { postId: 'post-1', pieces: [{ x: 0, y: 0, width: 50, height: 100 }, { x: 50, y: 0, width: 50, height: 100 }] } };
    assert.equal(readPostRecord(spread).layoutId, 'custom');
    const gap = { ...spread, social: { ...spread.social, pieces: [{ x: 0, y: 0, width: 50, height: 100 }, { x: 60, y: 0, width: 40, height: 100 }] } };
    assert.equal(readPostRecord(gap).pieces, null);
    assert.equal(piecesTileArtboard([{ x: 0, y: 0, width: 60, height: 100 }, { x: 50, y: 0, width: 50, height: 100 }], 100, 100), false);
    assert.equal(readPostRecord({ id: 'spread-2', widthPx: 10, heightPx: 10 }).postId, 'spread-2');
  });

  it('cuts export bands by rounding and refuses bad slide counts', () => {
    assert.deepEqual(slideBands(1000, 3), [{ x: 0, width: 333 }, { x: 333, width: 334 }, { x: 667, width: 333 }]);
    assert.throws(() => slideBands(1000, 0), { message: 'slides must be a positive integer, got 0' });
  });

  it('a post of 3 connected slides at 1080 × 1350 is one artboard of 3240 × 1350', () => {
    const doc = album();
    const result = addPost(doc, { width: 1080, height: 1350, presetId: 'ig-portrait', slides: 3, connected: true });
    const next = run(doc, result);
    const post = postOf(next, result.postId);
    assert.equal(post.spreads.length, 1);
    assert.deepEqual([post.spreads[0].widthPx, post.spreads[0].heightPx, post.slideCount], [3240, 1350, 3]);
    assert.deepEqual(post.slideSize, { width: 1080, height: 1350 });
    assert.equal(slideOfLayer({ transform: { x: 1600, width: 200 } }, 1080, 3), 1);
    assert.deepEqual(slideFrame(post.spreads[0], { anchorX: 2500 }), { x: 2160, y: 0, width: 1080, height: 1350 });
    // Artboards go before the back cover when there are none yet.
    assert.equal(next.spreads.at(-2).id, result.spreadId);
    assert.deepEqual(documentInvariantProblems(next), []);
  });

  it('refuses a 21st slide and removing the last slide', () => {
    const doc = album();
    const many = run(doc, addPost(doc, { width: 1080, height: 1080, slides: 20 }));
    const [post] = derivePosts(many);
    assert.throws(() => addSlide(many, post.postId), { message: 'A carousel holds at most 20 slides' });
    assert.throws(() => addPost(doc, { width: 1080, height: 1080, slides: 21 }), { message: 'A carousel holds at most 20 slides' });
    assert.throws(() => addPost(doc, { width: 1080.5, height: 1080 }), { message: 'A social artboard needs a whole-pixel size, got 1080.5×1080' });
    const one = run(doc, addPost(doc, { width: 1080, height: 1080 }));
    assert.throws(() => removeSlide(one, derivePosts(one)[0].postId, 0), { message: 'A post keeps at least one slide' });
    assert.throws(() => addSlide(one, 'post-none'), { code: 'spreadNotFound', message: 'Social post post-none does not exist' });
  });

  it('disconnecting 2 slides gives two artboards; a layer centred at 1200 moves to the second, 1080 to the left', () => {
    const doc = album();
    const result = addPost(doc, { width: 1080, height: 1350, slides: 2, connected: true });
    let next = run(doc, result);
    const board = next.spreads.find((s) => s.id === result.spreadId);
    const left = layer(100);
    const right = layer(1100);
    const echo = { ...createPhotoNode({ transform: { x: 1100, y: 0, width: 200, height: 100 }, assetId: 'a' }), echoOf: 'node-gone' };
    const source = createPhotoNode({ transform: { x: 0, y: 0, width: 200, height: 100 }, assetId: 'a' });
    echo.echoOf = source.id;
    next = { ...next, spreads: next.spreads.map((s) => (s === board ? { ...s, nodes: [source, left, right, echo].map((n, i) => ({ ...n, zIndex: i + 1 })) } : s)) };
    const cut = run(next, connectPost(next, result.postId, false));
    const post = postOf(cut, result.postId);
    assert.equal(post.spreads.length, 2);
    assert.deepEqual(post.spreads.map((s) => [s.widthPx, s.heightPx]), [[1080, 1350], [1080, 1350]]);
    assert.equal(post.spreads[0].id, result.spreadId);
    assert.deepEqual(post.spreads[1].nodes.map((n) => n.id), [right.id, echo.id]);
    assert.equal(post.spreads[1].nodes[0].transform.x, 20);
    assert.equal(post.spreads[1].nodes[1].echoOf, undefined, 'the echo no longer follows a source on another slide');
    assert.deepEqual(documentInvariantProblems(cut), []);
    // Connecting again puts them side by side.
    const joined = run(cut, connectPost(cut, result.postId, true));
    const again = postOf(joined, result.postId);
    assert.equal(again.spreads.length, 1);
    assert.equal(again.spreads[0].nodes.find((n) => n.id === right.id).transform.x, 1100);
    assert.throws(() => connectPost(joined, result.postId, true), { message: 'The carousel already has that state' });
  });

  it('adds, removes and moves slides of a connected post with their layers', () => {
    const doc = album();
    const result = addPost(doc, { width: 1000, height: 1000, slides: 2, connected: true });
    let next = run(doc, result);
    const a = layer(400);
    const b = layer(1400);
    next = { ...next, spreads: next.spreads.map((s) => (s.id === result.spreadId ? { ...s, nodes: [{ ...a, zIndex: 1 }, { ...b, zIndex: 2 }] } : s)) };
    const added = addSlide(next, result.postId, 1);
    assert.equal(added.slideIndex, 1);
    const three = run(next, added);
    const board = () => (d) => d.spreads.find((s) => s.id === result.spreadId);
    assert.equal(board()(three).widthPx, 3000);
    assert.deepEqual(board()(three).nodes.map((n) => n.transform.x), [400, 2400]);
    const moved = run(three, moveSlide(three, result.postId, 2, 0));
    assert.deepEqual(board()(moved).nodes.map((n) => n.transform.x), [1400, 400]);
    const removed = run(moved, removeSlide(moved, result.postId, 0));
    assert.deepEqual(board()(removed).nodes.map((n) => n.transform.x), [400]);
    assert.equal(board()(removed).widthPx, 2000);
    assert.throws(() => removeSlide(removed, result.postId, 5), { code: 'spreadNotFound', message: 'Slide 5 does not exist' });
  });

  it('duplicates, moves, resizes and deletes posts; clips of deleted artboards leave the slideshow', () => {
    const doc = album();
    const first = addPost(doc, { width: 1080, height: 1080, presetId: 'ig-square' });
    let next = run(doc, first);
    const second = addPost(next, { width: 1080, height: 1350 });
    next = run(next, second);
    next = { ...next, spreads: next.spreads.map((s) => (s.id === first.spreadId ? { ...s, nodes: [{ ...layer(440), zIndex: 1 }, { ...createPhotoNode({ transform: { x: 0, y: 0, width: 1080, height: 1080 }, assetId: 'a' }), zIndex: 2 }] } : s)) };
    const copy = duplicatePost(next, first.postId);
    const withCopy = run(next, copy);
    assert.deepEqual(derivePosts(withCopy).map((p) => p.postId), [first.postId, copy.postId, second.postId]);
    assert.equal(derivePosts(withCopy)[1].spreads[0].nodes.length, 2);
    const reordered = run(withCopy, movePost(withCopy, second.postId, 0));
    assert.deepEqual(derivePosts(reordered).map((p) => p.postId), [second.postId, first.postId, copy.postId]);
    const resized = run(next, resizePost(next, first.postId, { width: 2160, height: 1080, presetId: 'custom' }));
    const board = resized.spreads.find((s) => s.id === first.spreadId);
    assert.equal(board.widthPx, 2160);
    // A text keeps its proportions about its scaled centre; a photo scales like the artboard.
    assert.deepEqual(board.nodes[0].transform, { x: 980, y: 100, width: 200, height: 100, rotation: 0 });
    assert.equal(board.nodes[0].fontSize, 40);
    assert.equal(board.nodes[1].transform.width, 2160);
    next = { ...next, slideshow: { ...createSlideshow({ name: 'S' }), clips: [createSlideshowClip({ kind: 'spread', spreadId: first.spreadId })] } };
    const command = deletePosts(next, [first.postId]);
    const gone = command.apply(next);
    assert.equal(gone.slideshow.clips.length, 0);
    assert.equal(command.revert(gone).slideshow.clips.length, 1);
    assert.throws(() => deletePosts(next, []), { message: 'No post to delete' });
  });

  it('switches between carousel and single image', () => {
    const doc = album();
    const result = addPost(doc, { width: 1080, height: 1080 });
    const single = run(doc, result);
    assert.throws(() => setCarousel(single, result.postId, false), { message: 'The post already has that kind' });
    const carousel = run(single, setCarousel(single, result.postId, true));
    assert.equal(postOf(carousel, result.postId).slideCount, 2);
    assert.equal(postOf(carousel, result.postId).carousel, true);
    const back = run(carousel, setCarousel(carousel, result.postId, false));
    assert.equal(postOf(back, result.postId).slideCount, 1);
    assert.equal(postOf(back, result.postId).carousel, false);
  });
});

describe('collage posts', () => {
  const layouts = new Map([
    ['duo', { width: 1000, height: 1000, pieces: [{ x: 0, y: 0, width: 500, height: 1000 }, { x: 500, y: 0, width: 500, height: 1000 }] }],
    ['trio', { width: 1200, height: 1000, pieces: [{ x: 0, y: 0, width: 400, height: 1000 }, { x: 400, y: 0, width: 400, height: 1000 }, { x: 800, y: 0, width: 400, height: 1000 }] }],
  ]);

  it('adds a collage filled with unused photos and changes its layout', () => {
    const doc = album();
    doc.assets[0].rejected = true;
    const result = addCollagePost(doc, { layoutId: 'duo', frameNames: ['Left', 'Right'] }, { collageLayouts: layouts });
    const next = run(doc, result);
    const [post] = derivePosts(next);
    assert.equal(post.layoutId, 'duo');
    assert.deepEqual(post.spreads[0].nodes.map((n) => [n.assetId, n.name]), [['b', 'Left'], ['c', 'Right']]);
    assert.throws(() => addCollagePost(doc, { layoutId: 'nope' }, { collageLayouts: layouts }), { message: 'Unknown collage layout nope' });
    assert.throws(() => addSlide(next, post.postId), { message: 'A collage post is cut by its layout; change its layout instead' });
    assert.throws(() => changeCollageLayout(next, post.postId, { layoutId: 'duo' }, { collageLayouts: layouts }), { message: 'The post already has that layout' });
    const changed = run(next, changeCollageLayout(next, post.postId, { layoutId: 'trio' }, { collageLayouts: layouts }));
    const [after] = derivePosts(changed);
    assert.equal(after.layoutId, 'trio');
    assert.deepEqual(after.spreads[0].nodes.map((n) => [n.transform.x, n.assetId]), [[0, 'b'], [400, 'c'], [800, 'd']]);
    assert.deepEqual(documentInvariantProblems(changed), []);
  });
});
