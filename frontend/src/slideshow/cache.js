// Prepared pictures of a slideshow: each clip's picture placed by its style and
// coloured once at the render size (with room for motion and the zoom
// transition), the overlay texts and the logo. Kept in use order; the oldest
// clips beyond `maxClips` are released. Results that arrive after their key
// changed or after `dispose` are released and ignored.

import { allocCanvas, releaseCanvas } from '../render/rasterize/canvases.js';
import { OriginalSourceError } from '../render/rasterize/errors.js';
import { createSpread, createTextNode } from '../document/model.js';
import { loadRasterizer } from '../render/rasterize/loader.js';
import { applyFilterToContext } from './color-matrix.js';
import { clipColorFilter, focusBoxOf, logoShown, placePicture, PREPARE_MARGIN } from './timeline.js';
import { SlideSourceError } from './sources.js';

export const WARNING_MESSAGES = Object.freeze({
  sourceUnavailable: 'Photo could not be loaded: <subject>',
  originalMissingUsedProxy: 'Original missing, used the preview image: <subject>',
  colorGradeUnsupported: 'Color filters are not supported; photos keep their original color',
  textUnavailable: 'Text could not be rendered: <subject>',
  logoUnavailable: 'Logo could not be loaded: <subject>',
  rendererUnavailable: 'The renderer is not available: <subject>',
});

const LINEN = '#faf0e6';

let versionCounter = 0;
const versions = new WeakMap();
/** A number that changes whenever the object is replaced (documents are edited immutably). */
function versionOf(object) {
  if (!object || typeof object !== 'object') return 0;
  if (!versions.has(object)) versions.set(object, ++versionCounter);
  return versions.get(object);
}

/** The asset of a photo clip, or null. */
export const assetOfClip = (document, clip) => (clip?.source?.kind === 'photo' ? (document?.assets ?? []).find((a) => a.id === clip.source.assetId) ?? null : null);

/** The focus of a clip for the frame state: {box, width, height} of its photo, or null. */
export function focusOfClip(document, clip) {
  const asset = assetOfClip(document, clip);
  const box = focusBoxOf(asset);
  return box ? { box, width: asset.width, height: asset.height } : null;
}

function sourceKey(document, source) {
  if (source?.kind === 'spread') {
    const spread = (document?.spreads ?? []).find((s) => s.id === source.spreadId);
    return `spread:${source.spreadId}:${versionOf(spread)}:${versionOf(document?.assets)}`;
  }
  const asset = (document?.assets ?? []).find((a) => a.id === source?.assetId);
  return `photo:${JSON.stringify([source?.assetId, asset?.proxyPath, asset?.previewUrl, asset?.originalPath, asset?.contentHash, focusBoxOf(asset)])}`;
}

const textName = (text) => String(text ?? '').slice(0, 40);

/** A text raster through the print rasterizer: a text layer on a transparent slide spread of the frame size. */
export async function rasterizeSlideText(document, frame, scale, box) {
  const r = await loadRasterizer();
  const spread = createSpread(document, 'slide', { pixelSize: { width: frame.width, height: frame.height } });
  spread.background = { ...spread.background, type: 'none', color: 'transparent', opacity: 0 };
  const node = createTextNode({
    name: 'slide-text',
    transform: { x: box.x, y: box.y, width: box.width, height: box.height, rotation: 0 },
    text: box.text,
    fontFamily: box.fontFamily,
    fontSize: box.fontSize,
    color: box.color,
    align: box.align,
    fontWeight: box.fontWeight,
    italic: box.italic,
    lineHeight: box.lineHeight,
    letterSpacing: box.letterSpacing,
  });
  spread.nodes = [node];
  const out = await r.rasterizeLayer({ ...document, spreads: [...(document?.spreads ?? []), spread] }, spread, node.id, {
    pixelsPerUnit: scale, area: 'trim', imageSource: 'proxy',
  });
  if (!out) return null;
  return { canvas: out.canvas, x: out.left, y: out.top, width: out.widthPx, height: out.heightPx };
}

/** The text box of an overlay text on a frame (frame pixels). */
export function textBox(text, frame) {
  const short = Math.min(frame.width, frame.height);
  const s = text.size * short;
  const lines = Math.max(1, String(text.text).split('\n').length);
  const width = text.width * frame.width;
  const height = lines * s * text.lineHeight * 1.25 + s * 0.5;
  return {
    x: text.x * frame.width - width / 2, y: text.y * frame.height - height / 2, width, height,
    text: text.text, fontFamily: text.fontFamily, fontSize: s, color: text.color, align: text.align,
    fontWeight: text.fontWeight, italic: text.italic === true, lineHeight: text.lineHeight, letterSpacing: text.letterSpacing * s,
  };
}

