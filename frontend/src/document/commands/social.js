// Social posts in the document: post records of artboards, derived posts,
// limits, slides and export bands, size presets, and the post commands.

import { newDocumentId } from '../ids.js';
import { createPhotoNode, isContentLocked, isPlainObject, isPositionLocked, spreadSurfaceKind } from '../model.js';
import { rescaleNode } from '../migration.js';
import {
  albumSlots, clamp, fail, isEcho, isFiniteNumber, isNonEmptyText, spreadListCommand, spreadSwapCommand,
} from './common.js';
import { finishSpreadUpdate } from './frames.js';
import { copySpread } from './spreads.js';
import { photosInUse } from '../photo-uses.js';

export const MAX_SLIDES = 20;
export const CUSTOM_SIZE_RANGE = Object.freeze([320, 4096]);

const isSocial = (spread) => spreadSurfaceKind(spread) === 'social';

// ---------------------------------------------------------------------------
// Presets

const printPx = (mm) => Math.round((mm / 25.4) * 300);
const printPreset = (id, wCm, hCm) => Object.freeze({
  id, platform: 'print', label: `Print ${wCm}×${hCm} cm`, labelVi: `In ${wCm}×${hCm} cm`, ratio: '300 DPI',
  width: printPx(wCm * 10), height: printPx(hCm * 10), dpi: 300, widthMm: wCm * 10, heightMm: hCm * 10,
});
const preset = (id, platform, label, labelVi, ratio, width, height, extra = {}) => Object.freeze({ id, platform, label, labelVi, ratio, width, height, dpi: 72, ...extra });

/** The social size presets, primary ones first. */
export const SOCIAL_PRESETS = Object.freeze([
  preset('ig-square', 'instagram', 'Square 1:1', 'Vuông 1:1', '1:1', 1080, 1080, { primary: true }),
  preset('ig-portrait', 'instagram', 'IG Portrait 4:5', 'IG Dọc 4:5', '4:5', 1080, 1350, { primary: true }),
  preset('ig-story', 'instagram', 'Story / Reels', 'Story / Reels', '9:16', 1080, 1920, { primary: true }),
  preset('ig-portrait-3x4', 'instagram', 'IG Portrait 3:4', 'IG Dọc 3:4', '3:4', 1080, 1440, { aliases: ['ig-3x4'] }),
  preset('fb-square', 'facebook', 'Large square (Facebook)', 'Vuông lớn (Facebook)', '1:1', 1200, 1200),
  preset('fb-portrait', 'facebook', 'Facebook portrait', 'Facebook dọc', '4:5', 1080, 1350),
  preset('fb-landscape', 'facebook', 'FB Landscape', 'FB Ngang', '16:9', 1640, 924),
  preset('fb-cover', 'facebook', 'FB Cover', 'Ảnh bìa FB', '2.63:1', 1640, 624),
  preset('fb-event-cover', 'facebook', 'Event cover', 'Ảnh bìa sự kiện', '16:9', 1920, 1080),
  preset('fb-link', 'facebook', 'Link image', 'Ảnh liên kết', '1.91:1', 1200, 628),
  preset('pinterest-pin', 'pinterest', 'Pinterest', 'Pinterest', '2:3', 1000, 1500),
  preset('youtube-thumb', 'youtube', 'YouTube 16:9', 'YouTube 16:9', '16:9', 1280, 720, { aliases: ['yt-thumb'] }),
  printPreset('print-13x18', 13, 18),
  printPreset('print-15x21', 15, 21),
  printPreset('print-20x30', 20, 30),
  printPreset('print-30x45', 30, 45),
]);

/** A preset by id or alias, or null. */
export function findSocialPreset(id) {
  return SOCIAL_PRESETS.find((p) => p.id === id || p.aliases?.includes(id)) ?? null;
}

/** Presets grouped for pickers: primary, then by platform. */
export function socialPresetGroups() {
  const groups = [{ id: 'primary', presets: SOCIAL_PRESETS.filter((p) => p.primary) }];
  for (const platform of ['instagram', 'facebook', 'pinterest', 'youtube', 'print']) {
    groups.push({ id: platform, presets: SOCIAL_PRESETS.filter((p) => p.platform === platform) });
  }
  return groups;
}

