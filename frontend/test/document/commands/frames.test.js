import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { createDefaultAdjustments } from '../../../src/color/adjustments.js';
import { commandOf } from '../../../src/document/history.js';
import { createPhotoNode, createTextNode } from '../../../src/document/model.js';
import {
  addEchoBackground, assignPhotosToFrames, automaticFit, coverPlacement, dissolvePhotoGroups, groupWindow, innerFrame,
  lockedSkipMessage, makePhotoGroup, resolvePhotoGroups, skipLockedContent, toBlackAndWhite, toColour, toggleOnlyInColour,
} from '../../../src/document/commands/frames.js';
import { editLayers, removeLayers } from '../../../src/document/commands/layers.js';
import { photoAsset } from '../support/builders.js';
import { sampleAlbum } from '../support/documents.js';

const run = (doc, result) => commandOf(result).apply(doc);

function spreadWith(nodes, assets = [photoAsset('p', { width: 3000, height: 2000 })]) {
  const doc = sampleAlbum({ inner: 1, layers: 0, assets: 0 });
  doc.assets = assets;
  doc.spreads[1].nodes = nodes.map((n, i) => ({ ...n, zIndex: i + 1 }));
  return { doc, id: doc.spreads[1].id };
}

const frame = (id, x, extra = {}) => ({ ...createPhotoNode({ transform: { x, y: 100, width: 300, height: 300 }, assetId: '', ...extra }), id });

