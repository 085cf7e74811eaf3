// The pictures of the page tiles: each tile asks the print rasterizer for its
// spread's thumbnail (photos graded, as printed), loaded on first use. The
// views already show the document as it was before an open gesture; on top
// of that a tile asks for a new picture only once its spread has rested for
// TILE_SETTLE_MS, so a run of edits draws one thumbnail, after the canvas is
// done with them. The picture shown stays until the next one is ready.
// Only a tile on screen draws: an album of many spreads would otherwise draw
// every spread's decorations at once when it opens. A tile scrolled away
// keeps its small picture and abandons a drawing not yet done; brought back
// with nothing changed, it draws nothing.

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
 * (or on `dispose`). `same(a, b)` tells arguments that give the picture
 * already shown: asked for again, nothing is drawn. `hold()` abandons the
 * drawing waiting or in flight and keeps the picture shown.
 */
export function createTileThumbnail({ request, onChange, settleMs = TILE_SETTLE_MS, timers = globalThis, same = Object.is }) {
  let shown = null; // {url, controller, args}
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
          shown = { url: result?.url ?? null, controller, args };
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

  const abandon = () => {
    clearTimer();
    generation += 1;
    pending?.abort();
    pending = null;
  };

  return {
    want(args) {
      if (shown !== null && same(shown.args, args)) {
        abandon();
        return;
      }
      clearTimer();
      timer = timers.setTimeout(() => start(args), settleMs);
    },
    hold: abandon,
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

const PAGE_SETUP = ['assets', 'pageWidthMm', 'pageHeightMm', 'bleedMm', 'dpi'];

/** Whether two tile arguments give the same picture: the spread, width, look tables, and the document's page setup and photos. */
export function sameTilePicture(a, b) {
  return a.spread === b.spread && a.width === b.width && a.version === b.version
    && PAGE_SETUP.every((key) => a.document?.[key] === b.document?.[key]);
}

/**
 * {url, error}: the thumbnail of `spread` `widthPx` wide for a page tile,
 * redrawn after the spread, the album's photos, the width or the look
 * tables changed and then rested, while the tile is `inView`.
 */
export function useTileThumbnail(document, spread, widthPx, { request = drawTile, settleMs = TILE_SETTLE_MS, inView = true } = {}) {
  const version = useSyncExternalStore(subscribeLookRegistry, lookRegistryVersion, lookRegistryVersion);
  const [state, setState] = useState({ url: null, error: null });
  const tile = useRef(null);
  if (tile.current === null) tile.current = createTileThumbnail({ request, settleMs, onChange: setState, same: sameTilePicture });
  useEffect(() => () => tile.current.dispose(), []);
  const width = Math.max(16, Math.round(widthPx || 0));
  useEffect(() => {
    if (!inView) tile.current.hold();
    else if (document && spread) tile.current.want({ document, spread, width, version });
    // The picture depends on the document through its page setup and photos.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [inView, spread, width, version, document?.assets, document?.pageWidthMm, document?.pageHeightMm, document?.bleedMm, document?.dpi]);
  return state;
}

/**
 * Whether the element of `ref` is on screen (in the viewport and not cut
 * away by a scrolled ancestor such as the strip); true where the engine
 * cannot tell. A new element counts as on screen until the engine's first
 * answer, which comes well before a tile's drawing would start.
 */
export function useInView(ref) {
  const [inView, setInView] = useState(true);
  const known = useRef(true);
  useEffect(() => {
    const el = ref.current;
    if (typeof IntersectionObserver !== 'function' || !el) return undefined;
    // Only a change is set: the tile renders again only when it comes or goes.
    const observer = new IntersectionObserver((entries) => {
      const now = entries.at(-1).isIntersecting;
      if (now === known.current) return;
      known.current = now;
      setInView(now);
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  return inView;
}
