import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { commandOf } from '../../../src/document/history.js';
import {
  createDocument, createPhotoNode, createSlideshow, createSlideshowClip, createSpread, createTextNode, spreadSurfaceKind,
} from '../../../src/document/model.js';
import {
  addGuide, addInnerSpread, addPhotos, duplicateSpread, editProjectInfo, moveGuide, moveSpread, pageSetup, putResource,
  refreshedPhotoFilesPatch, relinkPhotos, removeGuide, removePhotos, removeSpread, replaceAlbum, replaceSpread, updatePhotos, updateSpread,
} from '../../../src/document/commands/spreads.js';
import { photoAsset } from '../support/builders.js';
import { sampleAlbum } from '../support/documents.js';

const run = (doc, result) => commandOf(result).apply(doc);
const kinds = (doc) => doc.spreads.map((s) => spreadSurfaceKind(s));

function socialOnly() {
  return createDocument({ dpi: 300, pageWidthMm: 250, pageHeightMm: 350, firstSurface: { kind: 'social', pixelSize: { width: 1080, height: 1080 } } });
}

describe('spread list commands', () => {
  it('adds the first album spread around social artboards: cover, artboards, new spread, back cover', () => {
    const doc = socialOnly();
    const result = addInnerSpread(doc);
    const next = run(doc, result);
    assert.deepEqual(kinds(next), ['frontCover', 'social', 'innerSpread', 'backCover']);
    assert.equal(next.spreads[2].id, result.spreadId);
    assert.deepEqual(next.spreads.map((s) => s.order), [0, 1, 2, 3]);
  });

  it('clamps positions to the album slots', () => {
    const doc = sampleAlbum({ inner: 2 });
    for (const [position, index] of [[0, 1], [-5, 1], [1.4, 1], [2, 2], [99, 3], [undefined, 3]]) {
      const result = addInnerSpread(doc, { position });
      const next = run(doc, result);
      assert.equal(next.spreads.findIndex((s) => s.id === result.spreadId), index, `position ${position}`);
      assert.equal(spreadSurfaceKind(next.spreads.at(-1)), 'backCover');
    }
  });

  it('moves an inner spread to position 0 right after the front cover; social surfaces keep their places', () => {
    const doc = sampleAlbum({ inner: 3 });
    const social = createSpread(doc, 'social', { pixelSize: { width: 1080, height: 1080 } });
    doc.spreads.splice(2, 0, social);
    doc.spreads.forEach((s, i) => { s.order = i; });
    const last = doc.spreads[4];
    const next = run(doc, moveSpread(doc, last.id, 0));
    assert.equal(next.spreads[1].id, last.id);
    assert.equal(next.spreads[2].id, social.id);
    assert.deepEqual(next.spreads.map((s) => s.order), [0, 1, 2, 3, 4, 5]);
  });

  it('refuses cover edits and unknown spreads with their codes', () => {
    const doc = sampleAlbum();
    const cover = doc.spreads[0].id;
    for (const [build, code, message] of [
      [() => removeSpread(doc, cover), 'coverLocked', 'Covers cannot be removed'],
      [() => duplicateSpread(doc, cover), 'coverLocked', 'Covers cannot be duplicated'],
      [() => moveSpread(doc, cover, 2), 'coverLocked', 'Covers cannot be reordered'],
      [() => replaceSpread(doc, { id: 'spread-x', nodes: [] }), 'spreadNotFound', 'Spread spread-x does not exist'],
      [() => replaceSpread(doc, { ...doc.spreads[1], isCover: true, coverSide: 'front' }), 'invalidSpreads', 'Replacing a spread cannot change its surface kind'],
      [() => updateSpread(doc, doc.spreads[1].id, (s) => ({ ...s, id: 'spread-other' })), 'invalidSpreads', 'A spread update cannot change its id'],
    ]) {
      assert.throws(build, { code, message });
    }
  });

  it('deleting a spread used by a slideshow removes its clips, undo puts them back at their places', () => {
    const doc = sampleAlbum({ inner: 2 });
    const gone = doc.spreads[1].id;
    const show = createSlideshow({ name: 'Main' });
    show.clips = [
      createSlideshowClip({ kind: 'photo', assetId: 'asset-0' }),
      createSlideshowClip({ kind: 'spread', spreadId: gone }),
      createSlideshowClip({ kind: 'spread', spreadId: doc.spreads[2].id }),
    ];
    doc.slideshow = show;
    const command = removeSpread(doc, gone);
    const next = command.apply(doc);
    assert.deepEqual(next.slideshow.clips.map((c) => c.id), [show.clips[0].id, show.clips[2].id]);
    const back = command.revert(next);
    assert.deepEqual(back.slideshow.clips.map((c) => c.id), show.clips.map((c) => c.id));
    assert.deepEqual(back.spreads.map((s) => s.id), doc.spreads.map((s) => s.id));
  });

  it('duplicates a spread with a new group id shared by both copies and an echo following the copied photo', () => {
    const doc = sampleAlbum({ inner: 1, layers: 0 });
    const spread = doc.spreads[1];
    const a = createPhotoNode({ transform: { x: 0, y: 0, width: 100, height: 100 }, assetId: 'asset-0', groupId: 'group-1' });
    const b = createPhotoNode({ transform: { x: 200, y: 0, width: 100, height: 100 }, assetId: 'asset-1', groupId: 'group-1' });
    const echo = createPhotoNode({ transform: { x: 0, y: 0, width: 100, height: 100 }, assetId: 'asset-0', echoOf: a.id, isBackground: true });
    const lone = createTextNode({ transform: { x: 0, y: 0, width: 10, height: 10 }, text: 'x', fontFamily: 'Montserrat', fontSize: 10, groupId: 'group-2' });
    spread.nodes = [echo, a, b, lone].map((n, i) => ({ ...n, zIndex: i + 1 }));
    spread.label = 'Opening';
    const result = duplicateSpread(doc, spread.id);
    const next = run(doc, result);
    const copy = next.spreads.find((s) => s.id === result.spreadId);
    assert.equal(next.spreads.indexOf(copy), 2);
    assert.equal(copy.label, undefined);
    const [e2, a2, b2, l2] = copy.nodes;
    assert.ok(a2.groupId.startsWith('group-') && a2.groupId !== 'group-1');
    assert.equal(a2.groupId, b2.groupId);
    assert.equal(e2.echoOf, a2.id);
    assert.equal(l2.groupId, undefined);
    assert.ok(copy.nodes.every((n) => !spread.nodes.some((o) => o.id === n.id)));
  });

  it('replaces the album in one pass, keeping social and slide surfaces in place', () => {
    const doc = sampleAlbum({ inner: 2 });
    const social = createSpread(doc, 'social', { pixelSize: { width: 1080, height: 1080 } });
    doc.spreads.splice(2, 0, social);
    doc.spreads.forEach((s, i) => { s.order = i; });
    const album = [createSpread(doc, 'frontCover'), ...[1, 2, 3].map(() => createSpread(doc, 'innerSpread')), createSpread(doc, 'backCover')];
    const next = run(doc, replaceAlbum(doc, album));
    assert.deepEqual(next.spreads.map((s) => s.id), [album[0].id, album[1].id, social.id, album[2].id, album[3].id, album[4].id]);
    assert.throws(() => replaceAlbum(doc, [social]), { message: 'Only album spreads can replace the album' });
  });

  it('refuses duplicate node ids in a replaced spread', () => {
    const doc = sampleAlbum();
    const other = doc.spreads[2].nodes[0];
    assert.throws(() => updateSpread(doc, doc.spreads[1].id, (s) => ({ ...s, nodes: [...s.nodes, other] })), {
      code: 'invalidNodes', message: `Duplicate node id ${other.id}`,
    });
  });
});

