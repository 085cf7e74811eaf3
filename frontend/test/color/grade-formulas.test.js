// The CPU grade against an independent numpy port of the formulas: the tone
// grade, the luminance prediction, the HSL mixer and the per-pixel steps of
// the software grade, on ramps, skin tones, greys and scattered colours,
// with each key at its minimum and maximum.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { converter } from 'culori';
import {
  referenceToneGrade, gradedLuminance, applyHslRgb, HSL_BANDS, filmFrameWindowTransform, filmTextureTransform,
} from '../../src/color/grade-reference.js';
import { gradePlan } from '../../src/color/grade-plan.js';
import { isNeutralGrade } from '../../src/color/grade-rules.js';
import { linToOklab, srgbToLinear } from '../../src/color/grade-math.js';
import { gradeImageData, toneKernel, applyToneKernel } from '../../src/color/grade-software.js';
import { toneParams, applyToneSteps } from '../../src/color/grade-reference.js';
import { lutData } from '../../src/color/lut-registry.js';
import { builtInLooks } from '../../src/color/built-in-looks.js';
import { runPythonJson } from '../support/python.js';
import { colourSet, imageOf, maxDiff } from './fixtures.js';

const PORT = fileURLToPath(new URL('./grade_port.py', import.meta.url));
const unit = (c) => c.map((v) => v / 255);
/** Runs several requests of the port in one interpreter. */
const port = (requests) => runPythonJson(PORT, { kind: 'batch', requests });

/** Tone keys at their minimum and maximum, one at a time, and a few together. */
const TONE_CASES = [
  ...[
    ['exposure', -2, 2], ['contrast', -100, 100], ['highlights', -100, 100], ['shadows', -100, 100],
    ['whites', -100, 100], ['blacks', -100, 100], ['temperature', -100, 100], ['tint', -100, 100],
    ['vibrance', -100, 100], ['saturation', -100, 100], ['dehaze', -100, 100], ['shoulder', 0, 100],
  ].flatMap(([key, lo, hi]) => [{ [key]: lo }, { [key]: hi }]),
  { exposure: 0.45, contrast: 22, highlights: -35, shadows: 28, whites: 10, blacks: -12, temperature: 18, tint: 6, vibrance: 25, saturation: -10, shoulder: 40 },
  { exposure: -0.8, saturation: -15, dehaze: 35, contrast: -40 },
];

describe('tone grade and luminance prediction', () => {
  const colours = colourSet(120).map(unit);

  it('referenceToneGrade equals the numpy port within 2/255 for every key at its ends', () => {
    const answers = port(TONE_CASES.map((adjustments) => ({ kind: 'tone', colours, adjustments })));
    TONE_CASES.forEach((adjustments, n) => {
      const want = answers[n].colours;
      colours.forEach(([r, g, b], i) => {
        const got = referenceToneGrade(r, g, b, adjustments);
        for (let c = 0; c < 3; c += 1) {
          assert.ok(Math.abs(got[c] - want[i][c]) * 255 <= 2, `${JSON.stringify(adjustments)} colour ${i}: ${got} vs ${want[i]}`);
        }
      });
    });
  });

  it('gradedLuminance follows the port and is the identity for a neutral grade', () => {
    const values = [0, 0.001, 0.01, 0.05, 0.18, 0.3, 0.5, 0.75, 0.9, 1];
    const cases = [{}, ...TONE_CASES.slice(-4)];
    const answers = port(cases.map((adjustments) => ({ kind: 'luminance', values, adjustments })));
    cases.forEach((adjustments, n) => {
      values.forEach((v, i) => assert.ok(Math.abs(gradedLuminance(v, adjustments) - answers[n].values[i]) < 2e-3, `${v}`));
    });
    for (const v of values) assert.ok(Math.abs(gradedLuminance(v, {}) - v) < 1e-9);
    // Missing keys count as 0, a brighter grade predicts a brighter photo.
    assert.ok(gradedLuminance(0.18, { exposure: 1 }) > gradedLuminance(0.18, {}));
  });
});

