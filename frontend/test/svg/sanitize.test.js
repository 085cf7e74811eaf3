// The SVG sanitiser: hostile inputs come out harmless (checked on the
// written markup, which libxml2 must read), broken or dangerous documents are
// refused, benign drawings draw the same in librsvg before and after, and the
// result's colours, filters and counts are what the drawing holds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parse as culoriParse, formatHex } from 'culori';
import {
  NAMED_COLORS, SVG_MAX_CHARS, SvgSanitizeError, UnsafeSvgError, colorHex, safeValue, sanitizeSvg, sanitizeSvgForInsert,
  serializeSanitizedSvg,
} from '../../src/svg/sanitize.js';
import { BENIGN, HOSTILE, REFUSED } from './fixtures.js';

const NS = 'xmlns="http://www.w3.org/2000/svg"';
const hasTool = (name) => {
  try {
    execFileSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};

function xmllint(markup) {
  execFileSync('xmllint', ['--noout', '--nonet', '-'], { input: markup, stdio: ['pipe', 'ignore', 'pipe'] });
}

test('hostile inputs: what they smuggle in is gone, the rest stays, the output is well-formed and stable', { skip: !hasTool('xmllint') && 'xmllint is not installed' }, () => {
  for (const [name, markup, banned] of HOSTILE) {
    const result = sanitizeSvg(markup);
    const out = serializeSanitizedSvg(result);
    for (const word of banned) assert.ok(!out.includes(word), `${name}: "${word}" is gone from ${out}`);
    assert.doesNotMatch(out, /\son\w+=/i, name);
    assert.match(out, /<rect id="ok" width="10" height="10" fill="#c5a059"\/>/, `${name}: the harmless part stays`);
    const counted = result.removed.elements + result.removed.attributes + result.removed.cssRules;
    if (name !== 'text outside text elements') assert.ok(counted > 0, `${name}: the removal is counted`);
    xmllint(out);
    const again = sanitizeSvg(out);
    assert.equal(serializeSanitizedSvg(again), out, `${name}: sanitising the output changes nothing`);
    assert.deepEqual(again.removed, { elements: 0, attributes: 0, cssRules: 0 }, name);
  }
});

test('refused documents answer the sanitiser error; inserting wraps it with the same message', () => {
  for (const [name, markup, message] of REFUSED) {
    assert.throws(() => sanitizeSvg(markup), (e) => e instanceof SvgSanitizeError && e.message === message, name);
  }
  const html = REFUSED.find(([name]) => name === 'html root')[1];
  assert.throws(() => sanitizeSvgForInsert(html), (e) => e instanceof UnsafeSvgError && e.message === 'Not a well-formed SVG document'
    && e.title === 'The SVG file is unsafe or damaged' && e.cause instanceof SvgSanitizeError);
  assert.throws(() => sanitizeSvg(null), SvgSanitizeError);
});

test('size limit: 8,388,608 characters pass, one more is refused before parsing', () => {
  const head = `<svg ${NS}><!--`;
  const tail = '--></svg>';
  const exact = head + 'x'.repeat(SVG_MAX_CHARS - head.length - tail.length) + tail;
  assert.equal(exact.length, 8388608);
  assert.equal(sanitizeSvg(exact).root.tag, 'svg');
  assert.throws(() => sanitizeSvg(`${exact} `), (e) => e.message === 'SVG markup is too large' && e.code === 'tooLarge');
  const doubled = `<svg ${NS}><text>${'é'.repeat(4194300)}</text></svg>`;
  assert.ok(Buffer.byteLength(doubled) > SVG_MAX_CHARS && doubled.length < SVG_MAX_CHARS);
  // (a text this long is over the drawing budget: read here without it)
  assert.equal(sanitizeSvg(doubled, { limits: null }).root.children[0].children[0].text.length, 4194300, 'the limit counts characters, not bytes');
});

test('script, onload and image in one file: three removals; root and references kept', () => {
  const r = sanitizeSvg(`<svg ${NS} onload="alert(1)" viewBox="0 0 10 10"><script>alert(1)</script><image href="x.png"/><defs><linearGradient id="g"/></defs>`
    + '<rect fill="url(#g)" stroke="url(http://x.example/y)" style="fill-opacity:.5 !important; stroke-width: 2 ! important"/></svg>');
  assert.deepEqual(r.removed, { elements: 2, attributes: 2, cssRules: 0 });
  const rect = r.root.children[1];
  assert.deepEqual(rect.attrs, { fill: 'url(#g)' });
  assert.deepEqual(rect.style, { 'fill-opacity': '.5', 'stroke-width': '2' });
});

test('values: a grammar per property', () => {
  const cases = [
    ['fill', 'url(#g)', 'url(#g)'],
    ['fill', 'URL( #g ) #fff', 'url(#g) #fff'],
    ['fill', "url('#g')", null],
    ['fill', 'url(#1g)', null],
    ['fill', 'url(a.svg#g)', null],
    ['fill', 'rgba(10, 20, 30, .5)', 'rgba(10, 20, 30, .5)'],
    ['fill', 'var(--x)', null],
    ['fill', 'red; stroke: blue', null],
    ['fill', 'blur(2px)', null],
    ['stroke', 'context-stroke', 'context-stroke'],
    ['mask', 'url(#m)', 'url(#m)'],
    ['mask', 'url(#m) luminance', null],
    ['mask', 'linear-gradient(red, blue)', null],
    ['clip-path', 'circle(50%)', null],
    ['filter', 'blur(2px) drop-shadow(1px 1px 2px rgb(0 0 0 / 40%))', 'blur(2px) drop-shadow(1px 1px 2px rgb(0 0 0 / 40%))'],
    ['filter', 'url(#f) sepia(1)', 'url(#f) sepia(1)'],
    ['font-family', "'Playfair Display', serif", "'Playfair Display', serif"],
    ['font-family', 'url(#f)', null],
    ['font-size', '"12px"', null],
    ['color', 'image-set(a 1x)', null],
    ['transform', 'translate(10 20) rotate(45) skewX(3)', 'translate(10 20) rotate(45) skewX(3)'],
    ['transform', 'url(#x)', null],
    ['d', 'M0 0L10 10', 'M0 0L10 10'],
    ['x', 'calc(1px + 2px)', null],
    ['stroke', 'javascript:alert(1)', null],
    ['fill', 'data:x', null],
  ];
  for (const [property, value, expected] of cases) assert.equal(safeValue(property, value), expected, `${property}: ${value}`);
});

test('content kept that exporters wrap: a is unwrapped, switch keeps its first allowed child, text only in text elements', () => {
  const r = sanitizeSvg(`<svg ${NS}><switch><foreignObject/><desc>d</desc><g id="first"/><g id="second"/></switch>`
    + '<a href="https://x.example"><path d="M0 0"/></a><text>A<a href="#x">B</a><tspan>C</tspan></text>loose</svg>');
  assert.deepEqual(r.root.children.map((c) => c.attrs?.id ?? c.tag), ['first', 'path', 'text']);
  assert.deepEqual(r.root.children[2].children, [{ text: 'AB' }, { tag: 'tspan', attrs: {}, style: {}, children: [{ text: 'C' }] }]);
  assert.equal(r.removed.elements, 5, 'switch, foreignObject, the second g, and two links; desc not counted');
});

test('viewBox, preserveAspectRatio, filters and the size read from the root', () => {
  const cases = [
    ['viewBox="0,0 30 20"', '0,0 30 20'],
    ['viewBox="0 0 30" width="40" height="10px"', '0 0 40 10'],
    ['width="40pt" height="10"', null],
    ['', null],
  ];
  for (const [attrs, viewBox] of cases) assert.equal(sanitizeSvg(`<svg ${NS} ${attrs}/>`).viewBox, viewBox, attrs);
  assert.equal(sanitizeSvg(`<svg ${NS} preserveAspectRatio="xMinYMin slice"/>`).preserveAspectRatio, 'xMinYMin slice');
  assert.equal(sanitizeSvg(`<svg ${NS} preserveAspectRatio="xMinYMin;slice"/>`).preserveAspectRatio, 'xMidYMid meet');
  const f = sanitizeSvg(`<svg ${NS}><filter id="a"/><filter id="b" filterUnits="userSpaceOnUse" width="300" height="50%"/></svg>`);
  assert.equal(f.usesFilters, true);
  assert.deepEqual(f.filterRegions, [
    { units: 'objectBoundingBox', width: { value: 1.2, relative: true }, height: { value: 1.2, relative: true } },
    { units: 'userSpaceOnUse', width: { value: 300, relative: false }, height: { value: 0.5, relative: true } },
  ]);
  assert.equal(sanitizeSvg(`<svg ${NS}><g style="filter:blur(1px)"/></svg>`).usesFilters, true);
  assert.equal(sanitizeSvg(`<svg ${NS}><g/></svg>`).usesFilters, false);
});

test('colours: the named table agrees with the CSS standard, other forms are read as #rrggbb', () => {
  assert.equal(Object.keys(NAMED_COLORS).length, 84);
  for (const [name, hex] of Object.entries(NAMED_COLORS)) assert.equal(hex, formatHex(culoriParse(name)), name);
  const r = sanitizeSvg(`<svg ${NS}><style>.a{stroke:#ABC}</style><rect class="a" fill="url(#g) Gold"/><stop stop-color="#11223380"/>`
    + '<feFlood style="flood-color: rgb(100%, 50%, 0%)"/><rect fill="rgba(300, -5, 12.4, .3)" lighting-color="#1234"/><rect fill="rebeccapurple" stroke="none"/><rect fill="gold"/></svg>');
  assert.deepEqual(r.colors, ['#ffd700', '#aabbcc', '#112233', '#ff8000', '#ff000c'], 'distinct, in order of first use; rebeccapurple is not in the table');
  assert.equal(colorHex('rgb(0 128 255 / 50%)'), '#0080ff');
  assert.equal(colorHex('#12345'), null);
});

test('CSS: simple selectors apply in order before the style attribute; the rest is counted', () => {
  const r = sanitizeSvg(`<svg ${NS}><style>/* a { fill: red } */ #x{fill:blue;stroke:red} rect{fill:green} .k{opacity:.5;transform:scale(2)}`
    + ' g rect{fill:pink} .k:hover{fill:black} @media print{rect{fill:white}} rect,.k>x{stroke-width:3}</style>'
    + '<rect id="x" class="k" style="stroke:navy"/><circle class="k"/></svg>');
  const [rect, circle] = r.root.children;
  assert.deepEqual(rect.style, { fill: 'green', opacity: '.5', 'stroke-width': '3', stroke: 'navy' });
  assert.deepEqual(circle.style, { opacity: '.5' });
  assert.equal(r.removed.cssRules, 4);
});

test('benign drawings draw the same in librsvg before and after sanitising', { skip: (!hasTool('rsvg-convert') || !hasTool('compare')) && 'rsvg-convert or ImageMagick missing' }, () => {
  const dir = mkdtempSync(join(tmpdir(), 'nubo-svg-'));
  try {
    for (const [name, markup] of BENIGN) {
      const result = sanitizeSvg(markup);
      writeFileSync(join(dir, 'a.svg'), markup);
      writeFileSync(join(dir, 'b.svg'), serializeSanitizedSvg(result));
      execFileSync('rsvg-convert', ['-w', '200', '-o', join(dir, 'a.png'), join(dir, 'a.svg')]);
      execFileSync('rsvg-convert', ['-w', '200', '-o', join(dir, 'b.png'), join(dir, 'b.svg')]);
      let diff;
      try {
        diff = execFileSync('compare', ['-metric', 'AE', join(dir, 'a.png'), join(dir, 'b.png'), 'null:'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
      } catch (error) {
        diff = `${error.stderr}`;
      }
      assert.equal(Number.parseFloat(diff.trim() || '0'), 0, `${name}: ${diff}`);
      const ink = execFileSync('convert', [join(dir, 'b.png'), '-alpha', 'extract', '-format', '%[fx:mean]', 'info:'], { encoding: 'utf8' });
      assert.ok(Number(ink) > 0.02, `${name}: the drawing is not empty`);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a refused SVG in both languages: headline, reason and the parser text for Details', async () => {
  const { svgErrorTexts } = await import('../../src/svg/texts.js');
  let error;
  try {
    sanitizeSvgForInsert(`<svg ${NS}><g></svg>`);
  } catch (e) {
    error = e;
  }
  const vi = svgErrorTexts(error, 'vi');
  assert.equal(vi.title, 'Tệp SVG không an toàn hoặc bị hỏng');
  assert.equal(vi.message, 'Không phải tài liệu SVG hợp lệ');
  assert.match(vi.details, /^Not a well-formed SVG document: .+/);
  const tooLarge = new SvgSanitizeError('SVG markup is too large', { code: 'tooLarge' });
  assert.deepEqual(svgErrorTexts(tooLarge, 'en'), { title: 'The SVG file is unsafe or damaged', message: 'SVG markup is too large', details: 'SVG markup is too large' });
});

test('a DOCTYPE line as drawing programs write it is read past; one that declares, or that an HTML parser ends early, is refused naming why', () => {
  const root = `<svg ${NS} viewBox="0 0 10 10"><rect width="5" height="5"/></svg>`;
  const rows = [
    ['<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">', null],
    ['<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 20010904//EN"\n"http://www.w3.org/TR/2001/REC-SVG-20010904/DTD/svg10.dtd">\n', null],
    ["<!DOCTYPE svg SYSTEM 'svg11.dtd' >", null],
    ['<!DOCTYPE svg>', null],
    ['<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "svg11.dtd" [\n]>', null],
    ['<!DOCTYPE svg [<!ENTITY a "aaaa">]>', 'doctypeSubset'],
    ['<!DOCTYPE svg PUBLIC "a" "b" [ <!ATTLIST svg onload CDATA #FIXED "alert(1)"> ]>', 'doctypeSubset'],
    ['<!DOCTYPE svg SYSTEM "><img src=x onerror=alert(1)>">', 'doctype'],
    ['<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN">', 'doctype'],
  ];
  for (const [doctype, reason] of rows) {
    if (reason === null) {
      assert.equal(sanitizeSvg(doctype + root).root.children.length, 1, doctype);
      continue;
    }
    assert.throws(() => sanitizeSvg(doctype + root), (e) => e instanceof SvgSanitizeError && e.code === 'notWellFormed' && e.reason === reason, doctype);
  }
  // Entities are never declared, so a named character outside XML's five is refused, named.
  assert.throws(() => sanitizeSvg(`<!DOCTYPE svg><svg ${NS}><text>a&nbsp;b</text></svg>`), (e) => e.reason === 'undefinedEntity');
});

test('a drawing program\'s bookkeeping is dropped, never a reason to refuse the drawing', () => {
  const [, markup] = BENIGN.find(([name]) => name.startsWith('a drawing program'));
  const result = sanitizeSvg(markup);
  const out = serializeSanitizedSvg(result);
  assert.doesNotMatch(out, /inkscape|sodipodi|rdf|namedview|path-effect|DOCTYPE|\\/i);
  assert.match(out, /<path d="M10 40 Q60 0 110 40 Q60 80 10 40 Z" fill="url\(#g\)"/);
  assert.ok(result.removed.elements >= 2 && result.removed.attributes >= 10, JSON.stringify(result.removed));
});

test('a drawing the sanitiser cannot read gets a sentence saying what to remove, in both languages', async () => {
  const { svgErrorTexts, svgRemoveSentence } = await import('../../src/svg/texts.js');
  const refusal = (markup) => {
    try {
      sanitizeSvgForInsert(markup);
    } catch (e) {
      return e;
    }
    throw new Error('not refused');
  };
  const rows = [
    [`<!DOCTYPE svg [<!ENTITY a "b">]><svg ${NS}/>`, /square brackets/, /ngoặc vuông/],
    [`<!DOCTYPE svg SYSTEM "a>b"><svg ${NS}/>`, /line that starts with “<!DOCTYPE”/, /dòng bắt đầu bằng “<!DOCTYPE”/],
    [`<svg ${NS}><text>&nbsp;</text></svg>`, /“&nbsp;”.*“&#160;”/, /“&nbsp;”.*“&#160;”/],
    ['<html xmlns="http://www.w3.org/1999/xhtml"/>', /outermost element is not <svg>/, /phần tử ngoài cùng/],
    [`<svg ${NS}>${'<g>'.repeat(300)}${'</g>'.repeat(300)}</svg>`, /more than 256 levels/, /sâu hơn 256 cấp/],
  ];
  for (const [markup, en, vi] of rows) {
    const error = refusal(markup);
    assert.match(svgErrorTexts(error, 'en').message, en, markup.slice(0, 40));
    assert.match(svgErrorTexts(error, 'vi').message, vi, markup.slice(0, 40));
    assert.match(svgErrorTexts(error, 'en').details, /^Not a well-formed SVG document: /);
  }
  // A document damaged past telling keeps the general sentence.
  assert.equal(svgRemoveSentence(refusal(`<svg ${NS}><g></svg>`), 'en'), null);
});

test('the element SVG cache: outside addresses are never fetched; a failed fetch names its status and address', async () => {
  const { elementSvgRecord, clearElementSvgs } = await import('../../src/render/element-svg.js');
  clearElementSvgs();
  const asked = [];
  const saved = globalThis.fetch;
  globalThis.fetch = async (url) => {
    asked.push(url);
    return { ok: false, status: 404, text: async () => '' };
  };
  try {
    for (const url of ['https://cdn.example/a.svg', '//cdn.example/b.svg', 'file:///etc/c.svg', 'javascript:alert(1)//d.svg']) {
      assert.equal(elementSvgRecord({ assetUrl: url }).status, 'error', url);
    }
    const loading = elementSvgRecord({ assetUrl: '/vault-assets/decor/missing.svg' });
    await loading.promise;
    assert.deepEqual(elementSvgRecord({ assetUrl: '/vault-assets/decor/missing.svg' }), { status: 'error', code: 'loadFailed', message: 'HTTP 404 for /vault-assets/decor/missing.svg' });
    assert.deepEqual(asked, ['/vault-assets/decor/missing.svg']);
    const hostile = elementSvgRecord({ svgContent: '<svg xmlns="http://www.w3.org/2000/svg"><script>x</script><rect onload="x"/></svg>' });
    assert.deepEqual(hostile.removed, { elements: 1, attributes: 1, cssRules: 0 }, 'inline markup goes through the sanitiser');
  } finally {
    globalThis.fetch = saved;
    clearElementSvgs();
  }
});
