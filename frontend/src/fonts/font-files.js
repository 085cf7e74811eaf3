// The few things the front end reads from font files itself: the kind of a
// file by its signature, the OpenType feature tags of GSUB and GPOS (plain
// sfnt, collections, WOFF and WOFF2), the character map (formats 4 and 12,
// with outlines checked through glyf/loca), and single faces cut out of
// collections. Every read is bounds-checked: a malformed or hostile file is a
// FontParseError, never a RangeError or a read past the end. Pure: loads in
// node; decompressors are passed in.

export class FontParseError extends Error {
  constructor(message) {
    super(message);
    this.name = 'FontParseError';
    this.code = 'fontParse';
  }
}

const fail = (message) => {
  throw new FontParseError(message);
};

/** Bounds-checked big-endian reads over a byte array. */
class Reader {
  constructor(bytes) {
    this.bytes = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    this.view = new DataView(this.bytes.buffer, this.bytes.byteOffset, this.bytes.byteLength);
    this.length = this.bytes.byteLength;
  }

  check(offset, size) {
    if (!Number.isInteger(offset) || offset < 0 || size < 0 || offset + size > this.length) fail('Truncated font data');
  }

  u8(o) {
    this.check(o, 1);
    return this.bytes[o];
  }

  u16(o) {
    this.check(o, 2);
    return this.view.getUint16(o);
  }

  i16(o) {
    this.check(o, 2);
    return this.view.getInt16(o);
  }

  u32(o) {
    this.check(o, 4);
    return this.view.getUint32(o);
  }

  tag(o) {
    this.check(o, 4);
    return String.fromCharCode(this.bytes[o], this.bytes[o + 1], this.bytes[o + 2], this.bytes[o + 3]);
  }

  slice(o, size) {
    this.check(o, size);
    return this.bytes.subarray(o, o + size);
  }
}

// ---------------------------------------------------------------------------
// Signatures

/** "collection", "cff", "truetype", "woff", "woff2" or "unknown" (fewer than 4 bytes: unknown). */
export function fontSignature(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (b.length < 4) return 'unknown';
  const tag = String.fromCharCode(b[0], b[1], b[2], b[3]);
  if (tag === 'ttcf') return 'collection';
  if (tag === 'OTTO') return 'cff';
  if (tag === 'wOFF') return 'woff';
  if (tag === 'wOF2') return 'woff2';
  if (tag === 'true' || (b[0] === 0 && b[1] === 1 && b[2] === 0 && b[3] === 0)) return 'truetype';
  return 'unknown';
}

const MIME = { cff: 'font/otf', truetype: 'font/ttf', woff: 'font/woff', woff2: 'font/woff2' };

/** The MIME type of font bytes: by signature, else by the declared format or the file name's extension. */
export function fontMime(bytes, formatOrName = '') {
  const byKind = MIME[fontSignature(bytes)];
  if (byKind) return byKind;
  const hint = String(formatOrName).toLowerCase();
  if (/woff2$/.test(hint)) return 'font/woff2';
  if (/woff$/.test(hint)) return 'font/woff';
  if (/(opentype|otf)$/.test(hint)) return 'font/otf';
  return 'font/ttf';
}

// ---------------------------------------------------------------------------
// sfnt table directories

/** The table records of the sfnt whose offset table starts at `at`: Map tag → {offset, length, checksum}. */
function tableDirectory(r, at) {
  const count = r.u16(at + 4);
  r.check(at + 12, count * 16);
  const tables = new Map();
  for (let i = 0; i < count; i += 1) {
    const rec = at + 12 + i * 16;
    const tag = r.tag(rec);
    const offset = r.u32(rec + 8);
    const length = r.u32(rec + 12);
    if (!tables.has(tag)) tables.set(tag, { tag, checksum: r.u32(rec + 4), offset, length, order: i });
  }
  return { sfntVersion: r.u32(at), tables };
}

function tableBytes(r, entry) {
  return r.slice(entry.offset, entry.length);
}

function collectionOffsets(r) {
  const count = r.u32(8);
  r.check(12, count * 4);
  const offsets = [];
  for (let i = 0; i < count; i += 1) offsets.push(r.u32(12 + i * 4));
  return offsets;
}

// ---------------------------------------------------------------------------
// Single faces out of collections

