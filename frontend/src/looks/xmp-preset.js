// Lightroom / Camera Raw presets (.xmp) read as grade patches. The file comes
// from the user, so it is read by plain forward scans (no backtracking
// patterns over the whole text) and refused above 5 MB. Settings Nubo has
// (exposure, contrast, tone, white balance offsets, presence, vignette,
// grain) become grade values clamped to Nubo's ranges; everything else is
// reported by group so the user knows what was left out.

import { fillText } from '../i18n/fill.js';

export const XMP_TEXT_LIMIT = 5 * 1024 * 1024;

export class XmpPresetError extends Error {
  constructor(message, code = 'no_settings') {
    super(message);
    this.name = 'XmpPresetError';
    this.code = code;
  }
}

/** Settings Nubo maps: XMP name → [grade key, min, max, scale]. */
export const XMP_MAPPED_SETTINGS = Object.freeze({
  Exposure2012: ['exposure', -2, 2, 1],
  Contrast2012: ['contrast', -100, 100, 1],
  Highlights2012: ['highlights', -100, 100, 1],
  Shadows2012: ['shadows', -100, 100, 1],
  Whites2012: ['whites', -100, 100, 1],
  Blacks2012: ['blacks', -100, 100, 1],
  Clarity2012: ['clarity', -100, 100, 1],
  Dehaze: ['dehaze', -100, 100, 1],
  Vibrance: ['vibrance', -100, 100, 1],
  Saturation: ['saturation', -100, 100, 1],
  IncrementalTemperature: ['temperature', -100, 100, 1],
  IncrementalTint: ['tint', -100, 100, 1],
  PostCropVignetteAmount: ['vignette', -100, 100, -1],
  GrainAmount: ['grain', 0, 100, 1],
});

/** The groups of settings Nubo cannot apply, in the order they are reported. */
export const XMP_GROUPS = Object.freeze([
  'whiteBalanceKelvin', 'texture', 'toneCurve', 'hsl', 'colorGrading', 'calibration', 'detail', 'blackWhiteMix',
  'grainShape', 'vignetteShape', 'lens', 'crop', 'localAdjustments', 'legacyProcess', 'other',
]);

const IGNORED = new Set([
  'Version', 'ProcessVersion', 'PresetType', 'Cluster', 'UUID', 'Name', 'ShortName', 'SortName', 'Group', 'Description',
  'Copyright', 'ContactInfo', 'HasSettings', 'AlreadyApplied', 'WhiteBalance', 'ToneCurveName', 'ToneCurveName2010',
  'ToneCurveName2012', 'CameraModelRestriction', 'RequiresRGBTables', 'CameraProfileDigest', 'RawFileName',
  'OverrideLookVignette', 'AutoTone', 'AutoWhiteVersion',
]);

/** Values that mean "unchanged" (0 for every other setting). */
const DEFAULTS = Object.freeze({
  Sharpness: 40, SharpenRadius: 1, SharpenDetail: 25, ColorNoiseReduction: 25, ColorNoiseReductionDetail: 50,
  ColorNoiseReductionSmoothness: 50, LuminanceNoiseReductionDetail: 50, GrainSize: 25, GrainFrequency: 50,
  PostCropVignetteMidpoint: 50, PostCropVignetteFeather: 50, PostCropVignetteStyle: 1, VignetteMidpoint: 50,
  ParametricShadowSplit: 25, ParametricMidtoneSplit: 50, ParametricHighlightSplit: 75, CurveRefineSaturation: 100,
  ColorGradeBlending: 50, PerspectiveScale: 100, CropRight: 1, CropBottom: 1, DefringePurpleHueLo: 30,
  DefringePurpleHueHi: 70, DefringeGreenHueLo: 40, DefringeGreenHueHi: 60, LensProfileDistortionScale: 100,
  LensProfileVignettingScale: 100, LensProfileChromaticAberrationScale: 100,
});

const USABLE_PROFILES = new Set(['', 'Adobe Standard', 'Adobe Color', 'Embedded']);

const begins = (name, prefixes) => prefixes.some((p) => name.startsWith(p));

