// Hostile SVG at the sanitiser's door, one table: what multiplies itself
// through `use`, long runs that patterns could rescan, style sheets with many
// rules, and the classic smuggling tricks. Each row is refused with the
// sanitiser's own sentence or comes out cleaned, and what comes out reads
// back to itself. Cost is watched by the property test and the benchmark.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  SVG_MAX_CHARS, SVG_MAX_USE_COPIES, SvgSanitizeError, sanitizeSvg, serializeSanitizedSvg, viewBoxSize,
} from '../../src/svg/sanitize.js';
import { checkImportedSvgs } from '../../src/elements/import-check.js';

const NS = 'xmlns="http://www.w3.org/2000/svg"';
const XL = 'xmlns:xlink="http://www.w3.org/1999/xlink"';
const svg = (body, attrs = '') => `<svg ${NS} ${XL} viewBox="0 0 100 100"${attrs}>${body}</svg>`;
const TOO_LARGE = 'SVG markup is too large';
const TOO_COMPLEX = 'The drawing is too complex to draw';
const NOT_WELL_FORMED = 'Not a well-formed SVG document';
// The bound on copies alone, read with the drawing budget (which refuses
// every bomb below first, as too complex) left out.
const NO_BUDGET = { limits: null };

/** `levels` groups of ten uses of the group before, under one drawn use: 10^levels copies. */
export function nestedUse(levels, fanOut = 10) {
  let body = '<g id="l0"><rect width="1" height="1"/></g>';
  for (let k = 1; k <= levels; k += 1) body += `<g id="l${k}">${`<use href="#l${k - 1}"/>`.repeat(fanOut)}</g>`;
  return svg(`<defs>${body}</defs><use href="#l${levels}"/>`);
}

/** `n` uses of a group of one rect: 2n copies (the group and its rect each time). */
const flatUses = (n) => svg(`<defs><g id="d"><rect width="1" height="1"/></g></defs>${'<use href="#d"/>'.repeat(n)}`);

const LONG = 80_000;
const run = (c) => 'a'.repeat(c);

