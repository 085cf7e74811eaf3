// Colour-match ids: the compact text a photo's `lutId` or `syncLutId` holds
// for a colour transfer toward reference photos. The id is all the document
// keeps; the table is rebuilt from it whenever a grade needs it.
//
//   match:2:<code>:<aRow 4>,<bRow 4>,<shadowHue>,<shadowSat>,<highlightHue>,<highlightSat>
//           [;<aWeight>,<bWeight>;<L1>,<v1>,<L2>,<v2>,…]   (toned methods only)
//   match:1:<aScale>,<aOffset>,<bScale>,<bOffset>,<shadowHue>,<shadowSat>,<highlightHue>,<highlightSat>
//
// Format 2 is written; format 1 (older documents) is only read. Numbers are
// clamped to their field's range and rounded on their decimal text, half away
// from zero, so 12.345 is written 12.35 even though the nearest binary value
// lies just below it.

/** The four transfer methods, in the backend's order. */
export const MATCH_METHODS = Object.freeze([
  Object.freeze({
    method: 'reinhard_color', code: 'rc', toned: false,
    label: Object.freeze({ en: 'Own light · soft', vi: 'Giữ sáng · mềm' }),
    tip: Object.freeze({
      en: "Moves the colours toward the references, keeps this photo's brightness (Reinhard, colour only)",
      vi: 'Đưa màu về phía ảnh mẫu, giữ độ sáng của ảnh này (Reinhard, chỉ màu)',
    }),
  }),
  Object.freeze({
    method: 'mkl_color', code: 'mc', toned: false,
    label: Object.freeze({ en: 'Own light · rich', vi: 'Giữ sáng · đậm' }),
    tip: Object.freeze({
      en: "Matches the references' whole colour distribution, keeps this photo's brightness (MKL, colour only)",
      vi: 'Khớp toàn bộ phân bố màu của ảnh mẫu, giữ độ sáng của ảnh này (MKL, chỉ màu)',
    }),
  }),
  Object.freeze({
    method: 'reinhard', code: 'rt', toned: true,
    label: Object.freeze({ en: 'Ref light · soft', vi: 'Theo mẫu · mềm' }),
    tip: Object.freeze({
      en: "Also takes the references' brightness and contrast (Reinhard, colour + tone)",
      vi: 'Lấy cả độ sáng và độ tương phản của ảnh mẫu (Reinhard, màu + sắc độ)',
    }),
  }),
  Object.freeze({
    method: 'mkl', code: 'mt', toned: true,
    label: Object.freeze({ en: 'Ref light · rich', vi: 'Theo mẫu · đậm' }),
    tip: Object.freeze({
      en: "Whole colour distribution plus the references' brightness and contrast (MKL, colour + tone)",
      vi: 'Toàn bộ phân bố màu cùng độ sáng và độ tương phản của ảnh mẫu (MKL, màu + sắc độ)',
    }),
  }),
]);

const BY_METHOD = new Map(MATCH_METHODS.map((m) => [m.method, m]));
const BY_CODE = new Map(MATCH_METHODS.map((m) => [m.code, m]));

export const matchMethod = (method) => BY_METHOD.get(method) ?? null;
export const isMatchMethod = (method) => BY_METHOD.has(method);

/** The label of a method in a language ("vi" by default); the method name itself when unknown. */
export const matchMethodLabel = (method, locale = 'vi') => BY_METHOD.get(method)?.label[locale === 'en' ? 'en' : 'vi'] ?? String(method);
export const matchMethodTip = (method, locale = 'vi') => BY_METHOD.get(method)?.tip[locale === 'en' ? 'en' : 'vi'] ?? '';

export const MATCH_ID_PREFIX = 'match:';
export const CURVE_MIN_POINTS = 2;
export const CURVE_MAX_POINTS = 19;

/** Fields: [decimals, min, max]. */
const FIELD = Object.freeze({
  coefficient: [3, -4, 4],
  offset: [2, -500, 500],
  hue: [0, 0, 360],
  sat: [0, 0, 100],
  weight: [3, -2, 2],
  curveL: [1, 0, 100],
  curveValue: [1, -200, 300],
  scale1: [Infinity, 0.5, 2],
  offset1: [Infinity, -250, 250],
});
const ROW_FIELDS = ['coefficient', 'coefficient', 'coefficient', 'offset'];
const TONING = ['shadowHue', 'shadowSat', 'highlightHue', 'highlightSat'];
const TONING_FIELDS = ['hue', 'sat', 'hue', 'sat'];

