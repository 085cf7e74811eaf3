// The automatic fit with each detected face: a face is shown whole, or left
// wholly out where the frame cannot hold every face, never cut where a crop
// keeps it whole; in a photo group a face lies inside one member frame, not
// in the gap; in a circle the face itself (the ellipse in its box) is kept
// inside the outline. How much of a face a frame shows is measured on the
// resolved placement by the faces fixture's own geometry.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { faceFraming, makePhotoGroup } from '../../../src/document/commands/frames.js';
import { createPhotoNode } from '../../../src/document/model.js';
import { loadDocumentValue } from '../../../src/document/migration.js';
import { commandOf } from '../../../src/document/history.js';
import { faceUnionOf, faceVisibility } from '../../layouts/faces-fixture.js';
import { photoAsset } from '../support/builders.js';
import { sampleAlbum } from '../support/documents.js';

const box = ([x, y, width, height]) => ({ x, y, width, height });

/** A photo w × h with its faces (fraction boxes) as the analysis keeps them; `listed` false: an older record with the face box only. */
function photo(w, h, faces, { listed = true } = {}) {
  const list = faces.map(box);
  const saliency = { saliencyCenter: { x: 0.5, y: 0.45 }, hasTinyFace: false, isOffCenter: false, faceUnion: faceUnionOf(list) };
  if (listed) saliency.faces = [...list].sort((p, q) => q.width * q.height - p.width * p.height);
  return { id: 'p', name: 'p.jpg', width: w, height: h, saliency };
}

/** Frames [{x, y, width, height, frameShape}] showing the photo with the fit's fields (one photo group when several). */
function framed(asset, frames, fields) {
  const nodes = frames.map((f, i) => ({
    id: `f${i}`, type: 'photo', assetId: asset.id, transform: { x: f.x, y: f.y, width: f.width, height: f.height, rotation: 0 },
    frameShape: f.frameShape ?? 'rect', cornerRadius: 0, ...(frames.length > 1 ? { photoGroupId: 'photogroup-1' } : {}), ...fields,
  }));
  return { assets: [asset], spreads: [{ id: 's', nodes }] };
}

/** The share of each face (in the order given) the frames show. */
function shares(asset, faces, frames, fields) {
  const list = faces.map(box);
  const seen = faceVisibility(framed(asset, frames, fields), new Map([[asset.id, list]]));
  return list.map((f) => seen.find((v) => v.face === f).visible);
}

/** The fit of a photo in lone frame W × H, or over a group's window. */
function fit(asset, frames, extra = {}) {
  if (frames.length === 1) {
    const [f] = frames;
    return faceFraming({ asset, width: f.width, height: f.height, shape: { frameShape: f.frameShape ?? 'rect' }, ...extra });
  }
  const members = frames.map((f, i) => createPhotoNode({ transform: { ...f, rotation: 0 }, assetId: 'p', name: `f${i}` }));
  const x0 = Math.min(...frames.map((f) => f.x));
  const x1 = Math.max(...frames.map((f) => f.x + f.width));
  const y0 = Math.min(...frames.map((f) => f.y));
  const y1 = Math.max(...frames.map((f) => f.y + f.height));
  return faceFraming({ asset, width: x1 - x0, height: y1 - y0, members, ...extra });
}

const whole = (v) => v >= 0.999;
const out = (v) => v === 0;

