// The grade in Chromium (WebGL2 through SwiftShader): the engine check and
// its table, GPU against software on the same fixtures, the HSL mixer and
// motion streaks measured on GPU output, context loss, and the size and
// texture errors.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { converter } from 'culori';
import { useHarness, hasChromium } from '../support/browser.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('./page/', import.meta.url)), { webgl: true });

async function openPage(setup) {
  const page = await harness.browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  if (setup) await page.addInitScript(setup);
  await page.goto(`${harness.server.origin}/`);
  await page.waitForFunction(() => Boolean(window.__grade));
  return page;
}

/** GPU and software renders of the same photo and grade: the largest and mean channel differences and the two means. */
const compareEngines = (page, cases, size = [96, 64]) => page.evaluate(({ cases, size }) => {
  const g = window.__grade;
  const photo = g.makePhoto(size[0], size[1], 3);
  const stats = (a, b) => {
    let worst = 0;
    let sum = 0;
    let n = 0;
    let meanA = 0;
    let meanB = 0;
    const sq = [0, 0];
    for (let i = 0; i < a.length; i += 1) {
      if (i % 4 === 3) continue;
      const d = Math.abs(a[i] - b[i]);
      worst = Math.max(worst, d);
      sum += d;
      meanA += a[i];
      meanB += b[i];
      sq[0] += a[i] * a[i];
      sq[1] += b[i] * b[i];
      n += 1;
    }
    meanA /= n;
    meanB /= n;
    return { worst, mean: sum / n, meanA, meanB, sdA: Math.sqrt(sq[0] / n - meanA ** 2), sdB: Math.sqrt(sq[1] / n - meanB ** 2) };
  };
  const out = {};
  for (const [name, adjustments, mask, extra] of cases) {
    const textures = {};
    if (extra?.leak) textures.leak = { key: 'leak-a', image: g.makePhoto(120, 180, 9) };
    if (extra?.dust) textures.dust = { key: 'dust-a', image: g.makePhoto(160, 200, 11) };
    if (extra?.frame) textures.frame = extra.frame;
    const gpu = g.renderWith('gpu', photo, size[0], size[1], adjustments, mask, undefined, textures);
    const soft = g.renderWith('software', photo, size[0], size[1], adjustments, mask, undefined, textures);
    out[name] = stats(gpu, soft);
  }
  g.gradeRenderer.setEngine('auto');
  return out;
}, { cases, size });

