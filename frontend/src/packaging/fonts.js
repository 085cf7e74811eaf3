// Fonts that arrive with a packaged project: when a project is opened, the
// "Phông chữ" folder beside it is read and its fonts imported, and the
// families that were new are announced.

export const FONT_IMPORT_BATCH = 500;

/**
 * `inspect(projectPath)` answers the package listing; `importFonts(paths)`
 * imports one batch and answers the families now available; `knownFamilies()`
 * the families available before. Answers the new families, sorted in the
 * interface language's order.
 */
export async function loadPackageFonts(projectPath, { inspect, importFonts, knownFamilies = () => [], locale = 'vi' }) {
  const listing = await inspect(projectPath);
  if (!importFonts || listing.fontFiles.length === 0) return [];
  const before = new Set(knownFamilies().map((f) => f.toLowerCase()));
  const added = new Map();
  for (let i = 0; i < listing.fontFiles.length; i += FONT_IMPORT_BATCH) {
    const families = await importFonts(listing.fontFiles.slice(i, i + FONT_IMPORT_BATCH));
    for (const family of families ?? []) {
      if (!before.has(family.toLowerCase())) added.set(family.toLowerCase(), family);
    }
  }
  const collator = new Intl.Collator(locale === 'en' ? 'en' : 'vi');
  return [...added.values()].sort(collator.compare);
}

/**
 * Where the front end's fonts plug in: `catalog(family)` → {appProvided, files}
 * for the plan, `importFonts(paths)` and `knownFamilies()` for opened
 * packages. Until the font library is there, no family is found and package
 * fonts are not imported.
 */
const fontServices = { catalog: () => null, importFonts: null, knownFamilies: () => [] };

export function setPackageFontServices(partial) {
  Object.assign(fontServices, partial);
}

export const packageFontServices = () => fontServices;
