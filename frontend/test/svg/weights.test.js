// What a drawing costs in paint rather than in parts: pattern tiles, dashes,
// transparency layers, filter lists and the reach of filters, and scales
// that enlarge what is drawn. The drawings found heavy in the window are
// refused by the bound they pass; what is kept is weighed as the table says,
// and every element, attribute and property the sanitiser keeps has a row
// in the table of weights.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DRAWING_LIMITS } from '../../src/svg/budget.js';
import {
  ALLOWED, GEOMETRY, PRESENTATION, SvgSanitizeError, sanitizeSvg, serializeSanitizedSvg, walkSanitized,
} from '../../src/svg/sanitize.js';
import { NODE_WEIGHTS, WEIGHT_KINDS } from '../../src/svg/weights.js';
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
  // The million-unit morphology is kept with its radius a fiftieth of the 800-unit drawing.
  const [, morphology] = PAINT_HEAVY_DRAWINGS.find(([name]) => /morphology/.test(name));
  const kept = sanitizeSvg(morphology);
  assert.equal(kept.root.children[0].children[0].attrs.radius, '16');
  assert.equal(kept.cost.buffers, 2);
});

test('paint weighed per element: pattern tiles, dashes, transparency layers, filter lists, enlarging scales', () => {
  const user = ' patternUnits="userSpaceOnUse"';
  // [name, markup, {cost key: value}]
  const rows = [
    // Pattern tiles: one drawing-sized picture per painted element at least, fill and stroke apart.
    ['a small tile on one rectangle', svg(`${tile(10, 10, user)}<rect width="100" height="100" fill="url(#p)"/>`), { buffers: 1 }],
    ['fill and stroke each paint a tile', svg(`${tile(10, 10, user)}<rect width="9" height="9" fill="url(#p)" stroke="url(#p)"/>`), { buffers: 2 }],
    ['a tile twice the drawing each way is four drawings', svg(`${tile(200, 200, user)}<rect width="100" height="100" fill="url(#p)"/>`), { buffers: 4 }],
    ['a tile enlarged by its patternTransform', svg(`${tile(100, 100, `${user} patternTransform="scale(3)"`)}<rect width="100" height="100" fill="url(#p)"/>`), { buffers: 9 }],
    ['a tile relative to a rectangle three times the drawing', svg(`${tile(1, 1)}<rect width="300" height="300" fill="url(#p)"/>`), { buffers: 9 }],
    ['a pattern without a size paints nothing', svg(`${tile('', '')}<rect width="100" height="100" fill="url(#p)"/>`), { buffers: 0 }],
    ['the tile size read through the pattern it refers to', svg(`${tile(300, 100, user)}<defs><pattern id="q" href="#p"/></defs><rect width="9" height="9" fill="url(#q)"/>`), { buffers: 3 }],
    ['a pattern fill inherited by ten rectangles', svg(`${tile(10, 10, user)}<g fill="url(#p)">${rects(10)}</g>`), { buffers: 10 }],
    ['a group fill copied by a use onto five rectangles', svg(`${tile(10, 10, user)}<defs><g id="r">${rects(5)}</g></defs><use href="#r" fill="url(#p)"/>`), { buffers: 5 }],
    // Dashes: four numbers a dash, the dash count over the outline's length.
    ['a line dashed every 20 units (10 on, 10 off): 5 dashes', svg('<line x2="100" stroke="red" stroke-dasharray="10"/>'), { pathPoints: 20, pathPointsOne: 20 }],
    ['a rectangle\'s outline dashed 1 on 1 off: 200 dashes', svg('<rect width="50" height="50" stroke="red" stroke-dasharray="1 1"/>'), { pathPoints: 400 }],
    ['a path\'s length bounded by its control polygon', svg('<path d="M0 0h40v40" stroke="red" stroke-dasharray="2 2"/>'), { pathPoints: 4 + 4 * 20 }],
    ['pathLength spreads the dashes over its own length', svg('<line x2="1" pathLength="1000" stroke="red" stroke-dasharray="5 5"/>'), { pathPoints: 400 }],
    ['dashes inherited from a group', svg(`<g stroke="red" stroke-dasharray="5 5">${lines(10)}</g>`), { pathPoints: 10 * 40 }],
    ['dashes a use gives what it copies', svg(`<defs><g id="l">${lines(10)}</g></defs><use href="#l" stroke="red" stroke-dasharray="5 5"/>`), { pathPoints: 10 * 40 }],
    ['no dashes: nothing more', svg('<line x2="100" stroke="red"/>'), { pathPoints: 0 }],
    // Transparency layers: translucent groups, blends, isolation.
    ['a translucent group is a layer; a translucent shape is not', svg('<g opacity="0.5"><rect/></g><rect opacity="0.5"/><g opacity="1"><rect/></g>'), { buffers: 1 }],
    ['opacity as a percentage, from a style', svg('<g style="opacity:50%"><rect/></g>'), { buffers: 1 }],
    ['a blend on any element, isolation on a group', svg('<rect style="mix-blend-mode:multiply"/><rect style="mix-blend-mode:normal"/><g style="isolation:isolate"><rect/></g>'), { buffers: 2 }],
    ['a translucent use copied three times', svg('<defs><rect id="r"/></defs><use href="#r" opacity="0.4"/><use href="#r" opacity="0.4"/><use href="#r" opacity="0.4"/>'), { buffers: 3 }],
    // Filter lists: each reference its source and primitives, each function a blur.
    ['a filter of four primitives', svg('<filter id="f"><feOffset/><feGaussianBlur/><feFlood/><feMerge><feMergeNode/><feMergeNode/></feMerge></filter><rect filter="url(#f)"/>'), { buffers: 5 }],
    ['a list of two references and two functions', svg('<filter id="f"><feGaussianBlur stdDeviation="1"/></filter><rect filter="url(#f) url(#f) blur(1px) grayscale(1)"/>'), { buffers: 8 }],
    ['a reference to no filter', svg('<rect filter="url(#nothing)"/>'), { buffers: 2 }],
    // Scales that enlarge what they hold make its buffers larger.
    ['a mask under a threefold transform', svg('<mask id="m"><rect/></mask><g transform="scale(3)"><rect mask="url(#m)"/></g>'), { buffers: 9 }],
    ['a mask in a nested drawing enlarged four times', svg('<mask id="m"><rect/></mask><svg width="100" height="100" viewBox="0 0 25 25"><rect mask="url(#m)"/></svg>'), { buffers: 16 }],
    ['a mask copied by a use enlarged twice', svg('<mask id="m"><rect/></mask><defs><rect id="r" mask="url(#m)"/></defs><use href="#r" transform="matrix(2 0 0 2 0 0)"/>'), { buffers: 1 + 4 }],
    ['a blurred symbol drawn at its own size by its use: itself and its copy', svg('<filter id="f"><feGaussianBlur/></filter><symbol id="i" viewBox="0 0 24 24"><rect filter="url(#f)"/></symbol><use href="#i" width="24" height="24"/>'), { buffers: 2 + 2 }],
    ['the same symbol used at twice its size', svg('<filter id="f"><feGaussianBlur/></filter><symbol id="i" viewBox="0 0 24 24"><rect filter="url(#f)"/></symbol><use href="#i" width="48" height="48"/>'), { buffers: 8 + 8 }],
    ['shrinking and rotating change nothing', svg('<mask id="m"><rect/></mask><g transform="rotate(30) scale(0.5)"><rect mask="url(#m)"/></g>'), { buffers: 1 }],
  ];
  for (const [name, markup, expected] of rows) {
    const cost = costOf(markup);
    for (const [key, value] of Object.entries(expected)) assert.ok(Math.abs(cost[key] - value) < 1e-9, `${name}: ${key} ${JSON.stringify(cost)}`);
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
  ];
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
  assert.deepEqual(Object.keys(DRAWING_LIMITS), ['elements', 'buffers', 'pathPoints', 'textChars', 'pathPointsOne', 'textCharsOne']);
});
