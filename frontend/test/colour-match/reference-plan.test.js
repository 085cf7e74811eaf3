// The checked wrapper of compute_reference_color_match (answers of the wrong
// shape, refused requests) and the colour-match plan over several targets.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { computeReferenceColorMatch, checkColorMatchAnswer } from '../../src/colour-match/reference-match.js';
import { planColourMatch, ColourMatchError, isCancelled } from '../../src/colour-match/plan.js';
import { decodeMatchId } from '../../src/color/match-id.js';

const curve = { points: [[0, 1], [50, 52], [100, 99]], aWeight: 0.01, bWeight: -0.02 };
/** A backend answer of the right shape, candidates in the method table's order. */
export function answer({ methods = ['reinhard_color', 'mkl_color', 'reinhard', 'mkl'], shift = 0 } = {}) {
  const toned = (m) => m === 'reinhard' || m === 'mkl';
  return {
    candidates: methods.map((method, i) => ({
      method, aRow: [0, 1.1, 0, 2 + shift], bRow: [0, 0, 0.9, -3 - shift], lightness: toned(method) ? curve : null, closeness: 80 - i * 5.5,
    })),
    shadowHue: 210, shadowSat: 12, highlightHue: 40, highlightSat: 8, photoLabMean: [50, 1, 20], referenceLabMean: [55, 2, 1],
  };
}

describe('compute_reference_color_match wrapper', () => {
  it('sends the paths and answers a fresh, checked record', async () => {
    const sent = [];
    const raw = answer();
    const got = await computeReferenceColorMatch(['/p/a.jpg', '/p/b.jpg'], '/p/t.jpg', { invoke: async (command, args) => { sent.push([command, args]); return raw; } });
    assert.deepEqual(sent, [['compute_reference_color_match', { referencePaths: ['/p/a.jpg', '/p/b.jpg'], targetPath: '/p/t.jpg' }]]);
    assert.deepEqual(got.candidates.map((c) => c.method), ['reinhard_color', 'mkl_color', 'reinhard', 'mkl']);
    assert.equal(got.candidates[0].lightness, null);
    assert.deepEqual(got.candidates[2].lightness, curve);
    assert.notEqual(got.candidates[2].lightness.points, curve.points);
  });

  it('refuses what it cannot send, before sending', async () => {
    const bad = [[[], '/t.jpg'], [['/1', '/2', '/3', '/4', '/5', '/6'], '/t.jpg'], [['/a', ''], '/t.jpg'], [['/a'], ''], ['/a', '/t.jpg']];
    for (const [refs, target] of bad) {
      await assert.rejects(computeReferenceColorMatch(refs, target, { invoke: () => assert.fail('sent') }), (e) => e.name === 'NativeError'
        && e.code === 'invalid_argument' && e.message === '1 to 5 reference photo paths and a target photo path are required');
    }
  });

  it('names what is wrong in an answer of the wrong shape', () => {
    const mutate = (fn) => {
      const a = structuredClone(answer());
      fn(a);
      return a;
    };
    const cases = [
      [null, 'response is not an object'],
      [[], 'response is not an object'],
      [mutate((a) => { a.candidates = []; }), 'candidates is not a non-empty array'],
      [mutate((a) => { delete a.candidates; }), 'candidates is not a non-empty array'],
      [mutate((a) => { a.candidates[1] = 'mkl'; }), 'candidates[1] is not an object'],
      [mutate((a) => { a.candidates[0].method = 'lab'; }), 'candidates[0].method lab is unknown'],
      [mutate((a) => { a.candidates[0].aRow = [0, 1, 0]; }), 'candidates[0] rows are not four numbers'],
      [mutate((a) => { a.candidates[3].bRow[2] = null; }), 'candidates[3] rows are not four numbers'],
      [mutate((a) => { a.candidates[2].closeness = '80'; }), 'candidates[2].closeness is not a number'],
      [mutate((a) => { a.candidates[2].lightness.aWeight = null; }), 'candidates[2].lightness weights are not numbers'],
      [mutate((a) => { a.candidates[3].lightness = 3; }), 'candidates[3].lightness weights are not numbers'],
      [mutate((a) => { a.candidates[2].lightness.points = [[0, 1]]; }), 'candidates[2].lightness.points are not [L, value] pairs'],
      [mutate((a) => { a.candidates[2].lightness.points[1] = [50]; }), 'candidates[2].lightness.points are not [L, value] pairs'],
      [mutate((a) => { a.highlightSat = null; }), 'highlightSat is not a number'],
      [mutate((a) => { a.referenceLabMean = [1, 2]; }), 'Lab means are not number triples'],
    ];
    for (const [value, what] of cases) {
      assert.throws(() => checkColorMatchAnswer(value), (e) => e.code === 'contract_violation'
        && e.command === 'compute_reference_color_match' && e.message === `compute_reference_color_match: ${what}`, what);
    }
    // A missing lightness reads as none.
    assert.equal(checkColorMatchAnswer(mutate((a) => { delete a.candidates[0].lightness; })).candidates[0].lightness, null);
  });
});

