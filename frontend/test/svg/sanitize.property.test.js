// The sanitiser against generated markup: trees of allowed and forbidden
// elements, attributes with hostile value pieces (url forms, script schemes,
// entities, quotes, escapes, brackets, long runs), style sheets and uses.
// Whatever comes out sanitises again to itself and holds nothing the rules
// forbid; repeating a piece eight times costs about eight times as much.
// A short run here; NUBO_FUZZ_RUNS=20000 node --test … for a long one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { PRESENTATION, SvgSanitizeError, sanitizeSvg, serializeSanitizedSvg, walkSanitized } from '../../src/svg/sanitize.js';

const RUNS = Number(process.env.NUBO_FUZZ_RUNS) || 150;
const NS = 'xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"';

const ALLOWED_TAGS = new Set([
  'svg', 'g', 'defs', 'symbol', 'use', 'path', 'rect', 'circle', 'ellipse', 'line', 'polyline', 'polygon',
  'linearGradient', 'radialGradient', 'stop', 'clipPath', 'mask', 'pattern', 'text', 'tspan', 'textPath', 'filter',
  'feGaussianBlur', 'feOffset', 'feFlood', 'feComposite', 'feMerge', 'feMergeNode', 'feBlend', 'feColorMatrix',
  'feDropShadow', 'feMorphology',
]);
const GEOMETRY = new Set(['id', 'd', 'x', 'y', 'width', 'height', 'viewBox', 'preserveAspectRatio', 'transform', 'href', 'offset', 'in', 'result', 'values', 'type']);
const TAGS = ['g', 'defs', 'symbol', 'use', 'path', 'rect', 'text', 'tspan', 'svg', 'filter', 'feImage', 'script', 'style', 'foreignObject',
  'a', 'switch', 'animate', 'set', 'image', 'iframe', 'title', 'mask', 'pattern', 'linearGradient', 'stop', 'feFlood', 'cursor', 'h:script'];
const ATTRS = ['id', 'class', 'style', 'href', 'xlink:href', 'fill', 'stroke', 'filter', 'mask', 'clip-path', 'transform', 'd', 'x', 'width',
  'viewBox', 'font-family', 'onload', 'onclick', 'attributeName', 'to', 'values', 'stop-color', 'src'];
const VALUE_PIECES = ['url(', 'URL (', ')', '#a', '#b', '#1', 'a', 'red', '#fff', ' ', '\t', '&#10;', '&#106;', 'javascript:', 'java&#9;script:',
  'data:', 'image/svg+xml,', '@import', 'expression(', 'image-set(', 'cross-fade(', 'rgb(', '1', '.5', 'e9', '%', ',', ';', ':', '!important',
  '&quot;', "'", '\\75', '/*', '*/', '{', '}', 'http://x.invalid/p', 'var(--x)', 'blur(', 'translate(', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa',
  '9999999999999999999999999999999999999', '&lt;', '&amp;'];
const CSS_PIECES = ['rect', '.c', '#a', 'g rect', '@media x', '@import url(http://x.invalid/a.css);', '{', '}', 'fill:', 'stroke:', 'url(#a)',
  'url(http://x.invalid/b)', 'red', ';', '/*', '*/', ',', ' ', '!important', 'image-set(x 1x)', ':hover'];

