// The registry and the loaders against a fake native side: web-font rules,
// native faces (shipped families keep theirs), bytes of installed files cut
// out of collections, loads shared and failures forgotten, the scan's and
// the import's answer checks.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { installFakeNative, CommandFailure } from '../support/fake-native.js';
import { faceFromFontFaceRule, registerNativeFaces, fontFacesOf, fontFamilies, resetFontRegistry, ensureFontRegistry, fontVersion, registerFace } from '../../src/fonts/registry.js';
import { ensureFontsLoaded, fontBytes, scanInstalledFonts, importFontFiles, installedFontScanState, postScriptNameOf, resetFontLoads, FontLoadError } from '../../src/fonts/loading.js';
import { fontSignature } from '../../src/fonts/font-files.js';
import { oracle, hasFontTools } from './support/oracle.js';

const SANS = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
let native;
let added;

function fakePage() {
  added = [];
  class FakeFontFace {
    constructor(family, source, descriptors) {
      Object.assign(this, { family, source, descriptors });
    }

    async load() {
      if (this.source.length < 100) throw new Error('bad font data');
      return this;
    }
  }
  globalThis.FontFace = FakeFontFace;
  globalThis.document = {
    fonts: { add: (f) => added.push(f), load: async (spec) => (spec.includes('Nowhere') ? [] : [{}]), addEventListener() {} },
  };
}

const item = (family, extra = {}) => ({ family, style: 'Regular', fullName: family, filePath: SANS, format: 'truetype', supportsVietnamese: true, category: 'sans', ...extra });

beforeEach(() => {
  fakePage();
  resetFontRegistry();
  resetFontLoads();
  native = installFakeNative({});
});
afterEach(() => {
  native.restore();
  delete globalThis.document;
  delete globalThis.FontFace;
});

test('web-font rules: family, style, weight range, unicode range, own-origin URLs as paths; identical faces once', () => {
  const face = faceFromFontFaceRule({
    fontFamily: '"Playfair Display"', fontStyle: 'italic', fontWeight: '700 400', unicodeRange: 'U+00??',
    src: 'url("http://127.0.0.1:9/assets/playfair-display-latin-400-italic-AbC123xy.woff2") format("woff2"), url(x.woff)',
  }, 'http://127.0.0.1:9');
  assert.deepEqual([face.family, face.style, face.weight, face.unicodeRange, face.source.url, face.source.format],
    ['Playfair Display', 'italic', [400, 700], [[0, 255]], '/assets/playfair-display-latin-400-italic-AbC123xy.woff2', 'woff2']);
  assert.ok(face.features.includes('kern'), 'feature tags from the built-in table');
  ensureFontRegistry({ doc: null });
  const before = fontVersion();
  assert.equal(registerFace(face), true);
  assert.equal(registerFace({ ...face, source: { ...face.source } }), false);
  assert.equal(fontVersion(), before + 1);
});

test('native faces: weights and italics from style names, shipped families keep their faces', () => {
  ensureFontRegistry({ doc: null });
  const added = registerNativeFaces([
    item('Noto Serif', { style: 'Semi Bold Italic', faceIndex: 2, postScriptName: 'NotoSerif-SemiBoldItalic' }),
    item('inter', { weight: 900 }),
  ]);
  assert.equal(added.length, 1, 'Inter ships as a display font');
  assert.deepEqual(fontFacesOf('noto serif').map((f) => [f.style, f.weight, f.source.faceIndex]), [['italic', [600, 600], 2]]);
  assert.deepEqual(fontFacesOf('Inter').map((f) => f.source.kind), ['bundled']);
  assert.equal(postScriptNameOf('Noto Serif', 600, true), 'NotoSerif-SemiBoldItalic');
  assert.equal(postScriptNameOf('Inter', 500, false), 'Inter-Medium');
  assert.ok(fontFamilies().some((e) => e.family === 'Noto Serif' && e.source === 'native'));
});

test('loading: native bytes become a document font, shared while in flight; unknown families are reported missing', { skip: existsSync(SANS) ? false : 'no DejaVu' }, async () => {
  let reads = 0;
  native.handlers.read_font_file = ({ path }) => {
    reads += 1;
    return new Uint8Array(readFileSync(path));
  };
  registerNativeFaces([item('DejaVu Test', { featureTags: undefined })]);
  const result = await Promise.all([
    ensureFontsLoaded([{ family: 'DejaVu Test', weight: 400, italic: false, text: 'Hạnh' }, { family: 'Nowhere Sans', weight: 400 }]),
    ensureFontsLoaded([{ family: 'dejavu test', weight: 500 }]),
  ]);
  assert.deepEqual(result[0].missing, ['Nowhere Sans']);
  assert.equal(reads, 1);
  assert.equal(added.filter((f) => f.family === 'DejaVu Test').length, 1);
  assert.equal(added.filter((f) => f.family === 'Yrsa').length, 2, 'the display fonts are declared once each');
  assert.ok(fontFacesOf('DejaVu Test')[0].features.includes('liga'), 'feature tags read from the bytes');
});

