// What a drawing costs in paint rather than in parts: pattern tiles, dashes,
// transparency layers, filter lists and the reach of filters, and scales
// that enlarge what is drawn. The drawings found heavy in the window are
// refused by the bound they pass; what is kept is weighed as the table says,
// and every element, attribute and property the sanitiser keeps has a row
// in the table of weights.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  BLEND_ELEMENT, BLEND_WEIGHT, DRAWING_LIMITS, GRADIENT_WEIGHT, GRADIENT_WEIGHT_MAX, LAYER_WEIGHT, PAINT_ONE_MAX, PAINT_SERVER_ELEMENT, PICTURE_FLOOR,
  STOP_ELEMENT, STOP_WEIGHT,
} from '../../src/svg/budget.js';
import {
  ALLOWED, GEOMETRY, PRESENTATION, SvgSanitizeError, sanitizeSvg, serializeSanitizedSvg, walkSanitized,
} from '../../src/svg/sanitize.js';
import { NODE_WEIGHTS, WEIGHT_KINDS, WINDOW_FONT_FAMILIES } from '../../src/svg/weights.js';
import { PAINT_HEAVY_DRAWINGS } from './heavy-drawings.js';

const NS = 'xmlns="http://www.w3.org/2000/svg"';
const svg = (body, attrs = '') => `<svg ${NS} viewBox="0 0 100 100"${attrs}>${body}</svg>`;
const costOf = (markup) => sanitizeSvg(markup, { limits: null }).cost;
const refusal = (markup) => {
  try {
    sanitizeSvg(markup);
  } catch (error) {
    assert.ok(error instanceof SvgSanitizeError, String(error));
    assert.equal(error.message, 'The drawing is too complex to draw');
    return error.reason;
  }
  return null;
};
const rects = (n, extra = '') => Array.from({ length: n }, (_, i) => `<rect x="${i % 90}" width="10" height="10"${extra}/>`).join('');
const lines = (n, extra = '') => Array.from({ length: n }, (_, i) => `<line x1="0" y1="${i % 100}" x2="100" y2="${i % 100}"${extra}/>`).join('');
const tile = (w, h, more = '') => `<defs><pattern id="p" width="${w}" height="${h}"${more}><circle cx="1" cy="1" r="1"/></pattern></defs>`;

test('the drawings heavy in paint are refused by what makes them heavy, or kept with their reach held', () => {
  for (const [name, markup, bound] of PAINT_HEAVY_DRAWINGS) {
    assert.equal(refusal(markup), bound, name);
  }
  const kept = (pattern) => sanitizeSvg(PAINT_HEAVY_DRAWINGS.find(([name]) => pattern.test(name))[1]);
  // The million-unit morphology is kept with its radius a fiftieth of the 800-unit drawing: two pictures of its 600-unit square.
  const morphology = kept(/morphology/);
  assert.equal(morphology.root.children[0].children[0].attrs.radius, '16');
  assert.equal(morphology.cost.buffers, 2 * (600 * 600) / (800 * 800));
  // The repeat finer than the pixels is padded; the miters reach at most the drawing's diagonal (1,131 units for a 2-unit stroke).
  assert.equal(kept(/repeated every/).root.children[0].children[0].attrs.spreadMethod, undefined);
  const miters = new Set();
  walkSanitized(kept(/miter/).root, (n) => n.tag === 'polyline' && miters.add(n.attrs['stroke-miterlimit']));
  assert.deepEqual([...miters], ['1131.37']);
});

