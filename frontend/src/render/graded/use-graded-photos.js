// The graded pictures of a spread's photo layers for the canvas: every
// visible photo with a non-neutral grade is graded at the size it is shown
// and its URL is held while the view shows it.

import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useStore } from 'zustand';
import { documentStore } from '../../document/store.js';
import { isNeutralGrade } from '../../color/grade-rules.js';
import { lookRegistryVersion, subscribeLookRegistry } from '../../color/lut-registry.js';
import { gradedPhotoUrl, retainGradedPhotoUrl } from './bitmaps.js';
import { photoSourceUrl } from './inputs.js';

/**
 * The requests for a spread: [{layerId, request}] for each visible photo
 * layer with a grade to apply. `geometry` gives the layers after photo-group
 * resolution (`layers(spread, assets)`), a layer's image box
 * (`imageBox(layer, asset)`) and its frame window (`textureFrame(layer,
 * asset)`). While an edit transaction is open the window remembered in
 * `windows` (by layer id) is reused, so a texture does not slide while a
 * layer is dragged.
 */
export function gradedPhotoRequests(document, spread, pixelsPerUnit, { geometry, transactionOpen = false, windows = new Map() }) {
  if (!spread) return [];
  const assets = Array.isArray(document?.assets) ? document.assets : [];
  const byId = new Map(assets.map((a) => [a.id, a]));
  const out = [];
  for (const layer of geometry.layers(spread, assets)) {
    if (layer?.type !== 'photo' || layer.visible === false || isNeutralGrade(layer.adjustments)) continue;
    const asset = byId.get(layer.assetId);
    if (!asset) continue;
    const box = geometry.imageBox(layer, asset);
    const longEdgePx = Math.max(box?.width ?? 0, box?.height ?? 0) * pixelsPerUnit;
    const sourceUrl = photoSourceUrl(asset, longEdgePx);
    if (!sourceUrl) continue;
    let textureFrame = windows.get(layer.id);
    if (!transactionOpen || !textureFrame) {
      textureFrame = geometry.textureFrame(layer, asset);
      windows.set(layer.id, textureFrame);
    }
    out.push({ layerId: layer.id, request: { sourceUrl, adjustments: layer.adjustments, longEdgePx, asset, textureFrame } });
  }
  return out;
}

/**
 * {hrefs, errors}: graded picture URLs and grading errors by photo layer
 * id, for the spread renderer's `photoHrefs`. Recomputed when the assets,
 * the spread, the density, the open-transaction flag or the look registry
 * change; answers of a replaced request list are dropped.
 */
export function useGradedPhotos(document, spread, pixelsPerUnit, { geometry, store = documentStore } = {}) {
  const transactionOpen = useStore(store, (s) => s.transactionActive);
  const version = useSyncExternalStore(subscribeLookRegistry, lookRegistryVersion);
  const windows = useRef(new Map());
  const held = useRef(new Map());
  const [state, setState] = useState({ hrefs: {}, errors: {} });
  const assets = document?.assets;

  useEffect(() => {
    let current = true;
    const requests = gradedPhotoRequests(document, spread, pixelsPerUnit, { geometry, transactionOpen, windows: windows.current });
    const listed = new Set(requests.map((r) => r.layerId));
    for (const [id, hold] of held.current) {
      if (!listed.has(id)) {
        hold.release();
        held.current.delete(id);
      }
    }
    setState((s) => ({
      hrefs: Object.fromEntries(Object.entries(s.hrefs).filter(([id]) => listed.has(id))),
      errors: Object.fromEntries(Object.entries(s.errors).filter(([id]) => listed.has(id))),
    }));
    for (const { layerId, request } of requests) {
      gradedPhotoUrl(request).then(
        (url) => {
          if (!current) return;
          const before = held.current.get(layerId);
          if (before?.url !== url) {
            held.current.set(layerId, { url, release: retainGradedPhotoUrl(url) });
            before?.release();
          }
          setState((s) => {
            const errors = { ...s.errors };
            delete errors[layerId];
            return { hrefs: { ...s.hrefs, [layerId]: url }, errors };
          });
        },
        (error) => {
          if (!current) return;
          held.current.get(layerId)?.release();
          held.current.delete(layerId);
          setState((s) => {
            const hrefs = { ...s.hrefs };
            delete hrefs[layerId];
            return { hrefs, errors: { ...s.errors, [layerId]: error } };
          });
        },
      );
    }
    return () => {
      current = false;
    };
    // The document matters only through its assets.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [assets, spread, pixelsPerUnit, transactionOpen, version, geometry]);

  useEffect(() => () => {
    for (const hold of held.current.values()) hold.release();
    held.current.clear();
  }, []);

  return state;
}
