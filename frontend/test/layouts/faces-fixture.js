// A generated wedding whose faces are known: each photo carries the face
// boxes a detector found (square in pixels, fractions of the photo) and the
// analysis record made from them as the core makes it (the union of the
// faces at least a quarter of the largest, the tiny-face and off-centre
// flags, a scene print per scene). `cutFaces` measures, on a designed
// document, how much of every known face its frame shows, with the frame's
// own outline (arch, circle, ellipse, rounded corners) and photo groups.

const MIN = 60000;

export function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** The analysis union of face boxes: faces of at least a quarter of the largest area. */
export function faceUnionOf(faces) {
  const A = faces.reduce((m, f) => Math.max(m, f.width * f.height), 0);
  const taking = faces.filter((f) => f.width * f.height >= 0.25 * A);
  if (taking.length === 0) return null;
  let x0 = 1;
  let y0 = 1;
  let x1 = 0;
  let y1 = 0;
  for (const f of taking) {
    x0 = Math.min(x0, f.x);
    y0 = Math.min(y0, f.y);
    x1 = Math.max(x1, f.x + f.width);
    y1 = Math.max(y1, f.y + f.height);
  }
  if (!(x0 < x1 && y0 < y1)) return null;
  const x = Math.min(1, Math.max(0, x0));
  const y = Math.min(1, Math.max(0, y0));
  return {
    x, y,
    width: Math.min(Math.max(x1 - x0, 0.02), Math.max(1 - x, 0.02)),
    height: Math.min(Math.max(y1 - y0, 0.02), Math.max(1 - y, 0.02)),
  };
}

/** A scene print: version 1, revision 7, 64 components near the scene's own, a Lab mean. */
function scenePrint(base, rand) {
  const bytes = new Uint8Array(69);
  bytes[0] = 1;
  bytes[1] = 7;
  for (let i = 0; i < 64; i += 1) bytes[2 + i] = (Math.max(-127, Math.min(127, Math.round(base[i] + (rand() - 0.5) * 16))) + 256) % 256;
  bytes[66] = 150;
  bytes[67] = 4;
  bytes[68] = 10;
  return Buffer.from(bytes).toString('base64');
}

/**
 * Faces of one photo of aspect a (width / height): none, one, two side by
 * side, or a group with a smaller face; a third of them near an edge.
 */
function facesFor(kind, a, rand) {
  const square = (h, x, y) => ({ x, y, width: h / a, height: h });
  const edgeX = (w) => (rand() < 0.5 ? 0.005 + rand() * 0.03 : 1 - w - 0.005 - rand() * 0.03);
  const placeX = (w, nearEdge) => (nearEdge ? edgeX(w) : 0.08 + rand() * Math.max(0, 0.84 - w));
  const placeY = (h) => 0.06 + rand() * Math.max(0, 0.5 - h);
  if (kind === 'none') return [];
  if (kind === 'one') {
    const h = 0.07 + rand() * 0.15;
    const f = square(h, 0, placeY(h));
    f.x = placeX(f.width, rand() < 0.35);
    return [f];
  }
  if (kind === 'two') {
    const h = 0.07 + rand() * 0.1;
    const w = h / a;
    const apart = w * (1.6 + rand() * 4);
    const span = Math.min(0.98, apart + w);
    const left = rand() < 0.3 ? (rand() < 0.5 ? 0.01 : 1 - span - 0.01) : 0.02 + rand() * Math.max(0, 0.96 - span);
    const y = placeY(h);
    const h2 = h * (0.85 + rand() * 0.3);
    return [square(h, left, y), square(h2, Math.min(1 - h2 / a, left + span - h2 / a), y + (rand() - 0.5) * 0.04)];
  }
  // A group of three or four with one face much smaller than the others.
  const n = 3 + Math.floor(rand() * 2);
  const h = 0.06 + rand() * 0.05;
  const w = h / a;
  const step = w * (1.3 + rand() * 0.6);
  const span = Math.min(0.96, step * (n - 1) + w);
  const left = 0.02 + rand() * Math.max(0, 0.96 - span);
  const y = placeY(h);
  return Array.from({ length: n }, (_, i) => {
    const size = i === n - 1 ? h * 0.45 : h * (0.9 + rand() * 0.2);
    return square(size, Math.min(1 - size / a, left + i * step), y + (rand() - 0.5) * 0.05);
  }).filter((f) => f.x >= 0 && f.x + f.width <= 1 && f.y + f.height <= 1);
}