const value = fc.array(fc.constantFrom(...VALUE_PIECES), { maxLength: 8 }).map((parts) => parts.join('').replace(/"/g, '&quot;').replace(/</g, '&lt;'));
const attr = fc.tuple(fc.constantFrom(...ATTRS), value);
const sheet = fc.array(fc.constantFrom(...CSS_PIECES), { maxLength: 16 }).map((parts) => `<style><![CDATA[${parts.join('').replace(/]]>/g, '')}]]></style>`);

const element = fc.letrec((tie) => ({
  node: fc.oneof(
    { depthSize: 'small', withCrossShrink: true },
    fc.constantFrom('', 'text', '<![CDATA[<script>alert(1)</script>]]>', '&amp;x'),
    sheet,
    fc.tuple(fc.constantFrom(...TAGS), fc.uniqueArray(attr, { selector: (a) => a[0], maxLength: 4 }), fc.array(tie('node'), { maxLength: 4 }))
      .map(([tag, attrs, children]) => {
        const ns = tag === 'h:script' ? ' xmlns:h="http://www.w3.org/1999/xhtml"' : '';
        const a = attrs.map(([n, v]) => ` ${n}="${v}"`).join('');
        return `<${tag}${ns}${a}>${children.join('')}</${tag}>`;
      }),
  ),
})).node;

const document = fc.tuple(fc.uniqueArray(attr, { selector: (a) => a[0], maxLength: 3 }), fc.array(element, { maxLength: 6 }))
  .map(([attrs, children]) => `<svg ${NS}${attrs.map(([n, v]) => ` ${n}="${v}"`).join('')}>${children.join('')}</svg>`);

const NAME = /^[A-Za-z_][\w.-]*$/;

/** Every rule the sanitised tree must keep, checked on the tree itself. */
function assertClean(result, markup) {
  walkSanitized(result.root, (node) => {
    assert.ok(ALLOWED_TAGS.has(node.tag), `element <${node.tag}> from ${markup}`);
    const values = [...Object.entries(node.attrs), ...Object.entries(node.style)];
    for (const [name] of Object.entries(node.attrs)) {
      assert.ok(GEOMETRY.has(name) || PRESENTATION.has(name), `attribute ${name} from ${markup}`);
      assert.ok(!/^on/i.test(name), `handler ${name}`);
    }
    for (const name of Object.keys(node.style)) assert.ok(PRESENTATION.has(name), `style ${name} from ${markup}`);
    if (node.attrs.href !== undefined) assert.match(node.attrs.href, /^#[A-Za-z_][\w.-]*$/, markup);
    for (const [name, v] of values) {
      assert.doesNotMatch(v, /javascript:|data:|@import|expression\(|\\|image-set|cross-fade/i, `${name}="${v}" from ${markup}`);
      for (const m of v.matchAll(/url\s*\(([^)]*)\)?/gi)) assert.ok(m[1].startsWith('#') && NAME.test(m[1].slice(1)), `${name}: ${m[0]} from ${markup}`);
    }
    for (const child of node.children) {
      if (child.text !== undefined) assert.ok(['text', 'tspan', 'textPath'].includes(node.tag), `text in <${node.tag}>`);
    }
  });
}

test('generated markup: refused with the sanitiser error, or clean and stable under a second pass', () => {
  fc.assert(fc.property(document, (markup) => {
    let result;
    try {
      result = sanitizeSvg(markup);
    } catch (error) {
      assert.ok(error instanceof SvgSanitizeError, `${error} from ${markup}`);
      return;
    }
    assertClean(result, markup);
    const out = serializeSanitizedSvg(result);
    const again = sanitizeSvg(out);
    assertClean(again, out);
    assert.equal(serializeSanitizedSvg(again), out, `not stable: ${markup}`);
  }), { numRuns: RUNS });
});

/**
 * The processor time of one run of the sanitiser on `markup`, in ms (time
 * this process spent, so other work on a busy machine does not count).
 */
function timed(markup) {
  const t0 = process.cpuUsage();
  try {
    sanitizeSvg(markup);
  } catch (error) {
    if (!(error instanceof SvgSanitizeError)) throw error;
  }
  const { user, system } = process.cpuUsage(t0);
  return (user + system) / 1000;
}

/**
 * How much more each byte of `b` costs than each byte of `a`: the quickest
 * of runs taken in turns (so a busy moment hurts both alike), measured again
 * when it looks high, the best of three kept.
 */
function perByteRatio(a, b) {
  let best = Infinity;
  for (let attempt = 0; attempt < 3 && best > 2; attempt += 1) {
    let ta = Infinity;
    let tb = Infinity;
    for (let round = 0; round < 5; round += 1) {
      ta = Math.min(ta, timed(a));
      tb = Math.min(tb, timed(b));
    }
    best = Math.min(best, (tb / b.length) / (Math.max(ta, 0.5) / a.length));
  }
  return best;
}

test('cost grows with the input, not with its square: a piece repeated 8× more costs at most ~4× more per byte', () => {
  // A quadratic walk shows as 8× per byte here; 4× leaves room for a busy machine.
  const pieces = fc.oneof(element, value.map((v) => `<rect fill="${v}" style="stroke:${v}"/>`), sheet);
  fc.assert(fc.property(pieces, fc.constantFrom('', 'aaaaaaaaaa', '1111111111', '((((((((((', '<use href="#a"/>'), (piece, filler) => {
    const unit = `${piece}<g id="a">${filler.startsWith('<') ? filler : `<path d="${filler}"/>`}</g>`;
    const make = (bytes) => `<svg ${NS}>${unit.repeat(Math.max(1, Math.ceil(bytes / unit.length)))}</svg>`;
    const ratio = perByteRatio(make(32_768), make(8 * 32_768));
    assert.ok(ratio <= 4, `${ratio.toFixed(2)}× per byte at 8× the size, for ${unit.slice(0, 200)}`);
  }), { numRuns: Math.max(8, Math.round(RUNS / 15)) });
});
