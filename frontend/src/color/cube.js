// The `.cube` 3D table reader. A table is {size N, data, domainMin,
// domainMax}: N³ entries of four floats (red, green, blue, alpha 1) in 0..1,
// red index fastest, then green, then blue (the file's order). The domain
// applies to the input colour, as the published format has it: a colour c
// looks up the table at (c − min) / (max − min). Tables come from users and
// from projects, so the text and the size are capped and the reading is one
// pass over the lines. A file that could only give a wrong table (a second
// size line, a size that is not a whole number, a domain that is empty,
// inverted or too narrow for the shader's 32-bit floats) is refused with the
// line at fault, never read into an all-black table or a lookup of
// Infinity or NaN.

import { CubeLutParseError } from './errors.js';

/** Texts above this many characters are refused before reading. */
export const CUBE_TEXT_LIMIT = 64 * 1024 * 1024;
export const CUBE_MIN_SIZE = 2;
export const CUBE_MAX_SIZE = 129;

const WHITESPACE = /\s+/;
// Characters a decimal number may hold; Number() then refuses malformed ones.
const isNumberChar = (code) => (code >= 48 && code <= 57) || code === 46 || code === 43 || code === 45 || code === 101 || code === 69;

function toNumber(token) {
  if (token === undefined || token === '') return Number.NaN;
  for (let i = 0; i < token.length; i += 1) if (!isNumberChar(token.charCodeAt(i))) return Number.NaN;
  return Number(token);
}

function three(tokens, from) {
  const v = [toNumber(tokens[from]), toNumber(tokens[from + 1]), toNumber(tokens[from + 2])];
  return v.every(Number.isFinite) ? v : null;
}

const CHANNELS = ['red', 'green', 'blue'];
const WHOLE_NUMBER = /^[0-9]+$/;

/**
 * Refuses a domain that gives no usable lookup: on some channel the maximum is
 * not above the minimum, or the scale and offset that the shaders take as
 * 32-bit floats would not be finite. `lines` name where each end was set.
 */
function checkDomain(domainMin, domainMax, lines) {
  for (let c = 0; c < 3; c += 1) {
    const width = domainMax[c] - domainMin[c];
    const scale = 1 / width;
    const usable = width > 0 && Number.isFinite(Math.fround(scale)) && Number.isFinite(Math.fround(-domainMin[c] * scale));
    if (usable) continue;
    const where = lines.min === lines.max ? lines.min : `${lines.min}, ${lines.max}`;
    const why = width > 0 ? 'the range is too narrow' : 'the maximum must be above the minimum';
    throw new CubeLutParseError(`Invalid domain on the ${CHANNELS[c]} channel (${why}): ${where}`);
  }
}

const POWERS = Array.from({ length: 16 }, (_, i) => 10 ** i);
const isSpace = (code) => code === 32 || code === 9 || code === 13 || code === 11 || code === 12;

/**
 * Reads up to three numbers of a data line [start, end) into out; answers
 * how many tokens the line has (counting at most four) or -1 when one of
 * the first three is not a finite number.
 */
function readDataLine(text, start, end, out) {
  let tokens = 0;
  let i = start;
  while (i < end && tokens < 4) {
    while (i < end && isSpace(text.charCodeAt(i))) i += 1;
    if (i >= end) break;
    const from = i;
    // The common form, [sign] digits [. digits] with at most 15 digits, is
    // read here exactly (an integer over a power of ten); anything else goes
    // through Number().
    let sign = 1;
    let code = text.charCodeAt(i);
    if (code === 45 || code === 43) {
      if (code === 45) sign = -1;
      i += 1;
    }
    let mantissa = 0;
    let digits = 0;
    let decimals = 0;
    let dot = false;
    let simple = true;
    let numeric = true;
    while (i < end) {
      code = text.charCodeAt(i);
      if (isSpace(code)) break;
      if (code >= 48 && code <= 57) {
        mantissa = mantissa * 10 + (code - 48);
        digits += 1;
        if (dot) decimals += 1;
      } else if (code === 46 && !dot) {
        dot = true;
      } else {
        simple = false;
        if (!isNumberChar(code)) numeric = false;
      }
      i += 1;
    }
    if (tokens < 3) {
      let v;
      if (simple && digits > 0 && digits <= 15) v = (sign * mantissa) / POWERS[decimals];
      else v = numeric ? Number(text.slice(from, i)) : Number.NaN;
      if (!Number.isFinite(v)) return -1;
      out[tokens] = v;
    }
    tokens += 1;
  }
  return tokens;
}

