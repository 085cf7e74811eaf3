// The album mockup's pure parts: scenes, papers, the album's size, the
// projection of the page into the scene, the triangle mesh with its affine
// maps, the caption and the names of the exported file. Loads in node.

import { spreadPageNumbers, spreadSurfaceKind } from '../document/model.js';
import { sanitizeExportName, NAME_MAX_BYTES } from '../export/plan.js';

export const MOCKUP_WIDTH = 2400;
export const MOCKUP_HEIGHT = 1500;
export const MOCKUP_DPI = 72;
/** The width the spread's trim area is drawn at for an export. */
export const MOCKUP_PAGE_PX = 2000;
/** The width of the preview's page picture. */
export const MOCKUP_PREVIEW_PX = 1400;
export const MESH_CELLS = 12;
export const CLIP_GROW_PX = 0.6;

/** Scenes: backdrop stops (inner, middle at `stop`, outer), pose in degrees, perspective, caption colour. */
export const MOCKUP_SCENES = Object.freeze([
  { id: 'flatlay-wood', inner: [74, 53, 37], middle: [43, 29, 20], stop: 0.55, outer: [21, 14, 9], rotateX: 6, rotateY: 0, rotateZ: -1.5, perspective: 1800, caption: [244, 244, 246] },
  { id: 'minimal-studio', inner: [236, 232, 225], middle: [214, 207, 196], stop: 0.6, outer: [184, 176, 162], rotateX: 0, rotateY: 0, rotateZ: 0, perspective: 1800, caption: [24, 24, 28] },
  { id: 'perspective-3d', inner: [39, 39, 48], middle: [19, 19, 24], stop: 0.65, outer: [9, 9, 11], rotateX: 24, rotateY: -14, rotateZ: 4, perspective: 1400, caption: [244, 244, 246] },
  { id: 'standing-hardcover', inner: [42, 42, 48], middle: [24, 24, 28], stop: 0.7, outer: [14, 14, 16], rotateX: 4, rotateY: 16, rotateZ: 0, perspective: 1500, caption: [244, 244, 246] },
].map((s) => Object.freeze(s)));

/** Paper finishes and the strength of their sheen. */
export const MOCKUP_PAPERS = Object.freeze([
  Object.freeze({ id: 'silk-matte', sheen: 0.06 }),
  Object.freeze({ id: 'fine-art-cotton', sheen: 0.03 }),
  Object.freeze({ id: 'metallic-pearl', sheen: 0.16 }),
]);

export const PAGE_BLOCK_RGB = Object.freeze([223, 219, 210]);
export const UNDER_LAYER_RGB = Object.freeze([199, 194, 184]);

export const SLIDER_MIN = 20;
export const SLIDER_MAX = 100;
export const DEFAULT_OPTIONS = Object.freeze({ scene: 'flatlay-wood', paper: 'silk-matte', spine: 85, shadow: 80, fold: false, caption: '' });

export const sceneById = (id) => MOCKUP_SCENES.find((s) => s.id === id) ?? MOCKUP_SCENES[0];
export const paperById = (id) => MOCKUP_PAPERS.find((p) => p.id === id) ?? MOCKUP_PAPERS[0];

/** A slider value held to 20..100 (whole percent); anything else is the default. */
export function sliderValue(value, fallback) {
  const n = Number(value);
  if (!Number.isFinite(n)) return fallback;
  return Math.min(SLIDER_MAX, Math.max(SLIDER_MIN, Math.round(n)));
}

export const rgb = ([r, g, b], alpha = 1) => (alpha === 1 ? `rgb(${r}, ${g}, ${b})` : `rgba(${r}, ${g}, ${b}, ${alpha})`);

/**
 * The album's drawn size on a W × H canvas for a page of `aspect` (width /
 * height): 0.74 W for a spread with a fold, 0.42 W for a single page, no
 * taller than 0.66 H.
 */
