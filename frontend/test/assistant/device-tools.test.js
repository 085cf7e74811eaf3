// The colour match and cut-out tools over plain documents: which photos they
// offer and write to, what the backend is asked, the one step each result
// becomes, and failures that write nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { albumWithPhotos, matchAnswer } from '../colour-match/fixtures.js';
import { decodeMatchId } from '../../src/color/match-id.js';
import { matchTargets, referencePhotos } from '../../src/assistant/tools/color-match/match.js';
import { runColorMatch } from '../../src/assistant/tools/color-match/run.js';
import { colorMatchTextsFor } from '../../src/assistant/tools/color-match/texts.js';
import { cutoutFrames, defaultCutoutFrame } from '../../src/assistant/tools/subject-cutout/cutout.js';
import { runCutout } from '../../src/assistant/tools/subject-cutout/run.js';
import { cutoutTextsFor } from '../../src/assistant/tools/subject-cutout/texts.js';

function fakeCtx(doc, { selectedIds = [], desktop = true, accept = true } = {}) {
  const steps = [];
  const spreadOf = (id) => doc.spreads.find((s) => s.id === id);
  return {
    steps,
    ctx: {
      document: doc, spreadId: doc.currentSpreadId, selectedIds, desktop, locale: 'en',
      onUpdateSpread: (id, update) => { steps.push({ next: update(spreadOf(id)) }); return accept; },
      onUpdateAssetsAndSpread: (patches, id, update) => { steps.push({ patches, next: update(spreadOf(id)) }); return accept; },
    },
  };
}

test('colour match: references and targets, the backend asked once per target, the recommended method at full strength', async () => {
  const t = colorMatchTextsFor('en');
  // n0, n1 show a0 and a1; n2 shows a2 (no proxy); n3 is a blurred copy; n4 is fully locked.
  const doc = albumWithPhotos(3, { layers: [0, 1, 2, 0, 1], withoutProxy: [2] });
  const nodes = doc.spreads[1].nodes;
  nodes[3].echoOf = 'n0';
  nodes[4].lockMode = 'full';
  nodes[1].adjustments = { ...nodes[1].adjustments, exposure: 12 };
  assert.deepEqual(referencePhotos(doc).map((a) => a.id), ['a0', 'a1']);
  const all = nodes.map((n) => n.id);
  assert.deepEqual(matchTargets(doc, doc.spreads[1], all).map((x) => x.nodeId), ['n0', 'n1']);
  assert.deepEqual(matchTargets(doc, doc.spreads[1], []), []);

  const asked = [];
  const compute = async (refs, target) => { asked.push([refs, target]); return matchAnswer(asked.length, { methods: ['mkl_color', 'reinhard_color', 'reinhard', 'mkl'] }); };
  const { ctx, steps } = fakeCtx(doc, { selectedIds: all });
  const result = await runColorMatch(ctx, doc.assets[1], t, { compute });
  assert.deepEqual(result, { kind: 'success', text: 'Matched colours for 2 photos. Fine-tune them in the Inspector.' });
  assert.deepEqual(asked, [[['/cache/proxies/a1.jpg'], '/cache/proxies/a0.jpg'], [['/cache/proxies/a1.jpg'], '/cache/proxies/a1.jpg']]);
  assert.equal(steps.length, 1);
  const after = new Map(steps[0].next.nodes.map((n) => [n.id, n]));
  for (const id of ['n0', 'n1']) {
    const { lutId, lutIntensity } = after.get(id).adjustments;
    assert.equal(lutIntensity, 100, id);
    assert.equal(decodeMatchId(lutId).method, 'mkl_color', id);
  }
  assert.equal(after.get('n1').adjustments.exposure, 12, 'other settings stay');
  for (const id of ['n2', 'n3', 'n4']) assert.deepEqual(after.get(id), nodes.find((n) => n.id === id), id);

  // Failures: nothing selected, outside the desktop app, a backend error.
  const none = fakeCtx(doc);
  assert.deepEqual(await runColorMatch(none.ctx, doc.assets[0], t, { compute }), { kind: 'warning', text: t.selectPhotos });
  const web = fakeCtx(doc, { selectedIds: all, desktop: false });
  await assert.rejects(runColorMatch(web.ctx, doc.assets[0], t, { compute }), { kind: 'desktop-only', detail: 'Colour matching runs in the desktop app' });
  const broken = fakeCtx(doc, { selectedIds: all });
  const unreadable = new Error('proxy unreadable');
  await assert.rejects(runColorMatch(broken.ctx, doc.assets[0], t, { compute: async () => { throw unreadable; } }), (e) => e === unreadable);
  const refused = fakeCtx(doc, { selectedIds: all, accept: false });
  assert.deepEqual(await runColorMatch(refused.ctx, doc.assets[0], t, { compute }), { kind: 'error', text: t.notRecorded });
  assert.equal(none.steps.length + web.steps.length + broken.steps.length, 0);
});