describe('HSL mixer', () => {
  const bandKeys = (band, [h, s, l]) => ({ [`hsl${band}Hue`]: h, [`hsl${band}Sat`]: s, [`hsl${band}Lum`]: l });
  const CASES = [
    bandKeys('Red', [100, 0, 0]), bandKeys('Blue', [0, 100, 0]), bandKeys('Green', [-100, -100, -100]),
    bandKeys('Magenta', [-60, 40, 80]),
    { ...bandKeys('Orange', [20, -40, 30]), ...bandKeys('Aqua', [-50, 60, -20]), ...bandKeys('Yellow', [80, 80, -80]), ...bandKeys('Purple', [30, -100, 60]) },
  ];

  it('the OKLab conversion agrees with culori to 1e-4', () => {
    const oklab = converter('oklab');
    for (const [r, g, b] of colourSet(60).map(unit)) {
      const mine = linToOklab(srgbToLinear(r), srgbToLinear(g), srgbToLinear(b));
      const theirs = oklab({ mode: 'rgb', r, g, b });
      assert.ok(Math.abs(mine[0] - theirs.l) < 1e-4 && Math.abs(mine[1] - theirs.a) < 1e-4 && Math.abs(mine[2] - theirs.b) < 1e-4,
        `${[r, g, b]}: ${mine} vs ${JSON.stringify(theirs)}`);
    }
  });

  it('applyHslRgb equals the numpy port within 2/255', () => {
    const colours = colourSet(200).map(unit);
    const answers = port(CASES.map((adjustments) => ({ kind: 'hsl', colours, adjustments })));
    CASES.forEach((adjustments, n) => {
      const want = answers[n].colours;
      colours.forEach(([r, g, b], i) => {
        const got = applyHslRgb(r, g, b, adjustments);
        for (let c = 0; c < 3; c += 1) assert.ok(Math.abs(got[c] - want[i][c]) * 255 <= 2, `${JSON.stringify(adjustments)} ${i}: ${got} vs ${want[i]}`);
      });
    });
  });

  const hueOf = (rgb) => {
    const [, a, b] = linToOklab(...rgb.map(srgbToLinear));
    return ((Math.atan2(b, a) * 180) / Math.PI + 360) % 360;
  };
  /** An sRGB colour of OKLCH lightness L, chroma C and hue h (degrees), inside the gamut. */
  const oklchColour = (L, C, h) => {
    const rgb = converter('rgb')({ mode: 'oklch', l: L, c: C, h });
    return [rgb.r, rgb.g, rgb.b];
  };

  it('mixes a hue of 20° between the magenta and red bands; greys never change', () => {
    const colour = oklchColour(0.6, 0.1, 20);
    assert.ok(Math.abs(hueOf(colour) - 20) < 0.5);
    // 20° lies (20 + 360 − 335) / (29 + 360 − 335) = 45/54 of the way from magenta to red.
    const onlyRed = applyHslRgb(...colour, { hslRedHue: 100 });
    const onlyMagenta = applyHslRgb(...colour, { hslMagentaHue: 100 });
    const shiftRed = hueOf(onlyRed) - hueOf(colour);
    const shiftMagenta = hueOf(onlyMagenta) - hueOf(colour);
    assert.ok(Math.abs(shiftRed - 25 * (45 / 54)) < 0.6, `red share ${shiftRed}`);
    assert.ok(Math.abs(shiftMagenta - 25 * (9 / 54)) < 0.6, `magenta share ${shiftMagenta}`);
    const every = Object.fromEntries(HSL_BANDS.flatMap((b) => b.keys.map((k) => [k, 100])));
    for (const v of [0, 0.2, 0.5, 0.8, 1]) assert.deepEqual(applyHslRgb(v, v, v, every), [v, v, v]);
  });

  it('a strong saturation boost on a saturated blue keeps hue and lightness and gives up only what sRGB cannot show', () => {
    const blue = oklchColour(0.45, 0.2, 262);
    const [L0] = linToOklab(...blue.map(srgbToLinear));
    const out = applyHslRgb(...blue, { hslBlueSat: 100 });
    const [L1, a1, b1] = linToOklab(...out.map(srgbToLinear));
    assert.ok(Math.abs(hueOf(out) - hueOf(blue)) <= 0.5, `hue ${hueOf(blue)} → ${hueOf(out)}`);
    assert.ok(Math.abs(L1 - L0) < 0.005, `lightness ${L0} → ${L1}`);
    const C1 = Math.hypot(a1, b1);
    assert.ok(C1 > 0.2 && C1 < 0.2 * 1.55, `chroma ${C1}`);
    // The result sits on the gamut edge: one channel at 0 or 1.
    assert.ok(out.some((v) => v < 2 / 255 || v > 253 / 255), `${out}`);
  });
});