/** The checksum of a table: the sum of its big-endian 32-bit words, the last one padded with zeros. */
export function tableChecksum(bytes) {
  let sum = 0;
  const full = bytes.length - (bytes.length % 4);
  for (let i = 0; i < full; i += 4) {
    sum = (sum + ((bytes[i] << 24) | (bytes[i + 1] << 16) | (bytes[i + 2] << 8) | bytes[i + 3])) >>> 0;
  }
  if (full < bytes.length) {
    let last = 0;
    for (let k = 0; k < 4; k += 1) last = (last << 8) | (full + k < bytes.length ? bytes[full + k] : 0);
    sum = (sum + (last >>> 0)) >>> 0;
  }
  return sum >>> 0;
}

/**
 * A standalone font file holding face `faceIndex` of a collection (tables
 * sorted by tag, 4-byte aligned, checksums and head's checkSumAdjustment
 * recomputed). A single font must be asked for face 0 and is answered as is.
 */
export function extractFace(bytes, faceIndex = 0) {
  const r = new Reader(bytes);
  if (fontSignature(r.bytes) !== 'collection') {
    if (faceIndex !== 0) fail(`Face ${faceIndex} requested from a file with a single face`);
    return r.bytes;
  }
  const offsets = collectionOffsets(r);
  if (!Number.isInteger(faceIndex) || faceIndex < 0 || faceIndex >= offsets.length) {
    fail(`Face ${faceIndex} does not exist; the collection has ${offsets.length} faces`);
  }
  const { sfntVersion, tables } = tableDirectory(r, offsets[faceIndex]);
  const list = [...tables.values()].sort((a, b) => (a.tag < b.tag ? -1 : a.tag > b.tag ? 1 : 0));
  const count = list.length;
  let size = 12 + 16 * count;
  const placed = list.map((t) => {
    const data = tableBytes(r, t);
    const offset = size;
    size += (data.length + 3) & ~3;
    return { tag: t.tag, data, offset };
  });
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  let power = 1;
  let log = 0;
  while (power * 2 <= count) {
    power *= 2;
    log += 1;
  }
  view.setUint32(0, sfntVersion);
  view.setUint16(4, count);
  view.setUint16(6, count === 0 ? 0 : 16 * power);
  view.setUint16(8, count === 0 ? 0 : log);
  view.setUint16(10, count * 16 - (count === 0 ? 0 : 16 * power));
  let headAt = -1;
  placed.forEach((t, i) => {
    out.set(t.data, t.offset);
    if (t.tag === 'head') {
      if (t.data.length < 12) fail('head table is too short');
      view.setUint32(t.offset + 8, 0);
      headAt = t.offset;
    }
    const rec = 12 + i * 16;
    for (let k = 0; k < 4; k += 1) out[rec + k] = t.tag.charCodeAt(k);
    view.setUint32(rec + 4, tableChecksum(out.subarray(t.offset, t.offset + t.data.length)));
    view.setUint32(rec + 8, t.offset);
    view.setUint32(rec + 12, t.data.length);
  });
  if (headAt >= 0) view.setUint32(headAt + 8, (0xb1b0afba - tableChecksum(out)) >>> 0);
  return out;
}

// ---------------------------------------------------------------------------
// Feature tags

function featureTagsOf(table, into) {
  const r = new Reader(table);
  const listOffset = r.u16(6);
  if (listOffset === 0) return;
  const count = r.u16(listOffset);
  r.check(listOffset + 2, count * 6);
  for (let i = 0; i < count; i += 1) into.add(r.tag(listOffset + 2 + i * 6));
}

const LAYOUT_TABLES = ['GSUB', 'GPOS'];

function sfntFeatures(r, at, into) {
  const { tables } = tableDirectory(r, at);
  for (const tag of LAYOUT_TABLES) {
    const t = tables.get(tag);
    if (t) featureTagsOf(tableBytes(r, t), into);
  }
}

function woffFeatures(r, into, inflate) {
  const count = r.u16(12);
  r.check(44, count * 20);
  for (let i = 0; i < count; i += 1) {
    const rec = 44 + i * 20;
    const tag = r.tag(rec);
    if (!LAYOUT_TABLES.includes(tag)) continue;
    const offset = r.u32(rec + 4);
    const compLength = r.u32(rec + 8);
    const origLength = r.u32(rec + 12);
    let data = r.slice(offset, compLength);
    if (compLength < origLength) {
      if (typeof inflate !== 'function') fail('deflate is not available');
      data = inflate(data, origLength);
      if (!(data instanceof Uint8Array) || data.length !== origLength) fail('Truncated font data');
    }
    featureTagsOf(data, into);
  }
}