const gcd = (a, b) => (b === 0 ? a : gcd(b, a % b));

/** The ratio label of a size: its preset's, else the reduced fraction "w:h". */
export function ratioLabel(width, height) {
  const exact = SOCIAL_PRESETS.find((p) => p.width === width && p.height === height);
  if (exact) return exact.ratio;
  const w = Math.round(width);
  const h = Math.round(height);
  const g = gcd(w, h) || 1;
  return `${w / g}:${h / g}`;
}

// ---------------------------------------------------------------------------
// Limits, slides and bands

/** Problem of a custom size typed by the user: null, "notInteger" or "outOfRange". */
export function customSizeProblem(width, height) {
  if (!Number.isInteger(width) || !Number.isInteger(height)) return 'notInteger';
  const [min, max] = CUSTOM_SIZE_RANGE;
  if (width < min || width > max || height < min || height > max) return 'outOfRange';
  return null;
}

export function requireWholePixelSize(width, height) {
  if (!Number.isInteger(width) || !Number.isInteger(height) || width <= 0 || height <= 0) {
    fail('invalidSpreads', `A social artboard needs a whole-pixel size, got ${width}×${height}`);
  }
}

/** Band i of a connected artboard of width W cut into n slides: {x, width}. */
export function slideBands(width, slides) {
  if (!Number.isInteger(slides) || slides < 1) throw new RangeError(`slides must be a positive integer, got ${slides}`);
  return Array.from({ length: slides }, (_, i) => {
    const x0 = Math.round((width * i) / slides);
    const x1 = Math.round((width * (i + 1)) / slides);
    return { x: x0, width: x1 - x0 };
  });
}

/** The slide under a layer's horizontal centre. */
export function slideOfLayer(node, slideWidth, slides) {
  const centre = node.transform.x + node.transform.width / 2;
  return clamp(Math.floor(centre / slideWidth), 0, slides - 1);
}

/** Pieces tile the artboard exactly: whole numbers, inside, no overlap, areas add up. */
export function piecesTileArtboard(pieces, width, height) {
  if (!Array.isArray(pieces) || pieces.length === 0) return false;
  let area = 0;
  for (const p of pieces) {
    if (!isPlainObject(p) || ![p.x, p.y, p.width, p.height].every(Number.isInteger)) return false;
    if (p.width <= 0 || p.height <= 0 || p.x < 0 || p.y < 0 || p.x + p.width > width || p.y + p.height > height) return false;
    area += p.width * p.height;
  }
  for (let i = 0; i < pieces.length; i += 1) {
    for (let j = i + 1; j < pieces.length; j += 1) {
      const a = pieces[i];
      const b = pieces[j];
      if (a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height) return false;
    }
  }
  return area === width * height;
}

/** The post record of an artboard. */
export function readPostRecord(spread) {
  const s = isPlainObject(spread.social) ? spread.social : {};
  if (!isNonEmptyText(s.postId)) {
    return { postId: spread.id, presetId: 'custom', carousel: false, connected: false, slides: 1, layoutId: null, pieces: null };
  }
  const presetId = isNonEmptyText(s.presetId) ? s.presetId : 'custom';
  if (piecesTileArtboard(s.pieces, spread.widthPx, spread.heightPx)) {
    return {
      postId: s.postId, presetId, carousel: false, connected: false, slides: 1,
      layoutId: isNonEmptyText(s.layoutId) ? s.layoutId : 'custom',
      pieces: s.pieces.map(({ x, y, width, height }) => ({ x, y, width, height })),
    };
  }
  const slides = Number.isInteger(s.slides) && s.slides >= 1 ? s.slides : 1;
  const carousel = s.carousel === true;
  return { postId: s.postId, presetId, carousel, connected: carousel && s.connected === true, slides, layoutId: null, pieces: null };
}