describe('grading in Chromium', { skip }, () => {
  it('checks the GPU at first use and picks it; the table says why', async () => {
    const page = await openPage();
    const table = await page.evaluate(() => window.__grade.gradeRenderer.capabilities());
    console.log('Chromium grading engine:', JSON.stringify(table));
    assert.equal(table.engine, 'gpu');
    assert.equal(table.webgl2, true);
    assert.equal(table.linearHalfFloat3d, true);
    assert.equal(table.floatTarget, true);
    assert.ok(table.readbackMaxDiff <= 3);
    assert.ok(table.maxOutputEdge >= 4096);
    await page.close();
  });

  it('falls back to software where WebGL2 does not start, and grades the same', async () => {
    const page = await openPage(() => {
      const original = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function getContext(kind, ...rest) {
        return kind === 'webgl2' ? null : original.call(this, kind, ...rest);
      };
    });
    const r = await page.evaluate(() => {
      const g = window.__grade;
      const table = g.gradeRenderer.capabilities();
      const photo = g.makePhoto(40, 30);
      const out = g.gradeRenderer.renderGraded(photo, 40, 30, { exposure: 0.5, lutId: 'kodak-gold-200', lutIntensity: 100 });
      const soft = g.gradeImageData(g.pixelsOf(photo), { exposure: 0.5, lutId: 'kodak-gold-200', lutIntensity: 100 });
      const px = g.pixelsOf(out).data;
      return { table, maxEdge: g.gradeRenderer.maxOutputEdge(), same: px.every((v, i) => v === soft.data[i]) };
    });
    assert.equal(r.table.engine, 'software');
    assert.equal(r.table.reason, 'WebGL2 is not available');
    assert.equal(r.maxEdge, 16384);
    assert.ok(r.same);
    await page.close();
  });

  it('GPU and software agree within 2/255 on the same fixtures, 3/255 with a table', async () => {
    const page = await openPage();
    await page.evaluate(() => {
      const lines = ['LUT_3D_SIZE 17'];
      for (let b = 0; b < 17; b += 1) for (let g = 0; g < 17; g += 1) for (let r = 0; r < 17; r += 1) {
        lines.push([(r / 16) ** 0.8, 0.1 + 0.8 * (g / 16), (b / 16) ** 1.3].join(' '));
      }
      window.__grade.registerCubeLut('cube:sync-test', lines.join('\n'));
      window.__grade.registerCubeLut('cube:look-test', lines.join('\n'));
    });
    const ellipse = { kind: 'ellipse', cx: 0.5, cy: 0.45, rx: 0.2, ry: 0.3 };
    const plain = [
      ['tone', { exposure: 0.4, contrast: 30, highlights: -40, shadows: 35, whites: 20, blacks: -25, temperature: 25, tint: -10, dehaze: 30, shoulder: 60 }],
      ['colour', { vibrance: 60, saturation: -30, skinToneWarmth: 40, vignette: 60 }],
      ['hsl', { hslRedHue: 60, hslOrangeSat: -70, hslBlueSat: 100, hslGreenLum: -50, hslMagentaHue: -80 }],
      ['black and white', { saturation: -100, contrast: 20 }],
      ['neighbourhood', { clarity: 70, skinSmoothing: 80, filmBlur: 50 }],
      ['halation', { halation: 90, halationSpread: 70, exposure: 0.8 }],
      ['chromatic', { chromatic: 100 }],
      ['motion', { motionBlur: 60, motionBlurAngle: 30 }],
      ['motion keeping the subject', { motionBlur: 80, motionBlurAngle: 100, motionBlurSubject: 90 }, ellipse],
      ['soft blur', { blur: 70, exposure: -0.8, saturation: -15 }],
      ['built-in leak', { lightLeak: 80, lightLeakAngle: 210 }, null, { frame: { x: 0.1, y: 0.05, width: 0.8, height: 0.9, flipX: true } }],
      ['leak and dust textures', { lightLeak: 70, lightLeakAngle: 40, dustScratches: 60, dustTexture: 'dust-a' }, null, { leak: true, dust: true }],
    ];
    const tables = [
      ['built-in look', { lutId: 'cinema-teal-amber', lutIntensity: 100, skinProtection: 60, contrast: 10 }],
      ['cube look', { lutId: 'cube:look-test', lutIntensity: 75 }],
      ['colour sync', { syncLutId: 'cube:sync-test', syncStrength: 80, clarity: 30 }],
    ];
    const a = await compareEngines(page, plain);
    const b = await compareEngines(page, tables);
    console.log('GPU against software:', JSON.stringify({ ...a, ...b }, (k, v) => (typeof v === 'number' ? Math.round(v * 100) / 100 : v)));
    for (const [name] of plain) assert.ok(a[name].worst <= 2, `${name}: ${JSON.stringify(a[name])}`);
    for (const [name] of tables) assert.ok(b[name].worst <= 3, `${name}: ${JSON.stringify(b[name])}`);
    await page.close();
  });

  it('noise effects agree by their statistics; grain spreads in proportion to its amount', async () => {
    const page = await openPage();
    const cases = [
      ['grain', { grain: 80, grainSize: 30 }],
      ['half the grain', { grain: 40, grainSize: 30 }],
      ['colour grain', { grain: 60, grainSize: 10, grainColor: 100 }],
      ['paper', { paperTexture: 100 }],
      ['built-in dust', { dustScratches: 90 }],
    ];
    // The texture alone: the graded photo minus the same photo graded without it, per engine.
    // 1000 px wide: two grid cells per pixel, averaged 2 × 2.
    const r = await page.evaluate((cases) => {
      const g = window.__grade;
      const photo = g.makePhoto(1000, 640, 5);
      const base = { contrast: 10 };
      const out = {};
      for (const engine of ['gpu', 'software']) {
        const plain = g.renderWith(engine, photo, 1000, 640, base);
        for (const [name, adjustments] of cases) {
          const px = g.renderWith(engine, photo, 1000, 640, { ...base, ...adjustments });
          let sum = 0;
          let sq = 0;
          let n = 0;
          for (let i = 0; i < px.length; i += 1) {
            if (i % 4 === 3 || plain[i] < 16 || plain[i] > 239) continue;
            const d = px[i] - plain[i];
            sum += d;
            sq += d * d;
            n += 1;
          }
          out[`${name} ${engine}`] = { mean: sum / n, sd: Math.sqrt(sq / n - (sum / n) ** 2) };
        }
      }
      g.gradeRenderer.setEngine('auto');
      return out;
    }, cases);
    console.log('noise statistics:', JSON.stringify(r, (k, v) => (typeof v === 'number' ? Math.round(v * 1000) / 1000 : v)));
    for (const [name] of cases) {
      const gpu = r[`${name} gpu`];
      const soft = r[`${name} software`];
      assert.ok(Math.abs(gpu.mean - soft.mean) < 1, `${name}: mean ${gpu.mean} vs ${soft.mean}`);
      // Sparse dust specks sit on the hash's far tail, where GPU float precision shows most.
      const tolerance = name === 'built-in dust' ? 0.15 : 0.1;
      assert.ok(gpu.sd > 0.5 && Math.abs(gpu.sd - soft.sd) / soft.sd < tolerance, `${name}: spread ${gpu.sd} vs ${soft.sd}`);
    }
    for (const engine of ['gpu', 'software']) {
      const ratio = r[`grain ${engine}`].sd / r[`half the grain ${engine}`].sd;
      assert.ok(Math.abs(ratio - 2) < 0.15, `${engine}: grain spread ratio ${ratio}`);
    }
    await page.close();
  });

  it('HSL on the GPU: a hue of 20° mixed between magenta and red, greys kept, a boosted blue keeps its hue', async () => {
    const page = await openPage();
    const rgb = converter('rgb');
    const byte = (c) => [c.r, c.g, c.b].map((v) => Math.round(Math.min(1, Math.max(0, v)) * 255));
    const colours = [
      byte(rgb({ mode: 'oklch', l: 0.6, c: 0.1, h: 20 })),
      byte(rgb({ mode: 'oklch', l: 0.45, c: 0.2, h: 262 })),
      [0, 0, 0], [128, 128, 128], [200, 200, 200], [255, 255, 255],
      byte(rgb({ mode: 'oklch', l: 0.7, c: 0.12, h: 142 })),
      byte(rgb({ mode: 'oklch', l: 0.5, c: 0.15, h: 330 })),
    ];
    const cases = [{ hslRedHue: 100 }, { hslMagentaHue: 100 }, { hslBlueSat: 100 }, { hslRedSat: -100, hslGreenLum: 80, hslMagentaSat: 60 }];
    const r = await page.evaluate(({ colours, cases }) => {
      const g = window.__grade;
      const photo = g.canvasOf(colours, colours.length, 1);
      const hue = ([r, gg, b]) => {
        const [, A, B] = g.linToOklab(...[r, gg, b].map((v) => g.srgbToLinear(v / 255)));
        return ((Math.atan2(B, A) * 180) / Math.PI + 360) % 360;
      };
      return cases.map((adjustments) => {
        const px = g.renderWith('gpu', photo, colours.length, 1, adjustments);
        const out = colours.map((_, i) => [px[i * 4], px[i * 4 + 1], px[i * 4 + 2]]);
        const cpu = colours.map((c) => g.applyHslRgb(...c.map((v) => v / 255), adjustments).map((v) => Math.round(v * 255)));
        return { out, cpu, hues: out.map(hue), inputHues: colours.map(hue) };
      });
    }, { colours, cases });
    r.forEach(({ out, cpu }, n) => out.forEach((c, i) => c.forEach((v, k) => assert.ok(Math.abs(v - cpu[i][k]) <= 2, `case ${n} colour ${i}: ${c} vs ${cpu[i]}`))));
    const [red, magenta, blue] = r;
    // Hue 20°: 45/54 of the red band's shift and 9/54 of the magenta band's.
    assert.ok(Math.abs(red.hues[0] - red.inputHues[0] - 25 * (45 / 54)) < 1, `${red.hues[0]}`);
    assert.ok(Math.abs(magenta.hues[0] - magenta.inputHues[0] - 25 * (9 / 54)) < 1, `${magenta.hues[0]}`);
    for (const { out } of r) for (const i of [2, 3, 4, 5]) assert.deepEqual(out[i], colours[i]);
    assert.ok(Math.abs(blue.hues[1] - blue.inputHues[1]) <= 0.5, `blue hue ${blue.inputHues[1]} → ${blue.hues[1]}`);
    await page.close();
  });

  it('motion blur streaks run along the set angle within 2°', async () => {
    const page = await openPage();
    const angles = [0, 30, 75, 135, 170];
    const measured = await page.evaluate((angles) => {
      const g = window.__grade;
      const size = 257;
      const dot = g.createCanvas(size, size);
      const ctx = dot.getContext('2d');
      ctx.fillStyle = '#000';
      ctx.fillRect(0, 0, size, size);
      ctx.fillStyle = '#fff';
      ctx.fillRect(127, 127, 3, 3);
      return angles.map((angle) => {
        const px = g.renderWith('gpu', dot, size, size, { motionBlur: 100, motionBlurAngle: angle });
        let m = 0;
        let mx = 0;
        let my = 0;
        for (let y = 0; y < size; y += 1) for (let x = 0; x < size; x += 1) {
          const v = px[(y * size + x) * 4];
          m += v;
          mx += v * x;
          my += v * y;
        }
        mx /= m;
        my /= m;
        let xx = 0;
        let yy = 0;
        let xy = 0;
        for (let y = 0; y < size; y += 1) for (let x = 0; x < size; x += 1) {
          const v = px[(y * size + x) * 4];
          xx += v * (x - mx) ** 2;
          yy += v * (y - my) ** 2;
          xy += v * (x - mx) * (y - my);
        }
        // Rows run downward: turn the image angle into the usual counter-clockwise one.
        return ((-0.5 * Math.atan2(2 * xy, xx - yy) * 180) / Math.PI + 180) % 180;
      });
    }, angles);
    angles.forEach((angle, i) => {
      const d = Math.abs(((measured[i] - angle + 90) % 180 + 180) % 180 - 90);
      assert.ok(d <= 2, `angle ${angle}: measured ${measured[i]}`);
    });
    await page.close();
  });

  it('recovers from a lost context once; a second loss is reported', async () => {
    const page = await openPage();
    const r = await page.evaluate(() => {
      const g = window.__grade;
      const renderer = g.gradeRenderer;
      const photo = g.makePhoto(64, 48);
      const grade = { exposure: 0.3, lutId: 'kodak-portra-800', lutIntensity: 100 };
      const first = g.pixelsOf(renderer.renderGraded(photo, 64, 48, grade)).data;
      const before = renderer.gl;
      before.getExtension('WEBGL_lose_context').loseContext();
      const again = g.pixelsOf(renderer.renderGraded(photo, 64, 48, grade)).data;
      const recovered = renderer.gl !== before && !renderer.gl.isContextLost() && again.every((v, i) => v === first[i]);
      // Now every attempt loses its context in the middle of the render.
      const { render, uploadImage } = renderer.gpu;
      let attempts = 0;
      renderer.gpu.render = function counted(...args) {
        attempts += 1;
        return render.apply(this, args);
      };
      renderer.gpu.uploadImage = function lossy(...args) {
        this.gl.getExtension('WEBGL_lose_context').loseContext();
        return uploadImage.apply(this, args);
      };
      let second = null;
      try {
        renderer.renderGraded(photo, 64, 48, grade);
      } catch (error) {
        second = { name: error.name, code: error.code, message: error.message };
      }
      Object.assign(renderer.gpu, { render, uploadImage });
      const after = g.pixelsOf(renderer.renderGraded(photo, 64, 48, grade)).data.every((v, i) => v === first[i]);
      return { recovered, attempts, second, after };
    });
    assert.ok(r.recovered);
    assert.equal(r.attempts, 2);
    assert.deepEqual(r.second, { name: 'ColorPipelineError', code: 'context_lost', message: 'The GPU context was lost while grading' });
    assert.ok(r.after);
    await page.close();
  });

  it('refuses bad sizes, a texture without pixels and unknown tables with their codes and texts', async () => {
    const page = await openPage();
    const r = await page.evaluate(() => {
      const g = window.__grade;
      const renderer = g.gradeRenderer;
      const photo = g.makePhoto(32, 24);
      const m = renderer.maxOutputEdge();
      const attempt = (...args) => {
        try {
          renderer.renderGraded(photo, ...args);
          return null;
        } catch (error) {
          return [error.code, error.message];
        }
      };
      return {
        m,
        tiny: attempt(0.4, 10, { exposure: 1 }),
        over: attempt(m + 1, 10, { exposure: 1 }),
        nan: attempt(Number.NaN, 10, { exposure: 1 }),
        empty: attempt(32, 24, { lightLeak: 50, lightLeakTexture: 'ovl-607a46c4dbc9' }, null, undefined, { leak: { key: 'ovl-607a46c4dbc9', image: new Image() } }),
        look: attempt(32, 24, { lutId: 'cube:none', lutIntensity: 50 }),
        sync: attempt(32, 24, { syncLutId: 'match:1:zz', syncStrength: 50 }),
        offLook: attempt(32, 24, { lutId: 'cube:none', lutIntensity: 0, exposure: 0.1 }),
      };
    });
    assert.ok(r.m >= 4096);
    assert.deepEqual(r.tiny, ['too_large', 'Invalid output size 0.4×10']);
    assert.deepEqual(r.over, ['too_large', `Output ${r.m + 1}×10 exceeds the GPU limit of ${r.m} px`]);
    assert.deepEqual(r.nan, ['too_large', 'Invalid output size NaN×10']);
    assert.deepEqual(r.empty, ['too_large', 'Film texture ovl-607a46c4dbc9 has no pixels']);
    assert.deepEqual(r.look, ['unknown_lut', 'Unknown LUT cube:none']);
    assert.deepEqual(r.sync, ['unknown_lut', 'Unknown colour sync table match:1:zz']);
    assert.equal(r.offLook, null);
    await page.close();
  });
});