describe('placement and automatic fit', () => {
  it('fits portrait and landscape photos into a square frame without saliency', () => {
    for (const [width, height, offsetY] of [[2000, 3000, 0.18 * 1000], [3000, 2000, 0]]) {
      const fit = automaticFit({ asset: { width, height }, width: 1000, height: 1000 });
      assert.deepEqual(fit, { contentScale: 1, contentOffsetX: 0, contentOffsetY: offsetY }, `${width}x${height}`);
    }
    // The point 34 % down the portrait lies 44 % down the frame.
    const placed = coverPlacement({ x: 0, y: 0, width: 1000, height: 1000 }, 2 / 3, { contentOffsetY: 180 });
    assert.ok(Math.abs(placed.y + 0.34 * placed.height - 440) < 1e-9);
  });

  it('keeps the top of a face 6 % below the frame top and zooms tiny faces', () => {
    const asset = { width: 2000, height: 3000, saliency: { faceUnion: { x: 0.4, y: 0.01, width: 0.2, height: 0.1 } } };
    const fit = automaticFit({ asset, width: 1000, height: 1000 });
    const placed = coverPlacement({ x: 0, y: 0, width: 1000, height: 1000 }, 2 / 3, fit);
    assert.ok(placed.y + 0.01 * placed.height >= 60 - 1 || fit.contentOffsetY === 250);
    const tiny = automaticFit({ asset: { width: 3000, height: 2000, saliency: { hasTinyFace: true } }, width: 1000, height: 1000 });
    assert.equal(tiny.contentScale, 1.1);
  });

  it('moves the subject off the fold to the side with more room, zooming when the photo has no room to move', () => {
    const face = { width: 3000, height: 2000, saliency: { faceUnion: { x: 0.45, y: 0.3, width: 0.1, height: 0.15 } } };
    // 1000 × 800 frame, fold at 480: the right side is larger; the face moves to 480 + 60 + 40.
    const fit = automaticFit({ asset: face, width: 1000, height: 800, foldX: 480 });
    assert.deepEqual(fit, { contentScale: 1, contentOffsetX: 80, contentOffsetY: fit.contentOffsetY });
    // 1150 × 800 frame, fold at 580: only 25 units of room, so the photo is zoomed by one step.
    const centre = { width: 3000, height: 2000, saliency: { saliencyCenter: { x: 0.5, y: 0.5 } } };
    const zoomed = automaticFit({ asset: centre, width: 1150, height: 800, foldX: 580 });
    assert.equal(zoomed.contentScale, 1.05);
    assert.equal(zoomed.contentOffsetX, -41);
    // With a wanted scale the photo is not zoomed; a rotated frame or a fold outside the frame is left alone.
    assert.equal(automaticFit({ asset: centre, width: 1150, height: 800, foldX: 580, scale: 1 }).contentScale, 1);
    assert.equal(automaticFit({ asset: face, width: 1000, height: 800, foldX: 480, rotation: 3 }).contentOffsetX, 0);
    assert.equal(automaticFit({ asset: face, width: 1000, height: 800, foldX: 1000 }).contentOffsetX, 0);
  });

  it('clears the fold with the face measured at each zoom step, zooming up to 1.4 times', () => {
    // A 100-unit face centred on the fold of a 1000 × 500 frame (photo of the same aspect, no room at scale 1):
    // at scale s the face is 100·s wide, so it needs 50·s + 40 units of room; the first step that gives it is 1.2.
    const onFold = { width: 2000, height: 1000, saliency: { faceUnion: { x: 0.45, y: 0.3, width: 0.1, height: 0.2 } } };
    const cases = [
      { W: 1000, H: 500, fold: 500, scale: 1.2, offsetX: -100 },
      { W: 1000, H: 500, fold: 480, scale: 1.2, offsetX: 80 },
    ];
    for (const c of cases) {
      const fit = automaticFit({ asset: onFold, width: c.W, height: c.H, foldX: c.fold });
      assert.equal(fit.contentScale, c.scale, `fold at ${c.fold}`);
      assert.equal(fit.contentOffsetX, c.offsetX, `fold at ${c.fold}`);
      const faceCentre = c.W / 2 + fit.contentOffsetX;
      assert.ok(Math.abs(faceCentre - c.fold) >= (100 * fit.contentScale) / 2 + 0.04 * c.W - 0.5, 'the face clears the fold');
    }
  });

  it('caps the stroke gap of the inner frame', () => {
    assert.deepEqual(innerFrame({ transform: { x: 0, y: 0, width: 100, height: 40, rotation: 0 }, strokeGap: 30 }), { x: 18, y: 18, width: 64, height: 4, rotation: 0 });
  });

  it('assigns the hero to the largest frame and photos by shape', () => {
    const frames = [{ aspect: 1.5, area: 10 }, { aspect: 0.66, area: 50 }, { aspect: 1, area: 5 }];
    const photos = [{ id: 'l', width: 3000, height: 2000, rating: 2 }, { id: 's', width: 1000, height: 1000, rating: 1 }, { id: 'h', width: 3000, height: 2000, rating: 5 }];
    assert.deepEqual(assignPhotosToFrames(frames, photos, { hero: true }), ['l', 'h', 's']);
    assert.deepEqual(assignPhotosToFrames(frames, photos), ['l', 'h', 's']);
  });
});

