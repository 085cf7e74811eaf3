// The front end's font readers against fontTools: feature tags of TrueType,
// CFF, WOFF and WOFF2 files, the character map, faces cut out of a
// collection fontTools built; crafted files that must fail cleanly, and
// hostile ones that must be answered in bounded time and memory.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync, brotliDecompressSync } from 'node:zlib';
import { readFontFeatures, readCharacterMap, extractFace, fontSignature, fontMime, FontParseError, readUIntBase128, streamInflate } from '../../src/fonts/font-files.js';
import { oracle, hasFontTools } from './support/oracle.js';
import { format4Cmap, format12Cmap, inflatingWoff, manyFacesCollection, sfnt, sharedRangeCollection } from './support/hostile-fonts.js';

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

test('feature tags of TrueType, CFF, WOFF and WOFF2 files equal fontTools GSUB + GPOS tags', { skip }, async () => {
  const fonts = [SANS, `${DEJAVU}/DejaVuSerif-Italic.ttf`, CFF].filter(existsSync);
  for (const path of fonts) {
    const expected = oracle('features', path);
    assert.ok(expected.length > 0, path);
    assert.deepEqual(await readFontFeatures(bytes(path)), expected, path);
  }
  const woff = join(dir, 'sans.woff');
  oracle('woff', SANS, woff);
  assert.equal(fontSignature(bytes(woff)), 'woff');
  assert.deepEqual(await readFontFeatures(bytes(woff), decoders), oracle('features', SANS));
  await assert.rejects(readFontFeatures(bytes(woff)), { name: 'FontParseError', message: 'deflate is not available' });
  // the page's inflater: the platform's DecompressionStream, as node has it too
  const swash = join(dir, 'swash.woff');
  const expected = oracle('alternates', SANS, swash, 'Nubo Swash Test');
  assert.ok(expected.includes('salt') && expected.includes('ss01'));
  for (const path of [woff, swash]) assert.deepEqual(await readFontFeatures(bytes(path), { inflate: streamInflate }), oracle('features', path), path);
  if (spawnSync('which', ['woff2_compress']).status === 0) {
    const copy = join(dir, 'serif.ttf');
    writeFileSync(copy, readFileSync(`${DEJAVU}/DejaVuSerif.ttf`));
    execFileSync('woff2_compress', [copy]);
    const woff2 = bytes(join(dir, 'serif.woff2'));
    assert.deepEqual(await readFontFeatures(woff2, decoders), oracle('features', `${DEJAVU}/DejaVuSerif.ttf`));
    await assert.rejects(readFontFeatures(woff2), { name: 'FontParseError', message: 'WOFF2 needs a Brotli decoder' });
  }
});