/** The standard table tags of WOFF2, in flag order. */
export const WOFF2_TAGS = Object.freeze([
  'cmap', 'head', 'hhea', 'hmtx', 'maxp', 'name', 'OS/2', 'post', 'cvt ', 'fpgm', 'glyf', 'loca', 'prep', 'CFF ', 'VORG',
  'EBDT', 'EBLC', 'gasp', 'hdmx', 'kern', 'LTSH', 'PCLT', 'VDMX', 'vhea', 'vmtx', 'BASE', 'GDEF', 'GPOS', 'GSUB', 'EBSC',
  'JSTF', 'MATH', 'CBDT', 'CBLC', 'COLR', 'CPAL', 'SVG ', 'sbix', 'acnt', 'avar', 'bdat', 'bloc', 'bsln', 'cvar', 'fdsc',
  'feat', 'fmtx', 'fvar', 'gvar', 'hsty', 'just', 'lcar', 'mort', 'morx', 'opbd', 'prop', 'trak', 'Zapf', 'Silf', 'Glat',
  'Gloc', 'Feat', 'Sill',
]);

/** A UIntBase128 value at `at`: {value, next}. */
export function readUIntBase128(r, at) {
  let value = 0;
  for (let i = 0; i < 5; i += 1) {
    const byte = r.u8(at + i);
    if (i === 0 && byte === 0x80) fail('Invalid UIntBase128');
    if (value & 0xfe000000) fail('Invalid UIntBase128');
    value = (value << 7) | (byte & 0x7f);
    if ((byte & 0x80) === 0) return { value: value >>> 0, next: at + i + 1 };
  }
  return fail('UIntBase128 too long');
}

function woff2Features(r, into, brotliDecompress) {
  if (typeof brotliDecompress !== 'function') fail('WOFF2 needs a Brotli decoder');
  if (r.tag(4) === 'ttcf') fail('WOFF2 collections are not supported');
  const count = r.u16(12);
  const compressedSize = r.u32(20);
  let at = 48;
  const entries = [];
  for (let i = 0; i < count; i += 1) {
    const flags = r.u8(at);
    at += 1;
    let tag;
    if ((flags & 0x3f) === 63) {
      tag = r.tag(at);
      at += 4;
    } else {
      tag = WOFF2_TAGS[flags & 0x3f];
    }
    const version = flags >> 6;
    const orig = readUIntBase128(r, at);
    at = orig.next;
    let length = orig.value;
    const transformed = tag === 'glyf' || tag === 'loca' ? version !== 3 : version !== 0;
    if (transformed) {
      const t = readUIntBase128(r, at);
      at = t.next;
      length = t.value;
    }
    entries.push({ tag, length });
  }
  const stream = brotliDecompress(r.slice(at, compressedSize));
  let offset = 0;
  for (const entry of entries) {
    if (offset + entry.length > stream.length) fail('Truncated WOFF2 table stream');
    if (LAYOUT_TABLES.includes(entry.tag)) featureTagsOf(stream.subarray(offset, offset + entry.length), into);
    offset += entry.length;
  }
}

/**
 * The OpenType feature tags of GSUB and GPOS, without repeats, sorted.
 * Options: `inflate(bytes, length)` for WOFF tables, `brotliDecompress(bytes)`
 * for WOFF2 streams.
 */
export function readFontFeatures(bytes, { inflate, brotliDecompress } = {}) {
  const r = new Reader(bytes);
  if (r.length < 12) fail('Not a font file');
  const tags = new Set();
  switch (fontSignature(r.bytes)) {
    case 'woff':
      woffFeatures(r, tags, inflate);
      break;
    case 'woff2':
      woff2Features(r, tags, brotliDecompress);
      break;
    case 'collection':
      for (const at of collectionOffsets(r)) sfntFeatures(r, at, tags);
      break;
    case 'truetype':
    case 'cff':
      sfntFeatures(r, 0, tags);
      break;
    default:
      fail('Unknown font signature');
  }
  return [...tags].sort();
}

// ---------------------------------------------------------------------------
// Character map