test('paint weighed per element: pattern tiles, dashes, layers, gradients, filter lists, enlarging scales', () => {
  const user = ' patternUnits="userSpaceOnUse"';
  const stops = (n) => `<linearGradient id="g">${'<stop/>'.repeat(n)}</linearGradient>`;
  const gradient = (n) => Math.min(GRADIENT_WEIGHT_MAX, GRADIENT_WEIGHT + (n - 2) * STOP_WEIGHT);
  const setup = (n) => PAINT_SERVER_ELEMENT + n * STOP_ELEMENT;
  // [name, markup, {cost key: value}]; the drawing is 100 × 100 units, what it paints is weighed in drawings.
  const rows = [
    // Pattern tiles: a picture per painted element as large as the tile at its scale, at least the floor, fill and stroke apart.
    ['a small tile on one rectangle', svg(`${tile(10, 10, user)}<rect width="100" height="100" fill="url(#p)"/>`), { buffers: PICTURE_FLOOR }],
    ['fill and stroke each paint a tile', svg(`${tile(20, 20, user)}<rect width="9" height="9" fill="url(#p)" stroke="url(#p)"/>`), { buffers: 0.08 }],
    ['a tile twice the drawing each way is four drawings', svg(`${tile(200, 200, user)}<rect width="100" height="100" fill="url(#p)"/>`), { buffers: 4 }],
    ['a tile enlarged by its patternTransform', svg(`${tile(100, 100, `${user} patternTransform="scale(3)"`)}<rect width="100" height="100" fill="url(#p)"/>`), { buffers: 9 }],
    ['a tile relative to a rectangle three times the drawing', svg(`${tile(1, 1)}<rect width="300" height="300" fill="url(#p)"/>`), { buffers: 9 }],
    ['a pattern without a size paints nothing', svg(`${tile('', '')}<rect width="100" height="100" fill="url(#p)"/>`), { buffers: 0 }],
    ['the tile size read through the pattern it refers to', svg(`${tile(300, 100, user)}<defs><pattern id="q" href="#p"/></defs><rect width="9" height="9" fill="url(#q)"/>`), { buffers: 3 }],
    ['a pattern fill inherited by ten rectangles', svg(`${tile(10, 10, user)}<g fill="url(#p)">${rects(10)}</g>`), { buffers: 10 * PICTURE_FLOOR }],
    ['a group fill copied by a use onto five rectangles', svg(`${tile(50, 50, user)}<defs><g id="r">${rects(5)}</g></defs><use href="#r" fill="url(#p)"/>`), { buffers: 5 * 0.25 }],
    // Dashes: four numbers a dash, the dash count over the outline's length; a stroked outline four times its numbers.
    ['a line dashed every 20 units (10 on, 10 off): 5 dashes', svg('<line x2="100" stroke="red" stroke-dasharray="10"/>'), { pathPoints: 20, pathPointsOne: 20 }],
    ['a rectangle\'s outline dashed 1 on 1 off: 200 dashes', svg('<rect width="50" height="50" stroke="red" stroke-dasharray="1 1"/>'), { pathPoints: 400 }],
    ['a path\'s length bounded by its control polygon', svg('<path d="M0 0h40v40" stroke="red" stroke-dasharray="2 2"/>'), { pathPoints: 4 * 4 + 4 * 20 }],
    ['pathLength spreads the dashes over its own length', svg('<line x2="1" pathLength="1000" stroke="red" stroke-dasharray="5 5"/>'), { pathPoints: 400 }],
    ['dashes inherited from a group', svg(`<g stroke="red" stroke-dasharray="5 5">${lines(10)}</g>`), { pathPoints: 10 * 40 }],
    ['dashes a use gives what it copies', svg(`<defs><g id="l">${lines(10)}</g></defs><use href="#l" stroke="red" stroke-dasharray="5 5"/>`), { pathPoints: 10 * 40 }],
    ['no dashes: nothing more', svg('<line x2="100" stroke="red"/>'), { pathPoints: 0 }],
    // Paint: what each element covers at its scale, a solid fill 1 per drawing, more for layers and gradients.
    ['a solid fill over half the drawing, a stroke widening what a shape covers', svg('<rect width="50" height="100"/><rect width="40" height="40" fill="none" stroke="red" stroke-width="10"/>'), { paint: 0.5 + 0.25 }],
    ['nothing painted, nothing weighed', svg('<rect width="100" height="100" fill="none"/>'), { paint: 0 }],
    ['a translucent shape is a layer as large as itself, a translucent group one as large as the drawing', svg('<rect width="50" height="50" opacity="0.5"/><g opacity="0.5"/><g opacity="1"/>'), { paint: 0.25 + LAYER_WEIGHT * 0.25 + LAYER_WEIGHT }],
    ['opacity from a class rule on a shape, as a percentage from a style', svg('<style>.t{opacity:.5}</style><rect class="t" width="100" height="100"/><rect style="opacity:50%" width="100" height="100"/>'), { paint: 2 * (1 + LAYER_WEIGHT) }],
    ['a blend on any element, isolation on a group', svg('<rect width="100" height="100" style="mix-blend-mode:multiply"/><rect style="mix-blend-mode:normal"/><g style="isolation:isolate"/>'), { paint: 1 + BLEND_WEIGHT + BLEND_ELEMENT + LAYER_WEIGHT }],
    ['a translucent use copied three times', svg('<defs><rect id="r"/></defs><use href="#r" opacity="0.4"/><use href="#r" opacity="0.4"/><use href="#r" opacity="0.4"/>'), { paint: 3 * LAYER_WEIGHT }],
    ['a gradient over the drawing, and one of more stops', svg(`<defs>${stops(2)}</defs><rect width="100" height="100" fill="url(#g)"/>`), { paint: gradient(2) + setup(2) }],
    ['more stops cost more, up to a bound', svg(`<defs>${stops(66)}</defs><rect width="100" height="100" fill="url(#g)"/><rect width="50" height="50" stroke="url(#g)" fill="none"/>`), { paint: 16 * (1 + 0.2601) + 2 * setup(66) }],
    ['a gradient a use gives the shapes it copies', svg(`<defs>${stops(2)}<g id="r">${rects(4)}</g></defs><use href="#r" fill="url(#g)"/>`), { paint: 8 * 0.01 + 4 * 0.01 * gradient(2) + 4 * setup(2) }],
    ['a shape wider than the window paints at most four drawings', svg('<rect width="1000" height="1000"/>'), { paint: PAINT_ONE_MAX }],
    ['a stroke that keeps its width is as wide at the drawing\'s scale as it says, however small its shape is drawn', svg('<g transform="scale(0.01)"><rect width="100" height="100" stroke="red" stroke-width="50" vector-effect="non-scaling-stroke"/><rect width="100" height="100" stroke="red" stroke-width="50"/></g>'),
      { paint: (5100 * 5100 + 150 * 150) * 1e-4 / 1e4 }],
    // Filter lists: each reference its source and primitives, each function a blur, as large as what they filter.
    ['a filter of four primitives', svg('<filter id="f"><feOffset/><feGaussianBlur/><feFlood/><feMerge><feMergeNode/><feMergeNode/></feMerge></filter><rect width="100" height="100" filter="url(#f)"/>'), { buffers: 5 }],
    ['a list of two references and two functions', svg('<filter id="f"><feGaussianBlur stdDeviation="1"/></filter><rect width="100" height="100" filter="url(#f) url(#f) blur(1px) grayscale(1)"/>'), { buffers: 8 }],
    ['a reference to no filter, on a rectangle a quarter of the drawing', svg('<rect width="50" height="50" filter="url(#nothing)"/>'), { buffers: 2 * 0.25 }],
    // Scales that enlarge what they hold make its pictures larger.
    ['a mask under a threefold transform', svg('<mask id="m"><rect/></mask><g transform="scale(3)"><rect width="100" height="100" mask="url(#m)"/></g>'), { buffers: 9 }],
    ['a mask in a nested drawing enlarged four times: a 25-unit square as large as the drawing', svg('<mask id="m"><rect/></mask><svg width="100" height="100" viewBox="0 0 25 25"><rect width="25" height="25" mask="url(#m)"/></svg>'), { buffers: 1 }],
    ['a mask copied by a use enlarged twice', svg('<mask id="m"><rect/></mask><defs><rect id="r" width="50" height="50" mask="url(#m)"/></defs><use href="#r" transform="matrix(2 0 0 2 0 0)"/>'), { buffers: 0.25 + 1 }],
    ['a blurred symbol drawn at its own size by its use: itself and its copy', svg('<filter id="f"><feGaussianBlur/></filter><symbol id="i" viewBox="0 0 24 24"><rect width="24" height="24" filter="url(#f)"/></symbol><use href="#i" width="24" height="24"/>'), { buffers: 2 * 2 * 0.0576 }],
    ['the same symbol used at twice its size', svg('<filter id="f"><feGaussianBlur/></filter><symbol id="i" viewBox="0 0 24 24"><rect width="24" height="24" filter="url(#f)"/></symbol><use href="#i" width="48" height="48"/>'), { buffers: 2 * 2 * 4 * 0.0576 }],
    ['shrinking makes it smaller, rotating changes nothing', svg('<mask id="m"><rect/></mask><g transform="rotate(30) scale(0.5)"><rect width="100" height="100" mask="url(#m)"/></g>'), { buffers: 0.25 }],
  ];
  for (const [name, markup, expected] of rows) {
    const cost = costOf(markup);
    for (const [key, value] of Object.entries(expected)) assert.ok(Math.abs(cost[key] - value) < 1e-9, `${name}: ${key} ${value} ${JSON.stringify(cost)}`);
  }
});

