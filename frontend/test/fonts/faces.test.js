// Face rules: CSS weight matching, descriptors, Vietnamese coverage,
// categories, family entries, feature controls and the picker's memory.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  matchFaces, parseUnicodeRange, parseFontWeight, parseFontStyle, weightFromStyleName, familyEntries, guessCategory,
  featureControls, featureValue, withFeatureValue, matchesFontQuery, rangesCoverVietnamese, VIETNAMESE_CODEPOINTS,
} from '../../src/fonts/faces.js';
import { createPickerMemory, PICKER_MEMORY_KEY } from '../../src/fonts/picker-memory.js';
import { validDisplayFonts, DISPLAY_FONTS } from '../../src/fonts/display-fonts.js';
import { pickerRows, visibleRowRange, nextFontRow, placeFontPanel, searchChoice } from '../../src/fonts/picker-rows.js';

const face = (low, high = low, style = 'normal', extra = {}) => ({ family: 'F', style, weight: [low, high], unicodeRange: null, source: { kind: 'bundled', url: `/f${low}` }, ...extra });
const weights = (list) => list.map((f) => f.weight.join('-'));

test('CSS weight matching', () => {
  const cases = [
    ['500 with 300 and 700: no face above starts at or below 500, so the heaviest below', [face(300), face(700)], 500, false, ['300-300']],
    ['450 with 400 and 500–900: the face above starting at 500', [face(400), face(500, 900)], 450, false, ['500-900']],
    ['350 with 300 and 400: the heaviest below', [face(300), face(400)], 350, false, ['300-300']],
    ['600 with 400 and 800: the lightest above', [face(400), face(800)], 600, false, ['800-800']],
    ['a range holding the weight wins', [face(100, 900), face(400)], 400, false, ['100-900']],
    ['italic faces first, all faces when none', [face(400), face(700, 700, 'italic')], 400, true, ['700-700']],
    ['every subset of the chosen range', [face(400, 400, 'normal', { unicodeRange: [[0, 255]] }), face(400, 400, 'normal', { unicodeRange: [[256, 511]] }), face(700)], 400, false, ['400-400', '400-400']],
  ];
  for (const [name, faces, weight, italic, expected] of cases) assert.deepEqual(weights(matchFaces(faces, weight, italic)), expected, name);
});

test('descriptors: weights, styles, unicode ranges with wildcards, weights from style names', () => {
  assert.deepEqual(['', 'normal', 'bold', '300', '900 100', '1001', 'heavy'].map(parseFontWeight), [[400, 400], [400, 400], [700, 700], [300, 300], [100, 900], [400, 400], [400, 400]]);
  assert.deepEqual(['oblique 10deg', 'Italic', 'normal', undefined].map(parseFontStyle), ['italic', 'italic', 'normal', 'normal']);
  assert.deepEqual(parseUnicodeRange('U+4??'), [[0x400, 0x4ff]]);
  assert.deepEqual(parseUnicodeRange('U+0000-00FF, U+0131,u+1ea0-1ef9'), [[0, 255], [0x131, 0x131], [0x1ea0, 0x1ef9]]);
  assert.equal(parseUnicodeRange(''), null);
  const styles = { 'Hairline': 100, 'Ultra Light': 200, 'Light Italic': 300, 'Medium': 500, 'Demi-Bold': 600, 'Extra_Bold': 800, 'Heavy': 900, 'Bold': 700, 'Book': 400 };
  for (const [style, weight] of Object.entries(styles)) assert.equal(weightFromStyleName(style), weight, style);
});

test('family entries: Vietnamese by flag or ranges, categories, weights, alternates, source', () => {
  assert.equal(VIETNAMESE_CODEPOINTS.length, 134);
  const latin = [[0, 0x24f]];
  assert.equal(rangesCoverVietnamese([{ unicodeRange: latin }]), false);
  assert.equal(rangesCoverVietnamese([{ unicodeRange: latin }, { unicodeRange: [[0x300, 0x301], [0x1ea0, 0x1ef9]] }]), true);
  const entries = familyEntries([
    { family: 'Great Vibes', style: 'normal', weight: [400, 400], unicodeRange: null, source: { kind: 'bundled' }, supportsVietnamese: null, category: null, features: ['liga'] },
    { family: 'Noto Serif', style: 'italic', weight: [300, 500], unicodeRange: null, source: { kind: 'native' }, supportsVietnamese: null, category: null, features: ['ss02'] },
    { family: 'noto serif', style: 'normal', weight: [700, 700], unicodeRange: null, source: { kind: 'bundled' }, supportsVietnamese: null, category: 'serif', features: null },
  ]);
  assert.deepEqual(entries.map((e) => [e.family, e.category, e.supportsVietnamese, e.source, e.weights, e.hasItalic, e.hasAlternates]), [
    ['Great Vibes', 'script', true, 'bundled', [400], false, false],
    ['Noto Serif', 'serif', null, 'native', [300, 400, 500, 700], true, true],
  ]);
  const guesses = [['Fira Code', null, 'mono'], ['Open Sans', null, 'sans'], ['Bodoni Moda', null, 'serif'], ['Poster Bold', null, 'display'], ['Alex', ['fina'], 'script'], ['Brush Sans', null, 'script'], ['Plain', null, 'sans']];
  for (const [family, tags, category] of guesses) assert.equal(guessCategory(family, tags), category, family);
  assert.ok(matchesFontQuery('Đồng Khánh', 'dong kh'));
  assert.ok(!matchesFontQuery('Montserrat', 'serif x'));
});

