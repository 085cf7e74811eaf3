// The drawing budget against generated drawings of the kept grammar: groups,
// nested viewports, uses, masks, filters, pattern paints, dashes, blends and
// translucent groups, transformed. For every drawing the sanitiser accepts:
// - what the drawing plan reserves for its buffers at a zoom holds every
//   picture the engine makes for it, counted here one drawn copy at a time
//   (references expanded, paint and dashes inherited, scales multiplied),
//   and stays within the budget's own bound;
// - its dashes and outlines are within its path numbers, and what it paints
//   (shapes as large as they are, transparency layers) within its paint;
// - the cost counted while reading never passes the final one (reading it
//   again under its own cost as limits refuses nothing).
// A short run here; NUBO_FUZZ_RUNS=5000 node --test … for a long one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { BUFFER_PIXELS_MAX, DRAWING_LIMITS, bufferPixels } from '../../src/svg/budget.js';
import { SvgSanitizeError, sanitizeSvg } from '../../src/svg/sanitize.js';
import { FRAME, NS, drawing, markupOf } from './support/random-drawings.js';

const RUNS = Number(process.env.NUBO_FUZZ_RUNS) || 200;

// The outline each shape is drawn along, the numbers of its own outline, and its extent.
const LENGTH = { rect: 140, line: 100, circle: 40 * Math.PI, path: 100 };
const NUMBERS = { path: 6 };
const EXTENT = { rect: [40, 30], line: [60, 80], circle: [40, 40], path: [60, 40] };
const SCALE = /scale\(([\d.]+)\)/;
const own = (node, name) => node.style?.[name] ?? node.attrs?.[name];

/**
 * What the engine makes for a sanitised drawing over `box` at `ppu`, one
 * drawn copy at a time: {pixels of its pictures, numbers of its outlines
 * and dashes (a stroked outline four times), drawings it paints}. A picture
 * is as large as the shape it holds (widened by its stroke) or, for a
 * group, the drawing, enlarged by the element's scale; a tile as large as
 * the tile at that scale; neither past the engine's largest picture. What
 * is painted: each shape as large as it is, a transparency layer twice
 * what it covers.
 */
function drawnCost(result, box, ppu) {
  const ids = new Map();
  const index = (node) => {
    if (node.text !== undefined) return;
    if (node.attrs.id !== undefined && !ids.has(node.attrs.id)) ids.set(node.attrs.id, node);
    node.children.forEach(index);
  };
  index(result.root);
  const device = (box.width * ppu * box.height * ppu) / (FRAME * FRAME);
  const buffer = (scale, area = FRAME * FRAME) => Math.min(BUFFER_PIXELS_MAX, area * scale * scale * device);
  const target = (value) => {
    const m = /url\(#([^)]+)\)/.exec(value ?? '');
    return m ? ids.get(m[1]) : undefined;
  };
  const tileArea = (pattern) => {
    let p = pattern;
    while (p && p.attrs.width === undefined && p.attrs.href) p = ids.get(p.attrs.href.slice(1));
    const side = Number(p?.attrs.width ?? 0);
    const stretch = Number(SCALE.exec(p?.attrs.patternTransform ?? '')?.[1] ?? 1);
    return side * side * stretch * stretch;
  };
  const out = { pixels: 0, numbers: 0, paint: 0 };
  const draw = (node, context, isRoot) => {
    let { scale } = context;
    const transform = SCALE.exec(node.attrs.transform ?? '');
    if (!isRoot && transform) scale *= Number(transform[1]);
    if (node.tag === 'svg' && !isRoot) scale *= FRAME / Number(node.attrs.viewBox.split(' ')[2]);
    const fill = own(node, 'fill') ?? context.fill;
    const stroke = own(node, 'stroke') ?? context.stroke;
    const dash = own(node, 'stroke-dasharray') ?? context.dash;
    const width = Number(own(node, 'stroke-width') ?? context.width ?? 1);
    const shape = node.tag in EXTENT;
    const stroked = shape && stroke !== undefined && stroke !== 'none';
    const painted = shape && (fill !== 'none' || stroked);
    const [w, h] = shape ? EXTENT[node.tag].map((v) => v + (stroked ? width : 0)) : [FRAME, FRAME];
    const covers = Math.min(4, (w * h * scale * scale) / (FRAME * FRAME));
    if (own(node, 'mask')) out.pixels += buffer(scale, w * h);
    const filter = own(node, 'filter');
    if (filter) {
      for (const m of filter.matchAll(/([a-z-]+)\(([^)]*)\)/g)) {
        const f = m[1] === 'url' ? ids.get(m[2].slice(1)) : undefined;
        out.pixels += (f ? 1 + f.children.filter((c) => c.tag.startsWith('fe')).length : 2) * buffer(scale, w * h);
      }
    }
    if (painted) out.paint += covers;
    if (Number(own(node, 'opacity') ?? 1) < 1) out.paint += 2 * covers;
    if (own(node, 'isolation') === 'isolate' && !shape) out.paint += 2 * covers;
    if (own(node, 'mix-blend-mode')) out.paint += 6 * covers;
    if (shape) {
      for (const paint of [fill, stroke]) {
        const p = target(paint);
        if (p?.tag === 'pattern' && tileArea(p) > 0) out.pixels += buffer(scale, tileArea(p));
      }
      out.numbers += (NUMBERS[node.tag] ?? 0) * (stroked ? 4 : 1);
      const list = dash && dash !== 'none' ? dash.split(/[\s,]+/).map(Number) : [];
      if (list.length > 0) {
        const entries = list.length % 2 ? 2 * list.length : list.length;
        const period = list.reduce((a, b) => a + b, 0) * (list.length % 2 ? 2 : 1);
        out.numbers += 4 * Math.ceil(((LENGTH[node.tag] / period) * entries) / 2);
      }
    }
    const next = { scale, fill, stroke, dash, width };
    if (node.tag === 'use') {
      const t = ids.get(node.attrs.href?.slice(1));
      if (t) draw(t, next, false);
    }
    if (['defs', 'mask', 'pattern', 'filter', 'clipPath'].includes(node.tag)) return;
    for (const child of node.children) if (child.text === undefined) draw(child, next, false);
  };
  draw(result.root, { scale: 1 }, true);
  return out;
}

