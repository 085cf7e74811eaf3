// The Inspector's pure rules: the coalescing editor over a real document
// store, arrangement maths, layer order after a drag, and the reading of a
// text-recognition answer (font suggestion, alignment, size fit).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDocumentStore } from '../../src/document/store.js';
import { fixtureAlbum, T } from '../canvas/support/fixture.js';
import { createInspectorEditor } from '../../src/inspector/editor.js';
import {
  alignReference, rgbHex, shapeColourText, fittedFontSize, flipTransforms, hasVietnameseLetters, linesAlignment, orderAfterDrag, recognisedTextBox, sizedTransform, suggestFont, toggledLock,
  svgColours, withColourOverride,
} from '../../src/inspector/model.js';
import { sanitizeSvg } from '../../src/svg/sanitize.js';
import { colorOverrideMap, overriddenColor } from '../../src/svg/colors.js';
import { copyProps } from '../../src/svg/draw.js';

function setup(now = () => 0) {
  const store = createDocumentStore();
  const doc = fixtureAlbum();
  store.getState().load(doc);
  const warnings = [];
  const notify = { warning: (m) => warnings.push(m), reportError: (e) => warnings.push(`error ${e.code}`), success: () => {}, error: () => {} };
  const editor = createInspectorEditor({ documentStore: store, notify, locale: () => 'en', now });
  const spreadId = doc.spreads[1].id;
  const node = (id) => store.getState().document.spreads[1].nodes.find((n) => n.id === id);
  return { store, editor, spreadId, node, warnings };
}

test('a gesture is one step; another control commits it; Escape restores; a click after Escape is its own step', () => {
  const { store, editor, spreadId, node } = setup();
  editor.begin('opacity', 'historyEditLayers');
  for (const v of [0.9, 0.7, 0.4]) editor.all(spreadId, ['p1', 'p2'], 'historyEditLayers', (n) => ({ ...n, opacity: v }));
  assert.equal(store.getState().transactionActive, true);
  editor.begin('blend', 'historyEditLayers'); // another control starts: the opacity step lands
  assert.equal(store.getState().transactionActive, false);
  assert.deepEqual([node('p1').opacity, node('p2').opacity], [0.4, 0.4]);
  assert.equal(store.getState().historyEntries().length, 1);
  editor.begin('opacity', 'historyEditLayers');
  editor.all(spreadId, ['p1'], 'historyEditLayers', (n) => ({ ...n, opacity: 0.1 }));
  assert.equal(editor.cancel(), true);
  assert.equal(node('p1').opacity, 0.4);
  assert.equal(editor.cancelledKey, 'opacity');
  editor.release('opacity');
  editor.all(spreadId, ['p1'], 'historyEditLayers', (n) => ({ ...n, opacity: 1 }));
  assert.equal(store.getState().historyEntries().length, 2);
  store.getState().undo();
  assert.equal(node('p1').opacity, 0.4);
});

test('locked photo content is left out of a multi-layer edit with one warning per 1500 ms; one target is refused', () => {
  let clock = 0;
  const { store, editor, spreadId, node, warnings } = setup(() => clock);
  store.getState().execute((d) => ({
    label: 'x',
    apply: (x) => ({ ...x, spreads: x.spreads.map((s, i) => (i === 1 ? { ...s, nodes: s.nodes.map((n) => (n.id === 'p2' ? { ...n, lockMode: 'content' } : n)) } : s)) }),
    revert: () => d,
  }));
  const flip = (n) => ({ ...n, flipX: true });
  editor.nodes(spreadId, ['p1', 'p2'], 'historyAdjustPhoto', null, flip);
  assert.equal(node('p1').flipX, true);
  assert.equal(node('p2').flipX, undefined);
  assert.deepEqual(warnings, ['Left 1 photo with locked content as it is']);
  editor.nodes(spreadId, ['p1', 'p2', 'p3'], 'historyAdjustPhoto', null, (n) => ({ ...n, contentOffsetX: 5 }));
  assert.equal(warnings.length, 1, 'a second warning within 1500 ms is dropped');
  clock = 2000;
  editor.nodes(spreadId, ['p1', 'p2'], 'historyAdjustPhoto', null, (n) => ({ ...n, contentOffsetX: 9 }));
  assert.equal(warnings.length, 2);
  assert.equal(editor.nodes(spreadId, ['p2'], 'historyAdjustPhoto', null, flip), false);
  assert.equal(warnings.at(-1), 'error contentLocked');
});

