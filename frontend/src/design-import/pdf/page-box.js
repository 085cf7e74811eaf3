// The first page's box as the file itself gives it. pdf.js answers a US
// Letter page whenever a page's box is missing, empty or not four numbers,
// which is no size the file gave; this reading tells those cases apart.
//
// The page is found as pdf.js finds page 1: from the catalog's /Pages down
// the first kids to the first page. Its /CropBox (within its /MediaBox) and
// /MediaBox are the page's own or those of the nearest node above it on that
// walk; /Parent entries are never followed, so a loop among them leads
// nowhere. Objects are found through the cross-reference sections (tables or
// streams, along their /Prev chain), else through the "n g obj" headers in
// the file, and objects inside object streams are inflated. Every walk is
// bounded: references that lead back to themselves, kids that repeat,
// nesting and inflated bytes.

import { streamInflate } from '../../fonts/font-files.js';

/** Bytes one stream may inflate to (cross-reference and object streams). */
export const INFLATE_LIMIT_BYTES = 64 * 1024 * 1024;
const MAX_NESTING = 64;
const MAX_PAGE_TREE_NODES = 20_000;
const MAX_XREF_SECTIONS = 64;
const MAX_OBJECTS_READ = 50_000;

/** The structure could not be followed; the caller falls back to other readings. */
class Unfollowable extends Error {}
/** A value whose references lead back to themselves. */
class SelfReference extends Error {}

class Name {
  constructor(name) { this.name = name; }
}
class Ref {
  constructor(num, gen) { this.num = num; this.gen = gen; }
}
class Keyword {
  constructor(word) { this.word = word; }
}
class Dict {
  constructor(map) { this.map = map; }
  get(key) { return this.map.get(key); }
  has(key) { return this.map.has(key); }
}
class Stream {
  constructor(dict, start, end) { this.dict = dict; this.start = start; this.end = end; }
}
const STRING = Object.freeze({ string: true });

const isSpace = (c) => c === 32 || c === 10 || c === 13 || c === 9 || c === 12 || c === 0;
const isDelimiter = (c) => c === 40 || c === 41 || c === 60 || c === 62 || c === 91 || c === 93 || c === 123 || c === 125 || c === 47 || c === 37;
const isRegular = (c) => c !== undefined && !isSpace(c) && !isDelimiter(c);
const NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)$/;
const INTEGER = /^\d+$/;

const ascii = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
const latin1 = (bytes, from, to) => {
  let text = '';
  for (let at = from; at < to; at += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(at, Math.min(to, at + 0x8000)));
  return text;
};

/** The first place at or after `from` where `needle` (bytes) occurs, or -1. */
function indexOfBytes(bytes, needle, from = 0) {
  for (let at = bytes.indexOf(needle[0], from); at !== -1 && at + needle.length <= bytes.length; at = bytes.indexOf(needle[0], at + 1)) {
    let i = 1;
    while (i < needle.length && bytes[at + i] === needle[i]) i += 1;
    if (i === needle.length) return at;
  }
  return -1;
}

/** Tokens of PDF syntax over bytes, from a position. */
class Lexer {
  constructor(bytes, at = 0) {
    this.bytes = bytes;
    this.at = at;
  }

  skipSpace() {
    const b = this.bytes;
    for (;;) {
      while (this.at < b.length && isSpace(b[this.at])) this.at += 1;
      if (b[this.at] !== 37) return;
      while (this.at < b.length && b[this.at] !== 10 && b[this.at] !== 13) this.at += 1;
    }
  }