describe('page setup', () => {
  function album250x350() {
    const doc = createDocument({ dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3 });
    const spread = doc.spreads[1];
    spread.nodes = [
      createTextNode({ transform: { x: 100, y: 70, width: 200, height: 70 }, text: 'Minh', fontFamily: 'Montserrat', fontSize: 70, spans: [{ start: 0, end: 2, fontSize: 35 }] }),
      createPhotoNode({ transform: { x: 10, y: 14, width: 500, height: 700 }, assetId: 'a', contentOffsetX: 10, contentOffsetY: 7 }),
    ].map((n, i) => ({ ...n, zIndex: i + 1 }));
    spread.verticalGuidesMm = [125];
    spread.horizontalGuidesMm = [35];
    return doc;
  }

  it('250 × 350 → 300 × 300 scales x by 1.2, y by 6/7 and a text of size 70 to 60', () => {
    const doc = album250x350();
    const command = pageSetup(doc, { pageWidthMm: 300, pageHeightMm: 300 });
    const next = command.apply(doc);
    const [text, photo] = next.spreads[1].nodes;
    assert.equal(text.transform.x, 120);
    assert.ok(Math.abs(text.transform.y - 60) < 1e-9);
    assert.ok(Math.abs(text.fontSize - 60) < 1e-9);
    assert.ok(Math.abs(text.spans[0].fontSize - 30) < 1e-9);
    assert.equal(photo.contentOffsetX, 12);
    assert.ok(Math.abs(photo.contentOffsetY - 6) < 1e-9);
    assert.deepEqual(next.spreads[1].verticalGuidesMm, [150]);
    assert.deepEqual(next.spreads[1].horizontalGuidesMm, [30]);
    assert.equal(next.spreads[1].widthMm, 600);
    assert.equal(next.spreads[0].widthMm, 300);
    assert.deepEqual(command.revert(next).spreads, doc.spreads);
  });

  it('names every value out of range', () => {
    const doc = album250x350();
    assert.throws(() => pageSetup(doc, { pageWidthMm: 99, dpi: 601, bleedMm: Number.NaN, safeZoneMm: 30 }), {
      code: 'invalidProjectInfo', message: 'Page setup out of range: pageWidthMm, dpi, bleedMm',
    });
  });

  it('echoes on the old bleed box take the new one; others grow to cover it', () => {
    const doc = album250x350();
    const spread = doc.spreads[1];
    const b = 9;
    const full = { x: -b, y: -b, width: 1500 + 2 * b, height: 1050 + 2 * b, rotation: 0 };
    const exact = createPhotoNode({ transform: full, assetId: 'a', echoOf: spread.nodes[1].id, isBackground: true });
    const rotated = createPhotoNode({ transform: { ...full, rotation: 10 }, assetId: 'a', echoOf: spread.nodes[1].id, isBackground: true });
    spread.nodes = [exact, rotated, ...spread.nodes].map((n, i) => ({ ...n, zIndex: i + 1 }));
    const next = pageSetup(doc, { bleedMm: 5 }).apply(doc);
    const [e1, e2] = next.spreads[1].nodes;
    assert.deepEqual(e1.transform, { x: -15, y: -15, width: 1530, height: 1080, rotation: 0 });
    // The rotated echo keeps centre and rotation and covers all four corners of the new box.
    assert.equal(e2.transform.rotation, 10);
    const cx = e2.transform.x + e2.transform.width / 2;
    const cy = e2.transform.y + e2.transform.height / 2;
    assert.ok(Math.abs(cx - 750) < 1e-9 && Math.abs(cy - 525) < 1e-9);
    const r = (-10 * Math.PI) / 180;
    for (const [px, py] of [[-15, -15], [1515, -15], [-15, 1065], [1515, 1065]]) {
      const lx = (px - cx) * Math.cos(r) - (py - cy) * Math.sin(r);
      const ly = (px - cx) * Math.sin(r) + (py - cy) * Math.cos(r);
      assert.ok(Math.abs(lx) <= e2.transform.width / 2 + 1e-9 && Math.abs(ly) <= e2.transform.height / 2 + 1e-9);
    }
  });
});