test('arrangement: aspect lock, flips (−0 as 0), lock toggle, the default alignment reference, layer order after a drag', () => {
  assert.deepEqual(sizedTransform(T(0, 0, 200, 100), 'width', 300, true), T(0, 0, 300, 150));
  assert.deepEqual(sizedTransform(T(0, 0, 200, 100), 'height', 50, false), T(0, 0, 200, 50));
  // A width typed and then typed back gives the height it had, not a float's leftover.
  for (const [w0, w1, h] of [[600, 499.5, 929], [690, 450, 929], [1050, 300, 929], [720, 333.3, 929]]) {
    const there = sizedTransform(T(0, 0, w0, h), 'width', w1, true);
    assert.deepEqual(sizedTransform(there, 'width', w0, true), T(0, 0, w0, h), `${w0} → ${w1} → ${w0}`);
  }
  const flipped = flipTransforms([{ id: 'a', transform: T(10, 0, 100, 50, 0) }, { id: 'b', transform: T(300, 0, 100, 50, 30) }], { x: 0, y: 0, width: 1000, height: 500 }, 'horizontal');
  assert.deepEqual(flipped.get('a'), T(890, 0, 100, 50, 0));
  assert.ok(Object.is(flipped.get('a').rotation, 0));
  assert.equal(flipped.get('b').rotation, 330);
  assert.deepEqual(toggledLock({ id: 'x', lockMode: 'position' }), { id: 'x', locked: false, lockMode: 'none' });
  assert.deepEqual(toggledLock({ id: 'x' }), { id: 'x', locked: true, lockMode: 'full' });
  assert.equal(alignReference(null, { count: 1, anchor: null }), 'page');
  assert.equal(alignReference('anchor', { count: 3, anchor: null }), 'selection');
  assert.equal(alignReference(null, { count: 3, anchor: { id: 'a' } }), 'anchor');
  const nodes = ['a', 'b', 'c', 'd'].map((id) => ({ id }));
  // rows show d, c, b, a: dropping a in the upper half of d's row puts it on top
  assert.deepEqual(orderAfterDrag(nodes, ['a'], 'd', false), ['b', 'c', 'd', 'a']);
  assert.deepEqual(orderAfterDrag(nodes, ['d'], 'a', true), ['d', 'a', 'b', 'c']);
  assert.equal(orderAfterDrag(nodes, ['b'], 'a', false), null, 'b above a is where it is');
});

test('recognition: Vietnamese letters choose a Vietnamese font first; alignment of lines; fitted size', () => {
  const fonts = [
    { family: 'Zeta Sans', category: 'sans', vietnamese: true },
    { family: 'Alpha Script', category: 'script', vietnamese: false },
    { family: 'Beta Serif', category: 'serif', vietnamese: null },
  ];
  assert.equal(hasVietnameseLetters('Ngày cưới'), true);
  assert.equal(hasVietnameseLetters('Đôi'), true);
  assert.equal(hasVietnameseLetters('Minh Lan'), false);
  assert.equal(suggestFont('Minh Lan', fonts).family, 'Alpha Script');
  assert.equal(suggestFont('Ngày cưới', fonts).family, 'Zeta Sans');
  const line = (x, width) => ({ x, width, y: 0, height: 0.1 });
  assert.equal(linesAlignment([line(0.2, 0.6), line(0.3, 0.4)]), 'center');
  assert.equal(linesAlignment([line(0.1, 0.8), line(0.1, 0.3)]), 'left');
  assert.equal(linesAlignment([line(0.1, 0.8), line(0.6, 0.3)]), 'right');
  const box = recognisedTextBox(T(100, 100, 400, 400), { width: 200, height: 100 }, [line(0.25, 0.5)]);
  assert.deepEqual(box, { x: 200, y: 200, width: 200, height: 200 });
  assert.equal(fittedFontSize({ width: 400, height: 120 }, { width: 200, height: 200 }), 100 * 0.5 * 0.97);
  assert.equal(fittedFontSize({ width: 0, height: 120 }, box), null);
});

