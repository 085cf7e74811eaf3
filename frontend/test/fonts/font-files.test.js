// The front end's font readers against fontTools: feature tags of TrueType,
// CFF, WOFF and WOFF2 files, the character map, faces cut out of a
// collection fontTools built; and crafted files that must fail cleanly.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync, brotliDecompressSync } from 'node:zlib';
import { readFontFeatures, readCharacterMap, extractFace, fontSignature, fontMime, FontParseError, readUIntBase128 } from '../../src/fonts/font-files.js';
import { oracle, hasFontTools } from './support/oracle.js';

const DEJAVU = '/usr/share/fonts/truetype/dejavu';
const SANS = `${DEJAVU}/DejaVuSans.ttf`;
const CFF = '/usr/share/fonts/opentype/inter/Inter-Medium.otf';
const skip = hasFontTools() && existsSync(SANS) ? false : 'fontTools or fonts-dejavu-core is missing';
const decoders = { inflate: (b) => new Uint8Array(inflateSync(b)), brotliDecompress: (b) => new Uint8Array(brotliDecompressSync(b)) };
const bytes = (path) => new Uint8Array(readFileSync(path));
let dir;

before(() => {
  dir = mkdtempSync(join(tmpdir(), 'nubo-fonts-'));
});
after(() => rmSync(dir, { recursive: true, force: true }));

test('feature tags of TrueType, CFF, WOFF and WOFF2 files equal fontTools GSUB + GPOS tags', { skip }, () => {
  const fonts = [SANS, `${DEJAVU}/DejaVuSerif-Italic.ttf`, CFF].filter(existsSync);
  for (const path of fonts) {
    const expected = oracle('features', path);
    assert.ok(expected.length > 0, path);
    assert.deepEqual(readFontFeatures(bytes(path)), expected, path);
  }
  const woff = join(dir, 'sans.woff');
  oracle('woff', SANS, woff);
  assert.equal(fontSignature(bytes(woff)), 'woff');
  assert.deepEqual(readFontFeatures(bytes(woff), decoders), oracle('features', SANS));
  assert.throws(() => readFontFeatures(bytes(woff)), { name: 'FontParseError', message: 'deflate is not available' });
  if (spawnSync('which', ['woff2_compress']).status === 0) {
    const copy = join(dir, 'serif.ttf');
    writeFileSync(copy, readFileSync(`${DEJAVU}/DejaVuSerif.ttf`));
    execFileSync('woff2_compress', [copy]);
    const woff2 = bytes(join(dir, 'serif.woff2'));
    assert.deepEqual(readFontFeatures(woff2, decoders), oracle('features', `${DEJAVU}/DejaVuSerif.ttf`));
    assert.throws(() => readFontFeatures(woff2), { name: 'FontParseError', message: 'WOFF2 needs a Brotli decoder' });
  }
});

test('the character map lists the code points fontTools maps and inks only real outlines', { skip }, () => {
  for (const path of [SANS, CFF].filter(existsSync)) {
    const map = readCharacterMap(bytes(path));
    assert.deepEqual(map.codepoints(400), oracle('cmap', path, 400), path);
    assert.equal(map.inks(0x1ec7), true, `${path}: ệ`);
    assert.equal(map.inks(0x10ffff), false);
  }
  const sans = readCharacterMap(bytes(SANS));
  assert.equal(sans.inks(0x20), false, 'a space has a glyph but no outline');
  assert.throws(() => readCharacterMap(bytes(SANS).subarray(0, 20)), FontParseError);
});

test('a face cut out of a fontTools collection passes checkChecksums=2 with the same tables', { skip }, () => {
  const ttc = join(dir, 'three.ttc');
  oracle('ttc', ttc, SANS, `${DEJAVU}/DejaVuSans-Bold.ttf`, `${DEJAVU}/DejaVuSerif.ttf`);
  const data = bytes(ttc);
  assert.deepEqual(readFontFeatures(data), [...new Set([...oracle('features', ttc, 0), ...oracle('features', ttc, 1), ...oracle('features', ttc, 2)])].sort());
  for (const i of [0, 1, 2]) {
    const out = join(dir, `face${i}.ttf`);
    writeFileSync(out, extractFace(data, i));
    const checked = oracle('check', out, ttc, i);
    assert.deepEqual([checked.same, checked.fileChecksum], [true, true], `face ${i}`);
  }
  assert.throws(() => extractFace(data, 3), { name: 'FontParseError', message: 'Face 3 does not exist; the collection has 3 faces' });
  assert.throws(() => extractFace(bytes(SANS), 1), { message: 'Face 1 requested from a file with a single face' });
  assert.equal(extractFace(bytes(SANS), 0).length, readFileSync(SANS).length);
});