test('values the engine could be made to pay for are held to the drawing, and stay so when read again', () => {
  // [name, markup, check(first element's attrs and style, result)]
  const first = (r) => {
    let found = null;
    walkSanitized(r.root, (n) => {
      if (found === null && n !== r.root && !['defs', 'filter'].includes(n.tag)) found = n;
    });
    return found;
  };
  const rows = [
    ['a morphology radius clamped to a fiftieth of the drawing', svg('<filter id="f"><feMorphology radius="1e6 -3"/></filter><rect filter="url(#f)"/>'),
      (n) => assert.equal(n.attrs.radius, '2 0')],
    ['blur and offsets clamped to the drawing', svg('<filter id="f"><feGaussianBlur stdDeviation="1e9"/><feOffset dx="-1e9" dy="7"/><feDropShadow dx="500" stdDeviation="3"/></filter><rect filter="url(#f)"/>'),
      (n, r) => {
        const [blur, offset, shadow] = r.root.children[0].children;
        assert.deepEqual([blur.attrs.stdDeviation, offset.attrs.dx, offset.attrs.dy, shadow.attrs.dx, shadow.attrs.stdDeviation], ['100', '-100', '7', '100', '3']);
      }],
    ['the reach as the element using the filter sees it: scaled up ten times, a tenth', svg('<filter id="f"><feGaussianBlur stdDeviation="50"/></filter><g transform="scale(10)"><rect filter="url(#f)"/></g>'),
      (n, r) => assert.equal(r.root.children[0].children[0].attrs.stdDeviation, '10')],
    ['in bounding-box units, a fraction of the element', svg('<filter id="f" primitiveUnits="objectBoundingBox"><feGaussianBlur stdDeviation="0.05 3"/></filter><rect filter="url(#f)"/>'),
      (n, r) => assert.equal(r.root.children[0].children[0].attrs.stdDeviation, '0.05 1')],
    ['a CSS blur reaching past the drawing drops the list; one within stays', svg('<rect style="filter:blur(1e6px)"/><rect filter="drop-shadow(rgb(0, 0, 0) 2px 2px 4px) blur(2em)"/><rect filter="blur(3px)"/>'),
      (n, r) => {
        assert.deepEqual(r.root.children.map((c) => c.style.filter ?? c.attrs.filter ?? null), [null, null, 'blur(3px)']);
        assert.equal(r.removed.attributes, 2);
      }],
    ['dash lists the engine would not draw, or too long to keep, are dropped', svg(`<line stroke-dasharray="0 0"/><line stroke-dasharray="5 -1"/><line style="stroke-dasharray:${'1 '.repeat(65)}"/><line stroke-dasharray="none"/><line stroke-dasharray="2,3"/>`),
      (n, r) => {
        assert.deepEqual(r.root.children.map((c) => c.style['stroke-dasharray'] ?? c.attrs['stroke-dasharray'] ?? null), [null, null, null, 'none', '2,3']);
        assert.equal(r.removed.attributes, 3);
      }],
    ['data: never reaches a paint or a reference', svg('<rect fill="url(data:image/svg+xml;base64,PHN2Zy8+)"/><use href="data:image/svg+xml,%3Csvg/%3E#a"/><rect style="fill:url(&quot;data:x&quot;)"/>'),
      (n, r) => assert.doesNotMatch(serializeSanitizedSvg(r), /data:/)],
    // The drawing's diagonal is 141.42 units: a stroke is held to twice it, less under an enlarging transform; a percentage is read against the diagonal.
    ['stroke widths held to the drawing', svg('<rect stroke-width="1e6"/><rect style="stroke-width:3"/><g transform="scale(10)"><rect stroke-width="100"/><rect stroke-width="1e3" vector-effect="non-scaling-stroke"/></g><rect stroke-width="500%"/><rect stroke-width="wide"/>'),
      (n, r) => assert.deepEqual(strokes(r, 'stroke-width'), ['282.843', '3', '28.2843', '282.843', '282.843', 'wide'])],
    ['miters held to reach at most the diagonal past their corner, never below 1', svg('<g stroke-width="2"><path stroke-miterlimit="1e9"/><path style="stroke-miterlimit:10"/></g><path stroke-width="1000" stroke-miterlimit="4"/>'),
      (n, r) => assert.deepEqual(strokes(r, 'stroke-miterlimit'), ['141.421', '10', '1'])],
    ['a repeat finer than a thousandth of its box is padded; a coarse one and a pad stay', svg('<linearGradient id="a" x2="0.0001" spreadMethod="repeat"/><radialGradient id="b" r="0.0005" spreadMethod="reflect"/>'
      + '<linearGradient id="c" x2="0.1" spreadMethod="repeat"/><linearGradient id="d" gradientUnits="userSpaceOnUse" x2="0.1" spreadMethod="reflect"/><linearGradient id="e" x2="1e-9"/>'),
      (n, r) => {
        assert.deepEqual(r.root.children.map((g) => g.attrs.spreadMethod ?? null), [null, null, 'repeat', null, null]);
        assert.equal(r.removed.attributes, 3);
      }],
    ['a gradient keeps 256 stops, thinned evenly, the first and the last kept', svg(`<linearGradient id="g">${Array.from({ length: 1000 }, (_, i) => `<stop offset="${i / 999}"/>`).join('')}</linearGradient>`),
      (n, r) => {
        const offsets = r.root.children[0].children.map((c) => Number(c.attrs.offset));
        assert.equal(offsets.length, 256);
        assert.deepEqual([offsets[0], offsets[255]], [0, 1]);
        assert.ok(offsets.every((o, i) => i === 0 || (o > offsets[i - 1] && o - offsets[i - 1] < 0.005)), 'in order, evenly apart');
        assert.equal(r.removed.elements, 1000 - 256);
      }],
    ['font lists keep the window\'s families, three at most, and one generic fallback', svg('<text font-family="Nowhere Sans, \'Montserrat\', Inter, Yrsa, Quicksand">a</text><text style="font-family:&quot;Missing&quot;, monospace, serif">b</text><text font-family="DejaVu Sans">c</text><text font-family="inherit">d</text>'),
      (n, r) => assert.deepEqual(r.root.children.map((t) => t.style['font-family'] ?? t.attrs['font-family']), ["'Montserrat', 'Inter', 'Yrsa', sans-serif", 'monospace', 'sans-serif', 'inherit'])],
  ];
  const strokes = (r, name) => {
    const out = [];
    walkSanitized(r.root, (node) => {
      const v = node.style[name] ?? node.attrs[name];
      if (v !== undefined && node.tag !== 'g') out.push(v);
    });
    return out;
  };
  for (const [name, markup, check] of rows) {
    const result = sanitizeSvg(markup, { limits: null });
    check(first(result), result);
    const out = serializeSanitizedSvg(result);
    assert.equal(serializeSanitizedSvg(sanitizeSvg(out, { limits: null })), out, `${name}: reads back to itself`);
  }
});

