// Finding the fonts a text bitmap names (PostScript names such as
// "PlayfairDisplay-BoldItalic") in the page's font list.

const squash = (s) => String(s ?? '').replace(/[\s_-]/g, '').toLowerCase();

// First match wins, in this order.
const WEIGHT_WORDS = [
  [['hairline', 'thin'], 100],
  [['extralight', 'ultralight'], 200],
  [['light'], 300],
  [['semibold', 'demibold'], 600],
  [['extrabold', 'ultrabold', 'heavy'], 800],
  [['black'], 900],
  [['bold'], 700],
  [['medium'], 500],
];

/** The weight a style part of a PostScript name implies ("BoldItalic" → 700). */
export function weightOfStyle(style) {
  const s = squash(style);
  for (const [words, weight] of WEIGHT_WORDS) if (words.some((w) => s.includes(w))) return weight;
  return 400;
}

export const italicOfStyle = (style) => /italic|oblique/i.test(String(style ?? ''));

/**
 * A font name as {family, weight, italic} from the faces of the font list, or
 * null: by PostScript name (case ignored), else by the family part before the
 * first "-" compared without spaces, "_" and "-", the weight and italic read
 * from the style part after it.
 */
export function resolveFontName(name, faces) {
  if (typeof name !== 'string' || name.trim() === '') return null;
  const wanted = name.trim().toLowerCase();
  const exact = faces.find((f) => typeof f.postScriptName === 'string' && f.postScriptName.toLowerCase() === wanted);
  if (exact) return { family: exact.family, weight: exact.weight[0], italic: exact.style === 'italic' };
  const dash = name.indexOf('-');
  const familyPart = squash(dash >= 0 ? name.slice(0, dash) : name);
  const stylePart = dash >= 0 ? name.slice(dash + 1) : '';
  const face = familyPart === '' ? null : faces.find((f) => squash(f.family) === familyPart);
  if (!face) return null;
  return { family: face.family, weight: weightOfStyle(stylePart), italic: italicOfStyle(stylePart) };
}