test('a WOFF table that does not inflate is a FontParseError naming the table', { skip }, async () => {
  const woff = join(dir, 'damaged.woff');
  oracle('woff', SANS, woff);
  const data = Buffer.from(readFileSync(woff));
  for (let i = 0; i < data.readUInt16BE(12); i += 1) {
    const rec = 44 + 20 * i;
    if (data.toString('latin1', rec, rec + 4) === 'GPOS') data.fill(0x55, data.readUInt32BE(rec + 4) + 2, data.readUInt32BE(rec + 4) + 64);
  }
  await assert.rejects(readFontFeatures(data, { inflate: streamInflate }), (e) => e instanceof FontParseError && /^The GPOS table of the WOFF file could not be inflated: /.test(e.message));
  // a table whose stream ends before its length
  const short = Buffer.from(readFileSync(woff));
  for (let i = 0; i < short.readUInt16BE(12); i += 1) {
    const rec = 44 + 20 * i;
    if (short.toString('latin1', rec, rec + 4) === 'GSUB') short.writeUInt32BE(short.readUInt32BE(rec + 8) * 40, rec + 12);
  }
  await assert.rejects(readFontFeatures(short, { inflate: streamInflate }), { name: 'FontParseError', message: 'Truncated font data' });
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

test('a face cut out of a fontTools collection passes checkChecksums=2 with the same tables', { skip }, async () => {
  const ttc = join(dir, 'three.ttc');
  oracle('ttc', ttc, SANS, `${DEJAVU}/DejaVuSans-Bold.ttf`, `${DEJAVU}/DejaVuSerif.ttf`);
  const data = bytes(ttc);
  assert.deepEqual(await readFontFeatures(data), [...new Set([...oracle('features', ttc, 0), ...oracle('features', ttc, 1), ...oracle('features', ttc, 2)])].sort());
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

test('crafted files fail with FontParseError, never a RangeError', async () => {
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
    await readFontFeatures(data).catch((error) => assert.ok(error instanceof FontParseError, `${name}: ${error}`));
  }
  assert.throws(() => extractFace(cases['a head of 8 bytes'], 0), { message: 'head table is too short' });
  await assert.rejects(readFontFeatures(new Uint8Array(11)), { message: 'Not a font file' });
  await assert.rejects(readFontFeatures(new Uint8Array(40)), { message: 'Unknown font signature' });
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

// Each hostile file is read by a child node, as the page would, under
// /usr/bin/time: the answer must take at most 5 s of processor time (the
// reader's own work, whatever the machine's load) and 200 MB peak.
const TIME = '/usr/bin/time';
const readFontScript = fileURLToPath(new URL('./support/read-font.mjs', import.meta.url));

function measuredRead(reader, path) {
  const run = spawnSync(TIME, ['-v', process.execPath, readFontScript, reader, path], { encoding: 'utf8', timeout: 60000 });
  const field = (name) => new RegExp(`${name}: (.+)`).exec(run.stderr)?.[1];
  const seconds = Number(field('User time \\(seconds\\)')) + Number(field('System time \\(seconds\\)'));
  return { answer: JSON.parse(run.stdout), seconds, megabytes: Number(field('Maximum resident set size \\(kbytes\\)')) / 1024 };
}

test('hostile files are answered within 5 s of processor time and 200 MB peak, with a FontParseError or a bounded answer', { skip: existsSync(TIME) ? false : 'no /usr/bin/time' }, async () => {
  const emptyGlyphs = { head: Buffer.alloc(54), loca: Buffer.alloc(8), glyf: Buffer.alloc(0) }; // a loca of zeros: every outline empty
  const cases = [
    {
      name: 'a 1.1 MB collection whose 4,000 table records share one 1 MiB range',
      file: sharedRangeCollection(4000, 1 << 20),
      reader: 'extractFace',
      expect: { error: 'FontParseError', message: 'The tables of face 0 claim 4194304000 bytes, more than the 1112604 bytes of the file' },
    },
    {
      name: 'the same over 64 MiB',
      file: sharedRangeCollection(4000, 64 << 20),
      reader: 'extractFace',
      expect: { error: 'FontParseError', message: 'The tables of face 0 claim 268435456000 bytes, more than the 67172892 bytes of the file' },
    },
    {
      name: 'a 393 KB format 4 cmap of 32,766 segments over U+0000–U+FFFE mapping to no glyph',
      file: sfnt({ cmap: format4Cmap(Array.from({ length: 32766 }, () => ({ start: 0, end: 0xfffe, zero: true }))) }),
      reader: 'readCharacterMap',
      expect: { codepoints: 0, first: [], inked: 0 },
    },
    {
      name: 'a format 12 cmap of 30,000 groups above the code points looked up, outlines empty',
      file: sfnt({ cmap: format12Cmap(Array.from({ length: 30000 }, (_, i) => ({ start: 0xf0000 + i, end: 0xf0000 + i, first: i + 1 }))), ...emptyGlyphs }),
      reader: 'readCharacterMap',
      expect: { codepoints: 20000, first: [0xf0000, 0xf0001, 0xf0002], inked: 0 },
    },
    {
      name: 'a format 12 cmap of 30,000 groups piled on the whole code space',
      file: sfnt({ cmap: format12Cmap(Array.from({ length: 30000 }, (_, i) => ({ start: i % 7, end: 0x10ffff, first: 0 }))) }),
      reader: 'readCharacterMap',
      expect: { codepoints: 20000, first: [1, 2, 3], inked: 0xffff },
    },
    {
      name: 'a collection of 20,000 faces sharing one directory of 65,535 records',
      file: manyFacesCollection(20000, 65535, 0),
      reader: 'readFontFeatures',
      expect: { tags: [] },
    },
    {
      name: 'a collection of 20,000 faces whose directories overlap, 4 bytes apart',
      file: manyFacesCollection(20000, 65535, 4),
      reader: 'readFontFeatures',
      expect: { error: 'FontParseError', message: 'The table directories of the collection claim more bytes than the file holds' },
    },
    {
      name: 'a WOFF of 65,535 GSUB records sharing a table that inflates to 256 MiB',
      file: await inflatingWoff(65535, 256 << 20),
      reader: 'readFontFeatures',
      expect: { tags: [] },
    },
  ];
  for (const c of cases) {
    const path = join(dir, 'hostile.bin');
    writeFileSync(path, c.file);
    const got = measuredRead(c.reader, path);
    assert.deepEqual(got.answer, c.expect, c.name);
    assert.ok(got.seconds <= 5, `${c.name}: ${got.seconds} s of processor time`);
    assert.ok(got.megabytes <= 200, `${c.name}: ${got.megabytes.toFixed(0)} MB`);
  }
});

test('overlapping cmap ranges: the first range that holds a code point decides it, and lists it once', () => {
  const font = (cmap) => readCharacterMap(sfnt({ cmap }));
  const f12 = font(format12Cmap([{ start: 0x41, end: 0x45, first: 1 }, { start: 0x30, end: 0x50, first: 100 }, { start: 0x44, end: 0x44, first: 7 }]));
  assert.deepEqual(f12.codepoints(100), [0x41, 0x42, 0x43, 0x44, 0x45, ...range(0x30, 0x40), ...range(0x46, 0x50)]);
  assert.deepEqual(f12.codepoints(3), [0x41, 0x42, 0x43]);
  assert.deepEqual([0x44, 0x30, 0x51].map((c) => f12.inks(c)), [true, true, false]);
  const f4 = font(format4Cmap([{ start: 0x61, end: 0x7a, delta: 0 }, { start: 0x20, end: 0x7e, zero: true }]));
  assert.deepEqual(f4.codepoints(1000), range(0x61, 0x7a), 'the second segment maps only to glyph 0');
  assert.deepEqual([0x61, 0x41].map((c) => f4.inks(c)), [true, false]);
});

function range(first, last) {
  return Array.from({ length: last - first + 1 }, (_, i) => first + i);
}
