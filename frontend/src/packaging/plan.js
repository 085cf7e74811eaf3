// The package plan: which files of a saved album go into the package and
// under which names. Pure: a document and a font catalog in, a plan out.

/** An absolute local path: begins with "/" but not "//". */
export const isLocalAbsolutePath = (p) => typeof p === 'string' && p.startsWith('/') && !p.startsWith('//');

/**
 * Music that ships with Nubo Album: a file inside the program's own resource
 * folder (the installed "nubo-album/share/" folder, or "share/nubo-album/" of
 * a build) is never copied.
 */
export const isProgramResourcePath = (p) => /\/nubo-album\/share\//.test(p) || /\/share\/nubo-album\//.test(p);

/** The font folders of the system: their fonts are on every such computer. */
export const SYSTEM_FONT_FOLDERS = Object.freeze(['/usr/share/fonts/', '/usr/local/share/fonts/']);
export const isSystemFontPath = (p) => SYSTEM_FONT_FOLDERS.some((folder) => p.startsWith(folder));

const baseName = (p) => p.slice(p.lastIndexOf('/') + 1);

function utf8Length(text) {
  return new TextEncoder().encode(text).length;
}

/** The extension with its dot (".jpg"), "" when the name has none or only a leading dot. */
export function extensionOf(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot) : '';
}

/**
 * A source's file name made safe for the package: NFC; "/", "\", ":",
 * control characters and U+007F become "-"; trimmed; leading dots removed;
 * "file" when nothing is left; at most 200 UTF-8 bytes, cut from the end of
 * the stem so the extension stays.
 */
export function safePackageFileName(name) {
  let safe = String(name).normalize('NFC').replace(/[/\\:\u0000-\u001f\u007f]/gu, '-').trim().replace(/^\.+/u, '');
  if (safe === '') safe = 'file';
  if (utf8Length(safe) <= 200) return safe;
  const ext = extensionOf(safe);
  const chars = [...safe.slice(0, safe.length - ext.length)];
  while (chars.length > 0 && utf8Length(chars.join('') + ext) > 200) chars.pop();
  return chars.join('') + ext;
}

/** Names unique within one folder without regard to case: "a.jpg", "a (2).jpg", ... */
export function createNameAllocator() {
  const taken = new Set();
  return (name) => {
    const key = (n) => n.normalize('NFC').toLowerCase();
    if (!taken.has(key(name))) {
      taken.add(key(name));
      return name;
    }
    const ext = extensionOf(name);
    const stem = name.slice(0, name.length - ext.length);
    for (let n = 2; ; n += 1) {
      const candidate = `${stem} (${n})${ext}`;
      if (!taken.has(key(candidate))) {
        taken.add(key(candidate));
        return candidate;
      }
    }
  };
}

