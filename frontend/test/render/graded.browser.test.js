// Graded photo bitmaps in Chromium: sizes and pre-scaling, neutral grades
// without a GPU context, the reference grid across sizes, the URL cache
// (buckets, encodings, fallbacks, versions, eviction) and views that keep
// the URLs they show. The real window runs the shared checks too.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { useHarness, hasChromium } from '../support/browser.js';
import {
  openChecks, inChromiumPage, checkNeutralWithoutGpu, checkLargeToSmall, checkCacheEviction, checkPreviewsAndViews,
} from '../color/grade-checks.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('../color/page/', import.meta.url)), { webgl: true });

const inPage = (check) => inChromiumPage(harness, check);

describe('graded photo bitmaps in Chromium', { skip }, () => {
  it('grades neutral photos without a GPU context, through both roads', inPage(checkNeutralWithoutGpu));

  it('sizes the canvas (at least 1 px) and names unknown tables', async () => {
    const { page } = await openChecks(harness);
    const r = await page.evaluate(() => {
      const g = window.__grade;
      const photo = g.makePhoto(400, 300);
      const tiny = g.graded.gradePhotoBitmap(photo, { exposure: 1 }, 0.4, 10);
      const errors = [];
      for (const a of [{ lutId: 'cube:gone', lutIntensity: 40 }, { syncLutId: 'match:1:?', syncStrength: 40, lutId: 'cube:gone', lutIntensity: 0 }]) {
        try {
          g.graded.gradePhotoBitmap(photo, a, 100, 75);
        } catch (error) {
          errors.push([error.name, error.code, error.message]);
        }
      }
      return { tiny: [tiny.width, tiny.height], errors };
    });
    assert.deepEqual(r.tiny, [1, 10]);
    assert.deepEqual(r.errors, [
      ['ColorPipelineError', 'unknown_lut', 'Unknown LUT cube:gone'],
      ['ColorPipelineError', 'unknown_lut', 'Unknown colour sync table match:1:?'],
    ]);
    await page.close();
  });

  it('a 4000 px photo graded to 1000 px matches the 1000 px photo graded there (mean within 3/255)', inPage(checkLargeToSmall));

  it('makes URLs at bucketed sizes in the source’s format and reuses them within a bucket', async () => {
    const { page } = await openChecks(harness);
    const r = await page.evaluate(async () => {
      const g = window.__grade;
      const big = await g.photoUrl(5000, 3750);
      const jpeg = await g.graded.gradedPhotoUrl({ sourceUrl: big, adjustments: { exposure: 0.3 }, longEdgePx: 300 });
      const jpegImage = await g.pixelsAt(jpeg);
      const pngSource = g.makePhoto(640, 480).toDataURL('image/png');
      const png = await g.graded.gradedPhotoUrl({ sourceUrl: pngSource, adjustments: { exposure: 0.3 }, longEdgePx: 5000 });
      const pngImage = await g.pixelsAt(png);
      const again = await g.graded.gradedPhotoUrl({ sourceUrl: big, adjustments: { exposure: 0.3 }, longEdgePx: 290 });
      const type = async (u) => (await (await fetch(u)).blob()).type;
      return {
        jpeg: [jpegImage.width, jpegImage.height, await type(jpeg)], reused: again === jpeg,
        png: [pngImage.width, pngImage.height, await type(png)],
      };
    });
    assert.deepEqual(r.jpeg, [384, 288, 'image/jpeg']);
    assert.ok(r.reused, 'a request in the same bucket reuses the bitmap');
    assert.deepEqual(r.png, [640, 480, 'image/png']);
    await page.close();
  });

  it('grades without an unknown table, and does not keep such results or ones made without their texture', async () => {
    const { page } = await openChecks(harness);
    // One leak overlay is served; the dust overlay is missing (404).
    const leakPng = execFileSync('convert', ['-size', '80x120', 'gradient:#ff8040-black', 'png:-']);
    await page.route('**/vault-assets/overlays/607a46c4dbc9.png', (route) => route.fulfill({ status: 200, contentType: 'image/png', body: leakPng }));
    const r = await page.evaluate(async () => {
      const g = window.__grade;
      const src = await g.photoUrl(320, 240);
      const url = (adjustments) => g.graded.gradedPhotoUrl({ sourceUrl: src, adjustments, longEdgePx: 320 });
      const pixels = async (u) => JSON.stringify((await g.pixelsAt(u)).data);
      const onlyUnknown = await url({ lutId: 'cube:gone', lutIntensity: 80 });
      const withUnknown = [await url({ lutId: 'cube:gone', lutIntensity: 80, exposure: 0.4 }), await url({ lutId: 'cube:gone', lutIntensity: 80, exposure: 0.4 })];
      const plain = await url({ exposure: 0.4 });
      const dust = [await url({ dustScratches: 50, dustTexture: 'ovl-acfce6b6d416' }), await url({ dustScratches: 50, dustTexture: 'ovl-acfce6b6d416' })];
      const leak = [await url({ lightLeak: 60, lightLeakTexture: 'ovl-607a46c4dbc9' }), await url({ lightLeak: 60, lightLeakTexture: 'ovl-607a46c4dbc9' })];
      const builtIn = await url({ lightLeak: 60 });
      // A .cube look registered again under its id is graded again.
      const cube = (k) => `LUT_3D_SIZE 2\n${Array.from({ length: 8 }, (_, i) => `${(i & 1) * k} ${(i >> 1) & 1} ${(i >> 2) & 1}`).join('\n')}`;
      g.registerCubeLut('cube:Again', cube(1));
      const first = await url({ lutId: 'cube:Again', lutIntensity: 100 });
      g.registerCubeLut('cube:Again', cube(0.5));
      const second = await url({ lutId: 'cube:Again', lutIntensity: 100 });
      return {
        sourceItself: onlyUnknown === src,
        unknownNotKept: withUnknown[0] !== withUnknown[1],
        gradedWithoutTable: (await pixels(withUnknown[0])) === (await pixels(plain)),
        missingTextureNotKept: dust[0] !== dust[1],
        textureKept: leak[0] === leak[1],
        textureUsed: (await pixels(leak[0])) !== (await pixels(builtIn)),
        newVersionGradedAgain: first !== second && (await g.pixelsAt(second)).data[0] < (await g.pixelsAt(first)).data[0],
      };
    });
    assert.deepEqual(r, {
      sourceItself: true, unknownNotKept: true, gradedWithoutTable: true, missingTextureNotKept: true, textureKept: true, textureUsed: true, newVersionGradedAgain: true,
    });
    await page.close();
  });

  it('keeps 64 bitmaps and revokes what falls out unless a view still holds it', inPage(checkCacheEviction));
  it('after 65 and more previews a second view of the spread keeps its photos, and so does the first', inPage(checkPreviewsAndViews));
});
