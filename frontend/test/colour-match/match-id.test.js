// Colour-match ids: what is written (clamped, rounded on the decimal text),
// what is read back (format 2 and the older format 1), and the ids that are
// refused, as tables of cases.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { encodeMatchId, decodeMatchId, roundedDecimalText, MATCH_METHODS } from '../../src/color/match-id.js';

const look = (over = {}) => ({
  method: 'reinhard_color', aRow: [0, 1, 0, 0], bRow: [0, 0, 1, 0], lightness: null,
  shadowHue: 0, shadowSat: 0, highlightHue: 0, highlightSat: 0, ...over,
});
const curve = (n) => Array.from({ length: n }, (_, i) => [Math.round((100 * i) / (n - 1) * 10) / 10, 10 + i]);

describe('match ids written', () => {
  it('round on the decimal text, halves away from zero, and clamp to each field', () => {
    const cases = [
      // [what, look, the id]
      ['the worked row', look({ aRow: [0, 1.23456, 0, 12.345] }), 'match:2:rc:0,1.235,0,12.35,0,0,1,0,0,0,0,0'],
      ['an offset over the range', look({ bRow: [0, 0, 1, 800] }), 'match:2:rc:0,1,0,0,0,0,1,500,0,0,0,0'],
      ['negative halves and −0', look({ aRow: [-0.0004, -1.0005, -0, -12.345] }), 'match:2:rc:0,-1.001,0,-12.35,0,0,1,0,0,0,0,0'],
      ['coefficients over ±4', look({ aRow: [9, -9, 4.0004, 0] }), 'match:2:rc:4,-4,4,0,0,0,1,0,0,0,0,0'],
      ['toning: whole numbers in range', look({ shadowHue: 359.5, shadowSat: 120, highlightHue: -3, highlightSat: 12.5 }),
        'match:2:rc:0,1,0,0,0,0,1,0,360,100,0,13'],
      ['tiny and huge values', look({ aRow: [1e-7, 2.5e-3, 0, 1e21] }), 'match:2:rc:0,0.003,0,500,0,0,1,0,0,0,0,0'],
      ['a toned method with its weights and curve', look({
        method: 'mkl', lightness: { aWeight: 0.12345, bWeight: -5, points: [[0, -3.25], [50.04, 49.95], [100, 400]] },
      }), 'match:2:mt:0,1,0,0,0,0,1,0,0,0,0,0;0.123,-2;0,-3.3,50,50,100,300'],
    ];
    for (const [what, input, id] of cases) assert.equal(encodeMatchId(input), id, what);
  });

  it('refuses values that are not finite, a curve that does not fit the method, and wrong curve lengths', () => {
    const cases = [
      [look({ aRow: [0, Number.NaN, 0, 0] }), 'Colour match aRow is not a finite number'],
      [look({ bRow: [0, 0, 1] }), 'Colour match bRow is not a finite number'],
      [look({ shadowSat: Infinity }), 'Colour match shadowSat is not a finite number'],
      [look({ highlightHue: undefined }), 'Colour match highlightHue is not a finite number'],
      [look({ method: 'reinhard' }), 'Colour match reinhard needs lightness curve'],
      [look({ lightness: { aWeight: 0, bWeight: 0, points: curve(2) } }), 'Colour match reinhard_color takes no lightness curve'],
      [look({ method: 'mkl', lightness: { aWeight: Number.NaN, bWeight: 0, points: curve(2) } }), 'Colour match aWeight is not a finite number'],
      [look({ method: 'mkl', lightness: { aWeight: 0, bWeight: '1', points: curve(2) } }), 'Colour match bWeight is not a finite number'],
      [look({ method: 'mkl', lightness: { aWeight: 0, bWeight: 0, points: curve(1) } }), 'Colour match lightness curve has a wrong number of points'],
      [look({ method: 'mkl', lightness: { aWeight: 0, bWeight: 0, points: curve(20) } }), 'Colour match lightness curve has a wrong number of points'],
      [look({ method: 'mkl', lightness: { aWeight: 0, bWeight: 0, points: [[0, 1], [Infinity, 2]] } }), 'Colour match curve L is not a finite number'],
      [look({ method: 'mkl', lightness: { aWeight: 0, bWeight: 0, points: [[0, 1], [100, Number.NaN]] } }), 'Colour match curve value is not a finite number'],
    ];
    for (const [input, message] of cases) assert.throws(() => encodeMatchId(input), (e) => e instanceof RangeError && e.message === message, message);
  });

  it('writes every method under its code and reads back what it wrote', () => {
    for (const m of MATCH_METHODS) {
      const input = look({ method: m.method, lightness: m.toned ? { aWeight: 0.5, bWeight: -0.25, points: curve(19) } : null });
      const id = encodeMatchId(input);
      assert.ok(id.startsWith(`match:2:${m.code}:`), id);
      assert.deepEqual(decodeMatchId(id), input, m.method);
      assert.equal(encodeMatchId(decodeMatchId(id)), id);
    }
  });

  it('any value in range survives within half a unit of its last decimal (fast-check)', () => {
    const arb = fc.record({
      c: fc.double({ min: -4, max: 4, noNaN: true }), o: fc.double({ min: -500, max: 500, noNaN: true }),
      h: fc.double({ min: 0, max: 360, noNaN: true }), w: fc.double({ min: -2, max: 2, noNaN: true }),
      v: fc.double({ min: -200, max: 300, noNaN: true }),
    });
    fc.assert(fc.property(arb, ({ c, o, h, w, v }) => {
      const id = encodeMatchId(look({ method: 'reinhard', aRow: [c, c, c, o], shadowHue: h, lightness: { aWeight: w, bWeight: w, points: [[0, v], [100, v]] } }));
      const back = decodeMatchId(id);
      const near = (a, b, d) => Math.abs(a - b) <= 0.5 * 10 ** -d + 1e-9;
      return back !== null && near(back.aRow[0], c, 3) && near(back.aRow[3], o, 2) && near(back.shadowHue, h, 0)
        && near(back.lightness.aWeight, w, 3) && near(back.lightness.points[0][1], v, 1);
    }), { numRuns: 300 });
  });

  it('rounds decimal texts the way people do', () => {
    const cases = [[12.345, 2, '12.35'], [-12.345, 2, '-12.35'], [1.0005, 3, '1.001'], [9.9995, 3, '10'], [0.04999, 1, '0'],
      [-0.04, 1, '0'], [-0, 3, '0'], [1e-7, 3, '0'], [2.5, 0, '3'], [-2.5, 0, '-3'], [299.95, 1, '300'], [1e21, 2, '1000000000000000000000'],
      [123.4, 3, '123.4'], [0.1 + 0.2, 2, '0.3']];
    for (const [x, d, text] of cases) assert.equal(roundedDecimalText(x, d), text, `${x} to ${d}`);
  });
});

