// A grade sent to the grading worker gives the same pixels as the page's
// software grade: the plan crosses without its functions and pictures, with
// a user's look table the worker's own registry does not know, a film
// texture, a subject mask and the blur and detail passes. Run in a real
// worker thread, whose modules are its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Worker } from 'node:worker_threads';
import { gradeImageData, resampleImageData } from '../../src/color/grade-software.js';
import { FILM_TEXTURE_EDGE, fitLongEdge, gradePlan } from '../../src/color/grade-plan.js';
import { registerCubeLut } from '../../src/color/lut-registry.js';
import { planForTransfer } from '../../src/color/grade-request.js';
import { colourSet, imageOf, maxDiff } from './fixtures.js';

const read = (image, width = image.width, height = image.height) => (width === image.width && height === image.height
  ? { width, height, data: new Uint8ClampedArray(image.data) } : resampleImageData(image, width, height));

function cube(n, f) {
  const lines = [`LUT_3D_SIZE ${n}`];
  for (let b = 0; b < n; b += 1) for (let g = 0; g < n; g += 1) for (let r = 0; r < n; r += 1) lines.push(f(r / (n - 1), g / (n - 1), b / (n - 1)).map((v) => v.toFixed(6)).join(' '));
  return `${lines.join('\n')}\n`;
}

/** The page's software grade of the same request, as the renderer assembles it. */
function onPage(source, adjustments, width, height, mask, textures, frameAspect) {
  const tex = {};
  for (const kind of ['leak', 'dust']) if (textures[kind]) tex[kind] = { key: textures[kind].key, image: read(textures[kind].image, ...fitLongEdge(textures[kind].image.width, textures[kind].image.height, FILM_TEXTURE_EDGE)) };
  const plan = gradePlan(adjustments, { width, height, srcWidth: source.width, srcHeight: source.height, frameAspect, mask, textures: { frame: textures.frame, ...tex } });
  const options = { width, height, frameAspect, textures: { frame: textures.frame, ...tex }, inPlace: true };
  if (plan.detailCopy) options.detail = read(source, ...plan.detailCopy);
  if (plan.soft) options.softSource = read(source, ...plan.soft.size);
  options.mask = mask?.kind === 'matte' ? { kind: 'matte', image: plan.subjectProtectionActive && mask.image ? read(mask.image) : null } : mask;
  return gradeImageData(read(source), adjustments, options);
}

test('graded on a worker thread, as sent: the same pixels as the page\'s software grade', async () => {
  registerCubeLut('cube:Warm wedding', cube(5, (r, g, b) => [Math.min(1, r * 1.1 + 0.03), g, b * 0.85]));
  const source = imageOf(colourSet(150), 240, 160);
  const matte = imageOf([[255, 255, 255], [0, 0, 0], [128, 128, 128]], 60, 40);
  const leak = imageOf([[255, 180, 90], [40, 10, 0]], 64, 32);
  const cases = [
    ['a user\'s look with a soft blur', { lutId: 'cube:Warm wedding', lutIntensity: 80, blur: 60, exposure: -0.4 }, null, {}],
    ['black and white with a vignette and clarity', { saturation: -100, vignette: 30, clarity: 25 }, null, {}],
    ['motion blur that keeps the subject', { motionBlur: 40, motionBlurAngle: 20, motionBlurSubject: 80 }, { kind: 'matte', image: matte }, {}],
    ['a light leak texture', { lightLeak: 60, lightLeakAngle: 30, grain: 20 }, null, { leak: { key: 'leak-1', image: leak } }],
  ];
  const worker = new Worker(new URL('./support/grade-request-worker.mjs', import.meta.url));
  try {
    for (const [what, adjustments, mask, textures] of cases) {
      const [width, height] = [180, 120];
      const frameAspect = source.width / source.height;
      const plan = gradePlan(adjustments, { width, height, srcWidth: source.width, srcHeight: source.height, frameAspect, mask, textures });
      const request = { source, adjustments, width, height, frameAspect, plan: planForTransfer(plan), mask, textures };
      worker.postMessage({ request, lookIds: adjustments.lutId ? [adjustments.lutId] : [] });
      const { known, out } = await new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); });
      assert.deepEqual(known, [], `${what}: the worker's registry does not know the page's table`);
      const expected = onPage(source, adjustments, width, height, mask, textures, frameAspect);
      assert.deepEqual([out.width, out.height], [width, height], what);
      assert.equal(maxDiff(out.data, expected.data), 0, what);
      assert.ok(maxDiff(out.data, read(source, width, height).data) > 10, `${what}: the grade did something`);
    }
  } finally {
    await worker.terminate();
  }
});