describe('photo groups', () => {
  it('refuses frames that cannot form one group, naming the reason', () => {
    const { doc, id } = spreadWith([frame('node-a', 0), frame('node-b', 400, { transform: { x: 400, y: 100, width: 300, height: 300, rotation: 0.02 } }), frame('node-c', 800, { lockMode: 'content' }),
      { ...createTextNode({ transform: { x: 0, y: 0, width: 10, height: 10 }, text: 't', fontFamily: 'M', fontSize: 5 }), id: 'node-t' }]);
    for (const [ids, reason] of [[['node-a', 'node-b'], 'rotation'], [['node-a'], 'needTwo'], [['node-a', 'node-t'], 'notFrames'], [['node-a', 'node-c'], 'locked']]) {
      assert.throws(() => makePhotoGroup(doc, id, ids), { code: 'invalidNodes', message: `These layers cannot become one photo group (${reason})` });
    }
  });

  it('deleting one of three grouped frames keeps the photo where it was in the other two', () => {
    const { doc, id } = spreadWith([frame('node-a', 0, { assetId: 'p' }), frame('node-b', 320), frame('node-c', 640)]);
    const grouped = run(doc, makePhotoGroup(doc, id, ['node-b', 'node-a', 'node-c']));
    const members = grouped.spreads[1].nodes;
    assert.ok(members.every((n) => n.assetId === 'p' && n.photoGroupId === members[0].photoGroupId));
    const before = resolvePhotoGroups(grouped, members);
    const photoRect = (node) => coverPlacement(innerFrame(node), 1.5, node);
    const after = run(grouped, removeLayers(grouped, id, ['node-c']));
    const remaining = resolvePhotoGroups(after, after.spreads[1].nodes);
    assert.equal(remaining.length, 2);
    for (const node of remaining) {
      const old = before.find((n) => n.id === node.id);
      const a = photoRect(old);
      const b = photoRect(node);
      for (const key of ['x', 'y', 'width', 'height']) assert.ok(Math.abs(a[key] - b[key]) < 1e-6, `${node.id} ${key}`);
    }
    assert.ok(after.spreads[1].nodes.every((n) => n.photoGroupId === members[0].photoGroupId));
    // Down to one member, the frame leaves the group and still shows the same part.
    const single = run(after, removeLayers(after, id, ['node-b']));
    const last = single.spreads[1].nodes[0];
    assert.equal(last.photoGroupId, undefined);
    const a = photoRect(before.find((n) => n.id === 'node-a'));
    const b = photoRect(last);
    assert.ok(Math.abs(a.x - b.x) < 1e-6 && Math.abs(a.width - b.width) < 1e-6);
  });

  it('members agree on the shared fields after an edit of one; dissolving needs a group', () => {
    const { doc, id } = spreadWith([frame('node-a', 0, { assetId: 'p' }), frame('node-b', 320)]);
    const grouped = run(doc, makePhotoGroup(doc, id, ['node-a', 'node-b']));
    const edited = run(grouped, editLayers(grouped, id, { 'node-b': (n) => ({ ...n, contentScale: 1.5, flipX: true }) }));
    assert.ok(edited.spreads[1].nodes.every((n) => n.contentScale === 1.5 && n.flipX === true));
    const loose = run(edited, dissolvePhotoGroups(edited, id, ['node-a']));
    assert.ok(loose.spreads[1].nodes.every((n) => n.photoGroupId === undefined));
    assert.throws(() => dissolvePhotoGroups(loose, id, ['node-a']), { message: 'No photo group is selected' });
  });

  it('the window of rotated members is taken in their common rotation', () => {
    const rotated = (x) => ({ transform: { x, y: 0, width: 100, height: 100, rotation: 90 } });
    const w = groupWindow([rotated(0), rotated(100)]);
    assert.equal(w.rotation, 90);
    assert.ok(Math.abs(w.width - 100) < 1e-9 && Math.abs(w.height - 200) < 1e-9);
  });
});

