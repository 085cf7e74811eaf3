// Graded photo bitmaps in Chromium: sizes and pre-scaling, neutral grades
// without a GPU context, the reference grid across sizes, the URL cache
// (buckets, encodings, fallbacks, versions, eviction) and views that keep
// the URLs they show.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { useHarness, hasChromium } from '../support/browser.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('../color/page/', import.meta.url)), { webgl: true });

/** Counts the WebGL contexts a page asks for (window.__webglContexts). */
const COUNT_WEBGL = () => {
  window.__webglContexts = 0;
  const original = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function getContext(kind, ...rest) {
    if (kind === 'webgl2' || kind === 'webgl') window.__webglContexts += 1;
    return original.call(this, kind, ...rest);
  };
};

async function openPage() {
  const page = await harness.browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  page.on('console', (m) => m.type() === 'error' && console.error('console:', m.text()));
  await page.addInitScript(COUNT_WEBGL);
  await page.goto(`${harness.server.origin}/`);
  await page.waitForFunction(() => Boolean(window.__grade));
  return page;
}

describe('graded photo bitmaps in Chromium', { skip }, () => {
  it('sizes the canvas, pre-scales large sources, and grades neutral photos without the GPU', async () => {
    const page = await openPage();
    const r = await page.evaluate(async () => {
      const g = window.__grade;
      const photo = g.makePhoto(400, 300);
      const neutral = g.graded.gradePhotoBitmap(photo, { skinProtection: 50, lutId: 'kodak-gold-200', lutIntensity: 0 }, 100.4, 75.6);
      const contextsAfterNeutral = window.__webglContexts;
      const tiny = g.graded.gradePhotoBitmap(photo, { exposure: 1 }, 0.4, 10);
      const errors = [];
      for (const a of [{ lutId: 'cube:gone', lutIntensity: 40 }, { syncLutId: 'match:1:?', syncStrength: 40, lutId: 'cube:gone', lutIntensity: 0 }]) {
        try {
          g.graded.gradePhotoBitmap(photo, a, 100, 75);
        } catch (error) {
          errors.push([error.name, error.code, error.message]);
        }
      }
      return { neutral: [neutral.width, neutral.height], contextsAfterNeutral, tiny: [tiny.width, tiny.height], errors, contexts: window.__webglContexts };
    });
    assert.deepEqual(r.neutral, [100, 76]);
    assert.equal(r.contextsAfterNeutral, 0);
    assert.deepEqual(r.tiny, [1, 10]);
    assert.ok(r.contexts >= 1);
    assert.deepEqual(r.errors, [
      ['ColorPipelineError', 'unknown_lut', 'Unknown LUT cube:gone'],
      ['ColorPipelineError', 'unknown_lut', 'Unknown colour sync table match:1:?'],
    ]);
    await page.close();
  });

  it('a 4000 px photo graded to 1000 px matches the 1000 px photo graded there (mean within 3/255)', async () => {
    const page = await openPage();
    const r = await page.evaluate(() => {
      const g = window.__grade;
      const big = g.makePhoto(4000, 3000, 8);
      const small = g.createCanvas(1000, 750);
      const ctx = small.getContext('2d');
      ctx.imageSmoothingQuality = 'high';
      ctx.drawImage(big, 0, 0, 1000, 750);
      const grade = { exposure: 0.2, clarity: 50, skinSmoothing: 60, halation: 50, halationSpread: 40, filmBlur: 30, grain: 40, paperTexture: 30, vignette: 30, motionBlur: 20, motionBlurAngle: 20 };
      const a = g.pixelsOf(g.graded.gradePhotoBitmap(big, grade, 1000, 750)).data;
      const b = g.pixelsOf(g.graded.gradePhotoBitmap(small, grade, 1000, 750)).data;
      let sum = 0;
      let n = 0;
      for (let i = 0; i < a.length; i += 1) {
        if (i % 4 === 3) continue;
        sum += Math.abs(a[i] - b[i]);
        n += 1;
      }
      return { mean: sum / n, engine: g.gradeRenderer.engine() };
    });
    assert.equal(r.engine, 'gpu');
    assert.ok(r.mean <= 3, `mean ${r.mean}`);
    await page.close();
  });

  it('makes URLs at bucketed sizes in the source’s format; a neutral grade is a plain resize without a GPU context', async () => {
    const page = await openPage();
    const r = await page.evaluate(async () => {
      const g = window.__grade;
      const big = await g.photoUrl(5000, 3750);
      const neutralUrl = await g.graded.gradedPhotoUrl({ sourceUrl: big, adjustments: { skinProtection: 50 }, longEdgePx: 300 });
      const contexts = window.__webglContexts;
      const neutral = await g.pixelsAt(neutralUrl);
      const jpeg = await g.graded.gradedPhotoUrl({ sourceUrl: big, adjustments: { exposure: 0.3 }, longEdgePx: 300 });
      const jpegType = (await (await fetch(jpeg)).blob()).type;
      const pngSource = g.makePhoto(640, 480).toDataURL('image/png');
      const png = await g.graded.gradedPhotoUrl({ sourceUrl: pngSource, adjustments: { exposure: 0.3 }, longEdgePx: 5000 });
      const pngImage = await g.pixelsAt(png);
      const again = await g.graded.gradedPhotoUrl({ sourceUrl: big, adjustments: { exposure: 0.3 }, longEdgePx: 290 });
      return {
        neutral: [neutral.width, neutral.height], contexts, jpegType, jpegSame: again === jpeg,
        pngType: (await (await fetch(png)).blob()).type, png: [pngImage.width, pngImage.height],
      };
    });
    assert.deepEqual(r.neutral, [384, 288]);
    assert.equal(r.contexts, 0);
    assert.equal(r.jpegType, 'image/jpeg');
    assert.ok(r.jpegSame, 'a request in the same bucket reuses the bitmap');
    assert.equal(r.pngType, 'image/png');
    assert.deepEqual(r.png, [640, 480]);
    await page.close();
  });

  it('grades without an unknown table, and does not keep such results or ones made without their texture', async () => {
    const page = await openPage();
    // One leak overlay is served; the dust overlay is missing (404).
    const leakPng = execFileSync('convert', ['-size', '80x120', 'gradient:#ff8040-black', 'png:-']);
    await page.route('**/vault-assets/overlays/607a46c4dbc9.png', (route) => route.fulfill({ status: 200, contentType: 'image/png', body: leakPng }));
    const r = await page.evaluate(async () => {
      const g = window.__grade;
      const src = await g.photoUrl(320, 240);
      const url = (adjustments) => g.graded.gradedPhotoUrl({ sourceUrl: src, adjustments, longEdgePx: 320 });
      const onlyUnknown = await url({ lutId: 'cube:gone', lutIntensity: 80 });
      const withUnknown = [await url({ lutId: 'cube:gone', lutIntensity: 80, exposure: 0.4 }), await url({ lutId: 'cube:gone', lutIntensity: 80, exposure: 0.4 })];
      const plain = await url({ exposure: 0.4 });
      const same = JSON.stringify((await g.pixelsAt(withUnknown[0])).data) === JSON.stringify((await g.pixelsAt(plain)).data);
      const dust = [await url({ dustScratches: 50, dustTexture: 'ovl-acfce6b6d416' }), await url({ dustScratches: 50, dustTexture: 'ovl-acfce6b6d416' })];
      const leak = [await url({ lightLeak: 60, lightLeakTexture: 'ovl-607a46c4dbc9' }), await url({ lightLeak: 60, lightLeakTexture: 'ovl-607a46c4dbc9' })];
      const builtIn = await url({ lightLeak: 60 });
      const leakDiffers = JSON.stringify((await g.pixelsAt(leak[0])).data) !== JSON.stringify((await g.pixelsAt(builtIn)).data);
      // A .cube look registered again under its id is graded again.
      const cube = (k) => `LUT_3D_SIZE 2\n${Array.from({ length: 8 }, (_, i) => `${(i & 1) * k} ${(i >> 1) & 1} ${(i >> 2) & 1}`).join('\n')}`;
      g.registerCubeLut('cube:Again', cube(1));
      const first = await url({ lutId: 'cube:Again', lutIntensity: 100 });
      g.registerCubeLut('cube:Again', cube(0.5));
      const second = await url({ lutId: 'cube:Again', lutIntensity: 100 });
      const redA = (await g.pixelsAt(first)).data[0];
      const redB = (await g.pixelsAt(second)).data[0];
      return { onlyUnknown: onlyUnknown === src, withUnknown: withUnknown[0] !== withUnknown[1], same, dust: dust[0] !== dust[1], leak: leak[0] === leak[1], leakDiffers, cube: first !== second && redB < redA };
    });
    assert.deepEqual(r, { onlyUnknown: true, withUnknown: true, same: true, dust: true, leak: true, leakDiffers: true, cube: true });
    await page.close();
  });

  it('keeps 64 bitmaps, revokes what falls out unless a view still holds it', async () => {
    const page = await openPage();
    const r = await page.evaluate(async () => {
      const g = window.__grade;
      const src = await g.photoUrl(64, 48);
      const url = (i) => g.graded.gradedPhotoUrl({ sourceUrl: src, adjustments: { exposure: i / 100 + 0.01 }, longEdgePx: 64 });
      const held = await url(0);
      const release = g.graded.retainGradedPhotoUrl(held);
      const loose = await url(1);
      for (let i = 2; i < 70; i += 1) await url(i);
      await new Promise((resolve) => setTimeout(resolve, 50));
      const loads = async (u) => fetch(u).then((res) => res.ok, () => false);
      const before = { held: await loads(held), loose: await loads(loose), stats: g.graded.gradedCacheStats() };
      release();
      await new Promise((resolve) => setTimeout(resolve, 50));
      return { before, heldAfterRelease: await loads(held), latest: await loads(await url(69)) };
    });
    assert.deepEqual(r.before, { held: true, loose: false, stats: { entries: 64, detached: 0, liveUrls: 65 } });
    assert.equal(r.heldAfterRelease, false);
    assert.equal(r.latest, true);
    await page.close();
  });

  it('after 65 and more previews a second view of the spread keeps its photos, and so does the first', async () => {
    const page = await openPage();
    const r = await page.evaluate(async () => {
      const g = window.__grade;
      // Stored documents never carry blob URLs for photos: data URLs stand in for the proxies.
      const sources = [[300, 200, 1], [300, 200, 2], [200, 300, 3]].map(([w, h, seed]) => g.makePhoto(w, h, seed).toDataURL('image/jpeg', 0.9));
      const document = { assets: sources.map((url, i) => ({ id: `a${i}`, previewUrl: url, thumbUrl: url })) };
      const spread = {
        id: 's1',
        nodes: sources.map((_, i) => ({
          id: `p${i}`, type: 'photo', visible: true, assetId: `a${i}`, transform: { x: 0, y: 0, width: 300, height: 200 },
          adjustments: { exposure: 0.2 * (i + 1), lutId: 'kodak-portra-400', lutIntensity: 60 },
        })),
      };
      const shown = (view) => [...globalThis.document.querySelectorAll(`[data-view="${view}"] img`)].map((img) => img.getAttribute('src'));
      const settle = async (view) => {
        const done = () => shown(view).length === 3 && shown(view).every((src) => src && src.startsWith('blob:'));
        for (let i = 0; i < 200 && !done(); i += 1) await new Promise((res) => setTimeout(res, 50));
      };
      g.mountView('first', document, spread, 1);
      await settle('first');
      const firstUrls = shown('first');
      const previewSource = await g.photoUrl(80, 60, 'image/jpeg', 9);
      for (let i = 0; i < 70; i += 1) {
        await g.graded.gradedPhotoUrl({ sourceUrl: previewSource, adjustments: { exposure: 0.5, hslRedSat: i + 1 }, longEdgePx: 80 });
      }
      g.mountView('second', document, spread, 1);
      await settle('second');
      await new Promise((res) => setTimeout(res, 100));
      const loads = async (u) => fetch(u).then((res) => res.ok, () => false);
      const check = async (view) => Promise.all(shown(view).map(loads));
      const result = { firstUrls, first: await check('first'), second: await check('second'), sameAsBefore: JSON.stringify(shown('first')) === JSON.stringify(firstUrls) };
      g.unmountView('first');
      g.unmountView('second');
      await new Promise((res) => setTimeout(res, 100));
      result.afterUnmount = await Promise.all(firstUrls.map(loads));
      return result;
    });
    assert.equal(r.firstUrls.filter((u) => u.startsWith('blob:')).length, 3);
    assert.deepEqual(r.first, [true, true, true]);
    assert.deepEqual(r.second, [true, true, true]);
    assert.ok(r.sameAsBefore);
    // Once no view holds them, the evicted bitmaps go.
    assert.deepEqual(r.afterUnmount, [false, false, false]);
    await page.close();
  });
});