/** The box of the logo (frame pixels) by its anchor and margin; `w`, `h` its size. */
export function logoBox(logo, frame, w, h) {
  const short = Math.min(frame.width, frame.height);
  const margin = logo.margin * short;
  const [row, col] = [String(logo.anchor ?? 'br')[0], String(logo.anchor ?? 'br')[1]];
  const x = col === 'l' ? margin : col === 'r' ? frame.width - margin - w : (frame.width - w) / 2;
  const y = row === 't' ? margin : row === 'b' ? frame.height - margin - h : (frame.height - h) / 2;
  return { x, y, width: w, height: h };
}

export class SlideRenderCache {
  constructor({ frame, scale = 1, loader, maxClips = 8, onReady = () => {}, onWarning = () => {}, rasterizeText = rasterizeSlideText, loadImage = null, log = console }) {
    this.frame = frame;
    this.scale = scale;
    this.loader = loader;
    this.maxClips = Math.max(2, maxClips);
    this.onReady = onReady;
    this.onWarning = onWarning;
    this.rasterizeText = rasterizeText;
    this.loadLogoImage = loadImage;
    this.log = log;
    this.clips = new Map();
    this.texts = new Map();
    this.logoEntry = null;
    this.warned = new Set();
    this.disposed = false;
    this.document = null;
    this.show = null;
  }

  renderSize() {
    return { width: Math.round(this.frame.width * this.scale), height: Math.round(this.frame.height * this.scale) };
  }

  setDocument(document, show) {
    this.document = document;
    this.show = show;
    const clipIds = new Set((show?.clips ?? []).map((c) => c.id));
    for (const [id, entry] of this.clips) if (!clipIds.has(id)) this.dropClip(id, entry);
    const textIds = new Set((show?.clips ?? []).flatMap((c) => (c.texts ?? []).map((t) => `${c.id}/${t.id}`)));
    for (const [id, entry] of this.texts) {
      if (!textIds.has(id)) {
        releaseCanvas(entry.raster?.canvas);
        this.texts.delete(id);
      }
    }
  }

  warn(code, subject = '') {
    const id = `${code}\u0000${subject}`;
    if (this.warned.has(id)) return;
    this.warned.add(id);
    this.onWarning({ code, subject, message: WARNING_MESSAGES[code]?.replace('<subject>', subject) ?? code });
  }

  clipOf(id) {
    return (this.show?.clips ?? []).find((c) => c.id === id) ?? null;
  }

  clipKey(clip) {
    const { width, height } = this.renderSize();
    return `${sourceKey(this.document, clip.source)}|${clip.style}|${clipColorFilter(clip.color)}|${width}x${height}`;
  }

  dropClip(id, entry) {
    entry.dropped = true;
    releaseCanvas(entry.canvas);
    this.clips.delete(id);
  }

  touch(id, entry) {
    this.clips.delete(id);
    this.clips.set(id, entry);
    while (this.clips.size > this.maxClips) {
      const [oldId, old] = this.clips.entries().next().value;
      this.dropClip(oldId, old);
    }
  }

  /** The entry of a clip, started when missing or stale. */
  clipEntry(id) {
    const clip = this.clipOf(id);
    if (!clip || this.disposed) return null;
    const key = this.clipKey(clip);
    let entry = this.clips.get(id);
    if (entry && entry.key === key) {
      this.touch(id, entry);
      return entry;
    }
    if (entry) this.dropClip(id, entry);
    entry = { key, status: 'pending', canvas: null, error: null, dropped: false };
    entry.promise = this.prepareClip(clip).then(
      (canvas) => {
        if (entry.dropped || this.disposed) {
          releaseCanvas(canvas);
          return;
        }
        entry.canvas = canvas;
        entry.status = 'ready';
        this.onReady();
      },
      (error) => {
        entry.status = 'error';
        entry.error = error;
        if (entry.dropped || this.disposed) return;
        if (error instanceof OriginalSourceError || error?.name === 'OriginalSourceError') {
          this.log.error?.(`Slideshow clip ${id} could not be prepared`, error);
        } else if (error instanceof SlideSourceError) {
          this.warn(error.code, error.subject ?? error.message);
        } else {
          this.log.warn?.(`Slideshow clip ${id} could not be prepared`, error);
          this.warn('sourceUnavailable', error?.subject ?? String(error?.message ?? error));
        }
        this.onReady();
      },
    );
    this.touch(id, entry);
    return entry;
  }