/**
 * A wedding day of `count` photos in four scenes (getting ready, ceremony,
 * portraits, reception in the proportions), two thirds landscape.
 * Each analysis lists its faces, largest first, as the core answers; with
 * `listed` false only the face box, as photos analysed before that keep it.
 * Answers {assets, faces: Map(asset id → face boxes)}.
 */
export function weddingWithFaces({ count = 300, seed = 59, listed = true } = {}) {
  const rand = rng(seed);
  const shares = [220, 260, 200, 320];
  const total = shares.reduce((a, b) => a + b, 0);
  const sizes = shares.map((s) => Math.round((s * count) / total));
  sizes[3] += count - sizes.reduce((a, b) => a + b, 0);
  const assets = [];
  const faces = new Map();
  let minute = 0;
  sizes.forEach((size, scene) => {
    const base = Array.from({ length: 64 }, () => Math.round((rand() - 0.5) * 200));
    for (let i = 0; i < size; i += 1) {
      const portrait = rand() < 0.34;
      const [width, height] = portrait ? [4000, 6000] : [6000, 4000];
      const a = width / height;
      const r = rand();
      const kind = r < 0.18 ? 'none' : r < 0.55 ? 'one' : r < 0.85 ? 'two' : 'group';
      const list = facesFor(kind, a, rand);
      const union = faceUnionOf(list);
      const saliency = { saliencyCenter: { x: 0.5, y: 0.45 }, hasTinyFace: false, isOffCenter: false, sceneVector: scenePrint(base, rand) };
      if (union) {
        saliency.faceUnion = union;
        if (listed) saliency.faces = [...list].sort((p, q) => q.width * q.height - p.width * p.height);
        saliency.hasTinyFace = union.width < 0.065 || union.height < 0.085;
        saliency.isOffCenter = Math.hypot(union.x + union.width / 2 - 0.5, union.y + union.height / 2 - 0.5) > 0.17;
      }
      const id = `p${String(assets.length + 1).padStart(4, '0')}`;
      const rating = rand() < 0.3 ? 1 + Math.floor(rand() * 5) : 0;
      assets.push({
        id, name: `DSC_${id.slice(1)}.jpg`, originalPath: `/photos/Phong su cuoi/DSC_${id.slice(1)}.jpg`,
        width, height, rating, capturedAt: new Date(Date.UTC(2026, 9, 12, 6) + minute * MIN).toISOString(), saliency,
      });
      faces.set(id, list);
      minute += 1;
    }
    minute += 90;
  });
  return { assets, faces };
}

// ---------------------------------------------------------------------------
// Measuring

function insideOutline(shape, cornerRadius, W, H, x, y) {
  if (x < 0 || y < 0 || x > W || y > H) return false;
  const minSide = Math.min(W, H);
  const inCorner = (r, cx, cy, left, top) => {
    if (r <= 0) return true;
    const px = left ? cx + r : cx - r;
    const py = top ? cy + r : cy - r;
    const outsideX = left ? x < px : x > px;
    const outsideY = top ? y < py : y > py;
    if (!outsideX || !outsideY) return true;
    return (x - px) ** 2 + (y - py) ** 2 <= r * r;
  };
  const corners = (tl, tr, br, bl) => inCorner(tl, 0, 0, true, true) && inCorner(tr, W, 0, false, true)
    && inCorner(br, W, H, false, false) && inCorner(bl, 0, H, true, false);
  switch (shape) {
    case 'arch': {
      const r = Math.min(W / 2, H);
      return corners(r, r, 0, 0);
    }
    case 'circle':
      return (x - W / 2) ** 2 + (y - H / 2) ** 2 <= (minSide / 2) ** 2;
    case 'ellipse':
      return ((x - W / 2) / (W / 2)) ** 2 + ((y - H / 2) / (H / 2)) ** 2 <= 1;
    case 'rounded': {
      const r = Math.min(minSide / 2, cornerRadius > 0 ? cornerRadius : 0.12 * minSide);
      return corners(r, r, r, r);
    }
    default: {
      const r = Math.min(minSide / 2, Math.max(0, cornerRadius ?? 0));
      return corners(r, r, r, r);
    }
  }
}