describe('the fit keeps each face whole or out of view', () => {
  // [what, photo w × h, faces, frames, kept, expected share per face ('whole', 'out', 'wholeOrOut' or a least share), fit options]
  const lone = (width, height, frameShape = 'rect') => [{ x: 0, y: 0, width, height, frameShape }];
  const cases = [
    ['a couple at both edges in a narrow frame: the larger face whole, the other out',
      [6000, 4000], [[0.04, 0.2, 0.09, 0.135], [0.86, 0.22, 0.08, 0.12]], lone(250, 500), 'one', ['whole', 'out']],
    ['a couple of unequal faces closer than the frame is wide: both whole',
      [6000, 4000], [[0.3, 0.2, 0.08, 0.12], [0.47, 0.25, 0.05, 0.075]], lone(300, 500), 'all', ['whole', 'whole']],
    ['a couple whose faces cannot both fit nor one be left out: the larger one whole rather than both cut',
      [4000, 6000], [[0.08, 0.17, 0.21, 0.14], [0.68, 0.15, 0.23, 0.15]], lone(311, 604), 'one', [0, 'whole']],
    ['two rows of a group in a low wide frame: one row whole, the other out',
      [6000, 4000], [[0.2, 0.1, 0.06, 0.09], [0.4, 0.1, 0.06, 0.09], [0.6, 0.1, 0.06, 0.09],
        [0.25, 0.7, 0.06, 0.09], [0.45, 0.7, 0.06, 0.09], [0.65, 0.7, 0.06, 0.09]], lone(900, 200),
      'one', ['whole', 'whole', 'whole', 'out', 'out', 'out']],
    ['two rows of a group in a frame that holds them: all whole',
      [6000, 4000], [[0.2, 0.1, 0.06, 0.09], [0.4, 0.1, 0.06, 0.09], [0.25, 0.7, 0.06, 0.09], [0.45, 0.7, 0.06, 0.09]], lone(600, 600),
      'all', ['whole', 'whole', 'whole', 'whole']],
    ['a face at the edge of a portrait photo under the curve of an arch: its box whole, not just the face\'s ellipse',
      [4000, 6000], [[0.03, 0.3, 0.25, 0.1667]], lone(400, 400, 'arch'), 'all', ['whole']],
    ['a face whose box fits the circle\'s box but not the circle: the face itself inside the circle',
      [6000, 4000], [[0.02, 0.1, 0.5, 0.75]], lone(400, 400, 'circle'), 'all', [0.78]],
    ['a couple at different heights in a narrow frame: one face whole, not both cut',
      [6000, 4000], [[0.1, 0.08, 0.08, 0.12], [0.78, 0.5, 0.09, 0.135]], lone(250, 500), 'one', ['out', 'whole']],
    ['a seated bride and a standing groom in a narrow portrait frame',
      [6000, 4000], [[0.3, 0.1, 0.1, 0.15], [0.62, 0.42, 0.09, 0.135]], lone(200, 500), 'one', ['whole', 'wholeOrOut']],
    ['a photo group side by side, one face at the gap: the face inside one member',
      [6000, 4000], [[0.47, 0.3, 0.06, 0.09]], [{ x: 0, y: 0, width: 290, height: 400 }, { x: 310, y: 0, width: 290, height: 400 }],
      'all', ['whole']],
    ['a photo group of the photo\'s own shape, a couple astride the gap: zoomed so each face lies in one member',
      [6000, 4000], [[0.44, 0.3, 0.05, 0.075], [0.52, 0.32, 0.05, 0.075]],
      [{ x: 0, y: 0, width: 290, height: 400 }, { x: 310, y: 0, width: 290, height: 400 }], 'all', ['whole', 'whole']],
    ['a mirrored photo in a photo group, its face astride the gap once mirrored: whole in one member',
      [6000, 4000], [[0.44, 0.3, 0.06, 0.09]], [{ x: 0, y: 0, width: 290, height: 400 }, { x: 310, y: 0, width: 290, height: 400 }],
      'all', ['whole'], { flipX: true }],
    ['a photo group stacked, a face on the gap between rows: whole in one of them',
      [4000, 6000], [[0.4, 0.46, 0.2, 0.133]], [{ x: 0, y: 0, width: 400, height: 290 }, { x: 0, y: 310, width: 400, height: 290 }],
      'all', ['whole']],
  ];
  for (const [what, [w, h], faces, frames, kept, expected, options = {}] of cases) {
    it(what, () => {
      const asset = photo(w, h, faces);
      const r = fit(asset, frames, options);
      const seen = shares(asset, faces, frames, { ...r.fields, ...options });
      assert.equal(r.kept, kept, `${what}: ${JSON.stringify(r)} ${seen}`);
      expected.forEach((want, i) => {
        const v = seen[i];
        const ok = want === 'whole' ? whole(v) : want === 'out' ? out(v) : want === 'wholeOrOut' ? whole(v) || out(v) : v >= want;
        assert.ok(ok, `${what}: face ${i} shows ${v}, wanted ${want} (all: ${seen}; ${JSON.stringify(r.fields)})`);
      });
    });
  }
});