  async prepareClip(clip) {
    const { width: rw, height: rh } = this.renderSize();
    const pw = Math.round(rw * PREPARE_MARGIN);
    const ph = Math.round(rh * PREPARE_MARGIN);
    const longEdge = Math.ceil(Math.max(rw, rh) * PREPARE_MARGIN);
    const loaded = await this.loader.load(this.document, clip.source, longEdge, (code, subject) => this.warn(code, subject));
    if (this.disposed) return null;
    const focus = clip.source?.kind === 'photo' ? focusBoxOf(assetOfClip(this.document, clip)) : null;
    const filter = clipColorFilter(clip.color);
    const out = allocCanvas(pw, ph, { willRead: true });
    const { ctx } = out;
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'high';
    const { image, width: iw, height: ih } = loaded;
    const rect = placePicture(clip.style, iw, ih, pw, ph, focus);
    if (clip.style === 'fill') {
      ctx.drawImage(image, rect.x, rect.y, rect.w, rect.h);
      applyFilterToContext(ctx, filter);
      return out.canvas;
    }
    // The picture alone, coloured once, then placed over its backdrop.
    const pic = allocCanvas(Math.max(1, Math.round(rect.w)), Math.max(1, Math.round(rect.h)), { willRead: true });
    try {
      pic.ctx.imageSmoothingEnabled = true;
      pic.ctx.imageSmoothingQuality = 'high';
      pic.ctx.drawImage(image, 0, 0, pic.canvas.width, pic.canvas.height);
      applyFilterToContext(pic.ctx, filter);
      const short = Math.min(pw, ph);
      if (clip.style === 'blurFill') {
        const tw = Math.max(8, Math.round(pw / 24));
        const th = Math.max(8, Math.round(ph / 24));
        const tiny = allocCanvas(tw, th);
        try {
          const cover = placePicture('fill', pic.canvas.width, pic.canvas.height, tw, th);
          tiny.ctx.imageSmoothingEnabled = true;
          tiny.ctx.imageSmoothingQuality = 'high';
          tiny.ctx.drawImage(pic.canvas, cover.x, cover.y, cover.w, cover.h);
          ctx.drawImage(tiny.canvas, 0, 0, pw, ph);
        } finally {
          releaseCanvas(tiny.canvas);
        }
        ctx.fillStyle = 'rgba(0,0,0,0.38)';
        ctx.fillRect(0, 0, pw, ph);
      } else if (clip.style === 'card') {
        ctx.fillStyle = LINEN;
        ctx.fillRect(0, 0, pw, ph);
        const grow = short * 0.014;
        ctx.save();
        ctx.globalAlpha = 0.9;
        ctx.shadowColor = '#000';
        ctx.shadowBlur = short * 0.03;
        ctx.fillStyle = '#fff';
        ctx.fillRect(rect.x - grow, rect.y - grow, rect.w + 2 * grow, rect.h + 2 * grow);
        ctx.restore();
      } else {
        ctx.fillStyle = '#000';
        ctx.fillRect(0, 0, pw, ph);
      }
      ctx.drawImage(pic.canvas, rect.x, rect.y, rect.w, rect.h);
    } finally {
      releaseCanvas(pic.canvas);
    }
    return out.canvas;
  }

  /** An entry whose raster `make` prepares; a result after a drop or disposal is released. */
  rasterEntry(key, make, onError) {
    const entry = { key, status: 'pending', raster: null, dropped: false };
    entry.promise = Promise.resolve().then(make).then((raster) => {
      if (entry.dropped || this.disposed) {
        releaseCanvas(raster?.canvas);
        return;
      }
      entry.raster = raster;
      entry.status = 'ready';
      this.onReady();
    }, (error) => {
      entry.status = 'error';
      if (!entry.dropped && !this.disposed) onError(error);
    });
    return entry;
  }

  textEntry(clipId, textId) {
    const clip = this.clipOf(clipId);
    const text = clip?.texts?.find((t) => t.id === textId);
    if (!text || this.disposed || String(text.text ?? '').trim() === '') return null;
    const id = `${clipId}/${textId}`;
    const key = JSON.stringify([text, this.scale, this.frame.width, this.frame.height]);
    const old = this.texts.get(id);
    if (old && old.key === key) return old;
    if (old) {
      old.dropped = true;
      releaseCanvas(old.raster?.canvas);
    }
    const entry = this.rasterEntry(key, () => this.rasterizeText(this.document, this.frame, this.scale, textBox(text, this.frame)), (error) => {
      this.log.warn?.('Slideshow text could not be rendered', error);
      this.warn('textUnavailable', textName(text.text));
    });
    this.texts.set(id, entry);
    return entry;
  }