/** The photo's rectangle over a box (cover placement with the content fields). */
function placed(box, aspect, fields) {
  let w = box.width;
  let h = box.width / aspect;
  if (h < box.height) {
    h = box.height;
    w = box.height * aspect;
  }
  const s = Number.isFinite(fields.contentScale) ? Math.max(0.05, fields.contentScale) : 1;
  w *= s;
  h *= s;
  const cl = (v, lim) => Math.max(-lim, Math.min(lim, Number.isFinite(v) ? v : 0));
  const ox = cl(fields.contentOffsetX, Math.abs(w - box.width) / 2);
  const oy = cl(fields.contentOffsetY, Math.abs(h - box.height) / 2);
  return { x: box.x + box.width / 2 - w / 2 + ox, y: box.y + box.height / 2 - h / 2 + oy, width: w, height: h };
}

const GRID = 10;

/**
 * Every known face of every photo placed on the album spreads, with the
 * share of its box its frames show: [{spread, assetId, face, visible}].
 * Frames of one photo group show the photo through their common window.
 */
export function faceVisibility(document, faces) {
  const assets = new Map(document.assets.map((a) => [a.id, a]));
  const out = [];
  for (const spread of document.spreads) {
    const frames = spread.nodes.filter((n) => n.type === 'photo' && n.isBackground !== true && !n.echoOf && n.assetId);
    const groups = new Map();
    for (const f of frames) {
      const key = f.photoGroupId || f.id;
      if (!groups.has(key)) groups.set(key, []);
      groups.get(key).push(f);
    }
    for (const members of groups.values()) {
      const asset = assets.get(members[0].assetId);
      const known = faces.get(members[0].assetId) ?? [];
      if (!asset || known.length === 0) continue;
      const x0 = Math.min(...members.map((m) => m.transform.x));
      const y0 = Math.min(...members.map((m) => m.transform.y));
      const x1 = Math.max(...members.map((m) => m.transform.x + m.transform.width));
      const y1 = Math.max(...members.map((m) => m.transform.y + m.transform.height));
      const window = { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
      const photo = placed(window, asset.width / asset.height, members[0]);
      for (const face of known) {
        const fx = members[0].flipX ? 1 - face.x - face.width : face.x;
        let seen = 0;
        for (let i = 0; i < GRID; i += 1) {
          for (let j = 0; j < GRID; j += 1) {
            const px = photo.x + (fx + ((i + 0.5) / GRID) * face.width) * photo.width;
            const py = photo.y + (face.y + ((j + 0.5) / GRID) * face.height) * photo.height;
            const shown = members.some((m) => insideOutline(m.frameShape ?? 'rect', m.cornerRadius ?? 0, m.transform.width, m.transform.height,
              px - m.transform.x, py - m.transform.y));
            if (shown) seen += 1;
          }
        }
        out.push({ spread: spread.id, assetId: asset.id, face, visible: seen / (GRID * GRID) });
      }
    }
  }
  return out;
}

/** Counts over a designed document: faces, cut faces, faces less than half inside, photos and spreads with a cut face. */
export function cutFaces(document, faces) {
  const all = faceVisibility(document, faces);
  const cut = all.filter((f) => f.visible < 0.95);
  const half = all.filter((f) => f.visible < 0.5);
  return {
    faces: all.length,
    cut: cut.length,
    lessThanHalf: half.length,
    photos: new Set(cut.map((f) => f.assetId)).size,
    spreads: new Set(cut.map((f) => f.spread)).size,
    list: cut,
  };
}

/** The faces that take part in the analysis union (at least a quarter of the largest face's area). */
export const unionFaces = (list) => {
  const A = list.reduce((m, f) => Math.max(m, f.width * f.height), 0);
  return list.filter((f) => f.width * f.height >= 0.25 * A);
};

/**
 * Whether some offsets of the photo in a lone frame, or over the window of a
 * photo group's members (each face inside one member), at the frame's own
 * scale, show all the given faces whole (a grid of 41 × 41 offsets).
 */
export function wholeFramingExists(nodes, asset, list) {
  const members = Array.isArray(nodes) ? nodes : [nodes];
  const node = members[0];
  const x0 = Math.min(...members.map((m) => m.transform.x));
  const y0 = Math.min(...members.map((m) => m.transform.y));
  const W = Math.max(...members.map((m) => m.transform.x + m.transform.width)) - x0;
  const H = Math.max(...members.map((m) => m.transform.y + m.transform.height)) - y0;
  const aspect = asset.width / asset.height;
  const at = placed({ x: 0, y: 0, width: W, height: H }, aspect, { contentScale: node.contentScale, contentOffsetX: 0, contentOffsetY: 0 });
  const limX = Math.abs(at.width - W) / 2;
  const limY = Math.abs(at.height - H) / 2;
  const inMember = (px, py) => members.some((m) => insideOutline(m.frameShape ?? 'rect', m.cornerRadius ?? 0, m.transform.width, m.transform.height,
    px - (m.transform.x - x0), py - (m.transform.y - y0)));
  const shows = (ox, oy) => list.every((face) => {
    const fx = node.flipX ? 1 - face.x - face.width : face.x;
    // Whole in one member: every sample point inside the member that holds the face's centre.
    const cx = at.x + ox + (fx + face.width / 2) * at.width;
    const cy = at.y + oy + (face.y + face.height / 2) * at.height;
    const home = members.find((m) => cx >= m.transform.x - x0 && cx <= m.transform.x - x0 + m.transform.width
      && cy >= m.transform.y - y0 && cy <= m.transform.y - y0 + m.transform.height);
    if (!home) return false;
    let seen = 0;
    for (let i = 0; i < GRID; i += 1) {
      for (let j = 0; j < GRID; j += 1) {
        const px = at.x + ox + (fx + ((i + 0.5) / GRID) * face.width) * at.width;
        const py = at.y + oy + (face.y + ((j + 0.5) / GRID) * face.height) * at.height;
        if (members.length === 1 ? inMember(px, py) : insideOutline(home.frameShape ?? 'rect', home.cornerRadius ?? 0, home.transform.width,
          home.transform.height, px - (home.transform.x - x0), py - (home.transform.y - y0))) seen += 1;
      }
    }
    return seen / (GRID * GRID) >= 0.95;
  });
  for (let i = 0; i <= 40; i += 1) for (let j = 0; j <= 40; j += 1) if (shows(-limX + (limX * i) / 20, -limY + (limY * j) / 20)) return true;
  return false;
}

/**
 * Faces the design cuts to less than half though another framing of the same
 * photo in the same frame or photo group (any offsets at its scale) keeps them whole
 * together with every face the design keeps whole. Only the faces the
 * analysis merges into its face box count; the smaller ones are listed apart.
 */
export function missedFaces(document, faces) {
  const vis = faceVisibility(document, faces);
  const assets = new Map(document.assets.map((a) => [a.id, a]));
  const missed = [];
  const small = [];
  for (const f of vis) {
    if (f.visible >= 0.5) continue;
    const spread = document.spreads.find((s) => s.id === f.spread);
    const node = spread.nodes.find((n) => n.assetId === f.assetId && n.type === 'photo' && n.isBackground !== true && !n.echoOf);
    const members = node.photoGroupId ? spread.nodes.filter((n) => n.photoGroupId === node.photoGroupId) : [node];
    const list = unionFaces(faces.get(f.assetId));
    if (!list.includes(f.face)) {
      small.push(f);
      continue;
    }
    const kept = vis.filter((v) => v.assetId === f.assetId && v.spread === f.spread && v.visible >= 0.95).map((v) => v.face);
    if (wholeFramingExists(members, assets.get(f.assetId), [...kept, f.face])) missed.push(f);
  }
  return { missed, small };
}