  /** The next token: {kind: 'eof'|'punct'|'name'|'string'|'number'|'word', value}. */
  next() {
    this.skipSpace();
    const b = this.bytes;
    if (this.at >= b.length) return { kind: 'eof' };
    const c = b[this.at];
    if (c === 91 || c === 93 || c === 123 || c === 125) {
      this.at += 1;
      return { kind: 'punct', value: String.fromCharCode(c) };
    }
    if (c === 60 && b[this.at + 1] === 60) { this.at += 2; return { kind: 'punct', value: '<<' }; }
    if (c === 62 && b[this.at + 1] === 62) { this.at += 2; return { kind: 'punct', value: '>>' }; }
    if (c === 47) {
      const from = (this.at += 1);
      while (isRegular(b[this.at])) this.at += 1;
      return { kind: 'name', value: latin1(b, from, this.at).replace(/#([0-9A-Fa-f]{2})/g, (_, h) => String.fromCharCode(parseInt(h, 16))) };
    }
    if (c === 40) {
      let depth = 0;
      while (this.at < b.length) {
        const d = b[this.at];
        this.at += 1;
        if (d === 92) this.at += 1;
        else if (d === 40) depth += 1;
        else if (d === 41 && (depth -= 1) === 0) break;
      }
      return { kind: 'string' };
    }
    if (c === 60) {
      const end = b.indexOf(62, this.at);
      this.at = end === -1 ? b.length : end + 1;
      return { kind: 'string' };
    }
    if (c === 41 || c === 62) {
      this.at += 1;
      return { kind: 'word', value: String.fromCharCode(c) };
    }
    const from = this.at;
    while (isRegular(b[this.at])) this.at += 1;
    const text = latin1(b, from, this.at);
    return NUMBER.test(text) ? { kind: 'number', value: Number(text), integer: INTEGER.test(text) } : { kind: 'word', value: text };
  }

  /** A value: numbers, names, strings, arrays, dictionaries, references, keywords. */
  value(depth = 0) {
    if (depth > MAX_NESTING) throw new Unfollowable('nesting too deep');
    const t = this.next();
    return this.valueFrom(t, depth);
  }

  valueFrom(t, depth) {
    switch (t.kind) {
      case 'eof': throw new Unfollowable('the file ends inside a value');
      case 'name': return new Name(t.value);
      case 'string': return STRING;
      case 'number': {
        if (!t.integer) return t.value;
        // "n g R" is a reference
        const back = this.at;
        const gen = this.next();
        if (gen.kind === 'number' && gen.integer) {
          const r = this.next();
          if (r.kind === 'word' && r.value === 'R') return new Ref(t.value, gen.value);
        }
        this.at = back;
        return t.value;
      }
      case 'punct': {
        if (t.value === '[') {
          const list = [];
          for (let u = this.next(); !(u.kind === 'punct' && u.value === ']'); u = this.next()) list.push(this.valueFrom(u, depth + 1));
          return list;
        }
        if (t.value === '<<') {
          const map = new Map();
          for (let u = this.next(); !(u.kind === 'punct' && u.value === '>>'); u = this.next()) {
            if (u.kind === 'eof') throw new Unfollowable('the file ends inside a dictionary');
            if (u.kind !== 'name') {
              this.valueFrom(u, depth + 1);
              continue;
            }
            const v = this.next();
            if (v.kind === 'punct' && v.value === '>>') { map.set(u.value, null); break; }
            map.set(u.value, this.valueFrom(v, depth + 1));
          }
          return new Dict(map);
        }
        return new Keyword(t.value);
      }
      default:
        if (t.value === 'true') return true;
        if (t.value === 'false') return false;
        if (t.value === 'null') return null;
        return new Keyword(t.value);
    }
  }
}

const ENDSTREAM = ascii('endstream');

/** The indirect object whose header "num gen obj" starts at `at`, or undefined when none is there. */
function objectAt(bytes, at, num) {
  const lexer = new Lexer(bytes, at);
  const n = lexer.next();
  const g = lexer.next();
  const o = lexer.next();
  if (n.kind !== 'number' || g.kind !== 'number' || o.kind !== 'word' || o.value !== 'obj') return undefined;
  if (num !== undefined && n.value !== num) return undefined;
  const value = lexer.value();
  if (!(value instanceof Dict)) return value;
  const back = lexer.at;
  const s = lexer.next();
  if (s.kind !== 'word' || s.value !== 'stream') {
    lexer.at = back;
    return value;
  }
  let start = lexer.at;
  if (bytes[start] === 13) start += 1;
  if (bytes[start] === 10) start += 1;
  // A direct /Length ending at "endstream" is taken; otherwise the data runs to the next "endstream".
  const length = value.get('Length');
  if (typeof length === 'number' && Number.isInteger(length) && length >= 0 && start + length <= bytes.length) {
    const tail = new Lexer(bytes, start + length);
    const word = tail.next();
    if (word.kind === 'word' && word.value === 'endstream') return new Stream(value, start, start + length);
  }
  const end = indexOfBytes(bytes, ENDSTREAM, start);
  if (end === -1) throw new Unfollowable('a stream without "endstream"');
  let stop = end;
  if (bytes[stop - 1] === 10) stop -= 1;
  if (bytes[stop - 1] === 13) stop -= 1;
  return new Stream(value, start, Math.max(start, stop));
}

function tryObjectAt(bytes, at, num) {
  try {
    return objectAt(bytes, at, num);
  } catch (error) {
    if (error instanceof Unfollowable) return undefined;
    throw error;
  }
}

/** PNG predictors (10 to 15) undone row by row. */
function unpredictPng(data, parms) {
  const colors = typeof parms.get('Colors') === 'number' ? parms.get('Colors') : 1;
  const bits = typeof parms.get('BitsPerComponent') === 'number' ? parms.get('BitsPerComponent') : 8;
  const columns = typeof parms.get('Columns') === 'number' ? parms.get('Columns') : 1;
  const bpp = Math.max(1, Math.ceil((colors * bits) / 8));
  const rowLength = Math.ceil((columns * colors * bits) / 8);
  if (!(rowLength > 0)) throw new Unfollowable('bad predictor columns');
  const rows = Math.floor(data.length / (rowLength + 1));
  const out = new Uint8Array(rows * rowLength);
  for (let r = 0; r < rows; r += 1) {
    const type = data[r * (rowLength + 1)];
    const src = r * (rowLength + 1) + 1;
    const dst = r * rowLength;
    for (let i = 0; i < rowLength; i += 1) {
      const raw = data[src + i];
      const left = i >= bpp ? out[dst + i - bpp] : 0;
      const up = r > 0 ? out[dst - rowLength + i] : 0;
      const upLeft = r > 0 && i >= bpp ? out[dst - rowLength + i - bpp] : 0;
      let v;
      if (type === 0) v = raw;
      else if (type === 1) v = raw + left;
      else if (type === 2) v = raw + up;
      else if (type === 3) v = raw + ((left + up) >> 1);
      else if (type === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - up);
        const pc = Math.abs(p - upLeft);
        v = raw + (pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft);
      } else throw new Unfollowable(`PNG predictor row type ${type}`);
      out[dst + i] = v & 255;
    }
  }
  return out;
}

/** A stream's data with its filters undone (FlateDecode with or without a PNG predictor). */
async function streamData(bytes, stream) {
  let data = bytes.subarray(stream.start, stream.end);
  const filter = stream.dict.get('Filter');
  const filters = filter === undefined || filter === null ? [] : Array.isArray(filter) ? filter : [filter];
  const parmsList = stream.dict.get('DecodeParms');
  filters.forEach((f, i) => {
    if (!(f instanceof Name) || (f.name !== 'FlateDecode' && f.name !== 'Fl')) throw new Unfollowable('a stream filter other than FlateDecode');
    if (i > 0) throw new Unfollowable('more than one stream filter');
  });
  if (filters.length === 0) return data;
  try {
    data = await streamInflate(data, INFLATE_LIMIT_BYTES);
  } catch (error) {
    throw new Unfollowable(`a stream does not inflate: ${error?.message ?? error}`);
  }
  const parms = Array.isArray(parmsList) ? parmsList[0] : parmsList;
  const predictor = parms instanceof Dict && typeof parms.get('Predictor') === 'number' ? parms.get('Predictor') : 1;
  if (predictor >= 10) return unpredictPng(data, parms);
  if (predictor > 1) throw new Unfollowable(`predictor ${predictor}`);
  return data;
}

const STARTXREF = ascii('startxref');
const OBJ = ascii('obj');
const TRAILER = ascii('trailer');
const CATALOG = ascii('/Catalog');

/** Where "startxref" points, read from the file's last 64 KiB, or null. */
function startXref(bytes) {
  const from = Math.max(0, bytes.length - 65536);
  let found = -1;
  for (let at = indexOfBytes(bytes, STARTXREF, from); at !== -1; at = indexOfBytes(bytes, STARTXREF, at + 1)) found = at;
  if (found === -1) return null;
  const t = new Lexer(bytes, found + STARTXREF.length).next();
  return t.kind === 'number' && t.integer ? t.value : null;
}

/**
 * The cross-reference sections along their /Prev chain, newest first:
 * {entries: Map(num → {type, offset|stream, index}), trailer}. Throws
 * Unfollowable when a section cannot be read.
 */
async function readXref(bytes) {
  const entries = new Map();
  let trailer = null;
  const seen = new Set();
  const pending = [startXref(bytes)];
  while (pending.length > 0) {
    const offset = pending.shift();
    if (offset === null || offset === undefined) continue;
    if (!(Number.isInteger(offset) && offset >= 0 && offset < bytes.length)) throw new Unfollowable('a cross-reference offset outside the file');
    if (seen.has(offset)) continue;
    if (seen.size >= MAX_XREF_SECTIONS) throw new Unfollowable('too many cross-reference sections');
    seen.add(offset);
    const lexer = new Lexer(bytes, offset);
    const first = lexer.next();
    let dict;
    if (first.kind === 'word' && first.value === 'xref') {
      for (;;) {
        const t = lexer.next();
        if (t.kind === 'word' && t.value === 'trailer') break;
        const count = lexer.next();
        if (t.kind !== 'number' || count.kind !== 'number' || !t.integer || !count.integer) throw new Unfollowable('a broken cross-reference table');
        if (count.value > bytes.length / 18) throw new Unfollowable('a cross-reference table longer than the file');
        for (let i = 0; i < count.value; i += 1) {
          const off = lexer.next();
          const gen = lexer.next();
          const kind = lexer.next();
          if (off.kind !== 'number' || gen.kind !== 'number' || kind.kind !== 'word') throw new Unfollowable('a broken cross-reference entry');
          const num = t.value + i;
          if (entries.has(num)) continue;
          entries.set(num, kind.value === 'n' ? { type: 1, offset: off.value } : { type: 0 });
        }
      }
      dict = lexer.value();
      if (!(dict instanceof Dict)) throw new Unfollowable('a trailer that is no dictionary');
      const hybrid = dict.get('XRefStm');
      if (typeof hybrid === 'number') pending.unshift(hybrid);
    } else {
      const stream = objectAt(bytes, offset);
      if (!(stream instanceof Stream)) throw new Unfollowable('no cross-reference at its offset');
      dict = stream.dict;
      const w = dict.get('W');
      if (!Array.isArray(w) || w.length < 3 || !w.every((n) => Number.isInteger(n) && n >= 0 && n <= 8)) throw new Unfollowable('a cross-reference stream without /W');
      const size = dict.get('Size');
      const index = Array.isArray(dict.get('Index')) ? dict.get('Index') : [0, typeof size === 'number' ? size : 0];
      const data = await streamData(bytes, stream);
      const rowLength = w[0] + w[1] + w[2];
      const field = (at, width) => {
        let v = 0;
        for (let k = 0; k < width; k += 1) v = v * 256 + data[at + k];
        return v;
      };
      let at = 0;
      for (let s = 0; s + 1 < index.length; s += 2) {
        const start = index[s];
        const count = index[s + 1];
        if (!Number.isInteger(start) || !Number.isInteger(count)) throw new Unfollowable('a broken /Index');
        for (let i = 0; i < count && at + rowLength <= data.length; i += 1, at += rowLength) {
          const type = w[0] === 0 ? 1 : field(at, w[0]);
          const a = field(at + w[0], w[1]);
          const b = field(at + w[0] + w[1], w[2]);
          const num = start + i;
          if (entries.has(num)) continue;
          if (type === 1) entries.set(num, { type: 1, offset: a });
          else if (type === 2) entries.set(num, { type: 2, stream: a, index: b });
          else entries.set(num, { type: 0 });
        }
      }
    }
    if (!trailer?.has('Root')) trailer = dict;
    const prev = dict.get('Prev');
    if (typeof prev === 'number') pending.push(prev);
  }
  if (!trailer) throw new Unfollowable('no cross-reference');
  return { entries, trailer };
}

/** Every "num gen obj" header of the file: Map(num → offset), later ones winning. */
function scanObjectHeaders(bytes) {
  const found = new Map();
  for (let at = indexOfBytes(bytes, OBJ); at !== -1; at = indexOfBytes(bytes, OBJ, at + 3)) {
    if (isRegular(bytes[at + 3]) || at === 0) continue;
    let i = at - 1;
    const spaceAfterGen = i;
    while (i >= 0 && isSpace(bytes[i])) i -= 1;
    if (i === spaceAfterGen) continue;
    const genEnd = i;
    while (i >= 0 && bytes[i] >= 48 && bytes[i] <= 57) i -= 1;
    if (i === genEnd) continue;
    const spaceAfterNum = i;
    while (i >= 0 && isSpace(bytes[i])) i -= 1;
    if (i === spaceAfterNum) continue;
    const numEnd = i;
    while (i >= 0 && bytes[i] >= 48 && bytes[i] <= 57) i -= 1;
    if (i === numEnd || (i >= 0 && isRegular(bytes[i]))) continue;
    found.set(Number(latin1(bytes, i + 1, numEnd + 1)), i + 1);
  }
  return found;
}

/** Objects of one file, fetched by number and kept. */
class Objects {
  constructor(bytes, entries) {
    this.bytes = bytes;
    this.entries = entries;
    this.kept = new Map();
    this.streams = new Map();
    this.headers = null;
    this.reads = 0;
  }