/** The posts of the document in order of first appearance. */
export function derivePosts(document) {
  const posts = [];
  const byId = new Map();
  for (const spread of document.spreads) {
    if (!isSocial(spread)) continue;
    const record = readPostRecord(spread);
    let post = byId.get(record.postId);
    if (!post) {
      post = {
        postId: record.postId, index: posts.length, presetId: record.presetId, carousel: record.carousel, connected: record.connected,
        spreads: [], slideCount: 0, slideSize: { width: spread.widthPx / record.slides, height: spread.heightPx },
        layoutId: record.layoutId, pieces: record.pieces,
      };
      byId.set(record.postId, post);
      posts.push(post);
    }
    post.spreads.push(spread);
    post.slideCount += record.slides;
  }
  for (const post of posts) if (post.slideCount > 1) post.carousel = true;
  return posts;
}

/** The rectangle new content goes into on an artboard, or null for the whole artboard. */
export function slideFrame(spread, { anchorX, index = 0 } = {}) {
  const record = readPostRecord(spread);
  if (!record.connected || record.slides < 2) return null;
  const slideWidth = spread.widthPx / record.slides;
  const i = isFiniteNumber(anchorX) ? clamp(Math.floor(anchorX / slideWidth), 0, record.slides - 1) : clamp(Math.round(index), 0, record.slides - 1);
  return { x: i * slideWidth, y: 0, width: slideWidth, height: spread.heightPx };
}

// ---------------------------------------------------------------------------
// Rebuilding the artboards

/** The command that puts a new list of artboards where the social artboards were. */
function artboardsCommand(label, document, artboards) {
  const slots = [];
  document.spreads.forEach((s, i) => { if (isSocial(s)) slots.push(i); });
  let spreads;
  if (slots.length > 0) {
    spreads = [];
    let next = 0;
    document.spreads.forEach((spread, i) => {
      if (!isSocial(spread)) {
        spreads.push(spread);
        return;
      }
      if (next < artboards.length) spreads.push(artboards[next++]);
      if (i === slots[slots.length - 1]) spreads.push(...artboards.slice(next));
    });
  } else {
    const album = document.spreads.filter((s) => ['frontCover', 'backCover', 'innerSpread'].includes(spreadSurfaceKind(s)));
    const [, last] = albumSlots(album);
    const at = last < album.length ? document.spreads.indexOf(album[last]) : document.spreads.length;
    spreads = [...document.spreads.slice(0, at), ...artboards, ...document.spreads.slice(at)];
  }
  return spreadListCommand(label, document, spreads);
}

const artboardsOf = (document) => document.spreads.filter(isSocial);

function requirePost(document, postId) {
  const post = derivePosts(document).find((p) => p.postId === postId);
  if (!post) fail('spreadNotFound', `Social post ${postId} does not exist`);
  return post;
}

const COLLAGE_REFUSAL = 'A collage post is cut by its layout; change its layout instead';
function requireNotCollage(post) {
  if (post.pieces) fail('invalidSpreads', COLLAGE_REFUSAL);
}

function newArtboard(document, width, height, social, background) {
  const spread = createSpreadLike(document, width, height, background);
  spread.social = social;
  return spread;
}

function createSpreadLike(document, width, height, background) {
  return {
    id: newDocumentId('spread'),
    order: 0,
    isCover: false,
    surface: 'social',
    widthMm: (width / (document.dpi || 300)) * 25.4,
    heightMm: (height / (document.dpi || 300)) * 25.4,
    widthPx: width,
    heightPx: height,
    background: background ? structuredClone(background) : { type: 'color', value: '#f7f4ee', isSplit: false, noise: 0 },
    nodes: [],
    verticalGuidesMm: [],
    horizontalGuidesMm: [],
  };
}

const withSocial = (spread, fields) => ({ ...spread, social: { ...spread.social, ...fields } });
const moveX = (node, dx) => (dx === 0 ? node : { ...node, transform: { ...node.transform, x: node.transform.x + dx } });

/** Replaces the artboards of one post by `replacement`, keeping the others. */
function replacePostArtboards(document, post, replacement) {
  const ids = new Set(post.spreads.map((s) => s.id));
  const out = [];
  let placed = false;
  for (const spread of artboardsOf(document)) {
    if (!ids.has(spread.id)) out.push(spread);
    else if (!placed) {
      out.push(...replacement);
      placed = true;
    }
  }
  return out;
}

