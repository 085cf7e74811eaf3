// The 37 film and analog looks as the build writes them: each read through
// the look registry and graded in software equals ffmpeg's lut3d of the same
// `.cube` file on a ramp of colours, within 2/255.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PYTHON } from '../support/python.js';
import { hasFfmpeg, ffmpegLut3dMany } from '../support/ffmpeg.js';
import { colourSet, imageOf, maxDiff } from '../color/fixtures.js';
import { gradeImageData } from '../../src/color/grade-software.js';
import { resolveLook } from '../../src/color/lut-registry.js';
import { filmLookRecords, analogLookRecords } from '../../src/looks/catalog.js';

const GENERATOR = fileURLToPath(new URL('../../../resources/generate_luts.py', import.meta.url));

describe('film and analog looks against ffmpeg lut3d', { skip: hasFfmpeg ? false : 'ffmpeg is missing' }, () => {
  let dir;
  let savedFetch;
  before(() => {
    dir = mkdtempSync(join(tmpdir(), 'nubo-vault-'));
    execFileSync(PYTHON, [GENERATOR, dir]);
    savedFetch = globalThis.fetch;
    // The page reads /luts/<folder>/<id>.cube from its own origin; here from the generated folder.
    globalThis.fetch = async (url) => {
      try {
        const text = readFileSync(join(dir, url));
        return { ok: true, status: 200, text: async () => text.toString('utf8') };
      } catch {
        return { ok: false, status: 404, text: async () => '' };
      }
    };
  });
  after(() => {
    globalThis.fetch = savedFetch;
    rmSync(dir, { recursive: true, force: true });
  });

  it('each of the 37 equals ffmpeg within 2/255 through the software grade', async () => {
    const image = imageOf(colourSet(48 * 16), 48, 16);
    const looks = [...filmLookRecords(), ...analogLookRecords()];
    assert.equal(looks.length, 37);
    const resolved = await Promise.all(looks.map(resolveLook));
    const theirs = ffmpegLut3dMany(resolved.map((l) => l.cubeText), image);
    let worst = 0;
    for (const [i, look] of resolved.entries()) {
      const ours = gradeImageData(image, { ...look.patch }).data;
      const diff = maxDiff(ours, theirs[i]);
      worst = Math.max(worst, diff);
      assert.ok(diff <= 2, `${look.id}: off by ${diff}`);
    }
    assert.ok(worst <= 2);
  });
});
