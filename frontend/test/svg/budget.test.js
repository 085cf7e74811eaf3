// The drawing budget: what a drawing costs with its copies multiplied out,
// each bound refusing a drawing just over it (and only then), a runaway
// drawing refused before it is read to its end, and every built-in
// decoration, calendar and catalog template well within it, also all at
// once on one spread.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DRAWING_LIMITS, TOTAL_LIMITS, countNumbers } from '../../src/svg/budget.js';
import { SvgSanitizeError, sanitizeSvg } from '../../src/svg/sanitize.js';
import { VECTOR_PRESETS } from '../../src/elements/presets.js';
import { drawWeddingCalendar } from '../../src/document/commands/names.js';
import { elementTextsFor } from '../../src/elements/texts.js';
import { catalogTemplateToLayout } from '../../src/templates/catalog/catalog.js';
import { undrawnLayers } from '../../src/render/drawing-plan.js';
import { clearElementSvgs } from '../../src/render/element-svg.js';
import {
  HEAVY_DRAWINGS, bufferedJustUnder, elementsJustUnder, justUnder, pathsJustUnder, textsJustUnder,
} from './heavy-drawings.js';

const NS = 'xmlns="http://www.w3.org/2000/svg"';
const svg = (body) => `<svg ${NS} viewBox="0 0 100 100">${body}</svg>`;
const costOf = (markup) => sanitizeSvg(markup, { limits: null }).cost;
const refusal = (markup) => {
  try {
    sanitizeSvg(markup);
  } catch (error) {
    assert.ok(error instanceof SvgSanitizeError, String(error));
    return error.code === 'tooComplex' ? error.reason : error.code;
  }
  return null;
};

test('numbers in path data and point lists, however they are written', () => {
  const cases = [
    ['M0 0L10 10', 4],
    ['M0,0 l-5.5-3.2.5.5', 6],
    ['m1e-3 2E+4', 2],
    ['M 10 20 a 5 5 0 1 0 10 0', 9],
    ['1 2, 3 4 5,6', 6],
    ['', 0],
    [undefined, 0],
  ];
  for (const [text, n] of cases) assert.equal(countNumbers(text), n, String(text));
});

test('what a drawing costs: copies multiplied out, each part counted where the engine pays for it', () => {
  const rows = [
    ['ten uses of a path copy its points, elements at half weight',
      svg('<defs><path id="p" d="M0 0L1 1"/></defs>' + '<use href="#p"/>'.repeat(10)), { elements: 13 + 10 * 0.5, pathPoints: 44 }],
    ['a mask once per masked element, its content copied for each',
      svg('<defs><mask id="m"><rect width="9" height="9"/></mask></defs><rect mask="url(#m)"/><rect mask="url(#m)"/>'), { buffers: 2, elements: 6 + 2 * 2 * 0.5 }],
    ['a filter twice, also when the style sets it',
      svg('<defs><filter id="f"><feGaussianBlur stdDeviation="2"/></filter></defs><rect filter="url(#f)"/><rect style="filter:url(#f)"/>'), { buffers: 4 }],
    ['a mask from a CSS class',
      svg('<style>.m{mask:url(#m)}</style><defs><mask id="m"><rect/></mask></defs><rect class="m"/><rect class="m"/><rect class="m"/>'), { buffers: 3 }],
    ['a clip of two children needs a buffer, a clip of one shape does not',
      svg('<defs><clipPath id="two"><rect/><circle r="1"/></clipPath><clipPath id="one"><rect/></clipPath></defs><rect clip-path="url(#two)"/><rect clip-path="url(#one)"/>'), { buffers: 1 }],
    ['a clip holding text needs one too',
      svg('<defs><clipPath id="t"><text>A</text></clipPath></defs><rect clip-path="url(#t)"/>'), { buffers: 1 }],
    ['a masked group copied five times: five buffers',
      svg('<defs><mask id="m"><rect/></mask><g id="g" mask="url(#m)"><rect/></g></defs>' + '<use href="#g"/>'.repeat(5)), { buffers: 6 }],
    ['a pattern is drawn again for each element it fills; a gradient is not',
      svg('<defs><pattern id="p"><path d="M0 0L1 1"/></pattern><linearGradient id="g"><stop/><stop/></linearGradient></defs>'
        + '<rect fill="url(#p)"/><rect stroke="url(#p)"/><rect fill="url(#g)"/>'), { pathPoints: 12, buffers: 0 }],
    ['text: its tspans count with it; copies add to the total, not to one text',
      svg('<defs><text id="t">abc<tspan>de</tspan></text></defs><use href="#t"/><use href="#t"/>'), { textChars: 15, textCharsOne: 5 }],
    ['the largest single path',
      svg('<path d="M0 0L1 1L2 2"/><polygon points="0,0 1,1 2,2 3,3"/>'), { pathPoints: 14, pathPointsOne: 8 }],
    ['a reference back into itself is not followed',
      svg('<defs><mask id="m"><rect mask="url(#m)"/></mask></defs><rect mask="url(#m)"/>'), { buffers: 3 }],
  ];
  for (const [name, markup, expected] of rows) {
    const cost = costOf(markup);
    for (const [key, value] of Object.entries(expected)) assert.equal(cost[key], value, `${name}: ${key} ${JSON.stringify(cost)}`);
  }
});