test('feature controls of a text layer', () => {
  assert.deepEqual(featureControls(['liga', 'ss03', 'kern', 'swsh', 'ss01', 'dlig', 'calt']).map((c) => c.tag), ['swsh', 'ss01', 'ss03', 'dlig', 'calt', 'liga']);
  assert.equal(featureValue(['liga 0', 'salt 3', 'salt'], 'salt'), 1, 'the last entry wins, a bare tag is 1');
  assert.equal(featureValue([], 'liga'), 1);
  assert.equal(featureValue([], 'swsh'), 0);
  assert.deepEqual(withFeatureValue(['liga 0', 'salt 2'], 'liga', 1), ['salt 2'], 'the default adds nothing');
  assert.deepEqual(withFeatureValue(['salt 2'], 'salt', 1), ['salt']);
  assert.deepEqual(withFeatureValue([], 'swsh', 3), ['swsh 3']);
  assert.deepEqual(withFeatureValue(['ss01'], 'ss01', 0), []);
});

test('picker memory: one recent entry per family, at most eight, favourites toggle, failures reported', () => {
  const store = new Map();
  const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v) };
  const errors = [];
  const memory = createPickerMemory({ storage: () => storage, onError: (kind) => errors.push(kind) });
  memory.useFamily('Montserrat');
  memory.useFamily('montserrat ');
  assert.deepEqual(memory.get().recent, ['montserrat']);
  for (let i = 1; i <= 8; i += 1) memory.useFamily(`F${i}`);
  assert.deepEqual(JSON.parse(store.get(PICKER_MEMORY_KEY)).recent, ['f8', 'f7', 'f6', 'f5', 'f4', 'f3', 'f2', 'f1']);
  memory.toggleFavorite('Yrsa');
  memory.toggleFavorite('Inter');
  memory.toggleFavorite('yrsa');
  assert.deepEqual(memory.get().favorites, ['inter']);
  const broken = createPickerMemory({ storage: () => ({ getItem: () => '{bad', setItem: () => { throw new Error('full'); } }), onError: (kind) => errors.push(kind) });
  assert.deepEqual(broken.get(), { favorites: [], recent: [] });
  broken.useFamily('X');
  assert.deepEqual(broken.get().recent, ['x'], 'kept in memory');
  assert.deepEqual(errors, ['read', 'write']);
});

test('display fonts: all ten valid; malformed entries are skipped with one warning', () => {
  assert.equal(validDisplayFonts(DISPLAY_FONTS).length, 10);
  const warnings = [];
  const list = [...DISPLAY_FONTS, { ...DISPLAY_FONTS[0], weight: 0 }, { ...DISPLAY_FONTS[0], url: '/elsewhere/x.ttf' }, null];
  assert.equal(validDisplayFonts(list, { warn: (m) => warnings.push(m) }).length, 10);
  assert.deepEqual(warnings, ['Vault font manifest: 3 malformed entries skipped']);
});

test('picker rows: favourites and recent first without a filter, category groups only with one; the window of built rows', () => {
  const entry = (family, category, supportsVietnamese = true) => ({ family, key: family.toLowerCase(), category, supportsVietnamese });
  const entries = [entry('Alex Brush', 'script', false), entry('Inter', 'sans'), entry('Montserrat', 'sans'), entry('Yrsa', 'serif')];
  const rows = pickerRows(entries, { favorites: ['yrsa'], recent: ['inter', 'gone'] });
  const text = (list) => list.map((r) => (r.kind === 'header' ? `#${r.group}` : r.entry.family));
  assert.deepEqual(text(rows), ['#favorites', 'Yrsa', '#recent', 'Inter', '#script', 'Alex Brush', '#serif', 'Yrsa', '#sans', 'Inter', 'Montserrat']);
  assert.deepEqual(text(pickerRows(entries, { vietnameseOnly: true, favorites: ['yrsa'] })), ['#serif', 'Yrsa', '#sans', 'Inter', 'Montserrat']);
  assert.deepEqual(text(pickerRows(entries, { query: 'MONT' })), ['#sans', 'Montserrat']);
  assert.deepEqual(text(pickerRows(entries, { favoritesOnly: true, favorites: ['yrsa'] })), ['#serif', 'Yrsa']);
  assert.deepEqual(pickerRows(entries, { query: 'zzz' }), []);
  // Enter in the search picks the one font left, or the one named exactly as typed; else nothing.
  const named = [...entries, entry('Inter Tight', 'sans'), entry('Đồng Khánh', 'display')];
  for (const [query, picked] of [['mont', 'Montserrat'], ['inter', 'Inter'], ['INTER ', 'Inter'], ['dong', 'Đồng Khánh'], ['n', null], ['zzz', null], ['', null]]) {
    assert.equal(searchChoice(pickerRows(named, { query }), query), picked, JSON.stringify(query));
  }
  assert.equal(nextFontRow(rows, -1, 1), 1, 'headers are skipped');
  assert.equal(nextFontRow(rows, 1, 1), 3);
  assert.equal(nextFontRow(rows, 1, -1), -1);
  assert.deepEqual(visibleRowRange(0, 320, 1000), [0, 16]);
  assert.deepEqual(visibleRowRange(3200, 320, 1000), [94, 116]);
  assert.deepEqual(visibleRowRange(0, 320, 5), [0, 5]);
  assert.deepEqual(placeFontPanel({ left: 100, top: 50, width: 200, height: 28 }, { width: 1200, height: 700 }), { left: 308, top: 50, width: 320, height: 560 });
  assert.deepEqual(placeFontPanel({ left: 900, top: 600, width: 200, height: 28 }, { width: 1200, height: 400 }), { left: 572, top: 8, width: 320, height: 384 });
});