/** A changed artboard through the update core (groups, echoes, colour memory). */
function finish(document, old, next) {
  return old ? finishSpreadUpdate(document, old, next) : next;
}

// ---------------------------------------------------------------------------
// Post commands

function requireSlides(slides) {
  if (!Number.isInteger(slides) || slides < 1) fail('invalidSpreads', 'A post keeps at least one slide');
  if (slides > MAX_SLIDES) fail('invalidSpreads', `A carousel holds at most ${MAX_SLIDES} slides`);
}

/** Adds a post: one artboard per slide, or one wide artboard for a connected carousel. */
export function addPost(document, { width, height, presetId = 'custom', slides = 1, connected = false }) {
  requireWholePixelSize(width, height);
  requireSlides(slides);
  const postId = newDocumentId('post');
  const carousel = slides > 1;
  let added;
  if (connected && slides > 1) {
    added = [newArtboard(document, width * slides, height, { postId, presetId, carousel: true, connected: true, slides })];
  } else {
    added = Array.from({ length: slides }, () => newArtboard(document, width, height, { postId, presetId, carousel, connected: false, slides: 1 }));
  }
  const command = artboardsCommand('historyAddSocialPost', document, [...artboardsOf(document), ...added]);
  return { command, spreadId: added[0].id, postId };
}

const pieceFrame = (piece, name) => createPhotoNode({ name: name ?? '', transform: { x: piece.x, y: piece.y, width: piece.width, height: piece.height, rotation: 0 }, assetId: '' });

function unusedPhotos(document) {
  const ids = document.assets.filter((a) => a.rejected !== true).map((a) => a.id);
  const used = new Set(photosInUse(document, ids));
  return document.assets.filter((a) => a.rejected !== true && !used.has(a.id));
}

function lookupLayout(collageLayouts, layoutId) {
  const layout = typeof collageLayouts === 'function' ? collageLayouts(layoutId) : collageLayouts?.get?.(layoutId);
  if (!layout) fail('invalidSpreads', `Unknown collage layout ${layoutId}`);
  return layout;
}

/**
 * Adds a collage post cut by a layout of the collage catalogue (given as a
 * function or Map of layout id → {width, height, pieces}).
 */
export function addCollagePost(document, { layoutId, frameNames = [] }, { collageLayouts } = {}) {
  const layout = lookupLayout(collageLayouts, layoutId);
  requireWholePixelSize(layout.width, layout.height);
  const postId = newDocumentId('post');
  const pieces = layout.pieces.map(({ x, y, width, height }) => ({ x, y, width, height }));
  const artboard = newArtboard(document, layout.width, layout.height, {
    postId, presetId: layoutId, carousel: false, connected: false, slides: 1, layoutId, pieces,
  });
  const photos = unusedPhotos(document);
  artboard.nodes = pieces.map((piece, i) => {
    const node = pieceFrame(piece, frameNames[i]);
    if (photos[i]) Object.assign(node, { assetId: photos[i].id, name: frameNames[i] ?? photos[i].name ?? '' });
    return { ...node, zIndex: i + 1 };
  });
  const command = artboardsCommand('historyAddSocialPost', document, [...artboardsOf(document), artboard]);
  return { command, spreadId: artboard.id, postId };
}

/** Adds a slide to a post at a position (default: the end). */
export function addSlide(document, postId, position) {
  const post = requirePost(document, postId);
  requireNotCollage(post);
  if (post.slideCount >= MAX_SLIDES) fail('invalidSpreads', `A carousel holds at most ${MAX_SLIDES} slides`);
  const at = clamp(isFiniteNumber(position) ? Math.round(position) : post.slideCount, 0, post.slideCount);
  const { width: sw, height: sh } = post.slideSize;
  let replacement;
  let spreadId;
  if (post.connected) {
    const [board] = post.spreads;
    const slides = post.slideCount;
    const nodes = board.nodes.map((n) => (slideOfLayer(n, sw, slides) >= at ? moveX(n, sw) : n));
    const next = withSocial({ ...board, widthPx: board.widthPx + sw, widthMm: (board.widthMm * (slides + 1)) / slides, nodes }, { slides: slides + 1, carousel: true });
    replacement = [finish(document, board, next)];
    spreadId = board.id;
  } else {
    const first = post.spreads[0];
    const fresh = newArtboard(document, sw, sh, { ...first.social, carousel: true, connected: false, slides: 1 }, first.background);
    if (!isNonEmptyText(first.social?.postId)) fresh.social.postId = postId;
    replacement = post.spreads.map((s) => withSocial(s, { postId, presetId: post.presetId, carousel: true, connected: false, slides: 1 }));
    replacement.splice(at, 0, fresh);
    spreadId = fresh.id;
  }
  return { command: artboardsCommand('historyEditSocialPost', document, replacePostArtboards(document, post, replacement)), spreadId, slideIndex: at };
}