test('each bound refuses a drawing just over it, and only then', () => {
  const over = (n) => n + 1;
  const cases = [
    ['buffers', (n) => bufferedJustUnder(n, 0), DRAWING_LIMITS.buffers],
    ['elements', (n) => elementsJustUnder(n - 2), DRAWING_LIMITS.elements],
    ['textCharsOne', (n) => textsJustUnder(1, n), DRAWING_LIMITS.textCharsOne],
    ['textChars', (n) => textsJustUnder(n / 100, 100), DRAWING_LIMITS.textChars],
  ];
  for (const [bound, make, limit] of cases) {
    assert.equal(refusal(make(limit)), null, `${bound} at its limit`);
    assert.equal(refusal(make(bound === 'textChars' ? limit + 100 : over(limit))), bound, `${bound} over its limit`);
  }
  // Paths: one of 16,000 numbers passes, 16,002 does not; twelve of them are over the drawing's total.
  assert.equal(refusal(pathsJustUnder(1, DRAWING_LIMITS.pathPointsOne)), null);
  assert.equal(refusal(pathsJustUnder(1, DRAWING_LIMITS.pathPointsOne + 2)), 'pathPointsOne');
  assert.equal(refusal(pathsJustUnder(12, DRAWING_LIMITS.pathPointsOne, false) + ''), null);
  assert.equal(refusal(pathsJustUnder(13, DRAWING_LIMITS.pathPointsOne)), 'pathPoints');
  // The costliest accepted drawing is just under every bound at once.
  const cost = sanitizeSvg(justUnder()).cost;
  for (const key of Object.keys(DRAWING_LIMITS)) assert.ok(cost[key] > 0.75 * DRAWING_LIMITS[key] && cost[key] <= DRAWING_LIMITS[key], `${key}: ${cost[key]}`);
});

test('the heavy drawings are refused, each by what makes it heavy, before they are read to their end', () => {
  const expected = ['buffers', 'buffers', 'buffers', 'buffers', 'pathPointsOne', 'textCharsOne'];
  HEAVY_DRAWINGS.forEach(([name, markup], i) => {
    assert.equal(refusal(markup), expected[i], name);
    // Damage after the heavy part is never reached: the drawing is refused for its cost, not as broken.
    const cut = markup.lastIndexOf('</svg>');
    assert.equal(refusal(`${markup.slice(0, cut)}<g><broken</svg>`), expected[i], `${name}, damaged at its end`);
  });
});

const calendars = () => {
  const out = [];
  for (const locale of ['en', 'vi']) {
    const words = elementTextsFor(locale);
    for (const kind of ['week', 'month']) {
      for (const date of [null, { year: 2026, month: 12, day: 20 }, { year: 2027, month: 9, day: 30 }]) {
        out.push([`${locale} ${kind} calendar ${JSON.stringify(date)}`, drawWeddingCalendar({ kind, ink: 'dark', weekdays: words.weekdays, monthTitle: words.monthTitle }, date).svg]);
      }
    }
  }
  return out;
};

test('every built-in drawing is well within the budget, and all of them draw on one spread', async () => {
  const drawings = [...VECTOR_PRESETS.map((p) => [p.id, p.svgContent]), ...calendars()];
  const { default: catalog } = await import('../../src/templates/catalog/generated/vault-templates-catalog.js');
  for (const entry of catalog) {
    for (const node of catalogTemplateToLayout(entry).nodes ?? []) {
      if (node.type === 'element' && typeof node.svgContent === 'string' && node.svgContent !== '') drawings.push([`${entry.id} ${node.name}`, node.svgContent]);
      if (node.type === 'element') assert.ok(typeof node.svgContent === 'string' || !/\.svg$/i.test(node.assetUrl ?? ''), `${entry.id}: an SVG file`);
    }
  }
  assert.ok(drawings.length >= 26 + 12, `${drawings.length} drawings`);
  for (const [name, markup] of drawings) {
    const { cost } = sanitizeSvg(markup);
    for (const key of Object.keys(DRAWING_LIMITS)) assert.ok(cost[key] <= DRAWING_LIMITS[key] / 4, `${name}: ${key} ${cost[key]}`);
  }
  // Every preset and a calendar together, on one spread, at a high zoom: nothing is left undrawn.
  clearElementSvgs();
  const spread = {
    id: 's1',
    nodes: drawings.slice(0, 26 + 2).map(([name, markup], i) => ({
      id: `n${i}`, type: 'element', name, svgContent: markup, zIndex: i, transform: { x: (i % 7) * 200, y: Math.floor(i / 7) * 200, width: 200, height: 200, rotation: 0 },
    })),
  };
  assert.deepEqual([...undrawnLayers(spread, { ppu: 4 })], []);
  assert.ok(TOTAL_LIMITS.buffers >= DRAWING_LIMITS.buffers);
});