/** The group a setting name belongs to (first matching rule). */
export function xmpGroupOf(name) {
  if (name === 'Temperature' || name === 'Tint') return 'whiteBalanceKelvin';
  if (name === 'Texture') return 'texture';
  if (begins(name, ['ToneCurve', 'Parametric', 'CurveRefineSaturation'])) return 'toneCurve';
  if (begins(name, ['HueAdjustment', 'SaturationAdjustment', 'LuminanceAdjustment'])) return 'hsl';
  if (begins(name, ['SplitToning', 'ColorGrade'])) return 'colorGrading';
  if (['RedHue', 'RedSaturation', 'GreenHue', 'GreenSaturation', 'BlueHue', 'BlueSaturation', 'ShadowTint'].includes(name)) return 'calibration';
  if (begins(name, ['Sharpness', 'Sharpen', 'LuminanceSmoothing', 'LuminanceNoise', 'ColorNoise'])) return 'detail';
  if (name.startsWith('GrayMixer')) return 'blackWhiteMix';
  if (name === 'GrainSize' || name === 'GrainFrequency') return 'grainShape';
  if (name.startsWith('PostCropVignette')) return 'vignetteShape';
  if (begins(name, ['Lens', 'AutoLateralCA', 'Defringe', 'Perspective', 'Upright', 'ChromaticAberration'])
    || name === 'VignetteAmount' || name === 'VignetteMidpoint') return 'lens';
  if (name.startsWith('Crop') || name === 'HasCrop') return 'crop';
  if (name.includes('Corrections') || name.includes('Mask') || name.startsWith('Local')) return 'localAdjustments';
  if (['Exposure', 'Contrast', 'Highlights', 'Shadows', 'Brightness', 'FillLight', 'HighlightRecovery', 'Clarity'].includes(name)) return 'legacyProcess';
  return 'other';
}

// ---------------------------------------------------------------------------
// Text helpers (each a single pass)