// [name, markup, expectation]: {refused: message} or {check(result, out)}.
const CASES = [
  // What multiplies itself through use: the drawing budget counts every copy
  ['nested use, nine levels of ten (1.8 KB, 10^9 copies)', nestedUse(9), { refused: TOO_COMPLEX }],
  ['nested use, six levels of ten', nestedUse(6), { refused: TOO_COMPLEX }],
  ['uses through a symbol and nested svg', svg(`<defs><symbol id="s"><svg>${'<rect/>'.repeat(200)}</svg></symbol><g id="t">${'<use href="#s"/>'.repeat(200)}</g></defs><use href="#t"/>`), { refused: TOO_COMPLEX }],
  ['ids that the page rewrites alike ("a.b" and "a_b") are counted as the page resolves them',
    svg(`<defs><g id="a_b">${'<rect/>'.repeat(300)}</g><g id="a.b"/><g id="c">${'<use href="#a.b"/>'.repeat(100)}</g></defs>${'<use href="#c"/>'.repeat(10)}`),
    { refused: TOO_COMPLEX }],
  ['a chain of 20,000 uses, each of the one before (no call depth)', svg(`<defs><rect id="u0"/>${Array.from({ length: 20_000 }, (_, i) => `<use id="u${i + 1}" href="#u${i}"/>`).join('')}</defs>`),
    { refused: TOO_COMPLEX }],
  // and, without it, the bound on copies alone
  ['nested use, nine levels of ten, no budget', nestedUse(9), { refused: TOO_LARGE, options: NO_BUDGET }],
  [`exactly ${SVG_MAX_USE_COPIES} copies, no budget`, flatUses(SVG_MAX_USE_COPIES / 2), { options: NO_BUDGET, check: (r) => assert.equal(r.root.children.length, 1 + SVG_MAX_USE_COPIES / 2) }],
  [`${SVG_MAX_USE_COPIES + 2} copies, no budget`, flatUses(SVG_MAX_USE_COPIES / 2 + 1), { refused: TOO_LARGE, options: NO_BUDGET }],
  ['ids rewritten alike, no budget', svg(`<defs><g id="a_b">${'<rect/>'.repeat(300)}</g><g id="a.b"/><g id="c">${'<use href="#a.b"/>'.repeat(100)}</g></defs>${'<use href="#c"/>'.repeat(10)}`),
    { refused: TOO_LARGE, options: NO_BUDGET }],
  ['a chain of 20,000 uses, no budget', svg(`<defs><rect id="u0"/>${Array.from({ length: 20_000 }, (_, i) => `<use id="u${i + 1}" href="#u${i}"/>`).join('')}</defs>`),
    { refused: TOO_LARGE, options: NO_BUDGET }],
  ['a use of its own group (a cycle) loses its reference', svg('<g id="a"><rect width="1" height="1"/><use href="#a"/></g>'), {
    check: (r, out) => {
      assert.doesNotMatch(out, /href/);
      assert.equal(r.removed.attributes, 1);
    },
  }],
  ['two groups using each other', svg('<g id="a"><use href="#b"/></g><g id="b"><use xlink:href="#a"/></g>'), {
    check: (r, out) => assert.equal((out.match(/href/g) ?? []).length, 1, out),
  }],
  ['a use of the root', svg('<use href="#root"/>', ' id="root"'), { check: (r, out) => assert.doesNotMatch(out, /href/) }],

  // Long runs that a pattern could rescan from every position
  // A bare word is a paint keyword to the grammar: harmless, kept.
  ['fill of 80,000 letters', svg(`<rect fill="${run(LONG)}"/>`), { check: (r) => assert.equal(r.root.children[0].attrs.fill?.length, LONG) }],
  ['style of 80,000 letters', svg(`<rect style="fill:${run(LONG)};stroke:${run(LONG)}!"/>`), {
    check: (r) => assert.deepEqual(Object.keys(r.root.children[0].style), ['fill']),
  }],
  ['d of 80,000 letters', svg(`<path d="${run(LONG)}"/>`), { check: (r) => assert.equal(r.root.children[0].attrs.d.length, LONG) }],
  ['a CSS function name of 80,000 letters', svg(`<rect fill="${run(LONG)}(1)" filter="blur${' '.repeat(LONG)}(2px)"/>`), {
    check: (r) => assert.deepEqual(r.root.children[0].attrs, { filter: `blur${' '.repeat(LONG)}(2px)` }),
  }],
  ['80,000 opening brackets', svg(`<rect fill="${'('.repeat(LONG)}" transform="${'a('.repeat(LONG / 2)}"/>`), { check: (r) => assert.deepEqual(r.root.children[0].attrs, {}) }],
  ['a digit run of 80,000 in the viewBox and the size', `<svg ${NS} viewBox="0 0 ${'9'.repeat(LONG)}x 1" width="${'9'.repeat(LONG)}x" height="1"/>`, {
    check: (r) => assert.equal(r.viewBox, null),
  }],
  ['colour channels of 80,000 digits', svg(`<rect fill="rgb(${'1'.repeat(LONG)}x, 0, 0)"/>`), { check: (r) => assert.deepEqual(r.colors, []) }],

  // Style sheets
  ['8,000 path{fill:red} rules over 8,000 paths (more than the drawing budget draws)', svg(`<style>${'path{fill:red}'.repeat(8000)}</style>${'<path d="M0 0h1"/>'.repeat(8000)}`), {
    options: NO_BUDGET,
    check: (r) => {
      assert.equal(r.root.children.length, 8000);
      assert.ok(r.root.children.every((p) => p.style.fill === 'red'));
    },
  }],
  ['500,000 rules on one class', svg(`<style>${'.a{fill:red}'.repeat(499_999)}.a{fill:blue}</style><rect class="a"/>`), {
    check: (r) => assert.deepEqual(r.root.children[0].style, { fill: 'blue' }),
  }],
  ['an unclosed last rule keeps its whole value', svg('<style>rect{stroke:navy} rect{fill:red</style><rect/>'), {
    check: (r) => assert.deepEqual(r.root.children[0].style, { stroke: 'navy', fill: 'red' }),
  }],
  ['an unclosed rule inside an unclosed at-rule', svg('<style>@media print{rect{fill:red</style><rect/>'), {
    check: (r) => {
      assert.deepEqual(r.root.children[0].style, {});
      assert.equal(r.removed.cssRules, 1);
    },
  }],
  ['200,000 at-rules without a block, then a rule', svg(`<style>${'@x;'.repeat(200_000)}rect{fill:red}</style><rect/>`), {
    check: (r) => {
      assert.equal(r.root.children[0].style.fill, 'red');
      assert.equal(r.removed.cssRules, 200_000);
    },
  }],
  ['order across selectors: tag, then class, then id, as the sheet says', svg('<style>#i{fill:red} .c{fill:blue;stroke:gold} rect{fill:green}</style><rect id="i" class="c"/>'), {
    check: (r) => assert.deepEqual(r.root.children[0].style, { fill: 'green', stroke: 'gold' }),
  }],
  ['an unsafe later rule does not undo a safe earlier one, and is counted once', svg(`<style>.c{fill:red} .c{fill:url(http://x.invalid/a)}</style>${'<rect class="c"/>'.repeat(50)}`), {
    check: (r) => {
      assert.ok(r.root.children.every((n) => n.style.fill === 'red'));
      assert.equal(r.removed.cssRules, 1);
    },
  }],

  // The classics
  ['script in CDATA', svg('<script><![CDATA[alert(1)]]></script><rect/>'), { check: (r, out) => assert.doesNotMatch(out, /script|alert/) }],
  ['javascript: written with entities and white space', svg('<a href="&#106;ava&#x09;script:alert(1)"><rect/></a><use href=" &#x6A;avascript:alert(2)"/><rect fill="url(&#x6a;ava&#10;script:alert(3))" style="fill:url(java&#9;script:x)"/>'), {
    check: (r, out) => assert.doesNotMatch(out, /script|alert/i),
  }],
  ['use of an external document and of a data document', svg('<use href="http://x.invalid/s.svg#a"/><use xlink:href="data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=#a"/>'), {
    check: (r, out) => assert.doesNotMatch(out, /href|data:|invalid/),
  }],
  ['@import', svg('<style>@import url(http://x.invalid/a.css); @import "b.css"; rect{fill:red}</style><rect/>'), {
    check: (r, out) => {
      assert.doesNotMatch(out, /import|invalid/);
      assert.equal(r.removed.cssRules, 2);
    },
  }],
  ['image-set', svg('<rect style="fill:image-set(url(#a) 1x)" mask="image-set(&quot;a.png&quot; 1x)"/>'), { check: (r, out) => assert.doesNotMatch(out, /image-set/) }],
  ['animate with attributeName=href', svg('<a href="#x"><animate attributeName="href" values="javascript:alert(1)"/></a><rect id="x"/>'), {
    check: (r, out) => assert.doesNotMatch(out, /animate|javascript/),
  }],
  ['set', svg('<rect><set attributeName="fill" to="url(http://x.invalid/p)"/></rect>'), { check: (r, out) => assert.doesNotMatch(out, /set|invalid/) }],
  ['foreignObject', svg('<foreignObject><iframe xmlns="http://www.w3.org/1999/xhtml" src="http://x.invalid/"/></foreignObject>'), { check: (r, out) => assert.doesNotMatch(out, /foreign|iframe|invalid/) }],
  ['feImage', svg('<filter id="f"><feImage href="http://x.invalid/a.png"/><feImage href="#r"/></filter><rect id="r" filter="url(#f)"/>'), { check: (r, out) => assert.doesNotMatch(out, /feImage|invalid/) }],
  ['nested svg keeps its drawing, loses its handlers', svg('<svg x="10" onload="alert(1)" viewBox="0 0 5 5"><rect width="5" height="5"/></svg>'), {
    check: (r, out) => {
      assert.match(out, /<svg x="10" viewBox="0 0 5 5"><rect width="5" height="5"\/><\/svg>/);
      assert.doesNotMatch(out, /onload|alert/);
    },
  }],
  ['nesting 257 deep', svg(`${'<g>'.repeat(257)}${'</g>'.repeat(257)}`), { refused: NOT_WELL_FORMED }],
  ['nesting 100,000 deep', svg(`${'<g>'.repeat(100_000)}${'</g>'.repeat(100_000)}`), { refused: NOT_WELL_FORMED }],
  ['8 MiB + 1 characters', `<svg ${NS}><!--${'x'.repeat(SVG_MAX_CHARS - `<svg ${NS}><!----></svg>`.length + 1)}--></svg>`, { refused: TOO_LARGE }],
];

