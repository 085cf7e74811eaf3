// Colour texts as the renderer accepts them: hex forms, rgb()/hsl() forms and
// the CSS colour names. Pure.

import { colorHex } from './sanitize.js';

const NAMES = new Set(`aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue blueviolet brown
burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan darkblue darkcyan darkgoldenrod darkgray
darkgreen darkgrey darkkhaki darkmagenta darkolivegreen darkorange darkorchid darkred darksalmon darkseagreen darkslateblue
darkslategray darkslategrey darkturquoise darkviolet deeppink deepskyblue dimgray dimgrey dodgerblue firebrick floralwhite
forestgreen fuchsia gainsboro ghostwhite gold goldenrod gray green greenyellow grey honeydew hotpink indianred indigo ivory
khaki lavender lavenderblush lawngreen lemonchiffon lightblue lightcoral lightcyan lightgoldenrodyellow lightgray lightgreen
lightgrey lightpink lightsalmon lightseagreen lightskyblue lightslategray lightslategrey lightsteelblue lightyellow lime
limegreen linen magenta maroon mediumaquamarine mediumblue mediumorchid mediumpurple mediumseagreen mediumslateblue
mediumspringgreen mediumturquoise mediumvioletred midnightblue mintcream mistyrose moccasin navajowhite navy oldlace olive
olivedrab orange orangered orchid palegoldenrod palegreen paleturquoise palevioletred papayawhip peachpuff peru pink plum
powderblue purple rebeccapurple red rosybrown royalblue saddlebrown salmon sandybrown seagreen seashell sienna silver skyblue
slateblue slategray slategrey snow springgreen steelblue tan teal thistle tomato turquoise violet wheat white whitesmoke
yellow yellowgreen transparent`.split(/\s+/));

const HEX = /^#(?:[0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const FUNC = /^(?:rgba?|hsla?)\(\s*[-+0-9.%\s,/a-z]*\)$/i;

/** True for a colour text the renderer draws. */
export function isValidColor(value) {
  if (typeof value !== 'string') return false;
  const v = value.trim();
  return HEX.test(v) || FUNC.test(v) || NAMES.has(v.toLowerCase());
}

/**
 * The normal form of a colour, used as the key of colour overrides: hex
 * forms lower case with "#rgb" spelled out as "#rrggbb"; other colours
 * trimmed and lower-cased. Null for an invalid colour.
 */
export function normalizeColor(value) {
  if (!isValidColor(value)) return null;
  const v = value.trim().toLowerCase();
  if (/^#[0-9a-f]{3}$/.test(v)) return `#${v[1]}${v[1]}${v[2]}${v[2]}${v[3]}${v[3]}`;
  return v.replace(/\s+/g, '');
}

/** The valid entries of an element layer's colour overrides, keyed by normal form. */
export function colorOverrideMap(overrides) {
  const map = new Map();
  if (!overrides || typeof overrides !== 'object') return map;
  for (const [key, value] of Object.entries(overrides)) {
    const k = normalizeColor(key);
    if (k !== null && isValidColor(value)) map.set(k, value.trim());
  }
  return map;
}

/** The alpha (0-1) a colour text carries: "#rgba", "#rrggbbaa", rgba() or rgb(… / a); 1 otherwise. */
function colorAlpha(text) {
  const v = text.trim().toLowerCase();
  const hex = /^#([0-9a-f]{4}|[0-9a-f]{8})$/.exec(v);
  if (hex) return parseInt(hex[1].length === 4 ? hex[1][3].repeat(2) : hex[1].slice(6), 16) / 255;
  const fn = /^rgba?\(([^()]*)\)$/.exec(v);
  if (!fn) return 1;
  const a = fn[1].includes(',') ? fn[1].split(',')[3] : fn[1].split('/')[1];
  if (a === undefined) return 1;
  const n = parseFloat(a);
  if (!Number.isFinite(n)) return 1;
  return Math.min(1, Math.max(0, a.trim().endsWith('%') ? n / 100 : n));
}

/**
 * The paint an override map (from `colorOverrideMap`) gives a colour value:
 * the entry of its normal form, else the entry of its "#rrggbb" form (so an
 * override chosen for "#000080" recolours "navy" and "rgb(0, 0, 128)" too; a
 * translucent original keeps its alpha); a paint-server reference keeps its
 * url() and has its fallback colour replaced. Anything else stays.
 */
export function overriddenColor(overrides, value) {
  if (!(overrides?.size > 0) || typeof value !== 'string') return value;
  const server = /^(url\(#[^)]*\)\s*)(\S.*)$/.exec(value.trim());
  if (server) {
    const fallback = overriddenColor(overrides, server[2]);
    return fallback === server[2] ? value : `${server[1]}${fallback}`;
  }
  const direct = overrides.get(normalizeColor(value));
  if (direct !== undefined) return direct;
  const hex = colorHex(value);
  const chosen = hex ? overrides.get(hex) : undefined;
  if (chosen === undefined) return value;
  const alpha = colorAlpha(value);
  const rgb = /^#([0-9a-f]{6})$/i.exec(chosen);
  if (alpha >= 1 || !rgb) return chosen;
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(rgb[1].slice(i, i + 2), 16));
  return `rgba(${r}, ${g}, ${b}, ${Math.round(alpha * 1000) / 1000})`;
}