test('an installed WOFF face gets the feature tags of its bytes, inflated by the platform', { skip: hasFontTools() && existsSync(SANS) ? false : 'fontTools or DejaVu is missing' }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'nubo-woff-'));
  try {
    const woff = join(dir, 'swash.woff');
    const tags = oracle('alternates', SANS, woff, 'Nubo Swash Test');
    native.handlers.read_font_file = ({ path }) => new Uint8Array(readFileSync(path));
    registerNativeFaces([item('Nubo Swash Test', { filePath: woff, format: 'woff' })]);
    assert.equal(fontFamilies().find((e) => e.family === 'Nubo Swash Test').features, null, 'unknown until loaded');
    await ensureFontsLoaded([{ family: 'Nubo Swash Test', weight: 400, italic: false, text: 'Nubo' }]);
    assert.deepEqual(fontFacesOf('Nubo Swash Test')[0].features, tags);
    assert.equal(fontFamilies().find((e) => e.family === 'Nubo Swash Test').hasAlternates, true);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('font bytes: collections cut to the face, absolute paths only, empty files and failed reads forgotten', async () => {
  const ttcf = new Uint8Array([0x74, 0x74, 0x63, 0x66, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
  let answer = new Uint8Array(0);
  native.handlers.read_font_file = () => answer;
  await assert.rejects(fontBytes({ kind: 'native', path: '/f/empty.ttf', faceIndex: 0 }), { message: 'Empty font file /f/empty.ttf' });
  answer = ttcf;
  const got = await fontBytes({ kind: 'native', path: '/f/empty.ttf', faceIndex: 0 });
  assert.equal(fontSignature(got.bytes), 'truetype', 'tried again, and the collection cut to one face');
  await assert.rejects(fontBytes({ kind: 'native', path: '/f/c.ttc', faceIndex: 4 }), { name: 'FontParseError', message: 'Face 4 does not exist; the collection has 1 faces' });
  await assert.rejects(fontBytes({ kind: 'native', path: 'relative.ttf' }), { message: 'Font path must be absolute' });
  native.handlers.read_font_file = () => ({ not: 'bytes' });
  await assert.rejects(fontBytes({ kind: 'native', path: '/f/x.ttf' }), { code: 'contract_violation', message: 'read_font_file: response is not font bytes' });
  const failing = await fontBytes({ kind: 'bundled', url: '/missing.ttf', format: 'truetype' }, { fetchImpl: async () => ({ ok: false, status: 404 }) }).catch((e) => e);
  assert.equal(failing.message, 'Font /missing.ttf could not be fetched: HTTP 404');
});

test('a face that fails to load is a FontLoadError naming the family', async () => {
  native.handlers.read_font_file = () => new Uint8Array([0, 1, 0, 0, 1, 2, 3]);
  registerNativeFaces([item('Broken Face', { filePath: '/f/broken.ttf' })]);
  await assert.rejects(ensureFontsLoaded([{ family: 'Broken Face', weight: 400 }]), (e) => e instanceof FontLoadError && e.family === 'Broken Face' && e.message === 'Font Broken Face failed to load: bad font data');
  // a shipped face goes through the web view's font loading
  assert.deepEqual(await ensureFontsLoaded([{ family: 'Yrsa', weight: 400, italic: true, text: 'ạ' }]), { missing: [] });
});

test('scan and import: answers are checked, states follow, arguments refused before any call', async () => {
  native.handlers.scan_system_and_custom_fonts = () => [item('A'), { ...item('B'), faceIndex: -1 }];
  await assert.rejects(scanInstalledFonts(), { code: 'contract_violation', message: 'scan_system_and_custom_fonts: item 1 has an invalid faceIndex' });
  assert.equal(installedFontScanState().status, 'error');
  native.handlers.scan_system_and_custom_fonts = (args) => (args.extraDirs === null ? [item('A'), item('B', { weight: 300, italic: true })] : []);
  assert.equal(await scanInstalledFonts({ force: true }), 2);
  assert.deepEqual(installedFontScanState(), { status: 'ready', faceCount: 2 });
  await assert.rejects(importFontFiles([]), { message: 'Import 1 to 500 font files at a time' });
  await assert.rejects(importFontFiles(['/x/a.woff']), { message: 'Not a font file: /x/a.woff' });
  await assert.rejects(importFontFiles(['x.ttf']), { message: 'Font path must be absolute: x.ttf' });
  native.handlers.font_import_files = () => [item('C'), item('C', { style: 'Bold' }), { family: 'D' }];
  await assert.rejects(importFontFiles(['/x/c.TTF']), { message: 'font_import_files: item 2 has an unexpected shape' });
  native.handlers.font_import_files = ({ paths }) => paths.map(() => item('C'));
  assert.deepEqual(await importFontFiles(['/x/c.TTF', '/x/c2.otc']), ['C']);
  // A file the core cannot read as a font is named as the cause, whichever side found it.
  await assert.rejects(importFontFiles(['/x/Swash.woff']), { code: 'invalid_argument', reason: 'notAFont', subject: '/x/Swash.woff' });
  native.handlers.font_import_files = () => { throw new CommandFailure('decode_failed', '/x/My Font.ttf is not a usable font: no name table'); };
  await assert.rejects(importFontFiles(['/x/My Font.ttf']), { code: 'decode_failed', reason: 'notAFont', subject: '/x/My Font.ttf' });
  native.handlers.font_import_files = () => { throw new CommandFailure('io', 'Cannot read /x/c.ttf: Permission denied'); };
  await assert.rejects(importFontFiles(['/x/c.ttf']), (e) => e.code === 'io' && e.reason === undefined);
  assert.deepEqual(native.log.filter((e) => e.command === 'font_import_files').length, 4);
  native.restore();
  resetFontLoads();
  assert.equal(await scanInstalledFonts(), 0);
  assert.equal(installedFontScanState().status, 'desktopOnly');
});
