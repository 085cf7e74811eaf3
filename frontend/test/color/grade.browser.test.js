// The grade in Chromium (WebGL2 through SwiftShader): the engine check and
// its table, the software fallback, GPU against software on the same
// fixtures, the HSL mixer and motion streaks measured on GPU output, context
// loss, and the size and texture errors. The real window runs the same
// checks (tests/e2e-graded).
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { useHarness, hasChromium } from '../support/browser.js';
import {
  openChecks, inChromiumPage, checkEngineTable, checkEnginesAgree, checkNoiseStatistics, checkHslOnGpu, checkStreakAngles,
  checkContextLoss, checkErrors,
} from './grade-checks.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('./page/', import.meta.url)), { webgl: true });

const inPage = (check) => inChromiumPage(harness, check);

describe('grading in Chromium', { skip }, () => {
  it('checks the GPU at first use and picks it; the table says why', inPage(checkEngineTable));

  it('falls back to software where WebGL2 does not start, and grades the same', async () => {
    const { page } = await openChecks(harness, () => {
      const original = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function getContext(kind, ...rest) {
        return kind === 'webgl2' ? null : original.call(this, kind, ...rest);
      };
    });
    const r = await page.evaluate(() => {
      const g = window.__grade;
      const table = g.gradeRenderer.capabilities();
      const photo = g.makePhoto(40, 30);
      const grade = { exposure: 0.5, lutId: 'kodak-gold-200', lutIntensity: 100 };
      const px = g.pixelsOf(g.gradeRenderer.renderGraded(photo, 40, 30, grade)).data;
      const soft = g.gradeImageData(g.pixelsOf(photo), grade);
      return { table, maxEdge: g.gradeRenderer.maxOutputEdge(), same: px.every((v, i) => v === soft.data[i]) };
    });
    assert.equal(r.table.engine, 'software');
    assert.equal(r.table.reason, 'WebGL2 is not available');
    assert.equal(r.maxEdge, 16384);
    assert.ok(r.same);
    await page.close();
  });

  it('GPU and software agree within 2/255 on the same fixtures, 3/255 with a table', inPage(checkEnginesAgree));
  it('noise effects agree by their statistics; grain spreads in proportion to its amount', inPage(checkNoiseStatistics));
  it('HSL on the GPU: a hue of 20° mixed between magenta and red, greys kept, a boosted blue keeps its hue', inPage(checkHslOnGpu));
  it('motion blur streaks run along the set angle within 2°', inPage(checkStreakAngles));
  it('recovers from a lost context once; a second loss is reported', inPage(checkContextLoss));
  it('refuses bad sizes, a texture without pixels and unknown tables with their codes and texts', inPage(checkErrors));
});
