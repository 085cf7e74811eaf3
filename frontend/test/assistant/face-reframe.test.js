// Face-aware framing on small spreads: where a face lands in its frame after
// the shift (checked through the landed cover placement, not restated), the
// fold kept clear, scale and flip kept, groups moved together, locked and
// unanalysable frames counted, and the run's one step and messages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDocument, createPhotoNode, spreadGeometry } from '../../src/document/model.js';
import { coverPlacement } from '../../src/document/commands/frames.js';
import { reframePlan, reframeTargets, reframeUpdate, analysePhotos } from '../../src/assistant/tools/face-reframe/reframe.js';
import { runReframe } from '../../src/assistant/tools/face-reframe/run.js';
import { reframeTextsFor } from '../../src/assistant/tools/face-reframe/texts.js';

const face = (x, y, width, height) => ({ saliencyCenter: { x: x + width / 2, y: y + height / 2 }, faceUnion: { x, y, width, height }, hasTinyFace: false });

/** A 300 × 200 mm page album (spread 1800 × 600 units, fold at 900) with frames {id, asset, x, y, w, h, ...fields}. */
function album(assets, frames) {
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 300, pageHeightMm: 200 });
  doc.assets = assets.map((a) => ({ name: `${a.id}.jpg`, originalPath: `/p/${a.id}.jpg`, proxyPath: `/cache/${a.id}.jpg`, rating: 0, ...a }));
  const spread = doc.spreads[1];
  spread.nodes = frames.map(({ id, asset, x, y, w, h, ...fields }, i) => ({
    ...createPhotoNode({ name: id, assetId: asset, transform: { x, y, width: w, height: h, rotation: 0 } }), id, zIndex: i + 1, ...fields,
  }));
  doc.currentSpreadId = spread.id;
  return { doc, spread };
}

/** The face box in spread units once a frame shows its photo with `fields`. */
function faceOnSpread(doc, node, fields) {
  const asset = doc.assets.find((a) => a.id === node.assetId);
  const t = node.transform;
  const placed = coverPlacement(t, asset.width / asset.height, { ...node, ...fields });
  const f = asset.saliency.faceUnion;
  const fx = node.flipX ? 1 - f.x - f.width : f.x;
  return { x: placed.x + fx * placed.width, y: placed.y + f.y * placed.height, width: f.width * placed.width, height: f.height * placed.height };
}

test('faces move into view: centred across, a little above the middle, never cut at the top, off the fold', () => {
  const cases = [
    // a landscape photo in a square frame, the face right of centre: centred across
    { asset: { width: 6000, height: 4000, saliency: face(0.55, 0.3, 0.1, 0.15) }, frame: { x: 100, y: 100, w: 300, h: 300 },
      check: (f, t) => assert.ok(Math.abs(f.x + f.width / 2 - (t.x + t.width / 2)) <= 1) },
    // the face at the photo's right edge: the photo stops flush, the face whole in the frame
    { asset: { width: 6000, height: 4000, saliency: face(0.88, 0.3, 0.1, 0.15) }, frame: { x: 100, y: 100, w: 300, h: 300 },
      check: (f, t) => assert.ok(f.x >= t.x && f.x + f.width <= t.x + t.width + 0.5) },
    // a portrait photo in a wide frame with the face at the very top: not cut, at least 6 % below the edge when the photo allows
    { asset: { width: 4000, height: 6000, saliency: face(0.45, 0.03, 0.1, 0.08) }, frame: { x: 1000, y: 100, w: 600, h: 300 },
      check: (f, t) => assert.ok(f.y >= t.y - 0.5 && f.y - t.y <= 0.36 * t.height) },
    // a frame across the fold with the face near it: the face keeps clear of the fold (x 900)
    { asset: { width: 6000, height: 4000, saliency: face(0.47, 0.3, 0.08, 0.12) }, frame: { x: 600, y: 0, w: 600, h: 600 },
      check: (f) => assert.ok(f.x + f.width <= 900 || f.x >= 900, `face ${f.x}..${f.x + f.width} crosses the fold`) },
    // a flipped photo: the mirrored face is centred, the flip kept
    { asset: { width: 6000, height: 4000, saliency: face(0.35, 0.3, 0.1, 0.15) }, frame: { x: 100, y: 100, w: 300, h: 300, flipX: true },
      check: (f, t, fields) => { assert.ok(Math.abs(f.x + f.width / 2 - (t.x + t.width / 2)) <= 1); assert.equal(fields.flipX, undefined); } },
    // a zoomed photo keeps its zoom
    { asset: { width: 6000, height: 4000, saliency: face(0.7, 0.4, 0.05, 0.08) }, frame: { x: 100, y: 100, w: 300, h: 300, contentScale: 1.6 },
      check: (f, t, fields) => { assert.equal(fields.contentScale, 1.6); assert.ok(Math.abs(f.x + f.width / 2 - (t.x + t.width / 2)) <= 1); } },
  ];
  for (const [i, c] of cases.entries()) {
    const { doc, spread } = album([{ id: 'a', ...c.asset }], [{ id: 'n', asset: 'a', ...c.frame }]);
    const { targets } = reframeTargets(spread);
    const plan = reframePlan(doc, spread, targets);
    assert.equal(plan.reframed, 1, `case ${i}`);
    const fields = plan.fields.get('n');
    const node = spread.nodes[0];
    c.check(faceOnSpread(doc, node, fields), node.transform, fields);
  }
});

