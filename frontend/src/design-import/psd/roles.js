// The role of every layer of a read PSD: photo frame, text, background,
// decoration or ignored, by the layer's kind, its name and its groups.

export const LAYER_ROLES = Object.freeze(['photo', 'text', 'background', 'decoration', 'ignore']);
const TEXT_ALLOWED = Object.freeze(['text', 'photo', 'background', 'decoration', 'ignore']);
const OTHER_ALLOWED = Object.freeze(['photo', 'background', 'decoration', 'ignore']);

export const GUIDE_WORDS = Object.freeze(['guide', 'guides', 'huong dan', 'ghi chu', 'note', '#']);
export const PHOTO_WORDS = Object.freeze(['photo', 'photos', 'anh', 'image', 'images', 'img', 'slot', 'o anh', 'khung anh', 'photo frame', 'placeholder']);
export const BACKGROUND_WORDS = Object.freeze(['background', 'bg', 'nen', 'backdrop']);
export const TEXT_WORDS = Object.freeze(['text', 'chu', 'typo', 'title', 'tieu de', 'ten']);

/** A layer name folded for matching: no accents, "đ" as "d", lower case, separators as single spaces. */
export function foldName(name) {
  return String(name ?? '')
    .normalize('NFD')
    .replace(/\p{M}+/gu, '')
    .replace(/[đĐ]/g, 'd')
    .toLowerCase()
    .replace(/[_.-]+/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

const BOUNDARY = /^$|^[\s0-9()[\]:#]/;

/** Whether a name begins with one of the words, followed by the end, a space, a digit or a bracket, ":" or "#". */
export function matchesWords(name, words) {
  const folded = foldName(name);
  return words.some((word) => {
    if (!folded.startsWith(word)) return false;
    return word === '#' || BOUNDARY.test(folded.slice(word.length));
  });
}

const area = (b) => (b ? b.width * b.height : 0);

function outsideCanvas(b, W, H) {
  return b.x >= W || b.y >= H || b.x + b.width <= 0 || b.y + b.height <= 0;
}

/** The share of a layer's box whose alpha is above half. */
function opaqueShare(pixels) {
  if (!pixels) return 0;
  const { data, box } = pixels;
  let count = 0;
  for (let i = 3; i < data.length; i += 4) if (data[i] > 127) count += 1;
  return count / Math.max(1, box.width * box.height);
}

const parentOf = (id) => (id.includes('/') ? id.slice(0, id.lastIndexOf('/')) : '');

/** First pass: the role decided by kind, visibility and names, or null. */
function firstMatch(layer, W, H) {
  const names = [layer.name, ...(layer.groupPath ?? [])];
  if (!layer.effectiveVisible) return ['ignore', 'hidden'];
  if (layer.kind === 'adjustment') return ['ignore', 'adjustment'];
  const b = layer.bounds;
  if (!b || (!layer.hasPixels && !layer.text) || outsideCanvas(b, W, H)) return ['ignore', 'empty'];
  if (names.some((n) => matchesWords(n, GUIDE_WORDS))) return ['ignore', 'guideName'];
  if (layer.kind === 'text') return layer.text?.warped ? ['decoration', 'warpedText'] : ['text', 'textLayer'];
  if (matchesWords(layer.name, PHOTO_WORDS)) return ['photo', 'photoName'];
  if ((layer.groupPath ?? []).some((n) => matchesWords(n, PHOTO_WORDS))) return ['photo', 'photoGroup'];
  if (names.some((n) => matchesWords(n, BACKGROUND_WORDS))) return ['background', 'backgroundName'];
  if (layer.kind === 'smartObject') return ['photo', 'smartObject'];
  return null;
}

/**
 * @param {object} read the result of `readPsd`
 * @param {Record<string,string>} overrides layer id → role chosen by the user
 * @returns {Array<{layerId, role, reason, allowed, rasterisedText}>} one record per leaf, bottom first
 * @throws {Error} "Unknown layer {id}" or "Layer {id} cannot take the role {role}" for a bad override
 */
export function assignRoles(read, overrides = {}) {
  const W = read.widthPx;
  const H = read.heightPx;
  const leaves = read.leaves ?? [];
  const byId = new Map(leaves.map((l) => [l.id, l]));
  for (const [id, role] of Object.entries(overrides ?? {})) {
    const layer = byId.get(id);
    if (!layer) throw new Error(`Unknown layer ${id}`);
    const allowed = layer.kind === 'text' ? TEXT_ALLOWED : OTHER_ALLOWED;
    if (!allowed.includes(role)) throw new Error(`Layer ${id} cannot take the role ${role}`);
  }

  const decided = leaves.map((layer) => {
    const found = firstMatch(layer, W, H);
    return { layer, role: found?.[0] ?? null, reason: found?.[1] ?? null };
  });

  // Clipping groups: a base followed by the clipped layers of the same parent.
  for (let i = 0; i < decided.length; i += 1) {
    const base = decided[i];
    const bl = base.layer;
    if (!bl.effectiveVisible || bl.clipping || bl.kind === 'text') continue;
    const clipped = [];
    for (let j = i + 1; j < decided.length; j += 1) {
      const cl = decided[j].layer;
      if (!cl.clipping || parentOf(cl.id) !== parentOf(bl.id)) break;
      clipped.push(decided[j]);
    }
    if (clipped.length === 0) continue;
    const samples = clipped.filter(({ layer, role }) => layer.effectiveVisible && layer.kind !== 'text' && role !== 'ignore'
      && (layer.kind === 'smartObject'
        || (layer.kind === 'pixel' && area(layer.bounds) >= area(bl.bounds) / 2 && opaqueShare(read.pixels?.get(layer.id)) >= 0.75)));
    if (base.role === 'photo' || (base.role === null && samples.length > 0)) {
      if (base.role === null) {
        base.role = 'photo';
        base.reason = 'clippingBase';
      }
      for (const sample of samples) {
        sample.role = 'ignore';
        sample.reason = 'clippedIntoFrame';
      }
    }
  }

  if (!decided.some((d) => d.role === 'background')) {
    const tol = Math.max(1, Math.round(0.005 * Math.min(W, H)));
    const covers = (b) => b && b.x <= tol && b.y <= tol && b.x + b.width >= W - tol && b.y + b.height >= H - tol;
    const bottom = decided.find((d) => d.role !== 'ignore' && !d.layer.clipping && covers(d.layer.bounds));
    if (bottom) {
      const otherPhoto = decided.some((d) => d !== bottom && d.role === 'photo');
      if (bottom.role === null || (bottom.reason === 'smartObject' && otherPhoto)) {
        bottom.role = 'background';
        bottom.reason = 'fullCanvasBottom';
      }
    }
  }

  return decided.map(({ layer, role, reason }) => {
    const allowed = layer.kind === 'text' ? TEXT_ALLOWED : OTHER_ALLOWED;
    let out = { layerId: layer.id, role, reason, allowed: [...allowed], rasterisedText: false };
    if (role === null) {
      out = { ...out, role: 'decoration', reason: 'fallback', rasterisedText: layer.kind === 'pixel' && matchesWords(layer.name, TEXT_WORDS) };
    }
    if (Object.hasOwn(overrides ?? {}, layer.id)) out = { ...out, role: overrides[layer.id], reason: 'userOverride' };
    return out;
  });
}
