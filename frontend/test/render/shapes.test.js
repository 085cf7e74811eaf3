// Frame and shape outlines drawn alone by rsvg-convert at 1000 × 1000: the
// share of the square they fill is the shape's area, so a wrong vertex, a
// curve drawn the wrong way or a missing close shows at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { shapePath, frameShapePath, roundedRectPath, FRAME_SHAPE_CYCLE } from '../../src/render/geometry.js';
import { hasTool, rsvgPng, alphaMean } from './support/scene.js';

const skip = hasTool('rsvg-convert') && hasTool('convert') ? false : 'rsvg-convert or ImageMagick is missing';

function filledFraction(d) {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100"><path d="${d}" fill="#000"/></svg>`;
  const out = rsvgPng(svg, 1000, 1000);
  try {
    return alphaMean(out.png);
  } finally {
    out.remove();
  }
}

const UNIT = { x: 0, y: 0, width: 100, height: 100 };

test('shape outlines fill the areas their geometry gives', { skip }, () => {
  const expected = {
    ellipse: Math.PI / 4,
    circle: Math.PI / 4,
    diamond: 0.5,
    hexagon: 0.75,
    octagon: 0.8284,
    parallelogram: 0.82,
    trapezoid: 0.82,
    star: 0.2807,
    rect: 1,
    pill: 1 - (4 - Math.PI) * 0.25,
  };
  for (const [name, area] of Object.entries(expected)) {
    const got = filledFraction(shapePath(name, UNIT));
    assert.ok(Math.abs(got - area) <= 0.003, `${name}: filled ${got}, expected ${area}`);
  }
});

test('rounded corners: radii shrink with the mat, are scaled together when a side is too short, derived radii follow the box', { skip }, () => {
  // rect with corner radius 20 drawn inset by 5: radius 15 on a 90-unit box
  const inner = { x: 5, y: 5, width: 90, height: 90 };
  const r15 = filledFraction(frameShapePath({ frameShape: 'rect', cornerRadius: 20 }, inner, 5));
  assert.ok(Math.abs(r15 - (8100 - (4 - Math.PI) * 225) / 10000) <= 0.003, `inset radius: ${r15}`);
  // radii 80 + 80 on a 100-unit side are scaled to 50 + 50: a circle-ended pill
  const scaled = filledFraction(roundedRectPath(UNIT, [80, 80, 80, 80]));
  assert.ok(Math.abs(scaled - Math.PI / 4) <= 0.003, `scaled radii: ${scaled}`);
  // "rounded" without a corner radius: 0.12 × the shorter side
  const rounded = filledFraction(frameShapePath({ frameShape: 'rounded', cornerRadius: 0 }, UNIT, 0));
  assert.ok(Math.abs(rounded - (1 - (4 - Math.PI) * 0.0144)) <= 0.003, `rounded: ${rounded}`);
});

test('every frame shape has an outline; an empty box gives none; an unknown name is refused', () => {
  for (const name of FRAME_SHAPE_CYCLE) {
    assert.match(shapePath(name, UNIT), /^M[\d.]+ [\d.]+ .*Z$/, name);
    assert.equal(shapePath(name, { x: 0, y: 0, width: 0, height: 10 }), '', `${name} on an empty box`);
  }
  assert.equal(shapePath('line', UNIT), 'M0 50 H100');
  assert.equal(shapePath('rect', UNIT), 'M0 0 H100 V100 H0 Z', 'all radii 0: a plain rectangle');
  assert.throws(() => shapePath('blob', UNIT), { message: 'Unhandled shape: blob' });
  assert.throws(() => frameShapePath({ frameShape: 'blob' }, UNIT), { message: 'Unhandled shape: blob' });
});