test('generated drawings: the buffers and outlines the engine makes stay within the budget, and reading never counts more than the end', () => {
  const sizes = fc.record({ width: fc.integer({ min: 10, max: 2000 }), height: fc.integer({ min: 10, max: 2000 }), ppu: fc.constantFrom(0.1, 0.5, 1, 4, 12) });
  let accepted = 0;
  fc.assert(fc.property(drawing, sizes, (d, { width, height, ppu }) => {
    const markup = markupOf(d);
    let result;
    try {
      result = sanitizeSvg(markup);
    } catch (error) {
      assert.ok(error instanceof SvgSanitizeError && error.code === 'tooComplex', `${error} from ${markup}`);
      return;
    }
    accepted += 1;
    const box = { width, height };
    const { cost } = result;
    const drawn = drawnCost(result, box, ppu);
    const reserved = bufferPixels(cost, box, ppu);
    assert.ok(drawn.pixels <= reserved * (1 + 1e-9) + 1e-6, `engine ${drawn.pixels} px > reserved ${reserved} px (${JSON.stringify(cost)}) for ${markup}`);
    assert.ok(reserved <= DRAWING_LIMITS.buffers * width * ppu * height * ppu * (1 + 1e-9), markup);
    assert.ok(drawn.numbers <= cost.pathPoints, `outlines ${drawn.numbers} > ${cost.pathPoints} for ${markup}`);
    assert.ok(drawn.paint <= cost.paint * (1 + 1e-9) + 1e-9, `painted ${drawn.paint} drawings > ${cost.paint} for ${markup}`);
    // The cost counted while reading is a lower bound of the final one.
    assert.doesNotThrow(() => sanitizeSvg(markup, { limits: { ...cost } }), markup);
  }), { numRuns: RUNS });
  assert.ok(accepted > RUNS / 4, `only ${accepted} of ${RUNS} drawings accepted`);
});

test('reading never counts more than the end, where the two could part', () => {
  const svg = (body) => `<svg ${NS} viewBox="0 0 100 100"><defs><pattern id="p" width="5" height="5" patternUnits="userSpaceOnUse"><circle r="2"/></pattern>`
    + `<mask id="m"><rect width="9" height="9"/></mask><filter id="f"><feGaussianBlur stdDeviation="1"/></filter><g id="s"><rect width="4" height="4"/></g></defs>${body}</svg>`;
  const rows = [
    ['a pattern fill on a group that paints nothing', svg('<g fill="url(#p)"></g>')],
    ['a pattern fill on a use', svg('<use href="#s" fill="url(#p)"/>')],
    ['a pattern fill a style takes back', svg('<rect width="4" height="4" fill="url(#p)" style="fill:red"/>')],
    ['a mask and a pattern a class rule takes back', svg('<style>.c{mask:none;fill:red}</style><rect class="c" width="4" height="4" mask="url(#m)" fill="url(#p)"/>')],
    ['a filter list dropped for its reach', svg('<rect width="4" height="4" filter="url(#f) blur(1e9px)"/>')],
  ];
  for (const [name, markup] of rows) {
    const { cost } = sanitizeSvg(markup);
    assert.doesNotThrow(() => sanitizeSvg(markup, { limits: { ...cost } }), name);
  }
});
