// Small command builders for the document tests: they change one value along a
// path and share every other branch, as real edit commands do.

function setIn(value, path, next) {
  if (path.length === 0) return next;
  const [key, ...rest] = path;
  const copy = Array.isArray(value) ? value.slice() : { ...value };
  const updated = setIn(value[key], rest, next);
  if (updated === undefined && !Array.isArray(copy)) delete copy[key];
  else copy[key] = updated;
  return copy;
}

function getIn(value, path) {
  return path.reduce((acc, key) => (acc == null ? undefined : acc[key]), value);
}

/** A builder that writes `next` at `path` (an array of keys and indexes). */
export function setPath(path, next, label = 'historyEditLayers') {
  return (document) => {
    const before = getIn(document, path);
    return {
      label,
      apply: (doc) => setIn(doc, path, next),
      revert: (doc) => setIn(doc, path, before),
    };
  };
}

/** Moves one layer horizontally. */
export function moveNode(spreadIndex, nodeIndex, x) {
  return setPath(['spreads', spreadIndex, 'nodes', nodeIndex, 'transform', 'x'], x, 'historyTransformLayers');
}

/** Appends a layer to a spread (with its zIndex) and removes it again on revert. */
export function appendNode(spreadIndex, node) {
  return (document) => {
    const nodes = document.spreads[spreadIndex].nodes;
    const added = { ...node, zIndex: nodes.length + 1 };
    return {
      label: 'historyAddLayers',
      apply: (doc) => setIn(doc, ['spreads', spreadIndex, 'nodes'], [...doc.spreads[spreadIndex].nodes, added]),
      revert: (doc) =>
        setIn(doc, ['spreads', spreadIndex, 'nodes'], doc.spreads[spreadIndex].nodes.filter((n) => n.id !== added.id)),
    };
  };
}

/** A system patch that writes a thumbnail path into one asset; idempotent. */
export function thumbPatch(assetIndex, thumbPath) {
  return (doc) => {
    if (!doc.assets[assetIndex] || doc.assets[assetIndex].thumbPath === thumbPath) return doc;
    return setIn(doc, ['assets', assetIndex, 'thumbPath'], thumbPath);
  };
}

export function photoAsset(id, extra = {}) {
  return {
    id,
    name: `${id}.jpg`,
    originalPath: `/photos/${id}.jpg`,
    width: 6000,
    height: 4000,
    rating: 0,
    rejected: false,
    isBlackAndWhite: false,
    previewUrl: '',
    thumbUrl: '',
    ...extra,
  };
}