/** Reads a `.cube` text; throws `CubeLutParseError` with the reason. */
export function parseCubeLut(text) {
  if (typeof text !== 'string') throw new CubeLutParseError('The .cube file holds no text');
  if (text.length > CUBE_TEXT_LIMIT) throw new CubeLutParseError('The .cube file is larger than 64 MB');
  let size = 0;
  let sizeLine = null;
  let domainMin = [0, 0, 0];
  let domainMax = [1, 1, 1];
  const domainLines = { min: 'DOMAIN_MIN 0 0 0 (default)', max: 'DOMAIN_MAX 1 1 1 (default)' };
  // Entries before the size line wait here; after it they go straight into `data`.
  const early = [];
  let data = null;
  let entryCount = 0;
  let count = 0;
  const row = [0, 0, 0];
  let start = 0;
  while (start <= text.length) {
    let end = text.indexOf('\n', start);
    if (end < 0) end = text.length;
    const lineStart = start;
    start = end + 1;
    let a = lineStart;
    while (a < end && isSpace(text.charCodeAt(a))) a += 1;
    if (a >= end) continue;
    const first = text.charCodeAt(a);
    if (first === 35) continue; // "#"
    if (isNumberChar(first)) {
      const tokens = readDataLine(text, a, end, row);
      if (tokens >= 3) {
        if (data && count < entryCount) {
          const o = count * 4;
          data[o] = row[0];
          data[o + 1] = row[1];
          data[o + 2] = row[2];
        }
        else if (!data) early.push(row[0], row[1], row[2]);
        count += 1;
        continue;
      }
    }
    const line = text.slice(a, end).trim();
    const tokens = line.split(WHITESPACE);
    const keyword = tokens[0].toUpperCase();
    if (keyword === 'TITLE') continue;
    if (keyword === 'LUT_1D_SIZE') throw new CubeLutParseError('1D LUTs are not supported');
    if (keyword === 'LUT_3D_SIZE') {
      // A second size would start a fresh, empty table under the entries already read.
      if (sizeLine !== null) throw new CubeLutParseError(`Second LUT_3D_SIZE line: ${line} (the size was set by ${sizeLine})`);
      // Digits only: parseInt would read "2.9" as 2 and "3e1" as 3.
      const n = WHOLE_NUMBER.test(tokens[1] ?? '') ? Number(tokens[1]) : Number.NaN;
      if (!(n >= CUBE_MIN_SIZE && n <= CUBE_MAX_SIZE)) throw new CubeLutParseError(`Invalid LUT_3D_SIZE ${line}`);
      sizeLine = line;
      size = n;
      entryCount = n ** 3;
      data = new Float32Array(entryCount * 4);
      const carried = Math.min(early.length / 3, n ** 3);
      for (let i = 0; i < carried; i += 1) data.set(early.slice(i * 3, i * 3 + 3), i * 4);
      early.length = 0;
      continue;
    }
    if (keyword === 'DOMAIN_MIN' || keyword === 'DOMAIN_MAX') {
      const v = three(tokens, 1);
      if (!v) throw new CubeLutParseError(`Invalid ${keyword}`);
      if (keyword === 'DOMAIN_MIN') {
        domainMin = v;
        domainLines.min = line;
      } else {
        domainMax = v;
        domainLines.max = line;
      }
      continue;
    }
    if (keyword === 'LUT_3D_INPUT_RANGE') {
      const lo = toNumber(tokens[1]);
      const hi = toNumber(tokens[2]);
      if (!Number.isFinite(lo) || !Number.isFinite(hi)) throw new CubeLutParseError('Invalid LUT_3D_INPUT_RANGE');
      domainMin = [lo, lo, lo];
      domainMax = [hi, hi, hi];
      domainLines.min = line;
      domainLines.max = line;
      continue;
    }
    throw new CubeLutParseError(`Unexpected line: ${line}`);
  }
  if (size === 0) throw new CubeLutParseError('Missing LUT_3D_SIZE');
  const entries = size ** 3;
  if (count !== entries) throw new CubeLutParseError(`Expected ${entries} entries for size ${size}, found ${count}`);
  checkDomain(domainMin, domainMax, domainLines);
  for (let i = 0; i < entries; i += 1) {
    for (let c = 0; c < 3; c += 1) {
      const x = data[i * 4 + c];
      data[i * 4 + c] = x < 0 ? 0 : x > 1 ? 1 : x;
    }
    data[i * 4 + 3] = 1;
  }
  return { size, data, domainMin, domainMax };
}

/**
 * The input scale and offset of a table's domain per channel: the lookup
 * coordinate of c is sat(c·scale + offset). The reader refuses empty domains;
 * one whose minimum equals its maximum still counts as a range of 1 here, so
 * that no division by zero can reach a shader.
 */
export function cubeDomainTransform(table) {
  const min = table?.domainMin ?? [0, 0, 0];
  const max = table?.domainMax ?? [1, 1, 1];
  const scale = [0, 1, 2].map((c) => 1 / (max[c] - min[c] === 0 ? 1 : max[c] - min[c]));
  return { scale, offset: [0, 1, 2].map((c) => -min[c] * scale[c]) };
}