  scanned() {
    this.headers ??= scanObjectHeaders(this.bytes);
    return this.headers;
  }

  async get(num) {
    if (this.kept.has(num)) return this.kept.get(num);
    if ((this.reads += 1) > MAX_OBJECTS_READ) throw new Unfollowable('too many objects read');
    this.kept.set(num, null);
    const entry = this.entries.get(num);
    let value;
    if (entry?.type === 2) value = await this.fromObjectStream(entry.stream, entry.index, num);
    else {
      // An offset that does not lead to the object's header is looked up among the headers in the file.
      if (entry?.type === 1) value = tryObjectAt(this.bytes, entry.offset, num);
      if (value === undefined) {
        const at = this.scanned().get(num);
        if (at !== undefined) value = objectAt(this.bytes, at, num);
      }
    }
    value = value === undefined ? null : value;
    this.kept.set(num, value);
    return value;
  }

  async fromObjectStream(streamNum, index, num) {
    let parsed = this.streams.get(streamNum);
    if (parsed === undefined) {
      this.streams.set(streamNum, null);
      const stream = await this.get(streamNum);
      if (!(stream instanceof Stream)) throw new Unfollowable('an object stream that is no stream');
      const data = await streamData(this.bytes, stream);
      const n = stream.dict.get('N');
      const first = stream.dict.get('First');
      if (!Number.isInteger(n) || !Number.isInteger(first) || n < 0 || n > 1_000_000 || first < 0) throw new Unfollowable('a broken object stream');
      const lexer = new Lexer(data, 0);
      const offsets = new Map();
      for (let i = 0; i < n; i += 1) {
        const objNum = lexer.next();
        const off = lexer.next();
        if (objNum.kind !== 'number' || off.kind !== 'number') break;
        offsets.set(objNum.value, first + off.value);
      }
      parsed = { data, offsets };
      this.streams.set(streamNum, parsed);
    }
    if (parsed === null) throw new Unfollowable('an object stream inside itself');
    const at = parsed.offsets.get(num);
    if (at === undefined) return null;
    return new Lexer(parsed.data, at).value();
  }