  logoKey() {
    const logo = this.show?.logo;
    return logoShown(logo) ? JSON.stringify([logo, this.scale, this.frame.width, this.frame.height]) : null;
  }

  logoPrepared() {
    const key = this.logoKey();
    if (!key || this.disposed) return null;
    if (this.logoEntry?.key === key) return this.logoEntry;
    if (this.logoEntry) {
      this.logoEntry.dropped = true;
      releaseCanvas(this.logoEntry.raster?.canvas);
    }
    const logo = this.show.logo;
    const entry = this.rasterEntry(key, () => this.prepareLogo(logo), (error) => {
      this.log.warn?.('Slideshow logo could not be loaded', error);
      this.warn('logoUnavailable', logo.kind === 'image' ? (logo.imageName || String(logo.imagePath).split('/').pop()) : logo.text);
    });
    this.logoEntry = entry;
    return entry;
  }

  async prepareLogo(logo) {
    const short = Math.min(this.frame.width, this.frame.height);
    const s = logo.size * short;
    if (logo.kind === 'image') {
      const image = await this.loadLogoImage(logo.imagePath, logo);
      const aspect = (image.naturalWidth || image.width) / (image.naturalHeight || image.height);
      const box = logoBox(logo, this.frame, s * aspect, s);
      const { width: rw, height: rh } = { width: Math.max(1, Math.round(box.width * this.scale)), height: Math.max(1, Math.round(box.height * this.scale)) };
      const out = allocCanvas(rw, rh);
      out.ctx.imageSmoothingQuality = 'high';
      out.ctx.drawImage(image, 0, 0, rw, rh);
      return { canvas: out.canvas, x: box.x * this.scale, y: box.y * this.scale, width: box.width * this.scale, height: box.height * this.scale };
    }
    const fontSize = 0.8 * s;
    const width = 0.6 * this.frame.width;
    const height = 1.3 * fontSize;
    const box = logoBox(logo, this.frame, width, height);
    const col = String(logo.anchor ?? 'br')[1];
    const raster = await this.rasterizeText(this.document, this.frame, this.scale, {
      ...box, text: logo.text, fontFamily: logo.fontFamily, fontSize, color: logo.color,
      align: col === 'l' ? 'left' : col === 'r' ? 'right' : 'center', fontWeight: 600, italic: false, lineHeight: 1, letterSpacing: 0.12 * fontSize,
    });
    if (!raster) throw new Error('empty logo');
    return raster;
  }

  entriesOf(state, extra = []) {
    const out = [];
    const ids = [...state.layers.filter((l) => l.kind === 'clip').map((l) => l.clipId), ...extra];
    for (const id of ids) {
      const entry = this.clipEntry(id);
      if (entry) out.push(entry);
    }
    for (const layer of state.layers) {
      if (layer.kind !== 'clip') continue;
      for (const t of layer.texts) {
        const entry = this.textEntry(t.clipId, t.textId);
        if (entry) out.push(entry);
      }
    }
    if (state.logoAlpha > 0) {
      const entry = this.logoPrepared();
      if (entry) out.push(entry);
    }
    return out;
  }

  prefetch(state, extra = []) {
    this.entriesOf(state, extra);
  }

  /** Waits for everything the frame needs; an OriginalSourceError of a clip is thrown. */
  async ensure(state, extra = []) {
    const entries = this.entriesOf(state, extra);
    await Promise.all(entries.map((e) => e.promise));
    for (const e of entries) {
      if (e.status === 'error' && (e.error instanceof OriginalSourceError || e.error?.name === 'OriginalSourceError')) throw e.error;
    }
  }

  isPending(state) {
    return state.layers.some((l) => l.kind === 'clip' && this.clips.get(l.clipId)?.status === 'pending');
  }

  clip(id) {
    const entry = this.clips.get(id);
    return entry?.status === 'ready' ? entry.canvas : null;
  }

  text(clipId, textId) {
    const entry = this.texts.get(`${clipId}/${textId}`);
    return entry?.status === 'ready' ? entry.raster : null;
  }

  logo() {
    return this.logoEntry?.status === 'ready' && this.logoEntry.key === this.logoKey() ? this.logoEntry.raster : null;
  }

  dispose() {
    this.disposed = true;
    for (const [id, entry] of this.clips) this.dropClip(id, entry);
    for (const entry of this.texts.values()) {
      entry.dropped = true;
      releaseCanvas(entry.raster?.canvas);
    }
    this.texts.clear();
    if (this.logoEntry) releaseCanvas(this.logoEntry.raster?.canvas);
    this.logoEntry = null;
    this.loader?.dispose?.();
  }
}