test('which frames move: locked content counted (a group once), position locks and blurred copies left out', () => {
  const saliency = face(0.6, 0.3, 0.1, 0.1);
  const { doc, spread } = album(
    [{ id: 'a', width: 6000, height: 4000, saliency }, { id: 'b', width: 6000, height: 4000, saliency }, { id: 'c', width: 6000, height: 4000 },
      { id: 'd', width: 6000, height: 4000, saliency: { saliencyCenter: { x: 0.5, y: 0.5 }, hasTinyFace: false } }],
    [
      { id: 'free', asset: 'a', x: 0, y: 0, w: 300, h: 300 },
      { id: 'g1', asset: 'b', x: 1000, y: 0, w: 200, h: 300, photoGroupId: 'G' },
      { id: 'g2', asset: 'b', x: 1220, y: 0, w: 200, h: 300, photoGroupId: 'G' },
      { id: 'lockedContent', asset: 'a', x: 0, y: 320, w: 200, h: 200, lockMode: 'content' },
      { id: 'lockedGroup1', asset: 'a', x: 300, y: 320, w: 100, h: 200, photoGroupId: 'L', lockMode: 'content' },
      { id: 'lockedGroup2', asset: 'a', x: 420, y: 320, w: 100, h: 200, photoGroupId: 'L' },
      { id: 'pinned', asset: 'a', x: 600, y: 320, w: 200, h: 200, lockMode: 'position' },
      { id: 'echo', asset: 'a', x: 0, y: 0, w: 1800, h: 600, echoOf: 'free' },
      { id: 'unanalysed', asset: 'c', x: 1500, y: 320, w: 200, h: 200 },
      { id: 'noFace', asset: 'd', x: 1500, y: 0, w: 200, h: 200 },
    ],
  );
  const { targets, locked } = reframeTargets(spread);
  assert.deepEqual(targets.map((n) => n.id), ['free', 'g1', 'g2', 'unanalysed', 'noFace']);
  assert.equal(locked, 2);
  const plan = reframePlan(doc, spread, targets, new Map(), new Set(['c']));
  assert.deepEqual([...plan.fields.keys()], ['free', 'g1', 'g2']);
  assert.deepEqual(plan.fields.get('g1'), plan.fields.get('g2'));
  assert.equal(plan.reframed, 2);
  assert.equal(plan.skipped, 1);
  const next = reframeUpdate(plan.fields)(spread);
  assert.deepEqual(next.nodes.filter((n) => !plan.fields.has(n.id)), spread.nodes.filter((n) => !plan.fields.has(n.id)));
});

test('analyses: photos without a proxy or whose analysis fails are skipped, a cancel stops between photos', async () => {
  const photos = [{ id: 'a', proxyPath: '/c/a.jpg' }, { id: 'b' }, { id: 'c', proxyPath: '/c/c.jpg' }];
  const seen = [];
  const detect = async (path) => {
    seen.push(path);
    if (path === '/c/c.jpg') throw new Error('decode failed');
    return { faceUnion: { x: 0.1, y: 0.1, width: 0.2, height: 0.2 }, subjectBox: null, saliencyCenter: { x: 0.2, y: 0.2 }, sceneVector: 'v1' };
  };
  const { analyses, failed } = await analysePhotos(photos, detect);
  assert.deepEqual(seen, ['/c/a.jpg', '/c/c.jpg']);
  assert.deepEqual([...analyses.keys()], ['a']);
  assert.deepEqual(analyses.get('a'), { saliencyCenter: { x: 0.2, y: 0.2 }, hasTinyFace: false, isOffCenter: false, faceUnion: { x: 0.1, y: 0.1, width: 0.2, height: 0.2 }, sceneVector: 'v1' });
  assert.deepEqual([...failed], ['b', 'c']);
  const controller = new AbortController();
  controller.abort(new DOMException('stop', 'AbortError'));
  await assert.rejects(analysePhotos(photos, detect, { signal: controller.signal }), { name: 'AbortError' });
});

