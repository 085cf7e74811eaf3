#!/usr/bin/env node
// Writes the film overlay images (light leaks, dust and scratches, borders)
// under the folder given: vault-assets/overlays/<12 hex>.png at the sizes of
// the overlay table, and a small vault-assets/overlays-preview/<12 hex>.webp
// of each. Every picture is drawn here from a few formulas (glows, rings,
// streaks, specks, frame shapes); the output is the same on every run.
// Leaks and dust are opaque on black (the grade screens them over the
// photo); borders are opaque frames around a transparent window.
//
//   node generate_overlays.mjs <resource folder>      (CONVERT=<ImageMagick convert> for the previews)
import { mkdirSync, renameSync, rmSync, writeFileSync, mkdtempSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { filmOverlays } from '../frontend/src/render/film-overlays.js';

const PREVIEW_EDGE = 240;

// ---------------------------------------------------------------------------
// PNG (RGBA, 8 bits, "up" filter on every row)

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const out = Buffer.alloc(body.length + 8);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc32(body), body.length + 4);
  return out;
}
function encodePng(width, height, rgba) {
  const stride = width * 4;
  const raw = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y += 1) {
    const o = y * (stride + 1);
    raw[o] = 2;
    for (let i = 0; i < stride; i += 1) {
      const above = y > 0 ? rgba[(y - 1) * stride + i] : 0;
      raw[o + 1 + i] = (rgba[y * stride + i] - above) & 0xff;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 6 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// ---------------------------------------------------------------------------
// Shapes, in coordinates u, v of 0..1 across the picture and a = height/width

const clamp01 = (x) => (x < 0 ? 0 : x > 1 ? 1 : x);
const smooth = (a, b, x) => {
  const t = clamp01((x - a) / (b - a));
  return t * t * (3 - 2 * t);
};
const glow = (d, r) => Math.exp(-((d / r) ** 2));
function hash(x, y, seed) {
  let h = Math.imul(x | 0, 374761393) + Math.imul(y | 0, 668265263) + Math.imul(seed, 2246822519);
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  return ((h ^ (h >>> 16)) >>> 0) / 4294967296;
}
function noise(x, y, seed) {
  const ix = Math.floor(x);
  const iy = Math.floor(y);
  const fx = x - ix;
  const fy = y - iy;
  const ux = fx * fx * (3 - 2 * fx);
  const uy = fy * fy * (3 - 2 * fy);
  const a = hash(ix, iy, seed);
  const b = hash(ix + 1, iy, seed);
  const c = hash(ix, iy + 1, seed);
  const d = hash(ix + 1, iy + 1, seed);
  return a + (b - a) * ux + (c - a) * uy + (a - b - c + d) * ux * uy;
}
/** Distance of (u, v) from the segment p–q. */
function segment(u, v, [px, py], [qx, qy]) {
  const dx = qx - px;
  const dy = qy - py;
  const t = clamp01(((u - px) * dx + (v - py) * dy) / (dx * dx + dy * dy));
  return Math.hypot(u - px - t * dx, v - py - t * dy);
}
const add = (c, colour, k) => {
  c[0] += colour[0] * k;
  c[1] += colour[1] * k;
  c[2] += colour[2] * k;
};

// Leaks: colour on black. y runs down the picture; a is height / width.
const LEAKS = {
  cyan: (u, v, c) => add(c, [0.15, 0.85, 1], glow(1 - u, 0.38) * (0.65 + 0.35 * Math.sin(v * 7.1 + 0.4))),
  redLeft: (u, v, c) => add(c, [1, 0.22, 0.08], glow(u, 0.33) * (0.7 + 0.3 * Math.sin(v * 5.3))),
  red: (u, v, c) => add(c, [1, 0.3, 0.1], glow(u - 0.5 + 0.08 * Math.sin(v * 4), 0.22) * 0.95),
  redRight: (u, v, c) => add(c, [1, 0.2, 0.12], glow(1 - u, 0.33) * (0.7 + 0.3 * Math.cos(v * 5.9))),
  aura: (u, v, c, a) => {
    const r = Math.hypot(u - 0.5, (v - 0.45) * a);
    const angle = Math.atan2((v - 0.45) * a, u - 0.5);
    const ring = glow(r - 0.34, 0.11);
    add(c, [1, 0.45 + 0.3 * Math.sin(angle * 2), 0.55 + 0.4 * Math.cos(angle)], ring * 0.9);
  },
  warmClassic: (u, v, c, a) => add(c, [1, 0.55, 0.15], glow(Math.hypot(u, v * a), 0.75) * 0.95),
  lensFlare: (u, v, c, a) => {
    add(c, [1, 0.85, 0.6], glow(Math.hypot(u - 0.22, (v - 0.18) * a), 0.12));
    for (const [t, r, colour] of [[0.35, 0.05, [0.5, 0.8, 1]], [0.55, 0.09, [0.9, 0.5, 0.9]], [0.78, 0.04, [0.6, 1, 0.6]], [0.95, 0.14, [1, 0.6, 0.3]]]) {
      const cx = 0.22 + (0.8 - 0.22) * t;
      const cy = (0.18 + (0.85 - 0.18) * t) * a;
      add(c, colour, smooth(r, r * 0.8, Math.hypot(u - cx, v * a - cy)) * 0.35);
    }
    add(c, [1, 0.8, 0.55], glow(segment(u, v * a, [0, 0.18 * a], [1, 0.18 * a]), 0.008) * 0.6);
  },
  ember: (u, v, c, a) => {
    add(c, [1, 0.42, 0.08], glow(1 - v, 0.35) * 0.9);
    const cx = Math.floor(u * 60);
    const cy = Math.floor(v * a * 60);
    if (hash(cx, cy, 7) > 0.93) {
      const d = Math.hypot(u * 60 - cx - 0.5, v * a * 60 - cy - 0.5);
      add(c, [1, 0.6, 0.2], smooth(0.3, 0.1, d) * (1 - v * 0.6));
    }
  },
  haloid: (u, v, c, a) => {
    const r = Math.hypot(u - 0.5, (v - 0.3) * a);
    add(c, [0.85, 0.88, 0.95], glow(r - 0.22, 0.06) * 0.8 + glow(r, 0.12) * 0.35);
  },
  lumen: (u, v, c) => add(c, [1, 0.93, 0.8], glow(v, 0.45) * (0.75 + 0.25 * Math.sin(u * 3.1))),
  streak: (u, v, c, a) => {
    const d = segment(u, v * a, [-0.1, 0.9 * a], [1.1, 0.15 * a]);
    add(c, [1, 0.62, 0.25], glow(d, 0.07) + glow(d, 0.22) * 0.35);
  },
};

function dust(u, v, c, a) {
  // Specks: one possible speck per grid cell, of varied size and brightness.
  const n = 90;
  const cx = Math.floor(u * n);
  const cy = Math.floor(v * a * n);
  const h = hash(cx, cy, 3);
  if (h > 0.86) {
    const r = 0.08 + 0.3 * hash(cx, cy, 4);
    const d = Math.hypot(u * n - cx - 0.5, v * a * n - cy - 0.5);
    add(c, [1, 1, 1], smooth(r, r * 0.6, d) * (0.4 + 0.6 * hash(cx, cy, 5)));
  }
  // Long scratches running down the film, slightly wavy.
  for (const [x0, w, k] of [[0.18, 0.0012, 0.9], [0.43, 0.0008, 0.6], [0.71, 0.0015, 0.8], [0.86, 0.0007, 0.5]]) {
    const x = x0 + 0.01 * Math.sin(v * 9 + x0 * 20);
    const fade = smooth(0.2, 0.45, noise(x0 * 10, v * 6, 9));
    add(c, [1, 1, 1], smooth(w, w * 0.4, Math.abs(u - x)) * k * fade);
  }
  // A few hairs: short curved strokes.
  for (let i = 0; i < 6; i += 1) {
    const hx = hash(i, 1, 11);
    const hy = hash(i, 2, 11);
    const bend = 0.04 * Math.sin((u - hx) * 40 + i);
    const d = Math.abs(v * a - hy * a - bend);
    const span = smooth(0.06, 0.04, Math.abs(u - hx));
    add(c, [0.9, 0.9, 0.9], smooth(0.0016, 0.0006, d) * span * 0.8);
  }
}

/**
 * Borders: [r, g, b, coverage] of the frame at (u, v); the window inside is
 * transparent. Insets are fractions of the width (l, r) and of the height (t, b).
 */
const inside = (u, v, [l, t, r, b]) => u > l && u < 1 - r && v > t && v < 1 - b;
const edgeRough = (u, v, seed, amount) => (noise(u * 40, v * 40, seed) - 0.5) * amount;
function roughFrame(u, v, insets, seed, amount) {
  const [l, t, r, b] = insets;
  const d = Math.min(u - l, 1 - r - u, v - t, 1 - b - v) + edgeRough(u, v, seed, amount);
  return d > 0 ? 0 : 1;
}
const BORDERS = {
  rebate: (u, v, a) => {
    if (inside(u, v, [0.12, 0.04, 0.12, 0.04])) return [0, 0, 0, 0];
    const side = u < 0.12 ? u : 1 - u;
    const holeRow = ((v * a * 14) % 1 + 1) % 1;
    const hole = side > 0.03 && side < 0.08 && holeRow > 0.3 && holeRow < 0.7;
    return hole ? [0.93, 0.88, 0.78, 1] : [0.2, 0.1, 0.05, 1];
  },
  instant1: (u, v) => (inside(u, v, [0.06, 0.06, 0.06, 0.18]) ? [0, 0, 0, 0] : [0.97, 0.96, 0.93, 1]),
  instant2: (u, v) => {
    if (inside(u, v, [0.08, 0.07, 0.08, 0.16])) return [0, 0, 0, 0];
    const tone = 0.92 + 0.03 * noise(u * 30, v * 30, 21);
    return [tone, tone * 0.98, tone * 0.94, 1];
  },
  contactSheet: (u, v, a) => {
    if (inside(u, v, [0.07, 0.06, 0.07, 0.06])) return [0, 0, 0, 0];
    const mark = Math.abs(((v * a * 9) % 1) - 0.5) < 0.02 && (u < 0.04 || u > 0.96);
    return mark ? [0.85, 0.75, 0.3, 1] : [0.04, 0.04, 0.04, 1];
  },
  colorLab: (u, v) => {
    if (inside(u, v, [0.05, 0.05, 0.05, 0.05])) return [0, 0, 0, 0];
    const keyline = !inside(u, v, [0.045, 0.045, 0.045, 0.045]);
    return keyline && inside(u, v, [0.04, 0.04, 0.04, 0.04]) ? [0.05, 0.05, 0.05, 1] : [1, 1, 1, 1];
  },
  filmGate: (u, v) => {
    const k = roughFrame(u, v, [0.05, 0.05, 0.05, 0.05], 31, 0.03);
    return [0.02, 0.02, 0.02, k];
  },
  oxide: (u, v) => {
    const k = roughFrame(u, v, [0.07, 0.06, 0.07, 0.06], 41, 0.06);
    const tone = 0.12 + 0.06 * noise(u * 12, v * 12, 42);
    return [tone * 1.3, tone, tone * 0.6, k];
  },
  mediumFormat: (u, v, a) => {
    if (inside(u, v, [0.06, 0.05, 0.06, 0.05])) {
      // Two small notches cut into the window's left edge.
      const notch = u < 0.075 && (Math.abs(v - 0.3) < 0.015 || Math.abs(v - 0.36) < 0.008);
      return notch ? [0.03, 0.03, 0.03, 1] : [0, 0, 0, 0];
    }
    return [0.03, 0.03, 0.03, 1];
  },
  darkroomProof: (u, v) => {
    const k = roughFrame(u, v, [0.08, 0.07, 0.08, 0.07], 51, 0.09);
    return [0.01, 0.01, 0.01, k];
  },
  fineArtRebate: (u, v) => {
    if (inside(u, v, [0.04, 0.035, 0.04, 0.035])) return [0, 0, 0, 0];
    const line = !inside(u, v, [0.03, 0.026, 0.03, 0.026]) && inside(u, v, [0.028, 0.024, 0.028, 0.024]);
    return line ? [0.9, 0.9, 0.9, 1] : [0.05, 0.05, 0.05, 1];
  },
};

/** The RGBA pixels of one overlay at width × height. */
function draw(overlay, width, height) {
  const rgba = new Uint8Array(width * height * 4);
  const a = height / width;
  const c = [0, 0, 0];
  const byte = (x) => Math.round(clamp01(x) * 255);
  for (let y = 0; y < height; y += 1) {
    const v = (y + 0.5) / height;
    for (let x = 0; x < width; x += 1) {
      const u = (x + 0.5) / width;
      const o = (y * width + x) * 4;
      if (overlay.kind === 'border') {
        const frame = BORDERS[overlay.name](u, v, a);
        rgba[o] = byte(frame[0]);
        rgba[o + 1] = byte(frame[1]);
        rgba[o + 2] = byte(frame[2]);
        rgba[o + 3] = byte(frame[3]);
        continue;
      }
      c[0] = 0;
      c[1] = 0;
      c[2] = 0;
      if (overlay.kind === 'dust') dust(u, v, c, a);
      else LEAKS[overlay.name](u, v, c, a);
      rgba[o] = byte(c[0]);
      rgba[o + 1] = byte(c[1]);
      rgba[o + 2] = byte(c[2]);
      rgba[o + 3] = 255;
    }
  }
  return rgba;
}

function writeAtomically(file, bytes) {
  writeFileSync(`${file}.tmp`, bytes);
  renameSync(`${file}.tmp`, file);
}

function main() {
  const root = process.argv[2];
  if (!root) {
    console.error('usage: generate_overlays.mjs <resource folder>');
    process.exit(2);
  }
  const convert = process.env.CONVERT || 'convert';
  const full = join(root, 'vault-assets', 'overlays');
  const previews = join(root, 'vault-assets', 'overlays-preview');
  mkdirSync(full, { recursive: true });
  mkdirSync(previews, { recursive: true });
  const scratch = mkdtempSync(join(tmpdir(), 'nubo-overlays-'));
  try {
    for (const overlay of filmOverlays) {
      const hex = overlay.id.slice('ovl-'.length);
      if (overlay.kind !== 'border' && overlay.kind !== 'dust' && !LEAKS[overlay.name]) throw new Error(`No drawing for ${overlay.name}`);
      writeAtomically(join(full, `${hex}.png`), encodePng(overlay.width, overlay.height, draw(overlay, overlay.width, overlay.height)));
      const scale = PREVIEW_EDGE / Math.max(overlay.width, overlay.height);
      const pw = Math.round(overlay.width * scale);
      const ph = Math.round(overlay.height * scale);
      const small = join(scratch, `${hex}.png`);
      writeFileSync(small, encodePng(pw, ph, draw(overlay, pw, ph)));
      const webp = join(previews, `${hex}.webp`);
      execFileSync(convert, [small, '-strip', '-quality', '82', '-define', 'webp:method=4', `${webp}.tmp.webp`]);
      renameSync(`${webp}.tmp.webp`, webp);
    }
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

main();