describe('software grade, per-pixel steps', () => {
  const colours = colourSet(24 * 16);
  const image = imageOf(colours, 24, 16);
  const table = (id) => {
    const t = lutData(id);
    return { size: t.size, data: [...t.data] };
  };
  const CASES = [
    ...TONE_CASES,
    { skinToneWarmth: 50 }, { skinToneWarmth: -50, vibrance: 80 },
    { vignette: 100 }, { vignette: -100 },
    { lightLeak: 100, lightLeakAngle: 0 }, { lightLeak: 60, lightLeakAngle: 135 }, { lightLeak: 100, lightLeakAngle: 300 },
    { hslRedSat: 80, hslBlueHue: -60, hslGreenLum: 50, saturation: 20 },
    { lutId: 'kodak-portra-400', lutIntensity: 100, skinProtection: 0 },
    { lutId: 'fuji-pro-400h', lutIntensity: 80, skinProtection: 70 },
    { lutId: 'cinema-teal-amber', lutIntensity: 60, skinProtection: 100, contrast: 15 },
    { lutId: 'bw-ilford-hp5', lutIntensity: 100, exposure: 0.3, hslOrangeSat: 40, vignette: 30, lightLeak: 40, lightLeakAngle: 45 },
  ];

  it('gradeImageData equals the numpy port within 2/255', () => {
    const answers = port(CASES.map((adjustments) => ({
      kind: 'grade', width: image.width, height: image.height, pixels: [...image.data], adjustments,
      lut: adjustments.lutId ? table(adjustments.lutId) : null,
    })));
    CASES.forEach((adjustments, n) => {
      const want = answers[n].pixels;
      const got = gradeImageData(image, adjustments).data;
      assert.ok(maxDiff(got, want) <= 2, `${JSON.stringify(adjustments)}: off by ${maxDiff(got, want)}`);
    });
  });

  it('grades per-pixel steps in place when asked, and others into new pixels', () => {
    for (const adjustments of [{ lutId: 'kodak-portra-400', lutIntensity: 100 }, { contrast: 30, vignette: 40 }, { clarity: 40 }]) {
      const want = gradeImageData(image, adjustments).data;
      const copy = { ...image, data: new Uint8ClampedArray(image.data) };
      const got = gradeImageData(copy, adjustments, { inPlace: true });
      assert.deepEqual([...got.data], [...want], JSON.stringify(adjustments));
      assert.equal(got.data === copy.data, !adjustments.clarity, JSON.stringify(adjustments));
      if (adjustments.clarity) assert.deepEqual([...copy.data], [...image.data]);
    }
  });

  it('the tone steps read through their table give the powers of the formula within 1e-6', () => {
    // Every 8-bit grey (luma on every table step region, 0 and 1 included) and the colour set.
    const inputs = [...Array.from({ length: 256 }, (_, i) => [i, i, i]), ...colours].map(unit);
    const cases = [...TONE_CASES, {}, { shadows: 100, highlights: -100, blacks: 100, whites: -100 }, { blacks: -0.001 }];
    for (const adjustments of cases) {
      const exact = toneParams(adjustments);
      const kernel = toneKernel(exact);
      let worst = 0;
      for (const c of inputs) {
        const want = applyToneSteps([...c], exact);
        const got = applyToneKernel([...c], kernel);
        for (let k = 0; k < 3; k += 1) worst = Math.max(worst, Math.abs(got[k] - want[k]));
      }
      assert.ok(worst <= 1e-6, `${JSON.stringify(adjustments)}: off by ${worst}`);
    }
  });

  it('the built-in leak follows the frame window, mirrored for a flipped layer', () => {
    const adjustments = { lightLeak: 90, lightLeakAngle: 20 };
    const frames = [{ x: 0.25, y: 0.1, width: 0.5, height: 0.6, flipX: false }, { x: 0.1, y: 0, width: 0.7, height: 1, flipX: true }];
    const answers = port(frames.map((frame) => ({ kind: 'grade', width: 24, height: 16, pixels: [...image.data], adjustments, frame })));
    frames.forEach((frame, n) => {
      const got = gradeImageData(image, adjustments, { textures: { frame } }).data;
      assert.ok(maxDiff(got, answers[n].pixels) <= 2, `${JSON.stringify(frame)}: ${maxDiff(got, answers[n].pixels)}`);
    });
  });

  it('the twenty built-in looks are sampled from their formulas at 33³', () => {
    const ids = builtInLooks.map((l) => l.id);
    // Every 7th entry (7 is prime to 33, so every grid line is visited).
    const step = 7;
    const want = runPythonJson(PORT, { kind: 'looks', ids, step }).tables;
    for (const id of ids) {
      const t = lutData(id);
      assert.equal(t.size, 33);
      let worst = 0;
      for (let n = 0, i = 0; i < 33 ** 3; n += 1, i += step) {
        for (let c = 0; c < 3; c += 1) worst = Math.max(worst, Math.abs(t.data[i * 4 + c] - want[id][n * 3 + c]));
        assert.equal(t.data[i * 4 + 3], 1);
      }
      assert.ok(worst < 1e-6, `${id}: ${worst}`);
    }
  });
});