describe('echoes and content locks', () => {
  it('an echo fills the bleed box above the backgrounds, follows its source and goes with it', () => {
    const bg = { ...frame('node-bg', 0), isBackground: true };
    const { doc, id } = spreadWith([bg, frame('node-a', 0, { assetId: 'p' })], [photoAsset('p'), photoAsset('q')]);
    const result = addEchoBackground(doc, id, 'node-a', { name: 'Echo' });
    const withEcho = run(doc, result);
    const echo = withEcho.spreads[1].nodes[1];
    assert.equal(echo.id, result.nodeId);
    assert.deepEqual(echo.transform, { x: -9, y: -9, width: 1818, height: 918, rotation: 0 });
    assert.equal(echo.adjustments.blur, 70);
    assert.equal(echo.lockMode, 'position');
    assert.throws(() => addEchoBackground(withEcho, id, 'node-a'), { message: 'This photo already fills the background' });
    assert.throws(() => addEchoBackground(withEcho, id, echo.id), { message: 'Only a photo frame holding a photo can fill the background' });
    const swapped = run(withEcho, editLayers(withEcho, id, { 'node-a': (n) => ({ ...n, assetId: 'q', flipX: true }) }));
    assert.equal(swapped.spreads[1].nodes[1].assetId, 'q');
    assert.equal(swapped.spreads[1].nodes[1].flipX, true);
    const command = removeLayers(withEcho, id, ['node-a']);
    const gone = command.apply(withEcho);
    assert.deepEqual(gone.spreads[1].nodes.map((n) => n.id), ['node-bg']);
    assert.deepEqual(command.revert(gone).spreads[1].nodes.map((n) => n.id), ['node-bg', echo.id, 'node-a']);
  });

  it('refuses changes to locked content and skips locked photos in bulk edits', () => {
    const { doc, id } = spreadWith([frame('node-a', 0, { assetId: 'p', lockMode: 'content' }), frame('node-b', 400, { assetId: 'p' })]);
    assert.throws(() => editLayers(doc, id, { 'node-a': (n) => ({ ...n, contentScale: 2 }) }), { code: 'contentLocked', message: 'Photo content is locked: node-a' });
    // Moving a content-locked frame is fine.
    run(doc, editLayers(doc, id, { 'node-a': (n) => ({ ...n, transform: { ...n.transform, x: 5 } }) }));
    const nodes = doc.spreads[1].nodes;
    const { kept, skipped } = skipLockedContent(nodes, new Map(nodes.map((n) => [n.id, { ...n, contentScale: 2 }])));
    assert.deepEqual([...kept.keys()], ['node-b']);
    assert.equal(skipped, 1);
    assert.equal(lockedSkipMessage(1, 'en'), 'Left 1 photo with locked content as it is');
    assert.equal(lockedSkipMessage(3, 'en'), 'Left 3 photos with locked content as they are');
  });
});

describe('black and white', () => {
  const grade = (extra) => ({ ...createDefaultAdjustments(), ...extra });

  it('twice black and white and back once restores the first colour values', () => {
    const start = grade({ saturation: 20, vibrance: 15, lutIntensity: 80 });
    const twice = toBlackAndWhite(toBlackAndWhite(start));
    assert.deepEqual(twice.colourBeforeBlackAndWhite, { saturation: 20, vibrance: 15, lutIntensity: 80 });
    const back = toColour(twice);
    assert.equal(back.saturation, 20);
    assert.equal(back.vibrance, 15);
    assert.equal(back.lutIntensity, 80);
    assert.equal(back.colourBeforeBlackAndWhite, undefined);
    assert.equal(toColour(grade({ saturation: -100 })).saturation, 0);
  });

  it('only this photo in colour leaves already black-and-white photos alone and switches off again', () => {
    const bw = toBlackAndWhite(grade({ saturation: 10 }));
    const { doc, id } = spreadWith([
      frame('node-a', 0, { assetId: 'p' }),
      frame('node-b', 400, { assetId: 'p', adjustments: bw }),
      frame('node-c', 800, { assetId: 'p', adjustments: grade({ vibrance: 30 }) }),
    ]);
    const on = run(doc, toggleOnlyInColour(doc, id, 'node-a'));
    const memory = on.spreads[1].onlyInColour;
    assert.equal(memory.keptId, 'node-a');
    assert.deepEqual(memory.changed.map((e) => e.nodeId), ['node-c']);
    assert.equal(on.spreads[1].nodes[2].adjustments.saturation, -100);
    assert.equal(on.spreads[1].nodes[1], doc.spreads[1].nodes[1]);
    const off = run(on, toggleOnlyInColour(on, id, 'node-a'));
    assert.equal(off.spreads[1].onlyInColour, undefined);
    assert.equal(off.spreads[1].nodes[2].adjustments.vibrance, 30);
    assert.equal(off.spreads[1].nodes[2].adjustments.saturation, 0);
    assert.throws(() => toggleOnlyInColour(doc, id, 'node-z'), { code: 'nodeNotFound' });
    const lonely = spreadWith([frame('node-a', 0, { assetId: 'p' })]);
    assert.throws(() => toggleOnlyInColour(lonely.doc, lonely.id, 'node-a'), { message: 'The spread has no other photo' });
  });
});
