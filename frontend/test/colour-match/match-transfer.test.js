// The colour transfer of match ids against a numpy / scikit-image port of
// its formulas, the 17³ tables through the look registry, and their cache.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { runPythonJson } from '../support/python.js';
import { encodeMatchId, decodeMatchId } from '../../src/color/match-id.js';
import { matchLutData, matchCacheIds, srgbToLab, MATCH_CACHE_SIZE } from '../../src/color/match-transfer.js';
import { lutData, isKnownLut } from '../../src/color/lut-registry.js';
import { UnknownLutError } from '../../src/color/errors.js';

const PORT = fileURLToPath(new URL('./match_port.py', import.meta.url));
const base = { method: 'reinhard_color', aRow: [0, 1, 0, 0], bRow: [0, 0, 1, 0], lightness: null, shadowHue: 0, shadowSat: 0, highlightHue: 0, highlightSat: 0 };
const curve19 = [[0, 2], ...Array.from({ length: 17 }, (_, k) => [6 + 5.5 * k, 4 + 5.8 * k]), [100, 101]];

/** Ids that reach every branch: rows, clamps, curves with repeated points, weights, split tones, format 1. */
const IDS = [
  encodeMatchId({ ...base, aRow: [0, 1.2, 0, 6.5], bRow: [0, 0, 0.85, -9.25] }),
  encodeMatchId({ ...base, method: 'mkl_color', aRow: [0.05, 1.3, -0.2, 4], bRow: [-0.04, 0.15, 1.1, -12] }),
  encodeMatchId({ ...base, aRow: [0, 3.9, 0, 80], bRow: [0, 0, 3.9, -90] }),
  encodeMatchId({ ...base, method: 'reinhard', aRow: [0, 0.9, 0, 2], lightness: { aWeight: 0, bWeight: 0, points: curve19 } }),
  encodeMatchId({ ...base, method: 'mkl', aRow: [0.02, 1.1, 0.1, -3], bRow: [0.03, -0.1, 0.9, 5],
    lightness: { aWeight: 0.08, bWeight: -0.06, points: [[0, 0], [20, 25], [20, 27], [70, 66], [70, 66], [100, 140]] } }),
  encodeMatchId({ ...base, bRow: [0, 0, 1, 4], shadowHue: 210, shadowSat: 30, highlightHue: 40, highlightSat: 25 }),
  encodeMatchId({ ...base, method: 'reinhard', lightness: { aWeight: 0, bWeight: 0, points: [[0, -20], [100, 80]] }, highlightHue: 320, highlightSat: 40 }),
  'match:1:1.15,-4,0.8,6.5,200,18,35,9',
];

describe('colour transfer', () => {
  it('tables equal the numpy / scikit-image port within 1e-3 on every entry', () => {
    const want = runPythonJson(PORT, { kind: 'tables', looks: IDS.map(decodeMatchId) }).tables;
    IDS.forEach((id, n) => {
      const table = matchLutData(id);
      assert.equal(table.size, 17);
      let worst = 0;
      for (let i = 0; i < 17 ** 3; i += 1) {
        for (let c = 0; c < 3; c += 1) worst = Math.max(worst, Math.abs(table.data[i * 4 + c] - want[n][i][c]));
        assert.equal(table.data[i * 4 + 3], 1);
      }
      assert.ok(worst <= 1e-3, `${id}: ${worst}`);
    });
  });

  it('measures CIELAB as scikit-image does', () => {
    const pixels = [[0, 0, 0], [255, 255, 255], [255, 0, 0], [12, 200, 90], [3, 3, 4], [128, 128, 128], [250, 190, 160], [40, 60, 200]];
    const want = runPythonJson(PORT, { kind: 'lab', pixels }).lab;
    pixels.forEach((p, i) => {
      const lab = srgbToLab(p[0] / 255, p[1] / 255, p[2] / 255);
      for (let c = 0; c < 3; c += 1) assert.ok(Math.abs(lab[c] - want[i][c]) <= 1e-3, `${p}: ${lab} vs ${want[i]}`);
    });
  });

  it('keeps the deepest shadows and white whatever the rows say', () => {
    const table = matchLutData(IDS[2]);
    const at = (r, g, b) => [...table.data.slice((r + 17 * g + 289 * b) * 4, (r + 17 * g + 289 * b) * 4 + 3)];
    at(0, 0, 0).forEach((v) => assert.ok(Math.abs(v) < 1e-6));
    at(16, 16, 16).forEach((v) => assert.ok(Math.abs(v - 1) < 1e-4));
    // A mid grey does move: the rows push a* and b* far away.
    const grey = at(8, 8, 8);
    assert.ok(Math.max(...grey) - Math.min(...grey) > 0.2, `${grey}`);
  });
});

describe('match tables in the look registry', () => {
  it('resolve valid ids at 17³; a malformed id is unknown, so the photo grades without it', () => {
    assert.equal(lutData(IDS[0]).size, 17);
    assert.ok(isKnownLut(IDS[0]));
    for (const id of ['match:2:rt:0,1,0,0,0,0,1,0,0,0,0,0;0,0;5,1,100,2', 'match:1:3,0,1,0,0,0,0,0']) {
      assert.equal(isKnownLut(id), false);
      assert.throws(() => lutData(id), (e) => e instanceof UnknownLutError && e.lutId === id);
      assert.equal(matchLutData(id), null);
    }
  });

  it('keep the 32 most recently used ids; a hit becomes the newest', () => {
    const ids = Array.from({ length: MATCH_CACHE_SIZE + 1 }, (_, i) => encodeMatchId({ ...base, aRow: [0, 1, 0, i / 4] }));
    const first = matchLutData(ids[0]);
    ids.slice(1, MATCH_CACHE_SIZE).forEach((id) => matchLutData(id));
    assert.equal(matchLutData(ids[0]), first, 'still cached, and now the newest');
    matchLutData(ids[MATCH_CACHE_SIZE]);
    const kept = matchCacheIds();
    assert.equal(kept.length, MATCH_CACHE_SIZE);
    assert.ok(kept.includes(ids[0]));
    assert.ok(!kept.includes(ids[1]), 'the oldest went');
    assert.notEqual(matchLutData(ids[1]), null, 'rebuilt from its id on demand');
  });
});