  /** The value behind any chain of references; SelfReference when the chain comes back. */
  async resolve(value) {
    const seen = new Set();
    let v = value;
    while (v instanceof Ref) {
      if (seen.has(v.num)) throw new SelfReference(`object ${v.num} refers to itself`);
      seen.add(v.num);
      v = await this.get(v.num);
    }
    return v;
  }
}

/** The catalog when the cross-reference gives none: the last trailer's /Root, else an object typed /Catalog. */
async function findCatalog(bytes, objects) {
  for (let at = indexOfBytes(bytes, TRAILER), last = -1; ; at = indexOfBytes(bytes, TRAILER, at + 1)) {
    if (at === -1) {
      if (last !== -1) {
        const dict = new Lexer(bytes, last + TRAILER.length).value();
        const root = dict instanceof Dict ? await objects.resolve(dict.get('Root')) : null;
        if (root instanceof Dict) return root;
      }
      break;
    }
    last = at;
  }
  const headers = [...objects.scanned().entries()].sort((a, b) => a[1] - b[1]);
  for (let at = indexOfBytes(bytes, CATALOG); at !== -1; at = indexOfBytes(bytes, CATALOG, at + 1)) {
    let owner = null;
    for (const [num, offset] of headers) {
      if (offset > at) break;
      owner = num;
    }
    if (owner === null) continue;
    const value = await objects.get(owner);
    if (value instanceof Dict && value.get('Type') instanceof Name && value.get('Type').name === 'Catalog') return value;
  }
  return null;
}

const typeOf = (dict) => (dict.get('Type') instanceof Name ? dict.get('Type').name : null);

/** The nodes from the page tree's root down to its first page, or null when the tree holds no page. */
async function firstPagePath(objects, root) {
  const visited = new Set();
  let budget = MAX_PAGE_TREE_NODES;
  const walk = async (node, path, depth) => {
    const kids = node.get('Kids');
    const type = typeOf(node);
    if (type === 'Page' || (type !== 'Pages' && kids === undefined)) return [...path, node];
    if (depth > MAX_NESTING) throw new Unfollowable('a page tree too deep');
    const list = await objects.resolve(kids);
    if (!Array.isArray(list)) return null;
    for (const kid of list) {
      if ((budget -= 1) < 0) throw new Unfollowable('a page tree too large');
      if (kid instanceof Ref) {
        if (visited.has(kid.num)) continue;
        visited.add(kid.num);
      }
      const child = await objects.resolve(kid);
      if (!(child instanceof Dict)) continue;
      const found = await walk(child, [...path, node], depth + 1);
      if (found) return found;
    }
    return null;
  };
  return walk(root, [], 0);
}

/**
 * An inheritable entry of the page: the page's own, else the nearest node's
 * above it. {found: false}, or {found: true, value} with the value resolved
 * (list items too), or {found: true, selfReference: true}.
 */
async function inherited(objects, path, key) {
  for (let i = path.length - 1; i >= 0; i -= 1) {
    if (!path[i].has(key)) continue;
    try {
      let value = await objects.resolve(path[i].get(key));
      if (Array.isArray(value)) value = await Promise.all(value.map((v) => objects.resolve(v)));
      return { found: true, value };
    } catch (error) {
      if (error instanceof SelfReference) return { found: true, selfReference: true };
      throw error;
    }
  }
  return { found: false };
}

/** Four numbers as a box with x1 ≤ x2 and y1 ≤ y2, or null. */
function boxOf(value) {
  if (!Array.isArray(value) || value.length !== 4 || !value.every((n) => typeof n === 'number' && !Number.isNaN(n))) return null;
  const [a, b, c, d] = value;
  return [Math.min(a, c), Math.min(b, d), Math.max(a, c), Math.max(b, d)];
}
const isEmptyBox = (b) => !(b[2] - b[0] > 0) || !(b[3] - b[1] > 0);

/**
 * The first page's box in points and its turn:
 *   {box: [x1, y1, x2, y2], rotate}   the box the file gives
 *   {problem: 'empty'}                its box (or crop box within it) has no area
 *   {problem: 'unreadable'}           its media box is missing, not four numbers, or refers to itself
 *   null                              the file's structure could not be followed
 * @param {Uint8Array} bytes
 */
export async function readFirstPageBox(bytes) {
  try {
    let xref;
    try {
      xref = await readXref(bytes);
    } catch (error) {
      if (!(error instanceof Unfollowable)) throw error;
      xref = { entries: new Map(), trailer: null };
    }
    const objects = new Objects(bytes, xref.entries);
    let catalog = xref.trailer ? await objects.resolve(xref.trailer.get('Root')) : null;
    if (!(catalog instanceof Dict)) catalog = await findCatalog(bytes, objects);
    if (!(catalog instanceof Dict)) return null;
    const root = await objects.resolve(catalog.get('Pages'));
    if (!(root instanceof Dict)) return null;
    const path = await firstPagePath(objects, root);
    if (!path) return null;

    const media = await inherited(objects, path, 'MediaBox');
    const mediaBox = media.found && !media.selfReference ? boxOf(media.value) : null;
    if (!mediaBox) return { problem: 'unreadable' };
    if (isEmptyBox(mediaBox)) return { problem: 'empty' };
    let box = mediaBox;
    const crop = await inherited(objects, path, 'CropBox');
    const cropBox = crop.found && !crop.selfReference ? boxOf(crop.value) : null;
    if (cropBox) {
      box = [Math.max(cropBox[0], mediaBox[0]), Math.max(cropBox[1], mediaBox[1]), Math.min(cropBox[2], mediaBox[2]), Math.min(cropBox[3], mediaBox[3])];
      if (isEmptyBox(box)) return { problem: 'empty' };
    }
    const turn = await inherited(objects, path, 'Rotate');
    const rotate = turn.found && Number.isInteger(turn.value) && turn.value % 90 === 0 ? ((turn.value % 360) + 360) % 360 : 0;
    return { box, rotate };
  } catch (error) {
    if (error instanceof Unfollowable || error instanceof SelfReference) return null;
    throw error;
  }
}