test('hostile SVG: refused with the sanitiser sentence, or cleaned into markup that reads back to itself', () => {
  for (const [name, markup, expected] of CASES) {
    if (expected.refused) {
      assert.throws(() => sanitizeSvg(markup, expected.options), (e) => e instanceof SvgSanitizeError && e.message === expected.refused, name);
      continue;
    }
    let result;
    try {
      result = sanitizeSvg(markup, expected.options);
    } catch (error) {
      throw new Error(`${name}: ${error.message}`, { cause: error });
    }
    const out = serializeSanitizedSvg(result);
    expected.check(result, out);
    assert.equal(serializeSanitizedSvg(sanitizeSvg(out, expected.options)), out, `${name}: the output sanitises to itself`);
  }
});

test('a refused use bomb says what it multiplied, under Details', () => {
  assert.throws(() => sanitizeSvg(nestedUse(9)), (e) => e.code === 'tooComplex' && e.reason === 'elements' && /^Drawn elements, copies included: more than 8000$/.test(e.detail));
  assert.throws(() => sanitizeSvg(nestedUse(9), NO_BUDGET), (e) => e.code === 'tooLarge' && /<use> copies and references make more than 20000 elements/.test(e.detail));
});

test('viewBox sizes a drawing can be placed by', () => {
  const cases = [
    ['0 0 100 50', 2],
    ['-10,-10,20,20', 1],
    ['0 0 1e308 1e-308', null],
    ['0 0 1e308 1e308', null],
    ['0 0 100 0', null],
    ['0 0 10000 1', null],
    ['0 0 1 100', 0.01],
    ['0 0 Infinity 1', null],
    ['0 0 1 1 1', null],
    [null, null],
  ];
  for (const [viewBox, aspect] of cases) assert.equal(viewBoxSize(viewBox)?.aspect ?? null, aspect, String(viewBox));
});