/** The first family of a CSS family list, quotes removed ("'Playfair Display', serif" → "Playfair Display"). */
export function firstFamily(list) {
  if (typeof list !== 'string') return null;
  const first = list.split(',')[0].trim().replace(/^["']|["']$/gu, '').trim();
  return first === '' ? null : first;
}

/** The album's slideshows: the open one, then the others. */
export function slideshowsOf(doc) {
  return [doc?.slideshow, ...(Array.isArray(doc?.otherSlideshows) ? doc.otherSlideshows : [])].filter(Boolean);
}

/** The font families the document uses, each once without regard to case, in order of first use. */
export function usedFontFamilies(doc) {
  const seen = new Map();
  const add = (list) => {
    const family = firstFamily(list);
    if (family && !seen.has(family.toLowerCase())) seen.set(family.toLowerCase(), family);
  };
  const walkNodes = (nodes) => {
    for (const node of nodes ?? []) {
      if (node?.type === 'text') {
        add(node.fontFamily);
        for (const span of node.spans ?? []) add(span?.fontFamily);
      }
      if (Array.isArray(node?.children)) walkNodes(node.children);
    }
  };
  for (const spread of doc?.spreads ?? []) walkNodes(spread?.nodes);
  for (const show of slideshowsOf(doc)) {
    for (const clip of show.clips ?? []) for (const text of clip?.texts ?? []) add(text?.fontFamily);
    if (show.logo?.enabled && show.logo.kind === 'text') add(show.logo.fontFamily);
  }
  return [...seen.values()];
}

/**
 * Sorts the used families with `catalog(family)` → {appProvided, files}:
 * families the program provides are neither copied nor reported; families
 * found only in the system's font folders are reported, not copied; other
 * found files are copied; the rest are missing.
 */
export function sortFontFamilies(families, catalog) {
  const out = { packaged: [], system: [], missing: [] };
  for (const family of families) {
    const entry = catalog(family);
    if (entry?.appProvided) continue;
    const files = [...new Set(entry?.files ?? [])];
    if (files.length === 0) out.missing.push(family);
    else if (files.every(isSystemFontPath)) out.system.push(family);
    else out.packaged.push({ family, files: files.filter((f) => !isSystemFontPath(f)) });
  }
  return out;
}

/**
 * The plan of a saved document: {files: [{sourcePath, folder, fileName, family?}],
 * systemFonts, missingFonts}. Originals (photo originals, then enabled image
 * logos that are not SVG), music (outside the program's resources), then the
 * font files of the packaged families; each source once per folder.
 */
export function makePackagePlan(doc, catalog = () => null) {
  const files = [];
  const names = { originals: createNameAllocator(), music: createNameAllocator(), fonts: createNameAllocator() };
  const sources = { originals: new Set(), music: new Set(), fonts: new Set() };
  const add = (folder, sourcePath, extra = {}) => {
    if (sources[folder].has(sourcePath)) return;
    sources[folder].add(sourcePath);
    files.push({ sourcePath, folder, fileName: names[folder](safePackageFileName(baseName(sourcePath))), ...extra });
  };
  for (const asset of doc?.assets ?? []) {
    if (isLocalAbsolutePath(asset?.originalPath)) add('originals', asset.originalPath);
  }
  for (const show of slideshowsOf(doc)) {
    const logo = show.logo;
    if (logo?.enabled && logo.kind === 'image' && isLocalAbsolutePath(logo.imagePath) && !logo.imagePath.toLowerCase().endsWith('.svg')) {
      add('originals', logo.imagePath);
    }
  }
  for (const show of slideshowsOf(doc)) {
    for (const item of show.music ?? []) {
      if (isLocalAbsolutePath(item?.path) && !isProgramResourcePath(item.path)) add('music', item.path);
    }
  }
  const fonts = sortFontFamilies(usedFontFamilies(doc), catalog);
  for (const { family, files: fontFiles } of fonts.packaged) {
    for (const file of fontFiles) add('fonts', file, { family });
  }
  return { files, systemFonts: fonts.system, missingFonts: fonts.missing };
}

/** "{project file name without .nubo} (đóng gói)", or "Nubo Album (đóng gói)". */
export function packageFolderName(filePath) {
  const name = typeof filePath === 'string' ? baseName(filePath) : '';
  const stem = name.toLowerCase().endsWith('.nubo') ? name.slice(0, -'.nubo'.length) : name;
  return `${stem.trim() === '' ? 'Nubo Album' : stem} (đóng gói)`;
}

/**
 * The document as the package holds it: copied originals, logos and music
 * point at their copies (originals with the copy's size and time), and the
 * document's own path is the package's project file.
 */
export function rewriteForPackage(doc, copies, projectPath) {
  const out = structuredClone(doc);
  const copyOf = (folder, path) => copies.get(`${folder}\u0000${path}`);
  for (const asset of out.assets ?? []) {
    const copy = copyOf('originals', asset.originalPath);
    if (!copy) continue;
    asset.originalPath = copy.path;
    asset.fileSizeBytes = copy.sizeBytes;
    asset.lastModifiedMs = copy.modifiedMs;
  }
  for (const show of slideshowsOf(out)) {
    const logo = copyOf('originals', show.logo?.imagePath);
    if (logo) show.logo.imagePath = logo.path;
    for (const item of show.music ?? []) {
      const copy = copyOf('music', item.path);
      if (copy) item.path = copy.path;
    }
  }
  out.filePath = projectPath;
  return out;
}
