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
import { spreadPhotoGeometry } from './spread-photos.js';

/**
 * The requests for a spread: [{layerId, request}] for each visible photo
 * layer with a grade to apply. `geometry` gives the layers after photo-group
 * resolution (`layers(spread, assets)`), a layer's image box
 * (`imageBox(layer, asset)`) and its frame window (`textureFrame(layer,
 * asset)`); by default the spread renderer's (`spreadPhotoGeometry`). While
 * an edit transaction is open the window remembered in `windows` (by layer
 * id) is reused, so a texture does not slide while a layer is dragged.
 */
export function gradedPhotoRequests(document, spread, pixelsPerUnit, { geometry = spreadPhotoGeometry, transactionOpen = false, windows = new Map() } = {}) {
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

/** The long edge of the small graded picture a frame shows until its full one is ready. */
export const PREVIEW_EDGE = 256;

/**
 * The small request that stands in for `request` until the full picture is
 * ready: the same grade at PREVIEW_EDGE from the photo's thumbnail. Null
 * when the full picture is hardly larger, so nothing is graded twice.
 */
export function previewRequest(request) {
  if (!(request?.longEdgePx > PREVIEW_EDGE * 1.5)) return null;
  const sourceUrl = photoSourceUrl(request.asset, PREVIEW_EDGE) ?? request.sourceUrl;
  return { ...request, sourceUrl, longEdgePx: PREVIEW_EDGE };
}

/**
 * The ids of the photo layers of a spread that show a graded picture (the
 * layers `gradedPhotoRequests` lists, whatever the density): until a
 * picture is ready such a frame shows nothing rather than the photo ungraded.
 */
export function gradedLayerIds(document, spread, geometry = spreadPhotoGeometry) {
  return gradedPhotoRequests(document, spread, 1, { geometry }).map((r) => r.layerId);
}

/**
 * {hrefs, errors}: graded picture URLs and grading errors by photo layer
 * id, for the spread renderer's `photoHrefs`. `pixelsPerUnit` is the
 * density the spread is shown at in device pixels (zoom × device pixel
 * ratio). Recomputed when the assets, the spread, the density, the
 * open-transaction flag or the look registry change; answers of a replaced
 * request list are dropped. `geometry` defaults to the spread renderer's
 * placement (`spreadPhotoGeometry`).
 */
export function useGradedPhotos(document, spread, pixelsPerUnit, { geometry = spreadPhotoGeometry, store = documentStore } = {}) {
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
    const show = (layerId, url) => {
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
    };
    for (const { layerId, request } of requests) {
      let full = false;
      // A frame that shows no picture yet gets a small graded one first.
      const preview = held.current.has(layerId) ? null : previewRequest(request);
      if (preview) {
        gradedPhotoUrl(preview).then(
          (url) => {
            if (current && !full) show(layerId, url);
          },
          // The full request reports the failure.
          () => {},
        );
      }
      gradedPhotoUrl(request).then(
        (url) => {
          full = true;
          if (current) show(layerId, url);
        },
        (error) => {
          full = true;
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