describe('match ids read', () => {
  const good = 'match:2:rc:0,1.2,0,3.5,0,0,0.9,-4,200,10,40,8';
  const toned = 'match:2:rt:0.1,1,0,2,0,0,1,0,0,0,0,0;0.1,-0.2;0,5,40.5,42,40.5,43,100,98';

  it('reads format 2 and the older format 1', () => {
    assert.deepEqual(decodeMatchId(good), look({ aRow: [0, 1.2, 0, 3.5], bRow: [0, 0, 0.9, -4], shadowHue: 200, shadowSat: 10, highlightHue: 40, highlightSat: 8 }));
    assert.deepEqual(decodeMatchId(toned).lightness, { aWeight: 0.1, bWeight: -0.2, points: [[0, 5], [40.5, 42], [40.5, 43], [100, 98]] });
    assert.deepEqual(decodeMatchId('match:1:1.1,-3,0.9,2.5,30,12,200,5'),
      look({ aRow: [0, 1.1, 0, -3], bRow: [0, 0, 0.9, 2.5], shadowHue: 30, shadowSat: 12, highlightHue: 200, highlightSat: 5 }));
  });

  it('gives null for every malformed id, never throwing', () => {
    const bad = [
      ['format 1 with aScale 3 (out of range, not clamped)', 'match:1:3,0,1,0,0,0,0,0'],
      ['format 1 with seven numbers', 'match:1:1,0,1,0,0,0,0'],
      ['an unknown code', 'match:2:xx:0,1,0,0,0,0,1,0,0,0,0,0'],
      ['no code', 'match:2:0,1,0,0,0,0,1,0,0,0,0,0'],
      ['eleven numbers', 'match:2:rc:0,1,0,0,0,0,1,0,0,0,0'],
      ['a curve on a colour-only method', `${good};0,0;0,1,100,2`],
      ['a toned method without its curve', 'match:2:rt:0,1,0,0,0,0,1,0,0,0,0,0'],
      ['a curve whose first L is 5', 'match:2:rt:0,1,0,0,0,0,1,0,0,0,0,0;0,0;5,1,100,2'],
      ['a curve whose last L is 99', 'match:2:rt:0,1,0,0,0,0,1,0,0,0,0,0;0,0;0,1,99,2'],
      ['L values that decrease', 'match:2:rt:0,1,0,0,0,0,1,0,0,0,0,0;0,0;0,1,60,2,50,3,100,4'],
      ['an odd curve count', 'match:2:rt:0,1,0,0,0,0,1,0,0,0,0,0;0,0;0,1,100'],
      ['a curve of one point', 'match:2:rt:0,1,0,0,0,0,1,0,0,0,0,0;0,0;0,1'],
      ['a curve of twenty points', `match:2:rt:0,1,0,0,0,0,1,0,0,0,0,0;0,0;${curve(20).flat().join(',')}`],
      ['three weights', 'match:2:rt:0,1,0,0,0,0,1,0,0,0,0,0;0,0,0;0,1,100,2'],
      ['a weight out of range', 'match:2:rt:0,1,0,0,0,0,1,0,0,0,0,0;2.5,0;0,1,100,2'],
      ['a curve value out of range', 'match:2:rt:0,1,0,0,0,0,1,0,0,0,0,0;0,0;0,1,100,301'],
      ['an exponent', 'match:2:rc:0,1e0,0,0,0,0,1,0,0,0,0,0'],
      ['a plus sign', 'match:2:rc:0,+1,0,0,0,0,1,0,0,0,0,0'],
      ['a bare point', 'match:2:rc:0,.5,0,0,0,0,1,0,0,0,0,0'],
      ['a trailing point', 'match:2:rc:0,1.,0,0,0,0,1,0,0,0,0,0'],
      ['spaces', 'match:2:rc:0, 1,0,0,0,0,1,0,0,0,0,0'],
      ['an empty number', 'match:2:rc:0,,0,0,0,0,1,0,0,0,0,0'],
      ['a hue of 361', 'match:2:rc:0,1,0,0,0,0,1,0,361,0,0,0'],
      ['a coefficient of 4.5', 'match:2:rc:0,4.5,0,0,0,0,1,0,0,0,0,0'],
      ['another prefix', 'match:3:rc:0,1,0,0,0,0,1,0,0,0,0,0'],
      ['not a text', 42],
    ];
    for (const [what, id] of bad) assert.equal(decodeMatchId(id), null, what);
  });
});