describe('colour match plan', () => {
  const refs = [{ name: 'a.jpg', proxyPath: '/c/a.jpg' }, { name: 'b.jpg', proxyPath: '/c/b.jpg' }];
  const targets = [{ nodeId: 'n1', proxyPath: '/c/t1.jpg' }, { nodeId: 'n2', proxyPath: '/c/t2.jpg' }];

  it('makes one id per method and photo; keeps the first answer’s order, reduced to methods every photo has', async () => {
    const calls = [];
    const compute = async (paths, target) => {
      calls.push([paths, target]);
      return target === '/c/t1.jpg' ? answer() : answer({ methods: ['mkl', 'reinhard_color', 'reinhard'], shift: 1 });
    };
    const plan = await planColourMatch(refs, targets, { compute, desktop: true });
    assert.deepEqual(calls, [[['/c/a.jpg', '/c/b.jpg'], '/c/t1.jpg'], [['/c/a.jpg', '/c/b.jpg'], '/c/t2.jpg']]);
    assert.deepEqual(plan.candidates, [{ method: 'reinhard_color', closeness: 80 }, { method: 'reinhard', closeness: 69 }, { method: 'mkl', closeness: 63.5 }]);
    assert.deepEqual(Object.keys(plan.lutIds.n1), ['reinhard_color', 'mkl_color', 'reinhard', 'mkl']);
    const id = plan.lutIds.n2.reinhard_color;
    assert.deepEqual(decodeMatchId(id), {
      method: 'reinhard_color', aRow: [0, 1.1, 0, 3], bRow: [0, 0, 0.9, -4], lightness: null, shadowHue: 210, shadowSat: 12, highlightHue: 40, highlightSat: 8,
    });
    assert.deepEqual(decodeMatchId(plan.lutIds.n1.mkl).lightness, curve);
  });

  it('refuses outside the desktop app, without references, above five, and a reference without a proxy', async () => {
    const compute = () => assert.fail('measured');
    const cases = [
      [refs, { desktop: false }, 'desktop-only', 'Colour matching runs in the desktop app'],
      [[], { desktop: true }, 'invalid', 'Choose 1 to 5 reference photos'],
      [Array(6).fill(refs[0]), { desktop: true }, 'invalid', 'Choose 1 to 5 reference photos'],
      [[refs[0], { name: 'c.jpg', proxyPath: null }], { desktop: true }, 'invalid', 'Reference photo c.jpg has no editing proxy'],
    ];
    for (const [list, options, code, message] of cases) {
      await assert.rejects(planColourMatch(list, targets, { compute, ...options }), (e) => e instanceof ColourMatchError && e.code === code && e.message === message);
    }
  });

  it('stops between targets when cancelled; a failing target fails the run', async () => {
    const controller = new AbortController();
    let calls = 0;
    const compute = async () => {
      calls += 1;
      controller.abort();
      return answer();
    };
    await assert.rejects(planColourMatch(refs, targets, { compute, desktop: true, signal: controller.signal }), (e) => isCancelled(e));
    assert.equal(calls, 1);
    const failing = async (_p, t) => {
      if (t.endsWith('t2.jpg')) throw Object.assign(new Error('The target photo has no pixels'), { code: 'decode_failed' });
      return answer();
    };
    await assert.rejects(planColourMatch(refs, targets, { compute: failing, desktop: true }), /no pixels/);
  });
});
