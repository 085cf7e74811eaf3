// The text engine with a fixed-advance measurer: every character of a 20-unit
// font is 10 units wide, so breaking and placement are plain arithmetic.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { breakLines, textRuns, textExtras, layoutText, featureSettings, bendArc, graphemes } from '../../src/render/text-layout.js';
import { fakeMeasurer, text } from './support/scene.js';

const style = { fontFamily: 'F', fontSize: 20, fontWeight: 400, italic: false, color: '#000', underline: false, strikethrough: false };
const measure = (t, s) => [...t].length * s.fontSize * 0.5;
const lines = (value, max) => breakLines([{ text: value, style }], max, measure).map((l) => [l.runs.map((r) => r.text).join(''), l.advance, l.wrapped]);

test('greedy breaking', () => {
  const cases = [
    ['fits on one line', 'ab cd', 100, [['ab cd', 50, false]]],
    ['wraps before a word that does not fit', 'aaaa bbbb', 60, [['aaaa', 40, true], ['bbbb', 40, false]]],
    ['drops spaces at the start of a wrapped line, keeps trailing advance out', 'aaaa    bbbb', 60, [['aaaa', 40, true], ['bbbb', 40, false]]],
    ['a line break keeps leading spaces of the next line', 'ab\n  cd', 100, [['ab', 20, false], ['  cd', 40, false]]],
    ['an empty line between breaks is kept', 'a\n\nb', 100, [['a', 10, false], ['', 0, false], ['b', 10, false]]],
    ['CR LF and CR break like LF', 'a\r\nb\rc', 100, [['a', 10, false], ['b', 10, false], ['c', 10, false]]],
    ['a word wider than the line is cut between graphemes', 'abcdefgh', 30, [['abc', 30, true], ['def', 30, true], ['gh', 20, false]]],
    ['a long word after content starts a new line first', 'ab abcdefgh', 50, [['ab', 20, true], ['abcde', 50, true], ['fgh', 30, false]]],
    ['an empty text is one empty line', '', 100, [['', 0, false]]],
  ];
  for (const [name, value, max, expected] of cases) assert.deepEqual(lines(value, max), expected, name);
});

test('a letter written with combining marks is never split from them', () => {
  const word = 'a\u0301e\u0323\u0302o\u0300';
  assert.deepEqual(graphemes(word), ['a\u0301', 'e\u0323\u0302', 'o\u0300']);
  const got = breakLines([{ text: word, style }], 25, (t) => graphemes(t).length * 10).map((l) => l.runs[0].text);
  assert.deepEqual(got, ['a\u0301e\u0323\u0302', 'o\u0300']);
});

test('runs from spans: order by start, overlaps to the earlier span, caps, merging of equal styles on a line', () => {
  const layer = text('Hello world', [0, 0, 500, 100], {
    color: '#111',
    allCaps: true,
    spans: [{ start: 6, end: 11, color: '#f00' }, { start: 0.7, end: 3.2, fontWeight: 700 }, { start: 2, end: 8, italic: true }, { start: 5, end: 4 }],
  });
  const runs = textRuns(layer).map((r) => [r.text, r.style.fontWeight, r.style.italic, r.style.color]);
  // [0, 3) bold; the italic span starts where the bold one ended; the red one where the italic one ended
  assert.deepEqual(runs, [['HEL', 700, false, '#111'], ['LO WO', 600, true, '#111'], ['RLD', 600, false, '#f00']]);
  const merged = breakLines([{ text: 'ab ', style }, { text: 'cd', style: { ...style } }], 100, measure);
  assert.deepEqual(merged[0].runs.map((r) => r.text), ['ab cd']);
});

test('placement: centred block, anchors, justified wrapped lines, vertical columns', () => {
  const m = fakeMeasurer();
  const layout = layoutText(text('aaaa bbbb cc', [0, 0, 100, 200], { fontSize: 20, lineHeight: 1.5, align: 'justify' }), m);
  // two lines of 30 units: block 60, top at 70; baseline (30 - 20) / 2 + 16
  assert.deepEqual(layout.lines.map((l) => [l.y, l.x, l.anchor, l.justify]), [[91, 0, 'start', true], [121, 0, 'start', false]]);
  const right = layoutText(text('ab', [10, 0, 100, 40], { align: 'right' }), m).lines[0];
  assert.deepEqual([right.x, right.anchor], [110, 'end']);
  const vertical = layoutText(text('ab\ncd', [0, 0, 100, 100], { isVertical: true, align: 'center', lineHeight: 1 }), m);
  assert.deepEqual(vertical.lines.map((l) => [l.x, l.y, l.anchor]), [[60, 50, 'middle'], [40, 50, 'middle']]);
});

test('bend: 100 on a 300-wide box gives a 150-unit sagitta; 0.5 stays straight; negative sags', () => {
  const arc = bendArc(100, 300, 200, 20);
  assert.equal(arc.sagitta, 150);
  assert.equal(arc.radius, 150);
  assert.equal(arc.sweep, 1);
  const straight = layoutText(text('a\nb', [0, 0, 300, 200], { bend: 0.5 }), fakeMeasurer());
  assert.equal(straight.arc, null);
  assert.equal(straight.lines.length, 2);
  const sag = layoutText(text('a\nb', [0, 0, 300, 200], { bend: -40, align: 'right' }), fakeMeasurer());
  assert.deepEqual([sag.lines.length, sag.arc.sweep, sag.arc.anchor, sag.arc.startOffset], [1, 0, 'end', '100%']);
  assert.equal(sag.lines[0].runs[0].text, 'a b', 'line breaks become spaces along an arc');
});

test('extras: features, kerning, strokes, shadows, raster fallback', () => {
  assert.equal(featureSettings(['liga 0', 'ss01', 'bad tag', 'salt 2', 'liga 1', 'dlig 1234']), '"ss01" 1, "salt" 2, "liga" 1');
  const e = textExtras(text('x', [0, 0, 1, 1], {
    fontKerning: 'none',
    strokes: [{ color: '#f00', width: 2 }, { color: 'nope', width: 2 }, { color: '#fff', width: 0 }],
    textShadows: [{ color: '#000', opacity: 3, blur: -2 }, { color: 'bad' }],
    useRasterFallback: true,
    rasterFallback: { src: 'https://example.invalid/x.png' },
  }), { warn() {} });
  assert.deepEqual([e.fontKerning, e.strokes, e.textShadows], ['none', [{ color: '#f00', width: 2 }], [{ color: '#000', opacity: 1, blur: 0, offsetX: 0, offsetY: 0 }]]);
  assert.equal(e.useRasterFallback, false, 'a remote fallback is not loaded');
  const legacy = textExtras(text('x', [0, 0, 1, 1], { strokeWidth: 3 }));
  assert.deepEqual(legacy.strokes, [{ color: '#000000', width: 3 }]);
  const fallback = textExtras(text('x', [0, 0, 1, 1], { useRasterFallback: true, rasterFallback: { src: 'data:image/png;base64,AAAA' } }));
  assert.equal(fallback.useRasterFallback, true);
});
