// The display fonts shipped with the program as font files under
// "/vault-assets/fonts/" (the build copies them from free-licensed Debian
// font packages; see resources/copy_display_fonts.sh). Ten faces in fixed
// roles: a bold display face, two monospaced, a serif pair (upright and
// italic), a condensed sans and four sans faces. The Vietnamese flag is true
// only where every one of the 134 Vietnamese letters has a glyph.

export const DISPLAY_FONT_FOLDER = '/vault-assets/fonts/';

const entry = (family, style, weight, postScriptName, file, format, category, supportsVietnamese, features) =>
  Object.freeze({ family, style, weight, postScriptName, url: `${DISPLAY_FONT_FOLDER}${file}`, format, category, supportsVietnamese, features: Object.freeze(features), sourceFile: file });

export const DISPLAY_FONTS = Object.freeze([
  entry('League Spartan', 'normal', 700, 'LeagueSpartan-Bold', 'league-spartan-bold.otf', 'opentype', 'display', true,
    ['aalt', 'calt', 'case', 'ccmp', 'cpsp', 'frac', 'kern', 'liga', 'locl', 'mark', 'mkmk', 'ordn', 'salt', 'ss01', 'ss02', 'sups']),
  entry('IBM 3270', 'normal', 400, '3270-Regular', 'ibm-3270-regular.ttf', 'truetype', 'mono', false, []),
  entry('Quicksand', 'normal', 400, 'Quicksand-Regular', 'quicksand-regular.ttf', 'truetype', 'sans', true,
    ['frac', 'kern', 'liga', 'locl', 'mark', 'mkmk']),
  entry('JetBrains Mono', 'normal', 500, 'JetBrainsMono-Medium', 'jetbrains-mono-medium.ttf', 'truetype', 'mono', true,
    ['aalt', 'calt', 'case', 'ccmp', 'frac', 'locl', 'mark', 'mkmk', 'ordn', 'sinf', 'subs', 'sups', 'zero']),
  entry('Yrsa', 'italic', 400, 'Yrsa-Italic', 'yrsa-italic.ttf', 'truetype', 'serif', true,
    ['aalt', 'calt', 'case', 'ccmp', 'cpsp', 'dnom', 'frac', 'kern', 'liga', 'lnum', 'locl', 'mark', 'mkmk', 'numr', 'ordn', 'pnum', 'rlig', 'salt', 'sinf', 'ss05', 'ss06', 'subs', 'sups', 'tnum', 'zero']),
  entry('Yrsa', 'normal', 400, 'Yrsa-Regular', 'yrsa-regular.ttf', 'truetype', 'serif', true,
    ['aalt', 'calt', 'case', 'ccmp', 'cpsp', 'dnom', 'frac', 'kern', 'liga', 'lnum', 'locl', 'mark', 'numr', 'ordn', 'pnum', 'rlig', 'sinf', 'subs', 'sups', 'tnum', 'zero']),
  entry('Bebas Neue', 'normal', 400, 'BebasNeueRegular', 'bebas-neue-regular.otf', 'opentype', 'sans', false, ['aalt', 'kern', 'locl', 'pnum']),
  entry('Routed Gothic', 'normal', 400, 'RoutedGothic', 'routed-gothic-regular.ttf', 'truetype', 'sans', false, []),
  entry('Inter', 'normal', 500, 'Inter-Medium', 'inter-medium.otf', 'opentype', 'sans', true,
    ['aalt', 'calt', 'case', 'ccmp', 'cpsp', 'cv01', 'cv02', 'cv03', 'cv04', 'cv05', 'cv06', 'cv07', 'cv08', 'cv09', 'cv10', 'cv11', 'dlig', 'dnom', 'frac', 'kern', 'locl', 'mark', 'numr', 'ordn', 'pnum', 'salt', 'sinf', 'ss01', 'ss02', 'ss03', 'ss04', 'subs', 'sups', 'tnum', 'zero']),
  entry('Comfortaa', 'normal', 400, 'Comfortaa-Regular', 'comfortaa-regular.ttf', 'truetype', 'sans', true,
    ['aalt', 'ccmp', 'dnom', 'frac', 'kern', 'liga', 'locl', 'mark', 'mkmk', 'numr', 'ordn', 'salt', 'ss01', 'sups']),
]);

const CATEGORIES = new Set(['script', 'serif', 'sans', 'display', 'mono']);
const isText = (v) => typeof v === 'string';

/** Whether a display-font entry is usable (see the fields above). */
export function isValidDisplayFont(e) {
  return Boolean(e) && typeof e === 'object'
    && isText(e.family) && e.family.trim() !== ''
    && (e.style === 'normal' || e.style === 'italic')
    && CATEGORIES.has(e.category)
    && (e.format === 'truetype' || e.format === 'opentype')
    && Number.isInteger(e.weight) && e.weight >= 1 && e.weight <= 1000
    && isText(e.url) && e.url.startsWith(DISPLAY_FONT_FOLDER) && e.url.length > DISPLAY_FONT_FOLDER.length && !e.url.includes('..')
    && isText(e.postScriptName) && isText(e.sourceFile)
    && typeof e.supportsVietnamese === 'boolean'
    && Array.isArray(e.features) && e.features.every(isText);
}

/** The valid entries of a display-font list; the count of malformed ones is logged. */
export function validDisplayFonts(list = DISPLAY_FONTS, log = console) {
  const valid = (Array.isArray(list) ? list : []).filter(isValidDisplayFont);
  const skipped = (Array.isArray(list) ? list.length : 0) - valid.length;
  if (skipped > 0) log.warn?.(`Vault font manifest: ${skipped} malformed entries skipped`);
  return valid;
}