test('decoration colours: named, rgb() and hex paints are offered, and the colour chosen for one recolours every spelling', () => {
  const NS = 'xmlns="http://www.w3.org/2000/svg"';
  const markup = `<svg ${NS} viewBox="0 0 10 10"><style>.leaf { fill: gold }</style>`
    + '<rect fill="navy" width="5" height="5"/><circle class="leaf" r="2"/>'
    + '<path d="M0 0H4" stroke="rgb(197, 160, 89)" style="fill: RGBA(0, 0, 128, 0.5)"/>'
    + '<linearGradient id="g"><stop stop-color="#FFF"/></linearGradient><ellipse rx="1" ry="1" fill="url(#g) Navy"/></svg>';
  assert.deepEqual(svgColours(markup), ['#000080', '#ffd700', '#c5a059', '#ffffff']);
  assert.deepEqual(svgColours('<html/>'), [], 'refused markup has no colours');

  // The inspector keys an override by the offered "#rrggbb"; every spelling of that colour takes it.
  const layer = withColourOverride(withColourOverride({ id: 'e1' }, '#000080', '#AA0000'), '#ffd700', '#112233');
  const map = colorOverrideMap(layer.colorOverrides);
  const cases = [
    ['navy', '#aa0000'],
    [' NAVY ', '#aa0000'],
    ['rgb(0, 0, 128)', '#aa0000'],
    ['rgb(0% 0% 50.2%)', '#aa0000'],
    ['#000080', '#aa0000'],
    ['#00008080', 'rgba(170, 0, 0, 0.502)'],
    ['RGBA(0, 0, 128, 0.5)', 'rgba(170, 0, 0, 0.5)'],
    ['url(#g) Navy', 'url(#g) #aa0000'],
    ['url(#g)', 'url(#g)'],
    ['gold', '#112233'],
    ['#c5a059', '#c5a059'],
    ['none', 'none'],
    ['currentColor', 'currentColor'],
  ];
  for (const [paint, drawn] of cases) assert.equal(overriddenColor(map, paint), drawn, paint);

  // Drawn through the sanitised tree, as the canvas and the previews draw it.
  const painted = [];
  const walk = (node) => {
    if (!node.tag) return;
    const { attrs, style } = copyProps(node, 'k1', map);
    for (const key of ['fill', 'stroke', 'stop-color']) {
      if (attrs[key]) painted.push(`${node.tag} ${key}=${attrs[key]}`);
      if (style[key]) painted.push(`${node.tag} style ${key}: ${style[key]}`);
    }
    node.children.forEach(walk);
  };
  walk(sanitizeSvg(markup).root);
  assert.deepEqual(painted, [
    'rect fill=#aa0000', 'circle style fill: #112233', 'path style fill: rgba(170, 0, 0, 0.5)', 'path stroke=rgb(197, 160, 89)',
    'stop stop-color=#FFF', 'ellipse fill=url(#k1-g) #aa0000',
  ]);
});

test('texts: both languages hold the same keys and no macOS word, functions included', async () => {
  const { inspectorTexts } = await import('../../src/inspector/texts.js');
  const { MAC_WORDS } = await import('../../src/i18n/platform-words.js');
  const flat = (v, path = '') => (typeof v === 'function' ? [[path, v(2, 'x')]] : v && typeof v === 'object'
    ? Object.entries(v).flatMap(([k, x]) => flat(x, `${path}.${k}`)) : [[path, v]]);
  const en = flat(inspectorTexts.en);
  const vi = flat(inspectorTexts.vi);
  assert.deepEqual(vi.map(([k]) => k), en.map(([k]) => k));
  for (const [key, text] of [...en, ...vi]) assert.doesNotMatch(String(text), MAC_WORDS, `${key}: ${text}`);
  assert.equal(inspectorTexts.en.findSubject, 'Find the subject in the photo (on this computer)');
  assert.match(inspectorTexts.vi.ocrNoVietnamese, /dữ liệu nhận dạng tiếng Việt/);
});

test('a shape colour is written back as hex when opaque, else as rgba() with its alpha', () => {
  const gold = { r: 212, g: 175, b: 55 };
  const cases = [
    [gold, 1, '#d4af37'],
    [gold, 0.22, 'rgba(212, 175, 55, 0.22)'],
    [gold, 0, 'rgba(212, 175, 55, 0)'],
    [gold, 0.99951, '#d4af37'], // rounds to 1
    [gold, 1.5, '#d4af37'],
    [{ r: 0, g: 0, b: 0 }, 1 / 3, 'rgba(0, 0, 0, 0.333)'],
    [{ r: 300, g: -2, b: 7.6 }, 0.5, 'rgba(255, 0, 8, 0.5)'],
  ];
  for (const [rgb, a, text] of cases) assert.equal(shapeColourText(rgb, a), text, `${JSON.stringify(rgb)} ${a}`);
  assert.equal(rgbHex({ r: 7.6, g: 255, b: 0 }), '#08ff00');
});