// ---------------------------------------------------------------------------
// Decimal text

/** The digits of a finite number's shortest text: {negative, digits, point} with value 0.digits × 10^point. */
function decimalDigits(x) {
  const text = String(Math.abs(x));
  const [mantissa, exponent = '0'] = text.split('e');
  const [whole, fraction = ''] = mantissa.split('.');
  let digits = whole + fraction;
  let point = whole.length + Number(exponent);
  const lead = digits.length - digits.replace(/^0+/, '').length;
  digits = digits.slice(lead);
  point -= lead;
  return { negative: x < 0 || Object.is(x, -0), digits, point };
}

/**
 * A finite number as plain decimal text rounded to `decimals` places on its
 * shortest decimal form, halves away from zero; trailing zeros dropped and
 * −0 written as 0.
 */
export function roundedDecimalText(x, decimals) {
  let { negative, digits, point } = decimalDigits(x);
  if (digits === '') return '0';
  const keep = point + decimals;
  if (keep < 0) return '0';
  if (keep < digits.length) {
    const up = digits.charCodeAt(keep) >= 53; // "5" or more: away from zero
    const kept = digits.slice(0, keep).split('').map(Number);
    if (up) {
      let i = kept.length - 1;
      while (i >= 0 && kept[i] === 9) {
        kept[i] = 0;
        i -= 1;
      }
      if (i >= 0) kept[i] += 1;
      else {
        kept.unshift(1);
        point += 1;
      }
    }
    digits = kept.join('');
  }
  // Plain text from digits and point.
  let whole;
  let fraction;
  if (point <= 0) {
    whole = '0';
    fraction = '0'.repeat(-point) + digits;
  } else if (point >= digits.length) {
    whole = digits + '0'.repeat(point - digits.length);
    fraction = '';
  } else {
    whole = digits.slice(0, point);
    fraction = digits.slice(point);
  }
  whole = whole.replace(/^0+(?=\d)/, '');
  fraction = fraction.replace(/0+$/, '');
  const text = fraction === '' ? whole : `${whole}.${fraction}`;
  if (/^[0.]*$/.test(text)) return '0';
  return negative ? `-${text}` : text;
}

function fieldText(value, field) {
  const [decimals, min, max] = FIELD[field];
  const v = value < min ? min : value > max ? max : value;
  return roundedDecimalText(v, decimals);
}

// ---------------------------------------------------------------------------
// Encoding

const finite = (v) => typeof v === 'number' && Number.isFinite(v);

function requireFinite(value, name) {
  if (!finite(value)) throw new RangeError(`Colour match ${name} is not a finite number`);
}

function requireRow(row, name) {
  if (!Array.isArray(row) || row.length !== 4) throw new RangeError(`Colour match ${name} is not a finite number`);
  row.forEach((v) => requireFinite(v, name));
}

/**
 * The format-2 id of a colour transfer {method, aRow, bRow, lightness,
 * shadowHue, shadowSat, highlightHue, highlightSat}. Throws RangeError for a
 * value that is not finite, a method whose curve is missing or extra, or a
 * curve of a wrong length.
 */
export function encodeMatchId(look) {
  const m = BY_METHOD.get(look?.method);
  if (!m) throw new RangeError(`Colour match method ${look?.method} is unknown`);
  const lightness = look.lightness ?? null;
  if (m.toned !== (lightness !== null)) {
    throw new RangeError(`Colour match ${m.method} ${m.toned ? 'needs' : 'takes no'} lightness curve`);
  }
  requireRow(look.aRow, 'aRow');
  requireRow(look.bRow, 'bRow');
  TONING.forEach((key) => requireFinite(look[key], key));
  const numbers = [
    ...look.aRow.map((v, i) => fieldText(v, ROW_FIELDS[i])),
    ...look.bRow.map((v, i) => fieldText(v, ROW_FIELDS[i])),
    ...TONING.map((key, i) => fieldText(look[key], TONING_FIELDS[i])),
  ];
  let id = `${MATCH_ID_PREFIX}2:${m.code}:${numbers.join(',')}`;
  if (lightness) {
    requireFinite(lightness.aWeight, 'aWeight');
    requireFinite(lightness.bWeight, 'bWeight');
    const points = lightness.points;
    if (!Array.isArray(points) || points.length < CURVE_MIN_POINTS || points.length > CURVE_MAX_POINTS) {
      throw new RangeError('Colour match lightness curve has a wrong number of points');
    }
    const flat = [];
    for (const point of points) {
      requireFinite(Array.isArray(point) ? point[0] : undefined, 'curve L');
      requireFinite(point[1], 'curve value');
      flat.push(fieldText(point[0], 'curveL'), fieldText(point[1], 'curveValue'));
    }
    id += `;${fieldText(lightness.aWeight, 'weight')},${fieldText(lightness.bWeight, 'weight')};${flat.join(',')}`;
  }
  return id;
}