export function albumSize(W, H, aspect, fold) {
  let width = W * (fold ? 0.74 : 0.42);
  if (width / aspect > 0.66 * H) width = 0.66 * H * aspect;
  return { width, height: width / aspect };
}

const RAD = Math.PI / 180;

/**
 * The projector of page points (u, v in 0..1) to canvas points for a scene:
 * rotations about Z, then Y, then X, and a perspective of
 * k = perspective × width / 680 around the centre (W / 2, 0.48 H).
 */
export function createProjector(scene, W, H, size) {
  const cz = Math.cos(scene.rotateZ * RAD);
  const sz = Math.sin(scene.rotateZ * RAD);
  const cy = Math.cos(scene.rotateY * RAD);
  const sy = Math.sin(scene.rotateY * RAD);
  const cx = Math.cos(scene.rotateX * RAD);
  const sx = Math.sin(scene.rotateX * RAD);
  const k = (scene.perspective * size.width) / 680;
  const centreX = W / 2;
  const centreY = 0.48 * H;
  return (u, v) => {
    let x = (u - 0.5) * size.width;
    let y = (v - 0.5) * size.height;
    let z = 0;
    // about Z
    [x, y] = [x * cz - y * sz, x * sz + y * cz];
    // about Y: x with z
    [x, z] = [x * cy + z * sy, -x * sy + z * cy];
    // about X: y with z
    [y, z] = [y * cx - z * sx, y * sx + z * cx];
    const q = 1 - z / k;
    return { x: centreX + x / q, y: centreY + y / q };
  };
}

/** The projected corners: top-left, top-right, bottom-right, bottom-left. */
export function projectedCorners(project) {
  return [project(0, 0), project(1, 0), project(1, 1), project(0, 1)];
}

/**
 * The triangles of a cells × cells mesh over an image of iw × ih pixels:
 * [{src: [p, p, p], dst: [p, p, p]}], two per cell.
 */
export function meshTriangles(project, iw, ih, cells = MESH_CELLS) {
  const dst = [];
  for (let j = 0; j <= cells; j += 1) {
    const row = [];
    for (let i = 0; i <= cells; i += 1) row.push(project(i / cells, j / cells));
    dst.push(row);
  }
  const src = (i, j) => ({ x: (i / cells) * iw, y: (j / cells) * ih });
  const out = [];
  for (let j = 0; j < cells; j += 1) {
    for (let i = 0; i < cells; i += 1) {
      out.push({ src: [src(i, j), src(i + 1, j), src(i + 1, j + 1)], dst: [dst[j][i], dst[j][i + 1], dst[j + 1][i + 1]] });
      out.push({ src: [src(i, j), src(i + 1, j + 1), src(i, j + 1)], dst: [dst[j][i], dst[j + 1][i + 1], dst[j + 1][i]] });
    }
  }
  return out;
}

/**
 * The affine transform [a, b, c, d, e, f] (as canvas setTransform takes it)
 * that maps the source triangle onto the destination; null when the source
 * triangle has no area.
 */
export function triangleAffine(src, dst) {
  const [s0, s1, s2] = src;
  const [d0, d1, d2] = dst;
  const ux = s1.x - s0.x;
  const uy = s1.y - s0.y;
  const vx = s2.x - s0.x;
  const vy = s2.y - s0.y;
  const det = ux * vy - vx * uy;
  if (Math.abs(det) < 1e-12) return null;
  const px = d1.x - d0.x;
  const py = d1.y - d0.y;
  const qx = d2.x - d0.x;
  const qy = d2.y - d0.y;
  const a = (px * vy - qx * uy) / det;
  const c = (qx * ux - px * vx) / det;
  const b = (py * vy - qy * uy) / det;
  const d = (qy * ux - py * vx) / det;
  const e = d0.x - a * s0.x - c * s0.y;
  const f = d0.y - b * s0.x - d * s0.y;
  return [a, b, c, d, e, f];
}

