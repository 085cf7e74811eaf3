// The few things the front end reads from font files itself: the kind of a
// file by its signature, the OpenType feature tags of GSUB and GPOS (plain
// sfnt, collections, WOFF and WOFF2), the character map (formats 4 and 12,
// with outlines checked through glyf/loca), and single faces cut out of
// collections. Every read is bounds-checked: a malformed or hostile file is a
// FontParseError, never a RangeError or a read past the end, and records that
// point again and again at the same bytes cost no more than the file's size.
// Pure: loads in node; decompressors are passed in.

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

/** The number of faces a collection declares (its offset table must fit in the file). */
function collectionFaceCount(r) {
  const count = r.u32(8);
  r.check(12, count * 4);
  return count;
}

const collectionFaceOffset = (r, index) => r.u32(12 + index * 4);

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
  const faces = collectionFaceCount(r);
  if (!Number.isInteger(faceIndex) || faceIndex < 0 || faceIndex >= faces) {
    fail(`Face ${faceIndex} does not exist; the collection has ${faces} faces`);
  }
  const { sfntVersion, tables } = tableDirectory(r, collectionFaceOffset(r, faceIndex));
  const list = [...tables.values()].sort((a, b) => (a.tag < b.tag ? -1 : a.tag > b.tag ? 1 : 0));
  // Faces of a collection share tables with each other, but within one face
  // every table has bytes of its own, so its tables fit in the file side by
  // side. Records that point many tags at the same bytes would make the copy
  // many times larger than the file.
  const claimed = list.reduce((sum, t) => sum + t.length, 0);
  if (claimed > r.length) {
    fail(`The tables of face ${faceIndex} claim ${claimed} bytes, more than the ${r.length} bytes of the file`);
  }
  const count = list.length;
  let size = 12 + 16 * count;
  const placed = list.map((t) => {
    const data = tableBytes(r, t);
    const offset = size;
    size += data.length + ((4 - (data.length % 4)) % 4);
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

// The FeatureList of GSUB and GPOS starts at a 16-bit offset and holds at
// most 65,535 records of 6 bytes: the tags never need more of a table.
const FEATURE_LIST_REACH = 0xffff + 2 + 6 * 0xffff;

/** Adds the FeatureList tags of a GSUB or GPOS table; answers the bytes of records read. */
function featureTagsOf(table, into) {
  const r = new Reader(table);
  const listOffset = r.u16(6);
  if (listOffset === 0) return 0;
  const count = r.u16(listOffset);
  r.check(listOffset + 2, count * 6);
  for (let i = 0; i < count; i += 1) into.add(r.tag(listOffset + 2 + i * 6));
  return 2 + count * 6;
}

const LAYOUT_TABLES = ['GSUB', 'GPOS'];

/** The first GSUB and GPOS records of the sfnt directory at `at`: [{offset, length}]. */
function layoutRecords(r, at) {
  const count = r.u16(at + 4);
  r.check(at + 12, count * 16);
  const found = new Map();
  for (let i = 0; i < count && found.size < LAYOUT_TABLES.length; i += 1) {
    const rec = at + 12 + i * 16;
    const tag = r.tag(rec);
    if (LAYOUT_TABLES.includes(tag) && !found.has(tag)) found.set(tag, { offset: r.u32(rec + 8), length: r.u32(rec + 12) });
  }
  return [...found.values()];
}

function sfntFeatures(r, into) {
  for (const t of layoutRecords(r, 0)) featureTagsOf(tableBytes(r, t), into);
}

/**
 * Every face of a collection. Faces may share a directory and tables: each
 * is read once. Distinct directories, and distinct feature lists, have bytes
 * of their own in a real file; when they claim more bytes than the file
 * holds, they overlap to be walked again and again, and the file is refused.
 */
function collectionFeatures(r, into) {
  const faces = collectionFaceCount(r);
  const directories = new Set();
  const tables = new Map();
  let directoryBytes = 0;
  for (let i = 0; i < faces; i += 1) {
    const at = collectionFaceOffset(r, i);
    if (directories.has(at)) continue;
    directories.add(at);
    directoryBytes += 12 + 16 * r.u16(at + 4);
    if (directoryBytes > r.length) fail('The table directories of the collection claim more bytes than the file holds');
    for (const t of layoutRecords(r, at)) tables.set(`${t.offset}:${t.length}`, t);
  }
  let recordBytes = 0;
  for (const t of tables.values()) {
    recordBytes += featureTagsOf(tableBytes(r, t), into);
    if (recordBytes > r.length) fail('The feature lists of the collection claim more bytes than the file holds');
  }
}

async function woffFeatures(r, into, inflate) {
  const count = r.u16(12);
  r.check(44, count * 20);
  const found = new Map();
  for (let i = 0; i < count && found.size < LAYOUT_TABLES.length; i += 1) {
    const rec = 44 + i * 20;
    const tag = r.tag(rec);
    if (!LAYOUT_TABLES.includes(tag) || found.has(tag)) continue;
    found.set(tag, { tag, offset: r.u32(rec + 4), compLength: r.u32(rec + 8), origLength: r.u32(rec + 12) });
  }
  for (const t of found.values()) {
    let data = r.slice(t.offset, t.compLength);
    if (t.compLength < t.origLength) {
      if (typeof inflate !== 'function') fail('deflate is not available');
      // Only the part that can hold the FeatureList is inflated: a table
      // claiming gigabytes costs no more than that.
      const want = Math.min(t.origLength, FEATURE_LIST_REACH);
      let inflated;
      try {
        inflated = await inflate(data, want);
      } catch (error) {
        if (error instanceof FontParseError) throw error;
        fail(`The ${t.tag} table of the WOFF file could not be inflated: ${error?.message ?? error}`);
      }
      if (!(inflated instanceof Uint8Array) || inflated.length < want) fail('Truncated font data');
      data = inflated.subarray(0, want);
    }
    featureTagsOf(data, into);
  }
}

// Compressed bytes handed to the decompressor at a time: deflate expands by
// at most about a thousand times, so each piece yields about a megabyte.
const INFLATE_PIECE = 1024;

/**
 * Inflates zlib-wrapped data (the tables of WOFF files) with the platform's
 * DecompressionStream and answers at most its first `limit` bytes; the
 * stream is fed in small pieces and cancelled once they are in hand, so a
 * table that inflates to gigabytes never does. Fewer bytes when the data
 * ends sooner.
 */
export async function streamInflate(bytes, limit) {
  const Decompression = globalThis.DecompressionStream;
  if (typeof Decompression !== 'function') fail('deflate is not available');
  const stream = new Decompression('deflate');
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  const feeding = (async () => {
    for (let at = 0; at < bytes.length; at += INFLATE_PIECE) await writer.write(bytes.slice(at, at + INFLATE_PIECE));
    await writer.close();
  })();
  feeding.catch(() => {});
  const chunks = [];
  let held = 0;
  try {
    while (held < limit) {
      const { done, value } = await reader.read();
      if (done) break;
      const take = Math.min(value.length, limit - held);
      chunks.push(value.subarray(0, take));
      held += take;
    }
  } finally {
    reader.cancel().catch(() => {});
  }
  const out = new Uint8Array(held);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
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

async function woff2Features(r, into, brotliDecompress) {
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
  const stream = await brotliDecompress(r.slice(at, compressedSize));
  if (!(stream instanceof Uint8Array)) fail('Truncated WOFF2 table stream');
  let offset = 0;
  for (const entry of entries) {
    if (offset + entry.length > stream.length) fail('Truncated WOFF2 table stream');
    if (LAYOUT_TABLES.includes(entry.tag)) featureTagsOf(stream.subarray(offset, offset + entry.length), into);
    offset += entry.length;
  }
}

/**
 * The OpenType feature tags of GSUB and GPOS, without repeats, sorted.
 * Options: `inflate(bytes, limit)` answering at most the first `limit` bytes
 * of zlib data for WOFF tables (`streamInflate` in a browser or node), and
 * `brotliDecompress(bytes)` for WOFF2 streams; either may answer a promise.
 * Every failure is a FontParseError.
 */
export async function readFontFeatures(bytes, { inflate, brotliDecompress } = {}) {
  const r = new Reader(bytes);
  if (r.length < 12) fail('Not a font file');
  const tags = new Set();
  switch (fontSignature(r.bytes)) {
    case 'woff':
      await woffFeatures(r, tags, inflate);
      break;
    case 'woff2':
      await woff2Features(r, tags, brotliDecompress);
      break;
    case 'collection':
      collectionFeatures(r, tags);
      break;
    case 'truetype':
    case 'cff':
      sfntFeatures(r, tags);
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

/**
 * The mapping ranges of a subtable, in table order: {count, starts, ends,
 * space, glyph(range, code)}; `space` is the size of the code space the
 * format reaches. The final 0xFFFF segment of format 4 is left out, format 12
 * groups end at U+10FFFF at most. A glyph id read from outside the cmap
 * table is no glyph.
 */
function cmapRanges(r, cmap, sub) {
  if (sub.format === 12) {
    const groups = r.u32(sub.at + 12);
    r.check(sub.at + 16, groups * 12);
    const starts = new Uint32Array(groups);
    const ends = new Uint32Array(groups);
    const firsts = new Uint32Array(groups);
    let count = 0;
    for (let i = 0; i < groups; i += 1) {
      const g = sub.at + 16 + i * 12;
      const start = r.u32(g);
      const end = Math.min(r.u32(g + 4), 0x10ffff);
      if (end < start) continue;
      starts[count] = start;
      ends[count] = end;
      firsts[count] = r.u32(g + 8);
      count += 1;
    }
    return { count, starts, ends, space: 0x110000, glyph: (k, c) => firsts[k] + (c - starts[k]) };
  }
  const segCount = r.u16(sub.at + 6) >> 1;
  const endsAt = sub.at + 14;
  const startsAt = endsAt + segCount * 2 + 2;
  const deltasAt = startsAt + segCount * 2;
  const offsetsAt = deltasAt + segCount * 2;
  r.check(endsAt, segCount * 8 + 2);
  const starts = new Uint32Array(segCount);
  const ends = new Uint32Array(segCount);
  const deltas = new Int32Array(segCount);
  const glyphsAt = new Int32Array(segCount);
  let count = 0;
  for (let i = 0; i < segCount; i += 1) {
    const end = r.u16(endsAt + i * 2);
    const start = r.u16(startsAt + i * 2);
    if ((start === 0xffff && end === 0xffff) || end < start) continue;
    const rangeOffset = r.u16(offsetsAt + i * 2);
    starts[count] = start;
    ends[count] = end;
    deltas[count] = r.i16(deltasAt + i * 2);
    // where the glyph of `start` is stored, or -1 when the delta alone maps
    glyphsAt[count] = rangeOffset === 0 ? -1 : offsetsAt + i * 2 + rangeOffset;
    count += 1;
  }
  const tableEnd = cmap.offset + cmap.length;
  const glyph = (k, c) => {
    if (glyphsAt[k] < 0) return (c + deltas[k]) & 0xffff;
    const at = glyphsAt[k] + 2 * (c - starts[k]);
    const g = at + 2 <= tableEnd ? r.u16(at) : 0;
    return g === 0 ? 0 : (g + deltas[k]) & 0xffff;
  };
  return { count, starts, ends, space: 0x10000, glyph };
}

/**
 * The pieces of the ranges that decide the code points: a code point belongs
 * to the first range that holds it, so a later range adds only the code
 * points no earlier range holds. Answers {count, starts, ends, ranges} in
 * table order, each code point in at most one piece. Real tables have sorted
 * ranges that do not overlap and are their own pieces; for others each code
 * point is taken once, so the work stays within the code space however many
 * ranges pile up on it.
 */
function decidingPieces(ranges) {
  const { count, starts, ends, space } = ranges;
  let apart = true;
  for (let k = 1; k < count && apart; k += 1) apart = starts[k] > ends[k - 1];
  if (apart) return { count, starts, ends, ranges: Int32Array.from({ length: count }, (_, k) => k) };
  // next[c] === c while no range holds c; otherwise it leads towards the next free code point
  const next = new Int32Array(space + 1);
  for (let c = 0; c <= space; c += 1) next[c] = c;
  const free = (c) => {
    let at = c;
    while (next[at] !== at) {
      next[at] = next[next[at]];
      at = next[at];
    }
    return at;
  };
  const pieces = [];
  for (let k = 0; k < count; k += 1) {
    const end = ends[k];
    let c = free(starts[k]);
    while (c <= end) {
      const first = c;
      while (c <= end && next[c] === c) {
        next[c] = c + 1;
        c += 1;
      }
      pieces.push(first, c - 1, k);
      if (c <= end) c = free(c);
    }
  }
  const n = pieces.length / 3;
  const out = { count: n, starts: new Uint32Array(n), ends: new Uint32Array(n), ranges: new Int32Array(n) };
  for (let i = 0; i < n; i += 1) {
    out.starts[i] = pieces[i * 3];
    out.ends[i] = pieces[i * 3 + 1];
    out.ranges[i] = pieces[i * 3 + 2];
  }
  return out;
}

/** The pieces in code point order, for lookups: the same object when they already are. */
function piecesByCode(pieces, space) {
  let sorted = true;
  for (let i = 1; i < pieces.count && sorted; i += 1) sorted = pieces.starts[i] > pieces.starts[i - 1];
  if (sorted) return pieces;
  // pieces never share a code point: bucket them by their first one
  const at = new Int32Array(space).fill(-1);
  for (let i = 0; i < pieces.count; i += 1) at[pieces.starts[i]] = i;
  const out = { count: pieces.count, starts: new Uint32Array(pieces.count), ends: new Uint32Array(pieces.count), ranges: new Int32Array(pieces.count) };
  let n = 0;
  for (let c = 0; c < space; c += 1) {
    const i = at[c];
    if (i < 0) continue;
    out.starts[n] = pieces.starts[i];
    out.ends[n] = pieces.ends[i];
    out.ranges[n] = pieces.ranges[i];
    n += 1;
  }
  return out;
}

/**
 * The character map of a single TrueType or CFF font: {inks(codePoint),
 * codepoints(n)}. A code point inks when it maps to a glyph other than 0 whose
 * outline (with glyf and loca) is not empty; `codepoints(n)` lists the first
 * n mapped code points in range order. Overlapping ranges are read as the
 * first range that holds a code point decides it.
 */
export function readCharacterMap(bytes) {
  const r = new Reader(bytes);
  const kind = fontSignature(r.bytes);
  if (kind !== 'truetype' && kind !== 'cff') fail(`Not a single sfnt font (${kind})`);
  const { tables } = tableDirectory(r, 0);
  const cmap = tables.get('cmap');
  if (!cmap) fail('The font has no cmap table');
  r.check(cmap.offset, cmap.length);
  const ranges = cmapRanges(r, cmap, pickSubtable(r, cmap));
  const pieces = decidingPieces(ranges);
  const lookup = piecesByCode(pieces, ranges.space);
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
    let lo = 0;
    let hi = lookup.count;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (lookup.starts[mid] <= code) lo = mid + 1;
      else hi = mid;
    }
    const i = lo - 1;
    return i >= 0 && code <= lookup.ends[i] ? ranges.glyph(lookup.ranges[i], code) : 0;
  };
  return {
    inks(code) {
      const g = glyphOf(code);
      return g !== 0 && hasOutline(g);
    },
    codepoints(n) {
      const out = [];
      for (let i = 0; i < pieces.count && out.length < n; i += 1) {
        const range = pieces.ranges[i];
        for (let c = pieces.starts[i]; c <= pieces.ends[i] && out.length < n; c += 1) if (ranges.glyph(range, c) !== 0) out.push(c);
      }
      return out;
    },
  };
}