/** Removes one slide of a post. */
export function removeSlide(document, postId, index) {
  const post = requirePost(document, postId);
  requireNotCollage(post);
  if (post.slideCount < 2) fail('invalidSpreads', 'A post keeps at least one slide');
  if (!Number.isInteger(index) || index < 0 || index >= post.slideCount) fail('spreadNotFound', `Slide ${index} does not exist`);
  const single = post.slideCount === 2;
  const { width: sw } = post.slideSize;
  let replacement;
  if (post.connected) {
    const [board] = post.spreads;
    const slides = post.slideCount;
    const nodes = [];
    for (const n of board.nodes) {
      const slide = slideOfLayer(n, sw, slides);
      if (slide === index) continue;
      nodes.push(slide > index ? moveX(n, -sw) : n);
    }
    const next = withSocial({ ...board, widthPx: board.widthPx - sw, widthMm: (board.widthMm * (slides - 1)) / slides, nodes },
      { slides: slides - 1, carousel: !single, connected: !single });
    replacement = [finish(document, board, next)];
  } else {
    replacement = post.spreads.filter((_, i) => i !== index).map((s) => (single ? withSocial(s, { carousel: false }) : s));
  }
  return artboardsCommand('historyEditSocialPost', document, replacePostArtboards(document, post, replacement));
}

/** Moves a slide of a post from one index to another. */
export function moveSlide(document, postId, from, to) {
  const post = requirePost(document, postId);
  requireNotCollage(post);
  if (!Number.isInteger(from) || from < 0 || from >= post.slideCount) fail('spreadNotFound', `Slide ${from} does not exist`);
  const target = clamp(isFiniteNumber(to) ? Math.round(to) : post.slideCount - 1, 0, post.slideCount - 1);
  const order = Array.from({ length: post.slideCount }, (_, i) => i);
  order.splice(from, 1);
  order.splice(target, 0, from);
  let replacement;
  if (post.connected) {
    const [board] = post.spreads;
    const { width: sw } = post.slideSize;
    const nodes = board.nodes.map((n) => {
      const slide = slideOfLayer(n, sw, post.slideCount);
      return moveX(n, (order.indexOf(slide) - slide) * sw);
    });
    replacement = [finish(document, board, { ...board, nodes })];
  } else {
    replacement = order.map((i) => post.spreads[i]);
  }
  return artboardsCommand('historyEditSocialPost', document, replacePostArtboards(document, post, replacement));
}

/** Copies a post right after itself. */
export function duplicatePost(document, postId) {
  const post = requirePost(document, postId);
  const newPostId = newDocumentId('post');
  const copies = post.spreads.map((s) => {
    const copy = copySpread(s);
    copy.social = { ...(isPlainObject(s.social) ? s.social : { presetId: 'custom', carousel: false, connected: false, slides: 1 }), postId: newPostId };
    return copy;
  });
  const list = artboardsOf(document);
  const last = list.indexOf(post.spreads[post.spreads.length - 1]);
  const artboards = [...list.slice(0, last + 1), ...copies, ...list.slice(last + 1)];
  return { command: artboardsCommand('historyDuplicateSocialPost', document, artboards), postId: newPostId, spreadId: copies[0].id };
}

export function deletePosts(document, postIds) {
  if (!Array.isArray(postIds) || postIds.length === 0) fail('spreadNotFound', 'No post to delete');
  const gone = new Set();
  for (const id of postIds) for (const s of requirePost(document, id).spreads) gone.add(s.id);
  return artboardsCommand('historyRemoveSocialPost', document, artboardsOf(document).filter((s) => !gone.has(s.id)));
}

