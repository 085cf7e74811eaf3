// Hostile font files for the readers, written byte by byte: every field may
// lie here, which fontTools would never write. Each builder answers a Buffer.
import { createDeflate } from 'node:zlib';
import { pipeline } from 'node:stream/promises';

const tagValue = (tag) => Buffer.from(tag, 'latin1').readUInt32BE(0);

/** An sfnt of the given tables {tag: Buffer}, in that order, 4-byte aligned. */
export function sfnt(tables, version = 0x00010000) {
  const entries = Object.entries(tables);
  let at = 12 + 16 * entries.length;
  const head = Buffer.alloc(at);
  head.writeUInt32BE(version, 0);
  head.writeUInt16BE(entries.length, 4);
  const parts = [head];
  entries.forEach(([tag, data], i) => {
    const rec = 12 + i * 16;
    head.writeUInt32BE(tagValue(tag), rec);
    head.writeUInt32BE(at, rec + 8);
    head.writeUInt32BE(data.length, rec + 12);
    const padded = Buffer.alloc(Math.ceil(data.length / 4) * 4);
    data.copy(padded);
    parts.push(padded);
    at += padded.length;
  });
  return Buffer.concat(parts);
}

/** A collection with one face whose `records` table records all point at the same `rangeBytes` of data. */
export function sharedRangeCollection(records, rangeBytes) {
  const dirAt = 16;
  const dataAt = dirAt + 12 + 16 * records;
  const b = Buffer.alloc(dataAt + rangeBytes);
  b.write('ttcf', 0, 'latin1');
  b.writeUInt32BE(0x00010000, 4);
  b.writeUInt32BE(1, 8);
  b.writeUInt32BE(dirAt, 12);
  b.writeUInt32BE(0x00010000, dirAt);
  b.writeUInt16BE(records, dirAt + 4);
  for (let i = 0; i < records; i += 1) {
    const rec = dirAt + 12 + i * 16;
    b.writeUInt32BE(0x41414141 + i * 7919, rec); // a distinct tag each
    b.writeUInt32BE(dataAt, rec + 8);
    b.writeUInt32BE(rangeBytes, rec + 12);
  }
  return b;
}

/**
 * A collection of `faces` entries. With `step` 0 they all share one table
 * directory of `records` empty records; otherwise they point `step` bytes
 * apart into a run of 0xFF bytes, where every directory reads 65,535 records
 * overlapping the next one's.
 */
export function manyFacesCollection(faces, records, step) {
  const dirAt = 12 + 4 * faces;
  const b = Buffer.alloc(dirAt + step * (faces - 1) + 12 + 16 * records, step === 0 ? 0 : 0xff);
  b.fill(0, 0, dirAt);
  b.write('ttcf', 0, 'latin1');
  b.writeUInt32BE(0x00010000, 4);
  b.writeUInt32BE(faces, 8);
  for (let i = 0; i < faces; i += 1) b.writeUInt32BE(dirAt + step * i, 12 + 4 * i);
  if (step === 0) {
    b.writeUInt32BE(0x00010000, dirAt);
    b.writeUInt16BE(records, dirAt + 4);
  }
  return b;
}

/**
 * A cmap table with one format 4 subtable (platform 3, encoding 1):
 * segments [{start, end, delta, zero}] plus the closing 0xFFFF segment; a
 * `zero` segment reads its glyphs from an array of 0x10000 zeros.
 */
export function format4Cmap(segments) {
  const all = [...segments, { start: 0xffff, end: 0xffff, delta: 1 }];
  const n = all.length;
  const glyphsAt = 16 + 8 * n;
  const sub = Buffer.alloc(glyphsAt + 2 * 0x10000);
  sub.writeUInt16BE(4, 0);
  sub.writeUInt16BE(Math.min(sub.length, 0xffff), 2);
  sub.writeUInt16BE(n * 2, 6);
  const ends = 14;
  const starts = ends + 2 * n + 2;
  const deltas = starts + 2 * n;
  const offsets = deltas + 2 * n;
  all.forEach((s, i) => {
    sub.writeUInt16BE(s.end, ends + 2 * i);
    sub.writeUInt16BE(s.start, starts + 2 * i);
    sub.writeInt16BE(s.delta ?? 0, deltas + 2 * i);
    sub.writeUInt16BE(s.zero ? glyphsAt - (offsets + 2 * i) : 0, offsets + 2 * i);
  });
  return cmapOf(sub, 3, 1);
}

/** A cmap table with one format 12 subtable (platform 3, encoding 10) of groups [{start, end, first}]. */
export function format12Cmap(groups) {
  const sub = Buffer.alloc(16 + 12 * groups.length);
  sub.writeUInt16BE(12, 0);
  sub.writeUInt32BE(sub.length, 4);
  sub.writeUInt32BE(groups.length, 12);
  groups.forEach((g, i) => {
    sub.writeUInt32BE(g.start, 16 + 12 * i);
    sub.writeUInt32BE(g.end, 20 + 12 * i);
    sub.writeUInt32BE(g.first, 24 + 12 * i);
  });
  return cmapOf(sub, 3, 10);
}

function cmapOf(sub, platform, encoding) {
  const head = Buffer.alloc(12);
  head.writeUInt16BE(1, 2);
  head.writeUInt16BE(platform, 4);
  head.writeUInt16BE(encoding, 6);
  head.writeUInt32BE(12, 8);
  return Buffer.concat([head, sub]);
}

/**
 * A WOFF file of `records` GSUB table records that all share one zlib stream
 * of `inflatedBytes` zeros while each claims 4 GiB.
 */
export async function inflatingWoff(records, inflatedBytes) {
  const zeros = Buffer.alloc(1 << 20);
  async function* source() {
    for (let left = inflatedBytes; left > 0; left -= zeros.length) yield zeros.subarray(0, Math.min(left, zeros.length));
  }
  const chunks = [];
  await pipeline(source, createDeflate({ level: 9 }), async (deflated) => {
    for await (const chunk of deflated) chunks.push(chunk);
  });
  const data = Buffer.concat(chunks);
  const dataAt = 44 + 20 * records;
  const b = Buffer.alloc(dataAt + data.length);
  b.write('wOFF', 0, 'latin1');
  b.writeUInt32BE(0x00010000, 4);
  b.writeUInt32BE(b.length, 8);
  b.writeUInt16BE(records, 12);
  for (let i = 0; i < records; i += 1) {
    const rec = 44 + 20 * i;
    b.write('GSUB', rec, 'latin1');
    b.writeUInt32BE(dataAt, rec + 4);
    b.writeUInt32BE(data.length, rec + 8);
    b.writeUInt32BE(0xffffffff, rec + 12);
  }
  data.copy(b, dataAt);
  return b;
}
