// What a spread layer becomes in a Photoshop file: its name with the notes
// on what Photoshop cannot rebuild, opacity, blend mode, whether it may clip
// to the layer below, and the live text description of a text layer. Pure.

import { boxOf, centreOf, fadeGradient, photoPlacement, assetAspect } from '../../render/geometry.js';
import { textExtras, textRuns, baseTextStyle } from '../../render/text-layout.js';

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

const NOTES = {
  en: { curved: '[curved: Photoshop cannot rebuild]', alternates: '[alternates: Photoshop cannot rebuild]', subject: '– subject', background: 'Background' },
  vi: { curved: '[cong: Photoshop không dựng lại được]', alternates: '[ký tự thay thế: Photoshop không dựng lại được]', subject: '– chủ thể', background: 'Nền' },
};

export const psdWords = (locale) => NOTES[locale === 'en' ? 'en' : 'vi'];

const ALTERNATE_TAG = /^(salt|swsh|cswh|dlig|aalt|ss\d\d|cv\d\d)$/i;

/** Whether a feature list turns on a stylistic alternate, swash, ligature or character variant. */
export function usesAlternates(features) {
  for (const entry of Array.isArray(features) ? features : []) {
    if (typeof entry !== 'string') continue;
    const parts = entry.trim().split(/\s+/);
    if (!ALTERNATE_TAG.test(parts[0] ?? '')) continue;
    if (parts.length > 1 && parts[parts.length - 1] === '0') continue;
    return true;
  }
  return false;
}

/** The layer's name in the file: its name (or id), then the notes of a text layer. */
export function psdLayerName(layer, locale) {
  const words = psdWords(locale);
  const parts = [typeof layer.name === 'string' && layer.name !== '' ? layer.name : layer.id];
  if (layer.type === 'text') {
    if (isNum(layer.bend) && layer.bend !== 0) parts.push(words.curved);
    if (usesAlternates(layer.openTypeFeatures)) parts.push(words.alternates);
  }
  return parts.join(' ');
}

export const psdOpacity = (layer) => (isNum(layer.opacity) ? Math.min(1, Math.max(0, layer.opacity)) : 1);

const BLENDS = { normal: 'normal', multiply: 'multiply', screen: 'screen', overlay: 'overlay', softLight: 'soft light', hardLight: 'hard light' };
export const psdBlendMode = (mode) => BLENDS[mode] ?? 'normal';

/** Whether a CSS colour text is fully opaque (named colours other than "transparent" are). */
export function isOpaqueColor(value) {
  if (typeof value !== 'string') return false;
  const v = value.trim().toLowerCase();
  if (v === '' || v === 'none' || v === 'transparent') return false;
  let m = /^#([0-9a-f]{3,8})$/.exec(v);
  if (m) {
    const d = m[1];
    if (d.length === 3 || d.length === 6) return true;
    if (d.length === 4) return d[3] === 'f';
    if (d.length === 8) return d.slice(6) === 'ff';
    return false;
  }
  m = /^(?:rgb|hsl)a?\(([^)]*)\)$/.exec(v);
  if (m) {
    const args = m[1].split(/[\s,/]+/).filter(Boolean);
    if (args.length < 4) return true;
    const a = args[3].endsWith('%') ? parseFloat(args[3]) / 100 : parseFloat(args[3]);
    return a >= 1;
  }
  return /^[a-z]+$/.test(v);
}

/**
 * Whether a clip base's pixels are exactly its outline, so that Photoshop's
 * clipping reproduces the cut: opaque, normal, and either a matless, unfaded
 * photo that fills its frame, or a filled shape other than a line.
 */
export function clipBaseIsOutline(base, assets) {
  if (!base || psdOpacity(base) !== 1 || (base.blendMode ?? 'normal') !== 'normal') return false;
  if (base.type === 'photo') {
    const asset = typeof base.assetId === 'string' ? assets.get(base.assetId) : null;
    if (!asset) return false;
    if ((isNum(base.contentScale) ? base.contentScale : 1) < 1) return false;
    if (fadeGradient(base.fade, boxOf(base.transform))) return false;
    return photoPlacement(base, assetAspect(asset)).gap === 0;
  }
  if (base.type === 'shape') return base.shape !== 'line' && isOpaqueColor(base.fill);
  return false;
}

// ---------------------------------------------------------------------------
// Live text