/** The triangle with each corner moved `by` pixels further from the centroid. */
export function growTriangle(points, by = CLIP_GROW_PX) {
  const cx = (points[0].x + points[1].x + points[2].x) / 3;
  const cy = (points[0].y + points[1].y + points[2].y) / 3;
  return points.map((p) => {
    const dx = p.x - cx;
    const dy = p.y - cy;
    const len = Math.hypot(dx, dy);
    if (len === 0) return { x: p.x, y: p.y };
    return { x: p.x + (dx / len) * by, y: p.y + (dy / len) * by };
  });
}

/** The spine shading's stops [offset, css colour] for a crease depth of 20..100 %. */
export function spineStops(spine) {
  const c = (spine / 100) * 0.42;
  return [
    [0, 'rgba(0, 0, 0, 0)'],
    [0.38, `rgba(255, 255, 255, ${0.35 * c})`],
    [0.5, `rgba(0, 0, 0, ${c})`],
    [0.62, `rgba(255, 255, 255, ${0.25 * c})`],
    [1, 'rgba(0, 0, 0, 0)'],
  ];
}

/** The caption's font, colour and baseline point on a W × H canvas. */
export function captionLayout(scene, W, H) {
  const s = W / MOCKUP_WIDTH;
  return {
    font: `500 ${Math.max(10, Math.round(20 * s))}px "Space Grotesk", sans-serif`,
    color: rgb(scene.caption, 0.65),
    x: Math.round(0.06 * W),
    y: Math.round(H - 36 * s),
  };
}

/** The couple: the groom's and bride's names joined by " & ", else the document's name. */
export function coupleText(doc) {
  const names = [doc?.groomName, doc?.brideName].map((n) => (typeof n === 'string' ? n.trim() : '')).filter(Boolean);
  if (names.length > 0) return names.join(' & ');
  return typeof doc?.name === 'string' ? doc.name.trim() : '';
}

const isAlbumSpread = (s) => s?.surface === undefined || s?.surface === null || s?.surface === 'album';

/** The pages of the mockup: the album spreads, every spread when there are none. */
export function mockupPages(doc) {
  const spreads = Array.isArray(doc?.spreads) ? doc.spreads : [];
  const album = spreads.filter(isAlbumSpread);
  return album.length > 0 ? album : spreads;
}

/**
 * The spread's label as the page export names it (front cover, back cover,
 * the inner spread's page numbers, else its place), in `words` (export plan words).
 */
export function spreadLabel(doc, spread, words) {
  const kind = spreadSurfaceKind(spread);
  if (kind === 'frontCover') return words.frontCover;
  if (kind === 'backCover') return words.backCover;
  const pages = spreadPageNumbers(doc, spread.id);
  if (pages.length === 2) return words.pages(pages[0], pages[1]);
  return words.spread((doc?.spreads ?? []).findIndex((s) => s.id === spread.id) + 1);
}

/** Whether the spread is drawn with a fold: an inner two-page spread. */
export const spreadHasFold = (spread) => spreadSurfaceKind(spread) === 'innerSpread';

/**
 * The export's folder and file names: "{album} - mockup" and
 * "{album} - {page} - {scene}.png", each made safe for files as a whole (so
 * an album name with a separator writes no separator); "mockup" when the
 * album has no usable name.
 */
export function mockupExportNames(albumName, pageLabel, sceneName) {
  const album = sanitizeExportName(albumName ?? '', NAME_MAX_BYTES);
  if (album === '') return { folderName: 'mockup', fileName: 'mockup.png' };
  const folderName = sanitizeExportName(`${album} - mockup`, NAME_MAX_BYTES);
  const stem = sanitizeExportName(`${album} - ${pageLabel} - ${sceneName}`, NAME_MAX_BYTES - 4);
  return { folderName, fileName: `${stem || 'mockup'}.png` };
}