describe('film texture placement', () => {
  const apply = (xf, u, v) => [xf[0] * u + xf[1] * v + xf[2], xf[3] * u + xf[4] * v + xf[5]];
  const corners = [[0, 0], [1, 0], [0, 1], [1, 1]];

  it('maps the frame window onto 0..1, mirrored for a flipped layer', () => {
    const frame = { x: 0.2, y: 0.1, width: 0.5, height: 0.8, flipX: false };
    const xf = filmFrameWindowTransform(frame);
    assert.deepEqual(apply(xf, 0.2, 0.1).map((n) => +n.toFixed(12)), [0, 0]);
    assert.deepEqual(apply(xf, 0.7, 0.9).map((n) => +n.toFixed(12)), [1, 1]);
    // A flipped layer shows photo column u at 1 − u of its picture box, where the window is measured.
    const flipped = filmFrameWindowTransform({ ...frame, flipX: true });
    assert.deepEqual(apply(flipped, 0.8, 0.1).map((n) => +n.toFixed(12)), [0, 0]);
    assert.deepEqual(apply(flipped, 0.3, 0.9).map((n) => +n.toFixed(12)), [1, 1]);
    // Sizes that are not positive, and positions that are not finite, fall back.
    assert.deepEqual(filmFrameWindowTransform({ x: Number.NaN, y: 0, width: 0, height: -1 }), [1, 0, -0, 0, 1, -0]);
  });

  it('turns the texture about the window centre and scales it by the least factor that still covers the window', () => {
    for (const [aspect, textureAspect, angle] of [[1.5, 0.8, 0], [1.5, 0.8, 30], [0.66, 1.25, 90], [1, 1, 45], [2, 0.5, 200]]) {
      const frame = { x: 0.1, y: 0.2, width: 0.6, height: 0.7, flipX: false };
      const xf = filmTextureTransform(aspect, textureAspect, angle, frame);
      // The window's corners, in photo coordinates, land inside the texture...
      const mapped = corners.map(([a, b]) => apply(xf, frame.x + a * frame.width, frame.y + b * frame.height));
      for (const [s, t] of mapped) assert.ok(s > -1e-9 && s < 1 + 1e-9 && t > -1e-9 && t < 1 + 1e-9, `${[aspect, textureAspect, angle]}: ${s}, ${t}`);
      // ...and one of them touches its edge: no smaller texture would do.
      const reach = Math.max(...mapped.flatMap(([s, t]) => [Math.abs(s - 0.5), Math.abs(t - 0.5)]));
      assert.ok(Math.abs(reach - 0.5) < 1e-9, `${[aspect, textureAspect, angle]}: reach ${reach}`);
      // The window centre is the texture centre.
      const [cs, ct] = apply(xf, frame.x + frame.width / 2, frame.y + frame.height / 2);
      assert.ok(Math.abs(cs - 0.5) < 1e-9 && Math.abs(ct - 0.5) < 1e-9);
    }
    // No turn, matching aspects: the texture is the window.
    const plain = filmTextureTransform(2, 2, 0, { x: 0, y: 0, width: 1, height: 1 });
    assert.deepEqual(plain.map((n) => +n.toFixed(12)), [1, 0, 0, 0, 1, 0]);
  });
});