/** {r, g, b} of "#rgb", "#rrggbb" or "#rrggbbaa" (alpha ignored), else null. */
export function psdColor(value) {
  const m = typeof value === 'string' ? /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/.exec(value.trim()) : null;
  if (!m) return null;
  let d = m[1];
  if (d.length === 3) d = d.split('').map((c) => c + c).join('');
  return { r: parseInt(d.slice(0, 2), 16), g: parseInt(d.slice(2, 4), 16), b: parseInt(d.slice(4, 6), 16) };
}

/** The fallback PostScript name: the family's letters and digits, "-", and the style. */
export function fallbackPostScriptName(family, weight, italic) {
  const first = String(family ?? '').split(',')[0].replace(/[^A-Za-z0-9]/g, '');
  const bold = isNum(weight) && weight >= 600;
  const style = bold && italic ? 'BoldItalic' : bold ? 'Bold' : italic ? 'Italic' : 'Regular';
  return `${first}-${style}`;
}

/** Tracking in thousandths of an em. */
export function psdTracking(letterSpacing, fontSize) {
  if (!(isNum(fontSize) && fontSize > 0)) return 0;
  return Math.round((isNum(letterSpacing) ? letterSpacing : 0) / fontSize * 1000);
}

const JUSTIFY = { left: 'left', center: 'center', right: 'right', justify: 'justify-left' };

/** Whether the text layer is written as editable text (not from its raster fallback). */
export const isLiveText = (layer) => layer?.type === 'text' && !textExtras(layer, null).useRasterFallback;

/**
 * The text description of a live text layer at p export pixels per unit with
 * the bleed origin `originPx`; `postScriptName(family, weight, italic)` names fonts.
 */
export function psdTextData(layer, { p, originPx, postScriptName }) {
  const raw = typeof layer.text === 'string' ? layer.text : '';
  const text = layer.allCaps === true ? raw.toUpperCase() : raw;
  const box = boxOf(layer.transform);
  const w = box.width * p;
  const h = box.height * p;
  const theta = ((isNum(layer.transform?.rotation) ? layer.transform.rotation : 0) * Math.PI) / 180;
  const c = centreOf(box);
  const cx = originPx + c.x * p;
  const cy = originPx + c.y * p;
  const cos = Math.cos(theta);
  const sin = Math.sin(theta);
  const x = cx - (cos * w) / 2 + (sin * h) / 2;
  const y = cy - (sin * w) / 2 - (cos * h) / 2;
  const scaleY = isNum(layer.scaleY) && layer.scaleY !== 0 ? layer.scaleY : 1;
  const base = baseTextStyle(layer);
  const fontSize = isNum(layer.fontSize) ? layer.fontSize : 0;
  const size = fontSize * p * scaleY;
  const lineHeight = isNum(layer.lineHeight) && layer.lineHeight !== 0 ? layer.lineHeight : 1.2;
  const style = {
    font: { name: postScriptName(base.fontFamily, base.fontWeight, base.italic) },
    fontSize: size,
    autoLeading: false,
    leading: size * lineHeight,
    tracking: psdTracking(layer.letterSpacing, fontSize),
    underline: layer.underline === true,
    strikethrough: layer.strikethrough === true,
  };
  const fill = psdColor(layer.color);
  if (fill) style.fillColor = fill;
  const data = {
    text,
    transform: [cos, sin, -sin, cos, x, y],
    antiAlias: 'smooth',
    shapeType: 'box',
    boxBounds: [0, 0, w, h],
    style,
    paragraphStyle: { justification: JUSTIFY[layer.align] ?? 'left' },
  };
  const spans = (Array.isArray(layer.spans) ? layer.spans : []).filter((s) => s && isNum(s.start) && isNum(s.end) && s.end > s.start);
  if (spans.length > 0) {
    data.styleRuns = textRuns(layer).filter((r) => r.text.length > 0).map((r) => {
      const runStyle = { ...style };
      const own = r.style;
      if (own !== undefined && (own.fontFamily !== base.fontFamily || own.fontWeight !== base.fontWeight || own.italic !== base.italic)) {
        runStyle.font = { name: postScriptName(own.fontFamily, own.fontWeight, own.italic) };
      }
      if (own && own.fontSize !== base.fontSize) {
        runStyle.fontSize = own.fontSize * p * scaleY;
        runStyle.leading = runStyle.fontSize * lineHeight;
      }
      if (own && own.underline !== base.underline) runStyle.underline = own.underline;
      if (own && own.color !== base.color) {
        const color = psdColor(own.color);
        if (color) runStyle.fillColor = color;
      }
      return { length: r.text.length, style: runStyle };
    });
  }
  return data;
}