/** A ctx over a plain document whose callbacks record the one step they were asked for. */
function fakeCtx(doc, { desktop = true, accept = true } = {}) {
  const steps = [];
  const ctx = {
    document: doc, spreadId: doc.currentSpreadId, selectedIds: [], desktop, locale: 'en',
    onUpdateSpread: (spreadId, update) => { steps.push({ kind: 'spread', spreadId, next: update(doc.spreads.find((s) => s.id === spreadId)) }); return accept; },
    onUpdateAssetsAndSpread: (patches, spreadId, update) => { steps.push({ kind: 'assets+spread', patches, spreadId, next: update(doc.spreads.find((s) => s.id === spreadId)) }); return accept; },
  };
  return { ctx, steps };
}

test('the run: one step with offsets and new analyses, and its messages', async () => {
  const t = reframeTextsFor('en');
  const answer = { faceUnion: { x: 0.7, y: 0.2, width: 0.1, height: 0.15 }, subjectBox: null, saliencyCenter: { x: 0.75, y: 0.3 } };
  const build = () => album(
    [{ id: 'a', width: 6000, height: 4000 }, { id: 'b', width: 6000, height: 4000, proxyPath: undefined }, { id: 'c', width: 6000, height: 4000, saliency: face(0.6, 0.3, 0.1, 0.1) }],
    [{ id: 'n1', asset: 'a', x: 0, y: 0, w: 300, h: 300 }, { id: 'n2', asset: 'b', x: 400, y: 0, w: 300, h: 300 },
      { id: 'n3', asset: 'c', x: 1000, y: 0, w: 300, h: 300 }, { id: 'n4', asset: 'c', x: 1400, y: 0, w: 300, h: 300, lockMode: 'content' }],
  );
  {
    const { doc } = build();
    const { ctx, steps } = fakeCtx(doc);
    const result = await runReframe(ctx, t, { detect: async () => answer });
    assert.equal(result.text, 'Reframed 2 photo frames. 1 photo frame could not be analysed and was left as it is. Left 1 photo with locked content as it is.');
    assert.equal(steps.length, 1);
    assert.equal(steps[0].kind, 'assets+spread');
    assert.deepEqual(steps[0].patches.map((p) => p.id), ['a']);
    assert.deepEqual(steps[0].patches[0].saliency.faceUnion, answer.faceUnion);
    const moved = steps[0].next.nodes.filter((n, i) => n.contentOffsetX !== doc.spreads[1].nodes[i].contentOffsetX).map((n) => n.id);
    assert.deepEqual(moved, ['n1', 'n3']);
  }
  {
    // Outside the desktop app a photo without analysis cannot be analysed: nothing is written.
    const { doc } = build();
    const { ctx, steps } = fakeCtx(doc, { desktop: false });
    await assert.rejects(runReframe(ctx, t, { detect: async () => answer }), { kind: 'desktop-only', detail: 'Face detection runs in the desktop app' });
    assert.equal(steps.length, 0);
  }
  {
    // No face or subject anywhere: nothing is written, and the note says why.
    const { doc } = build();
    doc.assets = doc.assets.map((a) => ({ ...a, saliency: { saliencyCenter: { x: 0.5, y: 0.5 } } }));
    const { ctx, steps } = fakeCtx(doc);
    const result = await runReframe(ctx, t, { detect: async () => answer });
    assert.deepEqual(result, { kind: 'warning', text: `${t.nothing} Left 1 photo with locked content as it is.` });
    assert.equal(steps.length, 0);
  }
  {
    // The album refuses the step: the sentence for it.
    const { doc } = build();
    const { ctx } = fakeCtx(doc, { accept: false });
    assert.deepEqual(await runReframe(ctx, t, { detect: async () => answer }), { kind: 'error', text: t.notRecorded });
  }
  // The spread size the cases above assume.
  const { doc, spread } = build();
  assert.deepEqual(spreadGeometry(doc, spread).size, { width: 1800, height: 600 });
});