function pickSubtable(r, cmap) {
  const count = r.u16(cmap.offset + 2);
  r.check(cmap.offset + 4, count * 8);
  const found = { 12: null, 4: null };
  for (let i = 0; i < count; i += 1) {
    const rec = cmap.offset + 4 + i * 8;
    const platform = r.u16(rec);
    const encoding = r.u16(rec + 2);
    const offset = r.u32(rec + 4);
    if (offset >= cmap.length) continue;
    const at = cmap.offset + offset;
    const format = r.u16(at);
    if (format === 12 && !found[12] && ((platform === 3 && encoding === 10) || platform === 0)) found[12] = at;
    if (format === 4 && !found[4] && ((platform === 3 && (encoding === 1 || encoding === 0)) || platform === 0)) found[4] = at;
  }
  if (found[12] !== null) return { format: 12, at: found[12] };
  if (found[4] !== null) return { format: 4, at: found[4] };
  return fail('The font has no Unicode cmap subtable this reader understands');
}

/** The mapping ranges of a subtable: [{start, end, glyph(code)}] in table order. */
function cmapRanges(r, sub) {
  const ranges = [];
  if (sub.format === 12) {
    const groups = r.u32(sub.at + 12);
    r.check(sub.at + 16, groups * 12);
    for (let i = 0; i < groups; i += 1) {
      const g = sub.at + 16 + i * 12;
      const start = r.u32(g);
      const end = Math.min(r.u32(g + 4), 0x10ffff);
      const first = r.u32(g + 8);
      if (end >= start) ranges.push({ start, end, glyph: (c) => first + (c - start) });
    }
    return ranges;
  }
  const segCount = r.u16(sub.at + 6) >> 1;
  const ends = sub.at + 14;
  const starts = ends + segCount * 2 + 2;
  const deltas = starts + segCount * 2;
  const rangeOffsets = deltas + segCount * 2;
  r.check(ends, segCount * 8 + 2);
  for (let i = 0; i < segCount; i += 1) {
    const end = r.u16(ends + i * 2);
    const start = r.u16(starts + i * 2);
    const delta = r.i16(deltas + i * 2);
    const rangeOffset = r.u16(rangeOffsets + i * 2);
    if (start === 0xffff && end === 0xffff) continue;
    if (end < start) continue;
    const at = rangeOffsets + i * 2;
    ranges.push({
      start,
      end,
      glyph: rangeOffset === 0
        ? (c) => (c + delta) & 0xffff
        : (c) => {
            const g = r.u16(at + rangeOffset + 2 * (c - start));
            return g === 0 ? 0 : (g + delta) & 0xffff;
          },
    });
  }
  return ranges;
}

/**
 * The character map of a single TrueType or CFF font: {inks(codePoint),
 * codepoints(n)}. A code point inks when it maps to a glyph other than 0 whose
 * outline (with glyf and loca) is not empty; `codepoints(n)` lists the first
 * n mapped code points in range order.
 */
export function readCharacterMap(bytes) {
  const r = new Reader(bytes);
  const kind = fontSignature(r.bytes);
  if (kind !== 'truetype' && kind !== 'cff') fail(`Not a single sfnt font (${kind})`);
  const { tables } = tableDirectory(r, 0);
  const cmap = tables.get('cmap');
  if (!cmap) fail('The font has no cmap table');
  r.check(cmap.offset, cmap.length);
  const ranges = cmapRanges(r, pickSubtable(r, cmap));
  const glyf = tables.get('glyf');
  const loca = tables.get('loca');
  const head = tables.get('head');
  let hasOutline = () => true;
  if (glyf && loca && head && head.length >= 52) {
    const long = r.i16(head.offset + 50) !== 0;
    const entries = Math.floor(loca.length / (long ? 4 : 2));
    const at = (g) => (long ? r.u32(loca.offset + g * 4) : r.u16(loca.offset + g * 2) * 2);
    hasOutline = (g) => g + 1 < entries && at(g + 1) > at(g) && at(g + 1) <= glyf.length;
  }
  const glyphOf = (code) => {
    for (const range of ranges) if (code >= range.start && code <= range.end) return range.glyph(code);
    return 0;
  };
  return {
    inks(code) {
      const g = glyphOf(code);
      return g !== 0 && hasOutline(g);
    },
    codepoints(n) {
      const out = [];
      for (const range of ranges) {
        for (let c = range.start; c <= range.end && out.length < n; c += 1) if (range.glyph(c) !== 0) out.push(c);
        if (out.length >= n) break;
      }
      return out;
    },
  };
}
