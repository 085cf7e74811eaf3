// The drawing budget: what a drawing costs with its copies multiplied out,
// each bound refusing a drawing just over it (and only then), a runaway
// drawing refused before it is read to its end, and every built-in
// decoration, calendar and catalog template well within it, also all at
// once on one spread.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DRAWING_LIMITS, FONT_CHARS, PICTURE_FLOOR, TOTAL_LIMITS, WEIGHED, countNumbers } from '../../src/svg/budget.js';
import { SvgSanitizeError, sanitizeSvg } from '../../src/svg/sanitize.js';
import { VECTOR_PRESETS } from '../../src/elements/presets.js';
import { drawWeddingCalendar } from '../../src/document/commands/names.js';
import { elementTextsFor } from '../../src/elements/texts.js';
import { catalogTemplateToLayout } from '../../src/templates/catalog/catalog.js';
import { undrawnLayers } from '../../src/render/drawing-plan.js';
import { clearElementSvgs } from '../../src/render/element-svg.js';
import {
  HEAVY_DRAWINGS, bufferedJustUnder, elementsJustUnder, fontSizeStorm, justUnder, longMiters, pageGradients, paintJustUnder, pathsJustUnder,
  textsJustUnder, translucentShapes,
} from './heavy-drawings.js';
import { ordinaryIllustration, tracedOrnament } from './large-drawings.js';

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
  // Pictures weigh what they hold against the drawing (100 × 100), at least PICTURE_FLOOR.
  const rows = [
    ['ten uses of a path copy its points, elements at half weight',
      svg('<defs><path id="p" d="M0 0L1 1"/></defs>' + '<use href="#p"/>'.repeat(10)), { elements: 13 + 10 * 0.5, pathPoints: 44 }],
    ['a mask once per masked element, as large as it, its content copied for each',
      svg('<defs><mask id="m"><rect width="9" height="9"/></mask></defs><rect width="50" height="50" mask="url(#m)"/><rect width="50" height="50" mask="url(#m)"/>'),
      { buffers: 2 * 0.25, elements: 6 + 2 * 2 * 0.5 }],
    ['a filter twice, also when the style sets it: its source and its blur, each as large as the drawing',
      svg('<defs><filter id="f"><feGaussianBlur stdDeviation="2"/></filter></defs><rect width="100" height="100" filter="url(#f)"/><rect width="100" height="100" style="filter:url(#f)"/>'), { buffers: 4 }],
    ['a mask from a CSS class',
      svg('<style>.m{mask:url(#m)}</style><defs><mask id="m"><rect/></mask></defs>' + '<rect class="m" width="100" height="100"/>'.repeat(3)), { buffers: 3 }],
    ['a clip of two children needs a picture, a clip of one shape does not',
      svg('<defs><clipPath id="two"><rect/><circle r="1"/></clipPath><clipPath id="one"><rect/></clipPath></defs><rect width="100" height="50" clip-path="url(#two)"/><rect width="100" height="100" clip-path="url(#one)"/>'), { buffers: 0.5 }],
    ['a clip holding text needs one too',
      svg('<defs><clipPath id="t"><text>A</text></clipPath></defs><rect width="100" height="100" clip-path="url(#t)"/>'), { buffers: 1 }],
    ['a masked group copied five times: six pictures as large as the drawing (a group has no outline of its own)',
      svg('<defs><mask id="m"><rect/></mask><g id="g" mask="url(#m)"><rect/></g></defs>' + '<use href="#g"/>'.repeat(5)), { buffers: 6 }],
    ['a picture of something tiny weighs the floor',
      svg('<defs><filter id="f"><feGaussianBlur/></filter></defs><rect width="1" height="1" filter="url(#f)"/><circle r="0.5" mask="url(#nothing)"/>'), { buffers: 3 * PICTURE_FLOOR }],
    ['a pattern is drawn again for each element it fills, a gradient is not',
      svg('<defs><pattern id="p"><path d="M0 0L1 1"/></pattern><linearGradient id="g"><stop/><stop/></linearGradient></defs>'
        + '<rect fill="url(#p)"/><rect stroke="url(#p)"/><rect fill="url(#g)"/>'), { pathPoints: 12, buffers: 0 }],
    ['text: its tspans count with it, copies add to the total, and its one font at its one size a font',
      svg('<defs><text id="t">abc<tspan>de</tspan></text></defs><use href="#t"/><use href="#t"/>'), { textChars: 15 + FONT_CHARS, textCharsOne: 5 }],
    ['each size of each font list a font of its own',
      svg('<text font-family="Inter">a<tspan font-size="20">b</tspan><tspan font-size="20" font-family="serif">c</tspan></text><text font-family="Inter">d</text>'), { textChars: 4 + 3 * FONT_CHARS }],
    ['the largest single path; a stroked one weighs four times its numbers',
      svg('<path d="M0 0L1 1L2 2"/><polygon points="0,0 1,1 2,2 3,3"/><path d="M0 0L1 1" stroke="red"/>'), { pathPoints: 14 + 16, pathPointsOne: 16 }],
    ['a reference back into itself is not followed',
      svg('<defs><mask id="m"><rect mask="url(#m)"/></mask></defs><rect mask="url(#m)"/>'), { buffers: 3 * PICTURE_FLOOR }],
  ];
  for (const [name, markup, expected] of rows) {
    const cost = costOf(markup);
    for (const [key, value] of Object.entries(expected)) assert.ok(Math.abs(cost[key] - value) < 1e-9, `${name}: ${key} ${JSON.stringify(cost)}`);
  }
});