describe('guides, project details and resources', () => {
  it('rounds guides to 0.01 mm and refuses missing guides and bad positions', () => {
    const doc = sampleAlbum();
    const id = doc.spreads[1].id;
    let next = run(doc, addGuide(doc, id, 'vertical', 12.3456));
    assert.deepEqual(next.spreads[1].verticalGuidesMm, [12.35]);
    next = run(next, moveGuide(next, id, 'vertical', 0, 40.001));
    assert.deepEqual(next.spreads[1].verticalGuidesMm, [40]);
    assert.throws(() => moveGuide(next, id, 'horizontal', 0, 5), { message: `Spread ${id} has no horizontal guide 0` });
    assert.throws(() => addGuide(next, id, 'vertical', Infinity), { code: 'invalidSpreads', message: 'Invalid guide position Infinity' });
    next = run(next, removeGuide(next, id, 'vertical', 0));
    assert.deepEqual(next.spreads[1].verticalGuidesMm, []);
  });

  it('project details must be text; resources are replaced by id and go last', () => {
    const doc = sampleAlbum();
    assert.throws(() => editProjectInfo(doc, { name: 5 }), { code: 'invalidProjectInfo', message: 'Project name must be text' });
    const command = putResource(doc, { id: 'img:a.png', kind: 'image', name: 'a' });
    const one = command.apply(doc);
    assert.equal(one.resources.length, 1);
    assert.equal('resources' in command.revert(one), false);
    const two = putResource(one, { id: 'img:b.png', kind: 'image', name: 'b' }).apply(one);
    const replaced = putResource(two, { id: 'img:a.png', kind: 'image', name: 'a2' }).apply(two);
    assert.deepEqual(replaced.resources.map((r) => r.name), ['b', 'a2']);
  });
});