test('every element, attribute and property the sanitiser keeps has a weight, and the table names nothing else', () => {
  const sections = [['elements', ALLOWED], ['attributes', GEOMETRY], ['properties', PRESENTATION]];
  for (const [section, kept] of sections) {
    const table = NODE_WEIGHTS[section];
    assert.ok(Object.isFrozen(table), section);
    for (const name of kept) {
      assert.ok(Object.hasOwn(table, name), `${section}: ${name} has no weight`);
      assert.ok(WEIGHT_KINDS.includes(table[name].kind) && table[name].note.length > 0, `${section}: ${name} ${JSON.stringify(table[name])}`);
    }
    for (const name of Object.keys(table)) assert.ok(kept.has(name), `${section}: ${name} is weighed but never kept`);
  }
  assert.ok(Object.isFrozen(NODE_WEIGHTS));
  // What the budget refuses by stays the drawing's limits.
  assert.deepEqual(Object.keys(DRAWING_LIMITS), ['elements', 'buffers', 'paint', 'pathPoints', 'textChars', 'share', 'pathPointsOne', 'textCharsOne']);
});

test('the families a font list keeps are those the window ships: its web fonts and its display fonts', async () => {
  const { readFileSync } = await import('node:fs');
  const { DISPLAY_FONTS } = await import('../../src/fonts/display-fonts.js');
  const css = readFileSync(new URL('../../src/fonts/web-fonts.css', import.meta.url), 'utf8');
  const web = [...css.matchAll(/font-family:\s*'([^']+)'/g)].map((m) => m[1]);
  assert.deepEqual([...WINDOW_FONT_FAMILIES].sort(), [...new Set([...web, ...DISPLAY_FONTS.map((f) => f.family)])].sort());
});