export function movePost(document, postId, index) {
  const posts = derivePosts(document);
  const post = requirePost(document, postId);
  const others = posts.filter((p) => p.postId !== post.postId);
  const at = clamp(isFiniteNumber(index) ? Math.round(index) : others.length, 0, others.length);
  others.splice(at, 0, post);
  const ordered = others.flatMap((p) => p.spreads);
  return artboardsCommand('historyReorderSocialPosts', document, ordered);
}

const scalesLikeDocument = (n) => n.type === 'photo' || n.type === 'shape' || (n.type === 'element' && n.isBackground === true);

/** A layer scaled for a new artboard size. */
export function scaleLayerForArtboard(node, sx, sy) {
  const copy = structuredClone(node);
  if (sx === sy || scalesLikeDocument(node)) return rescaleNode(copy, sx, sy);
  const m = Math.min(sx, sy);
  const t = node.transform;
  const cx = (t.x + t.width / 2) * sx;
  const cy = (t.y + t.height / 2) * sy;
  rescaleNode(copy, m, m);
  copy.transform.x = cx - copy.transform.width / 2;
  copy.transform.y = cy - copy.transform.height / 2;
  return copy;
}

/** Changes the size of a post's slides; layers follow. */
export function resizePost(document, postId, { width, height, presetId }) {
  const post = requirePost(document, postId);
  requireNotCollage(post);
  requireWholePixelSize(width, height);
  const sx = width / post.slideSize.width;
  const sy = height / post.slideSize.height;
  const replacement = post.spreads.map((s) => {
    const slides = readPostRecord(s).slides;
    const next = {
      ...s,
      widthPx: width * slides,
      heightPx: height,
      widthMm: (width * slides / (document.dpi || 300)) * 25.4,
      heightMm: (height / (document.dpi || 300)) * 25.4,
      nodes: s.nodes.map((n) => scaleLayerForArtboard(n, sx, sy)),
    };
    return presetId === undefined ? next : withSocial(next, { presetId });
  });
  return artboardsCommand('historyResizeSocialPost', document, replacePostArtboards(document, post, replacement));
}

/** Turns a post into a carousel or back into a single image. */
export function setCarousel(document, postId, carousel) {
  const post = requirePost(document, postId);
  requireNotCollage(post);
  if (post.carousel === carousel) fail('invalidSpreads', 'The post already has that kind');
  if (carousel) return addSlide(document, postId);
  const [first] = post.spreads;
  const { width: sw, height: sh } = post.slideSize;
  const nodes = post.connected ? first.nodes.filter((n) => slideOfLayer(n, sw, post.slideCount) === 0) : first.nodes;
  const next = withSocial({
    ...first, widthPx: sw, heightPx: sh, widthMm: (sw / (document.dpi || 300)) * 25.4, nodes,
  }, { postId, presetId: post.presetId, carousel: false, connected: false, slides: 1 });
  return artboardsCommand('historyEditSocialPost', document, replacePostArtboards(document, post, [finish(document, first, next)]));
}

