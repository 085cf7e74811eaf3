// The project's picture in the library: after a save the spread that best
// shows the album is drawn 480 px on its long side from the proxies, encoded
// as PNG and stored with `project_library_set_thumbnail`. At most one refresh
// runs; requests meanwhile keep only the latest; a refresh within 60 s of the
// last is skipped unless the user saved explicitly. Failures are logged once
// per stage and code.

import { isDesktopApp } from '../invoke-core/bridge.js';
import { libraryCommands } from '../invoke-core/library.js';
import { spreadSurfaceKind } from '../document/model.js';
import { isVisible } from '../render/geometry.js';

export const PROJECT_THUMBNAIL_EDGE = 480;
export const THUMBNAIL_INTERVAL_MS = 60000;

const hasText = (v) => typeof v === 'string' && v !== '';

/**
 * The spread the library shows: the front cover when it has a visible layer
 * or a background photo, else the first inner spread, else the front cover,
 * else the first spread; null without spreads.
 */
export function thumbnailSpread(document) {
  const spreads = Array.isArray(document?.spreads) ? document.spreads : [];
  const front = spreads.find((s) => spreadSurfaceKind(s) === 'frontCover');
  const shows = (s) => (Array.isArray(s?.nodes) && s.nodes.some(isVisible)) || (s?.background?.type === 'image' && hasText(s.background.imageAssetId));
  if (front && shows(front)) return front;
  return spreads.find((s) => spreadSurfaceKind(s) === 'innerSpread') ?? front ?? spreads[0] ?? null;
}

function base64Of(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

/** Draws a document's thumbnail spread: a canvas 480 px on its long side (the rasterizer is loaded on first use). */
export async function drawProjectThumbnail(document) {
  const spread = thumbnailSpread(document);
  if (!spread) throw new Error('The project has no spread to show');
  const { rasterizeSpread, outputFrame } = await import('../render/rasterize/index.js');
  const area = outputFrame(document, spread, { pixelsPerUnit: 1, area: 'trim' }).box;
  const { canvas } = await rasterizeSpread(document, spread, {
    pixelsPerUnit: PROJECT_THUMBNAIL_EDGE / Math.max(area.width, area.height), area: 'trim', imageSource: 'proxy',
  });
  return canvas;
}

function encodePng(canvas) {
  return new Promise((resolve, reject) => {
    const done = (blob) => {
      canvas.width = 0;
      canvas.height = 0;
      if (!blob) reject(new Error('Thumbnail could not be encoded'));
      else blob.arrayBuffer().then((b) => resolve(new Uint8Array(b)), reject);
    };
    try {
      canvas.toBlob(done, 'image/png');
    } catch (error) {
      canvas.width = 0;
      canvas.height = 0;
      reject(error);
    }
  });
}

const stamps = new Map();

/** A number that changes whenever this session stored a project's thumbnail (for the library's image URLs). */
export const projectThumbnailStamp = (path) => stamps.get(path) ?? null;

/**
 * The refresher. Options: `invoke`, `draw` (document) → canvas, `encode`
 * (canvas) → PNG bytes, `now`, `log`, `desktop` () → boolean.
 * `request({document, path, force})` asks for a refresh; answers a promise
 * that settles when the refresh it started (or joined) ends.
 */
export function createProjectThumbnails({
  invoke, draw = drawProjectThumbnail, encode = encodePng, now = () => Date.now(), log = console, desktop = isDesktopApp,
} = {}) {
  let running = null;
  let pending = null;
  let lastAt = null;
  const logged = new Set();

  function fail(stage, error) {
    const key = `${stage}|${error?.code ?? error?.name ?? 'error'}`;
    if (logged.has(key)) return;
    logged.add(key);
    log.warn?.(`Project thumbnail could not be updated (${stage})`, error);
  }

  async function refresh({ document, path }) {
    lastAt = now();
    let canvas;
    try {
      canvas = await draw(document);
    } catch (error) {
      fail('render', error);
      return false;
    }
    let bytes;
    try {
      bytes = await encode(canvas);
    } catch (error) {
      fail('encode', error);
      return false;
    }
    try {
      await libraryCommands(invoke).setThumbnail(path, base64Of(bytes));
      stamps.set(path, now());
      return true;
    } catch (error) {
      fail('store', error);
      return false;
    }
  }

  function drain() {
    if (running || !pending) return;
    const next = pending;
    pending = null;
    running = refresh(next).finally(() => {
      running = null;
      for (const settle of next.waiters) settle();
      drain();
    });
  }

  return {
    request({ document, path, force = false }) {
      if (!desktop() || !document || !hasText(path)) return Promise.resolve();
      if (!force && lastAt !== null && now() - lastAt < THUMBNAIL_INTERVAL_MS) return Promise.resolve();
      return new Promise((resolve) => {
        const waiters = [...(pending?.waiters ?? []), resolve];
        pending = { document, path, waiters };
        drain();
      });
    },
    /** Waits for the refresh in flight and the one queued (tests). */
    async idle() {
      while (running || pending) await (running ?? Promise.resolve());
    },
  };
}