const ENTITY = /&(#x[0-9a-fA-F]{1,8}|#[0-9]{1,10}|quot|apos|lt|gt|amp);/g;
const NAMED = { quot: '"', apos: "'", lt: '<', gt: '>', amp: '&' };

/** Decodes the five XML entities and numeric character references. */
export function decodeXmlEntities(text) {
  if (!text.includes('&')) return text;
  return text.replace(ENTITY, (whole, body) => {
    if (body[0] !== '#') return NAMED[body];
    const code = body[1] === 'x' ? Number.parseInt(body.slice(2), 16) : Number.parseInt(body.slice(1), 10);
    return code >= 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : whole;
  });
}

/** The text with every tag removed. */
function stripMarkup(text) {
  let out = '';
  let at = 0;
  for (;;) {
    const open = text.indexOf('<', at);
    if (open < 0) return out + text.slice(at);
    out += text.slice(at, open);
    const close = text.indexOf('>', open);
    if (close < 0) return out;
    at = close + 1;
  }
}

const isNameChar = (c) => (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;

function nameAt(text, at) {
  let end = at;
  while (end < text.length && isNameChar(text.charCodeAt(end))) end += 1;
  return text.slice(at, end);
}

const isSpace = (c) => c === 32 || c === 9 || c === 10 || c === 13;

/**
 * Calls visit(name, value, start, end) for every `crs:Name="value"` (or
 * single-quoted) attribute of the text, in order.
 */
function eachAttribute(text, visit) {
  const prefix = 'crs:';
  const unclosed = { '"': false, "'": false };
  let at = 0;
  for (;;) {
    const found = text.indexOf(prefix, at);
    if (found < 0) return;
    const name = nameAt(text, found + prefix.length);
    let i = found + prefix.length + name.length;
    at = i;
    if (name === '') continue;
    while (i < text.length && isSpace(text.charCodeAt(i))) i += 1;
    if (text[i] !== '=') continue;
    i += 1;
    while (i < text.length && isSpace(text.charCodeAt(i))) i += 1;
    const quote = text[i];
    if (quote !== '"' && quote !== "'") continue;
    if (unclosed[quote]) continue;
    const end = text.indexOf(quote, i + 1);
    if (end < 0) {
      unclosed[quote] = true;
      continue;
    }
    visit(name, text.slice(i + 1, end), found, end + 1);
    at = end + 1;
  }
}

/** The value of the first crs:Name attribute of a piece of markup, or null. */
function nameAttribute(text) {
  let found = null;
  eachAttribute(text, (name, value) => {
    if (found === null && name === 'Name') found = decodeXmlEntities(value).trim();
  });
  return found;
}

/** The texts of the rdf:li items of a piece of markup, markup stripped, decoded and trimmed. */
function listItems(text) {
  const items = [];
  let at = 0;
  for (;;) {
    const open = text.indexOf('<rdf:li', at);
    if (open < 0) return items;
    const tagEnd = text.indexOf('>', open);
    if (tagEnd < 0) return items;
    if (text[tagEnd - 1] === '/') {
      items.push('');
      at = tagEnd + 1;
      continue;
    }
    const close = text.indexOf('</rdf:li>', tagEnd);
    if (close < 0) return items;
    items.push(decodeXmlEntities(stripMarkup(text.slice(tagEnd + 1, close))).trim());
    at = close + 9;
  }
}

/** The name of a Look element: its Name attribute, else its Name element, else "Look". */
function lookName(tag, content = '') {
  const attribute = nameAttribute(tag) ?? nameAttribute(content);
  if (attribute !== null) return attribute;
  const open = content.indexOf('<crs:Name');
  if (open >= 0) {
    const tagEnd = content.indexOf('>', open);
    const close = content.indexOf('</crs:Name>', tagEnd);
    if (tagEnd >= 0 && close >= 0) {
      const inner = content.slice(tagEnd + 1, close);
      const items = listItems(inner);
      const text = items.length > 0 ? items[0] : decodeXmlEntities(stripMarkup(inner)).trim();
      if (text !== '') return text;
    }
  }
  return 'Look';
}

const POINT = /^\s*(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s*$/;
const isIdentityCurve = (items) => items.every((item) => {
  const m = POINT.exec(item);
  return m !== null && Number(m[1]) === Number(m[2]);
});

const NUMERIC = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$/;
const isNumeric = (value) => NUMERIC.test(value);

// ---------------------------------------------------------------------------
// The preset reader

/**
 * Reads an .xmp preset: {patch, skipped (group keys in report order),
 * clamped (setting names), unusableProfile (text or null), name (text or
 * null)}. Throws `XmpPresetError` for a text without Camera Raw settings or
 * larger than 5 MB.
 */
export function parseXmpPreset(text) {
  if (typeof text !== 'string') throw new XmpPresetError('The file holds no Lightroom / Camera Raw settings');
  if (text.length > XMP_TEXT_LIMIT) throw new XmpPresetError('The .xmp file is larger than 5 MB', 'too_large');
  if (!/crs:[A-Za-z]/.test(text)) throw new XmpPresetError('The file holds no Lightroom / Camera Raw settings');

  const profiles = [];
  const settings = [];
  const groups = new Set();
  let presetName = null;

  // Self-closing crs: elements go first; a Look among them names a profile.
  let rest = '';
  let at = 0;
  for (;;) {
    const open = text.indexOf('<crs:', at);
    if (open < 0) break;
    const name = nameAt(text, open + 5);
    const tagEnd = name === '' ? -1 : text.indexOf('>', open);
    if (name === '') {
      rest += text.slice(at, open + 5);
      at = open + 5;
      continue;
    }
    if (tagEnd < 0) break;
    if (text[tagEnd - 1] === '/') {
      if (name === 'Look') profiles.push(lookName(text.slice(open, tagEnd)));
      rest += text.slice(at, open);
    } else {
      rest += text.slice(at, tagEnd + 1);
    }
    at = tagEnd + 1;
  }
  rest += text.slice(at);

  // Paired crs: elements: markup inside names a profile, the preset, a curve
  // or a group; plain text inside is a setting. Closing tags are indexed once.
  const closes = new Map();
  for (let i = rest.indexOf('</crs:'); i >= 0; i = rest.indexOf('</crs:', i + 6)) {
    const name = nameAt(rest, i + 6);
    if (name !== '' && rest[i + 6 + name.length] === '>') {
      if (!closes.has(name)) closes.set(name, { list: [], next: 0 });
      closes.get(name).list.push(i);
    }
  }
  let remaining = '';
  at = 0;
  let scan = 0;
  for (;;) {
    const open = rest.indexOf('<crs:', scan);
    if (open < 0) break;
    const name = nameAt(rest, open + 5);
    const tagEnd = name === '' ? -1 : rest.indexOf('>', open);
    if (tagEnd < 0) {
      scan = open + 5;
      if (name !== '') break;
      continue;
    }
    const entry = closes.get(name);
    while (entry && entry.next < entry.list.length && entry.list[entry.next] < tagEnd) entry.next += 1;
    if (!entry || entry.next >= entry.list.length) {
      scan = tagEnd + 1;
      continue;
    }
    const close = entry.list[entry.next];
    const content = rest.slice(tagEnd + 1, close);
    if (content.includes('<')) {
      if (name === 'Look') profiles.push(lookName(rest.slice(open, tagEnd), content));
      else if (name === 'Name') {
        const items = listItems(content);
        const value = items.length > 0 ? items[0] : decodeXmlEntities(stripMarkup(content)).trim();
        if (presetName === null) presetName = value;
      } else if (name.startsWith('ToneCurve')) {
        if (!isIdentityCurve(listItems(content))) groups.add('toneCurve');
      } else if (!IGNORED.has(name)) groups.add(xmpGroupOf(name));
    } else {
      settings.push([name, decodeXmlEntities(content).trim()]);
    }
    remaining += rest.slice(at, open);
    at = close + 7 + name.length;
    scan = at;
  }
  remaining += rest.slice(at);

  // Attributes left in the text.
  eachAttribute(remaining, (name, value) => settings.push([name, decodeXmlEntities(value).trim()]));

  const process2012 = settings.some(([name]) => name.endsWith('2012'));
  const grayscale = settings.some(([name, value]) => name === 'ConvertToGrayscale' && value.toLowerCase() === 'true');
  const patch = {};
  const clamped = [];
  for (const [name, value] of settings) {
    if (IGNORED.has(name) || name === 'ConvertToGrayscale') continue;
    const mapped = XMP_MAPPED_SETTINGS[name];
    if (mapped) {
      if (!isNumeric(value)) {
        groups.add('other');
        continue;
      }
      const [key, min, max, scale] = mapped;
      const v = Number(value) * scale;
      const c = v < min ? min : v > max ? max : v;
      if (c !== v && !clamped.includes(name)) clamped.push(name);
      patch[key] = c === 0 ? 0 : c;
      continue;
    }
    if (begins(name, ['RGBTable', 'LookTable', 'Table_'])) {
      if (value !== '') profiles.push(name.startsWith('Table_') ? 'RGBTable' : name);
      continue;
    }
    if (name === 'CameraProfile') {
      profiles.push(value);
      continue;
    }
    if (name === 'HasCrop') {
      if (value.toLowerCase() === 'true') groups.add('crop');
      continue;
    }
    if (!isNumeric(value) || Number(value) === (DEFAULTS[name] ?? 0)) continue;
    const group = xmpGroupOf(name);
    if (group === 'legacyProcess' && process2012) continue;
    if (group === 'blackWhiteMix' && !grayscale) continue;
    groups.add(group);
  }
  if (grayscale) {
    patch.saturation = -100;
    patch.vibrance = 0;
    if (settings.some(([name]) => name.startsWith('GrayMixer'))) groups.add('blackWhiteMix');
  }
  const nameSetting = settings.find(([name, value]) => name === 'Name' && value !== '');
  return {
    patch,
    skipped: XMP_GROUPS.filter((g) => groups.has(g)),
    clamped,
    unusableProfile: profiles.find((p) => !USABLE_PROFILES.has(p)) ?? null,
    name: presetName ?? nameSetting?.[1] ?? null,
  };
}

/**
 * The detail of an imported preset, from the Looks tab's texts `t`: the
 * profile that cannot be used, the groups not applied and the settings
 * limited to Nubo's ranges, those that apply, joined by spaces.
 */
export function xmpDetail(result, t) {
  const parts = [];
  if (result.unusableProfile) parts.push(fillText(t.xmpProfile, { profile: result.unusableProfile }));
  if (result.skipped.length > 0) parts.push(fillText(t.xmpNotApplied, { groups: result.skipped.map((g) => t.groups[g] ?? g).join(', ') }));
  if (result.clamped.length > 0) parts.push(fillText(t.xmpLimited, { settings: result.clamped.join(', ') }));
  return parts.join(' ');
}