test('imported SVG files the sanitiser refuses go to the Trash; other files and unreadable ones stay', async () => {
  const files = {
    '/lib/bomb.svg': nestedUse(9),
    '/lib/ok.svg': svg('<rect width="1" height="1"/>'),
    '/lib/broken.svg': '<svg',
  };
  const items = [
    { id: 'a', name: 'Bomb', path: '/lib/bomb.svg', format: 'svg' },
    { id: 'b', name: 'Leaf', path: '/lib/ok.svg', format: 'svg' },
    { id: 'c', name: 'Photo', path: '/lib/p.png', format: 'png' },
    { id: 'd', name: 'Broken', path: '/lib/broken.svg', format: 'svg' },
    { id: 'e', name: 'Gone', path: '/lib/gone.svg', format: 'svg' },
  ];
  const trashed = [];
  const readText = async (path) => {
    if (!(path in files)) throw new Error('HTTP 404');
    return files[path];
  };
  const { kept, refused } = await checkImportedSvgs(items, { readText, moveToTrash: async (id) => trashed.push(id) });
  assert.deepEqual(kept.map((i) => i.id), ['b', 'c', 'e']);
  assert.deepEqual(refused.map((r) => [r.item.id, r.error.message]), [['a', TOO_COMPLEX], ['d', NOT_WELL_FORMED]]);
  assert.deepEqual(trashed, ['a', 'd']);
  const { elementTextsFor } = await import('../../src/elements/texts.js');
  assert.equal(elementTextsFor('en').svgRefused('Bomb'), '“Bomb” was not added: the SVG file is unsafe or damaged');
  assert.equal(elementTextsFor('vi').svgRefused('Bomb'), 'Chưa thêm “Bomb”: tệp SVG không an toàn hoặc bị hỏng');
});