/** Connects the slides of a carousel into one picture, or cuts them apart again. */
export function connectPost(document, postId, connected) {
  const post = requirePost(document, postId);
  requireNotCollage(post);
  if (!post.carousel || post.slideCount < 2) fail('invalidSpreads', 'Only a carousel of two or more slides can be connected');
  if (post.connected === connected) fail('invalidSpreads', 'The carousel already has that state');
  const { width: sw, height: sh } = post.slideSize;
  const [first] = post.spreads;
  let replacement;
  if (connected) {
    const nodes = post.spreads.flatMap((s, i) => s.nodes.map((n) => moveX(n, i * sw)));
    const next = withSocial({
      ...first, widthPx: sw * post.slideCount, widthMm: (sw * post.slideCount / (document.dpi || 300)) * 25.4, nodes,
    }, { postId, presetId: post.presetId, carousel: true, connected: true, slides: post.slideCount });
    replacement = [finishSpreadUpdate(document, { ...first, nodes: post.spreads.flatMap((s) => s.nodes) }, next)];
  } else {
    const buckets = Array.from({ length: post.slideCount }, () => []);
    for (const n of first.nodes) {
      const slide = slideOfLayer(n, sw, post.slideCount);
      buckets[slide].push(moveX(n, -slide * sw));
    }
    const slideOf = new Map();
    buckets.forEach((nodes, i) => nodes.forEach((n) => slideOf.set(n.id, i)));
    replacement = buckets.map((nodes, i) => {
      const kept = nodes.map((n) => {
        if (!isEcho(n) || slideOf.get(n.echoOf) === i) return n;
        const { echoOf, ...rest } = n;
        return rest;
      });
      const social = { postId, presetId: post.presetId, carousel: true, connected: false, slides: 1 };
      const board = i === 0
        ? { ...first, widthPx: sw, widthMm: (sw / (document.dpi || 300)) * 25.4, social }
        : newArtboard(document, sw, sh, social, first.background);
      return { ...board, nodes: kept };
    });
    replacement[0] = cleanSpread(document, first, replacement[0]);
  }
  return artboardsCommand('historyEditSocialPost', document, replacePostArtboards(document, post, replacement));
}

function cleanSpread(document, old, next) {
  const ids = new Set(next.nodes.map((n) => n.id));
  // Layers that moved to other artboards are not "removed" from the first one for the reconciliation.
  return finishSpreadUpdate(document, { ...old, nodes: old.nodes.filter((n) => ids.has(n.id)) }, next);
}

/** Cuts a collage post by another layout of the catalogue. */
export function changeCollageLayout(document, postId, { layoutId, frameNames = [] }, { collageLayouts } = {}) {
  const post = requirePost(document, postId);
  if (!post.pieces) fail('invalidSpreads', 'Only a collage post has a layout to change');
  if (post.layoutId === layoutId) fail('invalidSpreads', 'The post already has that layout');
  const layout = lookupLayout(collageLayouts, layoutId);
  requireWholePixelSize(layout.width, layout.height);
  const [board] = post.spreads;
  const pieces = layout.pieces.map(({ x, y, width, height }) => ({ x, y, width, height }));
  const sx = layout.width / board.widthPx;
  const sy = layout.height / board.heightPx;
  const oldPieces = post.pieces;
  const pieceUnder = (n) => {
    const cx = n.transform.x + n.transform.width / 2;
    const cy = n.transform.y + n.transform.height / 2;
    const i = oldPieces.findIndex((p) => cx >= p.x && cx < p.x + p.width && cy >= p.y && cy < p.y + p.height);
    return i < 0 ? Infinity : i;
  };
  const frames = board.nodes
    .map((n, position) => ({ n, position }))
    .filter(({ n }) => n.type === 'photo' && n.isBackground !== true && !isEcho(n))
    .sort((a, b) => pieceUnder(a.n) - pieceUnder(b.n) || a.position - b.position)
    .map(({ n }) => n);
  const placed = new Map();
  frames.slice(0, pieces.length).forEach((n, i) => {
    const piece = pieces[i];
    if (isPositionLocked(n)) {
      placed.set(n.id, n);
      return;
    }
    const out = { ...n, transform: { x: piece.x, y: piece.y, width: piece.width, height: piece.height, rotation: 0 } };
    if (!isContentLocked(n)) Object.assign(out, { contentScale: 1, contentOffsetX: 0, contentOffsetY: 0 });
    placed.set(n.id, out);
  });
  let nodes = board.nodes.map((n) => placed.get(n.id) ?? (isPositionLocked(n) ? n : scaleLayerForArtboard(n, sx, sy)));
  const missing = pieces.slice(Math.min(frames.length, pieces.length));
  if (missing.length > 0) {
    const photos = unusedPhotos(document);
    const fresh = missing.map((piece, i) => {
      const node = pieceFrame(piece, frameNames[frames.length + i]);
      if (photos[i]) Object.assign(node, { assetId: photos[i].id, name: frameNames[frames.length + i] ?? photos[i].name ?? '' });
      return node;
    });
    let at = -1;
    nodes.forEach((n, i) => { if (n.type === 'photo' || n.isBackground === true) at = i; });
    nodes = [...nodes.slice(0, at + 1), ...fresh, ...nodes.slice(at + 1)];
  }
  const next = withSocial({
    ...board,
    widthPx: layout.width,
    heightPx: layout.height,
    widthMm: (layout.width / (document.dpi || 300)) * 25.4,
    heightMm: (layout.height / (document.dpi || 300)) * 25.4,
    nodes,
  }, { presetId: layoutId, layoutId, pieces, carousel: false, connected: false, slides: 1 });
  return artboardsCommand('historyEditSocialPost', document, replacePostArtboards(document, post, [finishSpreadUpdate(document, board, next)]));
}