describe('photo assets', () => {
  it('removing a placed photo fails and names it; an unused one comes back at its index on undo', () => {
    const doc = sampleAlbum({ assets: 2 });
    doc.assets.splice(1, 0, photoAsset('spare'));
    assert.throws(() => removePhotos(doc, ['asset-0', 'spare']), {
      code: 'invalidAsset', message: '1 photo(s) are still used and cannot be removed: asset-0',
    });
    assert.throws(() => removePhotos(doc, ['ghost']), { code: 'assetNotFound' });
    const command = removePhotos(doc, ['spare']);
    const next = command.apply(doc);
    assert.deepEqual(next.assets.map((a) => a.id), ['asset-0', 'asset-1']);
    assert.deepEqual(command.revert(next).assets.map((a) => a.id), ['asset-0', 'spare', 'asset-1']);
  });

  it('checks added photos and updates', () => {
    const doc = sampleAlbum();
    assert.throws(() => addPhotos(doc, []), { message: 'No photos to add' });
    assert.throws(() => addPhotos(doc, [photoAsset('asset-0')]), { message: 'Photo asset-0 already exists' });
    assert.throws(() => addPhotos(doc, [photoAsset('x', { originalPath: 'rel.jpg' })]), { message: 'Photo x needs an absolute original path' });
    assert.throws(() => updatePhotos(doc, { 'asset-0': (a) => ({ ...a, rating: 6 }) }), { message: 'Rating of photo asset-0 must be an integer from 0 to 5' });
    assert.throws(() => updatePhotos(doc, { 'asset-0': (a) => ({ ...a, id: 'y' }) }), { message: 'Updater changed the id of photo asset-0' });
  });

  it('relinking to other content drops saliency; the refresh patch only touches assets it was computed for', () => {
    const doc = sampleAlbum();
    doc.assets[0] = { ...doc.assets[0], contentHash: 'h1', saliency: { saliencyCenter: { x: 0.5, y: 0.5 } } };
    const same = relinkPhotos(doc, { 'asset-0': { originalPath: '/new/a.jpg', width: 6000, height: 4000, contentHash: 'h1' } }).apply(doc);
    assert.ok(same.assets[0].saliency);
    const other = relinkPhotos(doc, { 'asset-0': { originalPath: '/new/a.jpg', width: 6000, height: 4000, contentHash: 'h2' } }).apply(doc);
    assert.equal(other.assets[0].saliency, undefined);
    assert.throws(() => relinkPhotos(doc, {}), { message: 'No photos to relink' });

    const patch = refreshedPhotoFilesPatch([
      { id: 'asset-0', originalPath: '/photos/asset-0.jpg', contentHash: 'h1', info: { originalPath: '/photos/asset-0.jpg', width: 6000, height: 4000, contentHash: 'h3', fileSizeBytes: 10 } },
      { id: 'asset-1', originalPath: '/elsewhere.jpg', info: { originalPath: '/photos/asset-1.jpg', width: 10, height: 10 } },
    ]);
    const patched = patch(doc);
    assert.equal(patched.assets[0].contentHash, 'h3');
    assert.equal(patched.assets[0].saliency, undefined);
    assert.equal(patched.assets[1], doc.assets[1]);
    assert.equal(patch(patched), patched);
    assert.throws(() => refreshedPhotoFilesPatch([]), { message: 'No photo files to update' });
  });
});