describe('software grade, film textures and passes', () => {
  const image = imageOf(colourSet(40 * 30), 40, 30);
  const dust = imageOf([[255, 255, 255]], 16, 16);
  const frame = { x: 0.25, y: 0, width: 0.5, height: 1, flipX: false };

  it('draws a chosen dust texture only inside the frame window, in place of the procedural dust', () => {
    const withTexture = gradeImageData(image, { dustScratches: 40 }, { textures: { dust: { key: 'd', image: dust }, frame } }).data;
    const procedural = gradeImageData(image, { dustScratches: 40 }, { textures: { frame } }).data;
    const untouched = image.data;
    let inside = 0;
    for (let y = 0; y < 30; y += 1) {
      for (let x = 0; x < 40; x += 1) {
        const i = (y * 40 + x) * 4;
        const u = (x + 0.5) / 40;
        if (u < 0.25 || u > 0.75) {
          // Outside the window the texture adds nothing (and no procedural dust is drawn).
          assert.deepEqual([...withTexture.slice(i, i + 3)], [...untouched.slice(i, i + 3)], `${x},${y}`);
        } else {
          inside += withTexture[i] - untouched[i];
        }
      }
    }
    assert.ok(inside > 0, 'the white dust brightens the window');
    assert.notDeepEqual([...withTexture], [...procedural]);
  });

  it('plans no motion pass for a blur of 0.004, though the grade is not neutral', () => {
    const plan = gradePlan({ motionBlur: 0.004 }, { width: 40, height: 30, srcWidth: 40, srcHeight: 30 });
    assert.equal(plan.motion, null);
    assert.equal(isNeutralGrade({ motionBlur: 0.004 }), false);
    assert.deepEqual([...gradeImageData(image, { motionBlur: 0.004 }).data], [...image.data]);
    // The soft pass keeps its radius near 12 pass pixels: 70 → 0.042 of the long edge, 286 px across.
    assert.deepEqual(gradePlan({ blur: 70 }, { width: 4000, height: 3000, srcWidth: 4000, srcHeight: 3000 }).soft.size, [286, 214]);
    assert.deepEqual(gradePlan({ blur: 0.5 }, { width: 100, height: 50, srcWidth: 100, srcHeight: 50 }).soft.size, [100, 50]);
  });
});