test('each bound refuses a drawing just over it, and only then', () => {
  // [bound, drawing at the limit, drawing just over it]
  const perGradient = 8 + 0.25 + 2 / 256;
  const cases = [
    ['buffers', bufferedJustUnder(12, 0), bufferedJustUnder(13, 0)],
    ['paint', paintJustUnder(Math.floor(DRAWING_LIMITS.paint / perGradient)), paintJustUnder(Math.floor(DRAWING_LIMITS.paint / perGradient) + 1)],
    ['elements', elementsJustUnder(DRAWING_LIMITS.elements - 2), elementsJustUnder(DRAWING_LIMITS.elements - 1)],
    ['textCharsOne', textsJustUnder(1, DRAWING_LIMITS.textCharsOne), textsJustUnder(1, DRAWING_LIMITS.textCharsOne + 1)],
    ['textChars', textsJustUnder((DRAWING_LIMITS.textChars - FONT_CHARS) / 100, 100), textsJustUnder((DRAWING_LIMITS.textChars - FONT_CHARS) / 100 + 1, 100)],
    // Stroked outlines weigh four times their numbers: one of 80,000 numbers passes, 80,002 does not; four are over the drawing's total.
    ['pathPointsOne', pathsJustUnder(1, DRAWING_LIMITS.pathPointsOne / 4), pathsJustUnder(1, DRAWING_LIMITS.pathPointsOne / 4 + 2)],
    ['pathPoints', pathsJustUnder(3, DRAWING_LIMITS.pathPointsOne / 4, false), pathsJustUnder(4, DRAWING_LIMITS.pathPointsOne / 4)],
    // Every bound at about half of its own: together past the share, none alone.
    ['share', justUnder(), justUnder(500)],
  ];
  for (const [bound, atLimit, over] of cases) {
    assert.equal(refusal(atLimit), null, `${bound} at its limit`);
    assert.equal(refusal(over), bound, `${bound} over its limit`);
  }
  // The costliest accepted drawing is just under the share, each weighed bound at about half of its own.
  const cost = sanitizeSvg(justUnder()).cost;
  assert.ok(cost.share > 0.95 * DRAWING_LIMITS.share && cost.share <= DRAWING_LIMITS.share, `share ${cost.share}`);
  for (const key of WEIGHED) assert.ok(cost[key] > 0.45 * DRAWING_LIMITS[key] && cost[key] < 0.55 * DRAWING_LIMITS[key], `${key}: ${cost[key]}`);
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

test('a drawing heavy in paint is refused alike on every road in, and one whose reach is held, or an ordinary 2 MiB drawing, is kept on each', async () => {
  const { checkImportedSvgs } = await import('../../src/elements/import-check.js');
  const { validateTemplateDocument } = await import('../../src/templates/document.js');
  const { readSvgAnswer } = await import('../../src/assistant/tools/ornament/ornament.js');
  const T = { x: 0, y: 0, width: 800, height: 800, rotation: 0 };
  // [drawing, bound it is refused by, or null when it is kept]
  const rows = [
    ['280 font sizes in 200 missing fonts', fontSizeStorm(), 'textChars'],
    ['600 drawing-sized rectangles in a 4,000-stop gradient', pageGradients(600, 4000), 'paint'],
    ['3,900 drawing-sized rectangles at half opacity from a class rule', translucentShapes(3900, true), 'paint'],
    ['12 polylines with a miter limit of 1e9', longMiters(), null],
    // Ordinary drawings people make, 2 MiB each, are kept on every road.
    ['a 2 MiB illustration of 2,091 outlined shapes, gradients, a clip and 84 texts', ordinaryIllustration(), null],
    ['a 2 MiB ornament traced from a scan', tracedOrnament(), null],
  ];
  for (const [name, svg, bound] of rows) {
    // An ornament imported into the library: refused and moved to the Trash, or kept.
    const trashed = [];
    const imported = await checkImportedSvgs([{ id: 'a', format: 'svg', path: '/x.svg' }], { readText: async () => svg, moveToTrash: async (id) => trashed.push(id) });
    assert.deepEqual([imported.refused[0]?.error.reason ?? null, trashed.length], [bound, bound ? 1 : 0], `${name}: import`);
    // A template saved with it.
    const template = { format: 'nubo-template', version: 1, pageMode: 'spread', widthMm: 600, heightMm: 300, source: { kind: 'spread' },
      nodes: [{ id: 'e', type: 'element', name, assetUrl: '', svgContent: svg, transform: T }] };
    let refused = null;
    try {
      validateTemplateDocument(template, { drawings: 'refuse' });
    } catch (error) {
      refused = error.bound ?? error.code;
    }
    assert.equal(refused, bound, `${name}: template`);
    // An assistant's answer.
    let answer = null;
    try {
      readSvgAnswer(svg);
    } catch (error) {
      answer = error.cause?.reason ?? 'refused';
    }
    assert.equal(answer, bound, `${name}: assistant answer`);
    // Already in a saved album: marked as not drawn, or drawn.
    clearElementSvgs();
    const plan = undrawnLayers({ id: 's', nodes: [{ id: 'n', type: 'element', name, svgContent: svg, zIndex: 1, transform: T }] });
    assert.equal(plan.get('n')?.bound ?? null, bound, `${name}: album`);
  }
});
