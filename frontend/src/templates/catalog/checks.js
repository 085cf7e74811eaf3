// Checks of the built-in catalogs' entries, shared by the loader and the
// generator that writes the catalogs. Pure.

const isPlainObject = (v) => v !== null && typeof v === 'object' && Object.getPrototypeOf(v) === Object.prototype;
const isText = (v) => typeof v === 'string';
const isNonBlank = (v) => typeof v === 'string' && v.trim() !== '';
const finite = (v) => typeof v === 'number' && Number.isFinite(v);

export class VaultCatalogError extends Error {
  constructor(message, cause) {
    super(message, cause === undefined ? undefined : { cause });
    this.name = 'VaultCatalogError';
  }
}

// ---------------------------------------------------------------------------
// Entry checks

export const PAGE_MODES = Object.freeze(['double-spread', 'single-page']);
export const OVERLAY_SUBCATEGORIES = Object.freeze({
  typo: Object.freeze(['cover-title', 'title', 'subtitle']),
  element: Object.freeze(['accent', 'frame', 'light-leak']),
});
const ALL_SUBCATEGORIES = [...OVERLAY_SUBCATEGORIES.typo, ...OVERLAY_SUBCATEGORIES.element];

/** A usable template entry (photoCount recomputed for grouped frames), or null. */
export function checkTemplateEntry(entry) {
  if (!isPlainObject(entry) || !isText(entry.id) || !isText(entry.name)) return null;
  if (!PAGE_MODES.includes(entry.pageMode) || !finite(entry.photoCount) || !Array.isArray(entry.slots)) return null;
  for (const s of entry.slots) {
    if (!isPlainObject(s) || !finite(s.x) || !finite(s.y) || !finite(s.w) || !finite(s.h)) return null;
    if (s.g !== undefined && !isNonBlank(s.g)) return null;
  }
  if (entry.echo !== undefined && !(Number.isInteger(entry.echo) && entry.echo >= 0 && entry.echo < entry.slots.length)) return null;
  if (!entry.slots.some((s) => s.g !== undefined)) return entry;
  const groups = new Set();
  let loose = 0;
  for (const s of entry.slots) if (s.g === undefined) loose += 1; else groups.add(s.g);
  return { ...entry, photoCount: groups.size + loose };
}

/** A usable overlay entry, or null. */
export function checkOverlayEntry(entry) {
  if (!isPlainObject(entry) || !isText(entry.id) || !isText(entry.url) || !isText(entry.name)) return null;
  if (entry.kind !== 'typo' && entry.kind !== 'element') return null;
  if (!ALL_SUBCATEGORIES.includes(entry.subCategory) || !finite(entry.width) || !finite(entry.height)) return null;
  return entry;
}

/** The checked list of a catalog module's default export; throws VaultCatalogError. */
export function validateCatalog(kind, list, warn = (m) => console.warn(m)) {
  if (!Array.isArray(list)) throw new VaultCatalogError(`The ${kind} catalog is not a list`);
  const check = kind === 'template' ? checkTemplateEntry : checkOverlayEntry;
  const out = [];
  for (const entry of list) {
    const ok = check(entry);
    if (ok) out.push(ok);
  }
  const skipped = list.length - out.length;
  if (skipped > 0) warn(`Skipped ${skipped} malformed ${kind} catalog entries`);
  if (list.length > 0 && out.length === 0) throw new VaultCatalogError(`The ${kind} catalog has no usable entries`);
  return out;
}

