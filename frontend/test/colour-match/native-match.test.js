// Colour match with the real backend command (nubo-cmd runs it without a
// window): a copy of a photo tinted +20 b*, graded with the id of its
// colour-only Reinhard candidate, comes back toward the reference; the mean
// b* gap shrinks by at least 70 % (measured with scikit-image).
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runPythonJson } from '../support/python.js';
import { checkColorMatchAnswer } from '../../src/colour-match/reference-match.js';
import { candidateMatchId } from '../../src/colour-match/plan.js';
import { weakenedSyncId } from '../../src/colour-match/sync.js';
import { gradeImageData } from '../../src/color/grade-software.js';

const PORT = fileURLToPath(new URL('./match_port.py', import.meta.url));
const NUBO_CMD = process.env.NUBO_CMD ?? fileURLToPath(new URL('../../../build/bin/nubo-cmd', import.meta.url));
const W = 160;
const H = 120;

describe('colour match through the backend command', { skip: existsSync(NUBO_CMD) ? false : 'nubo-cmd is not built' }, () => {
  let dir;
  let tinted;
  let reference;
  let answer;
  before(() => {
    dir = mkdtempSync(join(tmpdir(), 'nubo-match-'));
    const home = join(dir, 'home');
    mkdirSync(home);
    const pair = runPythonJson(PORT, { kind: 'tinted-pair', dir, width: W, height: H, shift: 20 });
    const rgba = (rgb) => {
      const image = { width: W, height: H, data: new Uint8ClampedArray(W * H * 4) };
      for (let i = 0; i < W * H; i += 1) image.data.set([...rgb.slice(i * 3, i * 3 + 3), 255], i * 4);
      return image;
    };
    tinted = rgba(pair.tinted);
    reference = rgba(pair.reference);
    const env = { ...process.env, HOME: home, XDG_CACHE_HOME: join(home, 'cache'), XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config') };
    const out = execFileSync(NUBO_CMD, ['--grant', dir, 'compute_reference_color_match',
      JSON.stringify({ referencePaths: [join(dir, 'reference.png')], targetPath: join(dir, 'tinted.png') })], { encoding: 'utf8', env });
    const line = out.split('\n').find((l) => l.startsWith('result: '));
    assert.ok(line, out);
    answer = checkColorMatchAnswer(JSON.parse(line.slice('result: '.length)));
  });
  after(() => rmSync(dir, { recursive: true, force: true }));

  const meanB = (...images) => runPythonJson(PORT, { kind: 'mean-lab', images: images.map((i) => [...i.data]) }).means.map((m) => m[2]);

  it('the reinhard_color id cuts the mean b* gap to the reference by at least 70 %', () => {
    assert.deepEqual(answer.candidates.map((c) => c.method), ['reinhard_color', 'mkl_color', 'reinhard', 'mkl']);
    const id = candidateMatchId(answer.candidates[0], answer);
    const graded = gradeImageData(tinted, { lutId: id, lutIntensity: 100 });
    const [refB, tintedB, gradedB] = meanB(reference, tinted, graded);
    const before = Math.abs(tintedB - refB);
    const after = Math.abs(gradedB - refB);
    assert.ok(before > 15, `the tint is there: ${before}`);
    assert.ok(after <= 0.3 * before, `gap ${before.toFixed(2)} → ${after.toFixed(2)}`);
  });

  it('a sync id of two photos moves half the way', () => {
    const half = gradeImageData(tinted, { syncLutId: weakenedSyncId(answer, 0.5), syncStrength: 100 });
    const full = gradeImageData(tinted, { syncLutId: weakenedSyncId(answer, 1), syncStrength: 100 });
    const [tintedB, halfB, fullB] = meanB(tinted, half, full);
    const moved = (b) => tintedB - b;
    assert.ok(Math.abs(moved(halfB) / moved(fullB) - 0.5) < 0.1, `${moved(halfB)} of ${moved(fullB)}`);
  });
});