// ---------------------------------------------------------------------------
// Decoding

const NUMBER_TEXT = /^-?\d+(\.\d+)?$/;

/** The numbers of a comma list, each checked against its field; null on any failure. */
function readNumbers(text, fields) {
  const parts = text.split(',');
  if (parts.length !== fields.length) return null;
  const out = new Array(parts.length);
  for (let i = 0; i < parts.length; i += 1) {
    if (!NUMBER_TEXT.test(parts[i])) return null;
    const v = Number(parts[i]);
    const [, min, max] = FIELD[fields[i]];
    if (!(v >= min && v <= max)) return null;
    out[i] = v;
  }
  return out;
}

const FORMAT2_FIELDS = [...ROW_FIELDS, ...ROW_FIELDS, ...TONING_FIELDS];
const FORMAT1_FIELDS = ['scale1', 'offset1', 'scale1', 'offset1', ...TONING_FIELDS];

const toning = (n, at) => ({ shadowHue: n[at], shadowSat: n[at + 1], highlightHue: n[at + 2], highlightSat: n[at + 3] });

function decodeFormat2(body) {
  const colon = body.indexOf(':');
  if (colon < 0) return null;
  const m = BY_CODE.get(body.slice(0, colon));
  if (!m) return null;
  const parts = body.slice(colon + 1).split(';');
  if (parts.length !== (m.toned ? 3 : 1)) return null;
  const n = readNumbers(parts[0], FORMAT2_FIELDS);
  if (!n) return null;
  let lightness = null;
  if (m.toned) {
    const weights = readNumbers(parts[1], ['weight', 'weight']);
    if (!weights) return null;
    const count = parts[2].split(',').length;
    if (count % 2 !== 0 || count < 2 * CURVE_MIN_POINTS || count > 2 * CURVE_MAX_POINTS) return null;
    const flat = readNumbers(parts[2], Array.from({ length: count }, (_, i) => (i % 2 === 0 ? 'curveL' : 'curveValue')));
    if (!flat) return null;
    const points = [];
    for (let i = 0; i < flat.length; i += 2) {
      if (i > 0 && flat[i] < flat[i - 2]) return null;
      points.push([flat[i], flat[i + 1]]);
    }
    if (points[0][0] !== 0 || points[points.length - 1][0] !== 100) return null;
    lightness = { points, aWeight: weights[0], bWeight: weights[1] };
  }
  return { method: m.method, aRow: n.slice(0, 4), bRow: n.slice(4, 8), lightness, ...toning(n, 8) };
}

function decodeFormat1(body) {
  const n = readNumbers(body, FORMAT1_FIELDS);
  if (!n) return null;
  return { method: 'reinhard_color', aRow: [0, n[0], 0, n[1]], bRow: [0, 0, n[2], n[3]], lightness: null, ...toning(n, 4) };
}

/** The colour transfer an id holds, or null when it is not a valid match id. Never throws. */
export function decodeMatchId(id) {
  if (typeof id !== 'string') return null;
  if (id.startsWith('match:2:')) return decodeFormat2(id.slice(8));
  if (id.startsWith('match:1:')) return decodeFormat1(id.slice(8));
  return null;
}

/** Whether a text is a colour-match id by its prefix (valid or not). */
export const isMatchIdText = (id) => typeof id === 'string' && (id.startsWith('match:1:') || id.startsWith('match:2:'));