describe('older and damaged face lists', () => {
  const couple = [[0.04, 0.2, 0.09, 0.135], [0.86, 0.22, 0.08, 0.12]];
  const narrow = [{ x: 0, y: 0, width: 250, height: 500 }];
  const listed = photo(6000, 4000, couple);
  const hostile = [
    ['a text', 'faces'], ['an object', { x: 0.1 }], ['null', null], ['a list of numbers', [1, 2, 3, 4]],
    ['a face off the photo', [{ x: 0.9, y: 0.2, width: 0.3, height: 0.1 }]], ['a negative width', [{ x: 0.2, y: 0.2, width: -0.1, height: 0.1 }]],
    ['NaN', [{ x: Number.NaN, y: 0.2, width: 0.1, height: 0.1 }]], ['text numbers', [{ x: '0.1', y: '0.2', width: '0.1', height: '0.1' }]],
    ['too many faces', Array.from({ length: 33 }, (_, i) => ({ x: i / 40, y: 0.2, width: 0.02, height: 0.03 }))],
    ['an empty list', []],
  ];

  it('a photo analysed before faces were listed is framed from its face box, as any damaged list', () => {
    const older = photo(6000, 4000, couple, { listed: false });
    const r = fit(older, narrow);
    const seen = shares(older, couple, narrow, r.fields);
    // The face at one end of the box is kept whole.
    assert.equal(r.kept, 'one');
    assert.equal(seen.filter(whole).length, 1, `${seen}`);
    for (const [what, faces] of hostile) {
      const damaged = { ...older, saliency: { ...older.saliency, faces } };
      assert.deepEqual(fit(damaged, narrow), r, what);
    }
    // With the listed faces the same couple keeps the larger face whole and the other out of view.
    assert.deepEqual(shares(listed, couple, narrow, fit(listed, narrow).fields), [1, 0]);
  });

  it('the loader keeps a sound face list and drops a damaged one alone', () => {
    const doc = sampleAlbum({ inner: 1, layers: 0, assets: 0 });
    const sound = listed.saliency.faces;
    doc.assets = [
      photoAsset('sound', { width: 6000, height: 4000, saliency: listed.saliency }),
      ...hostile.map(([, faces], i) => photoAsset(`bad${i}`, { width: 6000, height: 4000, saliency: { ...listed.saliency, faces } })),
    ];
    const { doc: loaded } = loadDocumentValue(JSON.parse(JSON.stringify(doc)));
    assert.deepEqual(loaded.assets[0].saliency.faces, sound);
    loaded.assets.slice(1).forEach((asset, i) => {
      const [what, faces] = hostile[i];
      const expected = { ...listed.saliency };
      if (!Array.isArray(faces) || faces.length !== 0) delete expected.faces;
      else expected.faces = [];
      assert.deepEqual(asset.saliency, JSON.parse(JSON.stringify(expected)), what);
    });
  });
});

describe('grouping frames fits the photo over the members', () => {
  it('a face on the gap of two frames made one group lands whole in one of them', () => {
    const asset = photo(6000, 4000, [[0.47, 0.3, 0.06, 0.09]]);
    const doc = sampleAlbum({ inner: 1, layers: 0, assets: 0 });
    doc.assets = [photoAsset('p', { width: 6000, height: 4000, saliency: asset.saliency })];
    const spread = doc.spreads[0];
    spread.nodes = [
      { ...createPhotoNode({ transform: { x: 100, y: 100, width: 290, height: 400, rotation: 0 }, assetId: 'p' }), id: 'a', zIndex: 1 },
      { ...createPhotoNode({ transform: { x: 410, y: 100, width: 290, height: 400, rotation: 0 }, assetId: '' }), id: 'b', zIndex: 2 },
    ];
    const grouped = commandOf(makePhotoGroup(doc, spread.id, ['a', 'b'])).apply(doc);
    const nodes = grouped.spreads[0].nodes;
    const frames = nodes.map((n) => ({ x: n.transform.x, y: n.transform.y, width: n.transform.width, height: n.transform.height }));
    const fields = { contentScale: nodes[0].contentScale, contentOffsetX: nodes[0].contentOffsetX, contentOffsetY: nodes[0].contentOffsetY };
    assert.deepEqual(shares({ ...asset, id: 'p' }, [[0.47, 0.3, 0.06, 0.09]], frames, fields), [1]);
  });
});
