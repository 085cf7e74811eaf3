// The pictures of the page tiles: each tile asks the print rasterizer for its
// spread's thumbnail (photos graded, as printed), loaded on first use. The
// views already show the document as it was before an open gesture; on top
// of that a tile asks for a new picture only once its spread has rested for
// TILE_SETTLE_MS, so a run of edits draws one thumbnail, after the canvas is
// done with them. The picture shown stays until the next one is ready.

import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { lookRegistryVersion, subscribeLookRegistry } from '../color/lut-registry.js';
import { loadRasterizer } from '../render/rasterize/loader.js';
import { isAbortError } from '../render/rasterize/errors.js';

/** How long a tile's spread must rest before its picture is drawn again (ms). */
export const TILE_SETTLE_MS = 400;

/**
 * One tile's picture. `request(args, signal)` draws a picture (a promise of
 * {url}); the picture stays valid while its signal is not aborted.
 * `onChange({url, error})` hears every change of what the tile shows.
 * `want(args)` asks for the picture of new arguments: it is drawn once no
 * other `want` has come for `settleMs`; an older drawing still running is
 * abandoned. The picture shown is let go only when the next one replaces it
 * (or on `dispose`).
 */
export function createTileThumbnail({ request, onChange, settleMs = TILE_SETTLE_MS, timers = globalThis }) {
  let shown = null; // {url, controller}
  let pending = null; // controller of the drawing in flight
  let timer = null;
  let generation = 0;

  const clearTimer = () => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  };

  function start(args) {
    timer = null;
    pending?.abort();
    const controller = new AbortController();
    pending = controller;
    const mine = (generation += 1);
    Promise.resolve()
      .then(() => request(args, controller.signal))
      .then(
        (result) => {
          if (mine !== generation || controller.signal.aborted) return;
          pending = null;
          const before = shown;
          shown = { url: result?.url ?? null, controller };
          before?.controller.abort();
          onChange({ url: shown.url, error: null });
        },
        (error) => {
          if (mine !== generation || controller.signal.aborted || isAbortError(error)) return;
          pending = null;
          shown?.controller.abort();
          shown = null;
          onChange({ url: null, error });
        },
      );
  }

  return {
    want(args) {
      clearTimer();
      timer = timers.setTimeout(() => start(args), settleMs);
    },
    dispose() {
      clearTimer();
      generation += 1;
      pending?.abort();
      pending = null;
      shown?.controller.abort();
      shown = null;
    },
  };
}

/** Draws a tile's thumbnail through the rasterizer's shared thumbnail queue and cache. */
async function drawTile({ document, spread, width }, signal) {
  const { spreadThumbnail } = await loadRasterizer();
  return spreadThumbnail(document, spread, width, { signal });
}

/**
 * {url, error}: the thumbnail of `spread` `widthPx` wide for a page tile,
 * redrawn after the spread, the album's photos, the width or the look
 * tables changed and then rested.
 */
export function useTileThumbnail(document, spread, widthPx, { request = drawTile, settleMs = TILE_SETTLE_MS } = {}) {
  const version = useSyncExternalStore(subscribeLookRegistry, lookRegistryVersion, lookRegistryVersion);
  const [state, setState] = useState({ url: null, error: null });
  const tile = useRef(null);
  if (tile.current === null) tile.current = createTileThumbnail({ request, settleMs, onChange: setState });
  useEffect(() => () => tile.current.dispose(), []);
  const width = Math.max(16, Math.round(widthPx || 0));
  useEffect(() => {
    if (document && spread) tile.current.want({ document, spread, width });
    // The picture depends on the document through its page setup and photos.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [spread, width, version, document?.assets, document?.pageWidthMm, document?.pageHeightMm, document?.bleedMm, document?.dpi]);
  return state;
}