test('subject cut-out: the frames offered, the cut-out stored and the text set behind the subject in one step', async () => {
  const t = cutoutTextsFor('en');
  const doc = albumWithPhotos(2, { layers: [0, 1, 0, 1] });
  const nodes = doc.spreads[1].nodes;
  nodes[2].echoOf = 'n0';
  nodes[3].locked = true;
  nodes[1].transform = { x: 900, y: 60, width: 400, height: 500, rotation: 0 };
  const frames = cutoutFrames(doc.spreads[1]);
  assert.deepEqual(frames.map((f) => f.id), ['n0', 'n1']);
  assert.equal(defaultCutoutFrame(frames, ['n3', 'n1']).id, 'n1');
  assert.equal(defaultCutoutFrame(frames, []).id, 'n0');

  const cases = [
    { method: 'vision', headline: '  Anh & Em  ', status: 'Cut out the subject with on-device vision.' },
    { method: 'heuristic', headline: '', status: 'Cut out the subject with an estimated matte (on-device vision unavailable).' },
  ];
  for (const c of cases) {
    const asked = [];
    const { ctx, steps } = fakeCtx(doc);
    const result = await runCutout(ctx, nodes[1], c.headline, t, {
      extract: async (path) => { asked.push(path); return { cutoutPath: '/cache/cutouts/a1.png', method: c.method }; },
      toUrl: (p) => `asset://localhost${p}`,
    });
    assert.deepEqual(result, { kind: 'success', text: c.status });
    assert.deepEqual(asked, ['/cache/proxies/a1.jpg']);
    assert.equal(steps.length, 1);
    assert.deepEqual(steps[0].patches, [{ id: 'a1', subjectCutoutUrl: 'asset://localhost/cache/cutouts/a1.png' }]);
    const next = steps[0].next.nodes;
    assert.equal(next.find((n) => n.id === 'n1').depthSubjectOverlay, true);
    assert.equal(next.find((n) => n.id === 'n0').depthSubjectOverlay, undefined);
    const added = next.slice(nodes.length);
    if (!c.headline.trim()) assert.deepEqual(added, []);
    else {
      assert.equal(added.length, 1);
      const [text] = added;
      // 0.14 × 400 = 56 pt; box at (900 + 20, 60 + 40), 360 wide, 1.3 × 56 high.
      assert.deepEqual(
        [text.name, text.text, text.fontFamily, text.fontSize, text.transform, text.color, text.fontWeight, text.lineHeight, text.letterSpacing, text.allCaps],
        ['Text behind subject', 'Anh & Em', 'Playfair Display', 56, { x: 920, y: 100, width: 360, height: 73, rotation: 0 }, '#ffffff', 700, 0.95, 6, true],
      );
    }
  }
  // A small frame still gets a 24 pt headline.
  nodes[0].transform = { x: 0, y: 0, width: 100, height: 100, rotation: 0 };
  const small = fakeCtx(doc);
  await runCutout(small.ctx, nodes[0], 'x', t, { extract: async () => ({ cutoutPath: '/c.png', method: 'vision' }), toUrl: (p) => p });
  assert.equal(small.steps[0].next.nodes.at(-1).fontSize, 24);

  // Failures write nothing: the command fails (its error goes on to the status
  // line), answers no file, or the album refuses the step.
  const crashed = new Error('helper crashed');
  const failures = [
    [async () => { throw crashed; }, (e) => e === crashed],
    [async () => ({ cutoutPath: '', method: 'vision' }), { kind: 'native' }],
  ];
  for (const [extract, expected] of failures) {
    const { ctx, steps } = fakeCtx(doc);
    await assert.rejects(runCutout(ctx, nodes[1], 'x', t, { extract, toUrl: (p) => p }), expected);
    assert.equal(steps.length, 0);
  }
  const refused = fakeCtx(doc, { accept: false });
  assert.deepEqual(await runCutout(refused.ctx, nodes[1], 'x', t, { extract: async () => ({ cutoutPath: '/c.png', method: 'vision' }), toUrl: (p) => p }),
    { kind: 'error', text: t.notRecorded });
  const bare = albumWithPhotos(1, { withoutProxy: [0] });
  delete bare.assets[0].originalPath;
  assert.deepEqual(await runCutout(fakeCtx(bare).ctx, bare.spreads[1].nodes[0], '', t, { extract: async () => assert.fail('nothing to send') }), { kind: 'error', text: t.noSource });
});