test('crafted files fail with FontParseError, never a RangeError', () => {
  const be32 = (v) => [(v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];
  const ttcf = [...'ttcf'].map((c) => c.charCodeAt(0));
  const cases = {
    'an 11-byte collection': new Uint8Array([...ttcf, 0, 1, 0, 0, 0, 0, 0]),
    'a collection declaring 1025 faces': new Uint8Array([...ttcf, 0, 1, 0, 0, ...be32(1025), ...be32(16)]),
    'a face offset past the end': new Uint8Array([...ttcf, 0, 1, 0, 0, ...be32(1), ...be32(4096)]),
    'a table directory claiming 200 tables': new Uint8Array([...ttcf, 0, 1, 0, 0, ...be32(1), ...be32(16), 0, 1, 0, 0, 0, 200, 0, 0, 0, 0, 0, 0]),
    'a table lying past the end': new Uint8Array([...ttcf, 0, 1, 0, 0, ...be32(1), ...be32(16), 0, 1, 0, 0, 0, 1, 0, 16, 0, 0, 0, 0, ...[...'head'].map((c) => c.charCodeAt(0)), 0, 0, 0, 0, ...be32(44), ...be32(0x7fffffff)]),
    'a head of 8 bytes': new Uint8Array([...ttcf, 0, 1, 0, 0, ...be32(1), ...be32(16), 0, 1, 0, 0, 0, 1, 0, 16, 0, 0, 0, 0, ...[...'head'].map((c) => c.charCodeAt(0)), 0, 0, 0, 0, ...be32(44), ...be32(8), 0, 0, 0, 0, 0, 0, 0, 0]),
  };
  for (const [name, data] of Object.entries(cases)) {
    assert.throws(() => extractFace(data, 0), (e) => e instanceof FontParseError, name);
    try {
      readFontFeatures(data);
    } catch (error) {
      assert.ok(error instanceof FontParseError, `${name}: ${error}`);
    }
  }
  assert.throws(() => extractFace(cases['a head of 8 bytes'], 0), { message: 'head table is too short' });
  assert.throws(() => readFontFeatures(new Uint8Array(11)), { message: 'Not a font file' });
  assert.throws(() => readFontFeatures(new Uint8Array(40)), { message: 'Unknown font signature' });
  const uint = (arr) => readUIntBase128({ u8: (o) => { if (o >= arr.length) throw new FontParseError('Truncated font data'); return arr[o]; } }, 0);
  assert.deepEqual(uint([0x3f]), { value: 63, next: 1 });
  assert.deepEqual(uint([0x81, 0x00]), { value: 128, next: 2 });
  assert.throws(() => uint([0x80, 0x01]), { message: 'Invalid UIntBase128' });
  assert.throws(() => uint([0x81, 0x81, 0x81, 0x81, 0x81, 0x01]), { message: 'UIntBase128 too long' });
});

test('signatures and MIME types', () => {
  const sig = (s) => new Uint8Array([...s].map((c) => c.charCodeAt(0)));
  assert.deepEqual(
    [sig('ttcf'), sig('OTTO'), sig('wOFF'), sig('wOF2'), new Uint8Array([0, 1, 0, 0]), sig('true'), sig('abc'), sig('ABCD')].map(fontSignature),
    ['collection', 'cff', 'woff', 'woff2', 'truetype', 'truetype', 'unknown', 'unknown'],
  );
  assert.equal(fontMime(sig('OTTO')), 'font/otf');
  assert.equal(fontMime(sig('ABCD'), 'woff2'), 'font/woff2');
  assert.equal(fontMime(sig('ABCD'), '/x/Face.OTF'), 'font/otf');
  assert.equal(fontMime(sig('ABCD'), 'truetype'), 'font/ttf');
});