/**
 * Adds one post per photo at a size, each with one photo frame filling it:
 * one command for all of them.
 */
export function addPhotoPosts(document, photoIds, { width, height, presetId = 'custom' }) {
  requireWholePixelSize(width, height);
  const byId = new Map(document.assets.map((a) => [a.id, a]));
  const photos = (Array.isArray(photoIds) ? photoIds : []).map((id) => byId.get(id)).filter(Boolean);
  if (photos.length === 0) fail('invalidSpreads', 'No photo to make a post from');
  const added = photos.map((photo) => {
    const artboard = newArtboard(document, width, height, { postId: newDocumentId('post'), presetId, carousel: false, connected: false, slides: 1 });
    const frame = pieceFrame({ x: 0, y: 0, width, height }, photo.name ?? '');
    artboard.nodes = [{ ...frame, assetId: photo.id, zIndex: 1 }];
    return artboard;
  });
  const command = artboardsCommand('historyAddSocialPost', document, [...artboardsOf(document), ...added]);
  return { command, spreadIds: added.map((s) => s.id), postIds: added.map((s) => s.social.postId) };
}

/**
 * Puts the photo frames of an area of an artboard into the boxes of a cell
 * layout, in layer order (rotation 0, content kept). More boxes than frames:
 * new frames above the last photo or background layer, filled with photos
 * not rejected and not placed anywhere. More frames than boxes: the others
 * stay where they are. Answers {command, kept, added}.
 */
export function applyCellLayout(document, spreadId, area, boxes, { frameName = (n) => `Photo frame ${n}` } = {}) {
  const spread = document.spreads.find((s) => s.id === spreadId);
  if (!spread || !isSocial(spread)) fail('spreadNotFound', `Social artboard ${spreadId} does not exist`);
  if (!Array.isArray(boxes) || boxes.length === 0) fail('invalidSpreads', 'A layout needs at least one cell');
  const inside = (n) => {
    const cx = n.transform.x + n.transform.width / 2;
    const cy = n.transform.y + n.transform.height / 2;
    return cx >= area.x && cx < area.x + area.width && cy >= area.y && cy < area.y + area.height;
  };
  const frames = spread.nodes.filter((n) => n.type === 'photo' && n.isBackground !== true && !isEcho(n) && inside(n));
  const moved = new Map();
  frames.slice(0, boxes.length).forEach((n, i) => {
    const b = boxes[i];
    if (isPositionLocked(n)) return;
    moved.set(n.id, { ...n, transform: { ...n.transform, x: b.x, y: b.y, width: b.width, height: b.height, rotation: 0 } });
  });
  let nodes = spread.nodes.map((n) => moved.get(n.id) ?? n);
  const missing = boxes.slice(frames.length);
  if (missing.length > 0) {
    const photos = unusedPhotos(document);
    const photoCount = spread.nodes.filter((n) => n.type === 'photo' && n.isBackground !== true).length;
    const fresh = missing.map((b, i) => {
      const node = pieceFrame(b, frameName(photoCount + i + 1));
      if (photos[i]) Object.assign(node, { assetId: photos[i].id });
      return node;
    });
    let at = -1;
    nodes.forEach((n, i) => { if (n.type === 'photo' || n.isBackground === true) at = i; });
    nodes = [...nodes.slice(0, at + 1), ...fresh, ...nodes.slice(at + 1)];
  }
  const next = finishSpreadUpdate(document, spread, { ...spread, nodes });
  return {
    command: spreadSwapCommand('historyApplyLayout', spread, next),
    kept: Math.max(0, frames.length - boxes.length),
    added: missing.length,
  };
}
