#!/usr/bin/env node
// Writes the built-in template catalog and the overlay catalog.
//
//   node generate_vault_catalog.mjs --modules <folder>     the two front-end modules
//   node generate_vault_catalog.mjs --assets <resources>   lettering and ornament PNGs + WebP previews
//
// Layouts come from a seeded guillotine split of each page with margins and
// gutters: frames never overlap and never cross the fold of a spread, except
// the panoramas, which are two grouped frames meeting at the fold. Lettering
// and ornaments are SVG drawn here and rendered by rsvg-convert; previews are
// made by ImageMagick (at most 640 px, WebP quality 88). The film overlays of
// the grade are listed too (their pictures come from generate_overlays.mjs).
// Every run gives the same bytes; an entry the loader would drop fails the run.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdirSync, renameSync, writeFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { filmOverlays } from '../frontend/src/render/film-overlays.js';
import { checkOverlayEntry, checkTemplateEntry } from '../frontend/src/templates/catalog/checks.js';

// ---------------------------------------------------------------------------
// Seeded numbers

function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const seedOf = (text) => createHash('sha256').update(text).digest().readUInt32BE(0);
const hash12 = (text) => createHash('sha256').update(text).digest('hex').slice(0, 12);
const r4 = (v) => Math.round(v * 10000) / 10000;

// ---------------------------------------------------------------------------
// Overlay artwork (SVG)

// Lettering in pairs: the Vietnamese line a template shows in the Vietnamese
// window and its English counterpart for the English window, each with its
// font (the Vietnamese ones are set in faces that draw its marks).
const TYPO_PAIRS = [
  ['cover-title', ['Mãi mãi bên nhau', 'Yrsa'], ['Forever', 'Great Vibes']],
  ['cover-title', ['Ngày chung đôi', 'Yrsa'], ['Our Wedding', 'Yrsa']],
  ['cover-title', ['CHUYỆN TÌNH YÊU', 'Inter'], ['LOVE STORY', 'Bebas Neue']],
  ['cover-title', ['Trăm năm hạnh phúc', 'Comfortaa'], ['Happily Ever After', 'Yrsa']],
  ['cover-title', ['LỄ CƯỚI', 'Inter'], ['THE WEDDING', 'Bebas Neue']],
  ['title', ['Tân hôn', 'Yrsa'], ['Just Married', 'Yrsa']],
  ['title', ['Lưu giữ ngày vui', 'Yrsa'], ['Save the Date', 'Yrsa']],
  ['title', ['Lễ Vu Quy', 'Yrsa'], ['Hello Love', 'Comfortaa']],
  ['title', ['Lễ Thành Hôn', 'Yrsa'], ['THE BEGINNING', 'Bebas Neue']],
  ['title', ['Yêu thương', 'Yrsa'], ['With All My Heart', 'Yrsa']],
  ['title', ['Gia đình', 'Quicksand'], ['Family', 'Quicksand']],
  ['subtitle', ['hai trái tim, một nhịp đập', 'Yrsa'], ['together is a beautiful place to be', 'Yrsa']],
  ['subtitle', ['MỘT CHƯƠNG MỚI', 'Inter'], ['CHAPTER ONE', 'Inter']],
  ['subtitle', ['TRỌN YÊU THƯƠNG', 'Inter'], ['WITH LOVE', 'Bebas Neue']],
  ['subtitle', ['ngày đẹp nhất', 'Quicksand'], ['the best day ever', 'Quicksand']],
  ['subtitle', ['khoảnh khắc nhỏ', 'Comfortaa'], ['a little moment', 'Comfortaa']],
  ['subtitle', ['KỶ NIỆM', 'Inter'], ['MEMORIES', 'Bebas Neue']],
];
/** Every lettering drawn, both languages: [subCategory, text, family, language, pair index]. */
const TYPO = TYPO_PAIRS.flatMap(([sub, vi, en], pair) => [[sub, ...vi, 'vi', pair], [sub, ...en, 'en', pair]]);

function typoArt(sub, text, family, i) {
  const italic = family === 'Yrsa' && i % 2 === 0;
  const size = sub === 'cover-title' ? 150 : sub === 'title' ? 110 : 56;
  const width = Math.max(240, Math.round(text.length * size * (family === 'Bebas Neue' ? 0.42 : 0.52)) + 80);
  const height = Math.round(size * 1.6);
  const colours = ['#2b2420', '#8a6a4f', '#ffffff', '#5a4636', '#b08d57'];
  const fill = colours[i % colours.length];
  const spacing = sub === 'subtitle' ? ' letter-spacing="4"' : '';
  const escaped = text.replace(/&/g, '&amp;').replace(/</g, '&lt;');
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">`
    + `<text x="${width / 2}" y="${Math.round(height * 0.68)}" font-family="${family}" font-size="${size}"${italic ? ' font-style="italic"' : ''}`
    + ` text-anchor="middle" fill="${fill}"${spacing}>${escaped}</text></svg>`;
  return { svg, width, height, text: { text, fontName: family, fontSize: size, color: fill, align: 'center', trackingEm: sub === 'subtitle' ? 0.07 : 0, leading: 1.2, vertical: false, allCaps: text === text.toUpperCase(), horizontalScale: 1, verticalScale: 1, rotationDeg: 0 } };
}

function accentArt(i) {
  const w = 800;
  const h = 240;
  const c = ['#b08d57', '#2b2420', '#8a6a4f', '#c9a27e', '#ffffff', '#6d7f6a'][i % 6];
  const n = 3 + (i % 5);
  const leaves = Array.from({ length: n }, (_, k) => {
    const x = 400 + (k - (n - 1) / 2) * 60;
    return `<ellipse cx="${x}" cy="120" rx="22" ry="9" transform="rotate(${(k % 2 ? 35 : -35) + i * 7} ${x} 120)" fill="${c}"/>`;
  }).join('');
  const curve = `<path d="M40 120 C 200 ${40 + i * 9} 600 ${200 - i * 9} 760 120" stroke="${c}" stroke-width="${3 + (i % 3)}" fill="none" stroke-linecap="round"/>`;
  const heart = i % 3 === 0 ? `<path d="M400 95 C 380 70 345 85 360 115 L400 150 L440 115 C 455 85 420 70 400 95 Z" fill="${c}"/>` : '';
  const dots = i % 4 === 1 ? [80, 720].map((x) => `<circle cx="${x}" cy="120" r="10" fill="${c}"/>`).join('') : '';
  return { svg: `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}">${curve}${leaves}${heart}${dots}</svg>`, width: w, height: h };
}

function frameArt(i) {
  const w = 1000;
  const h = i % 2 ? 1250 : 1000;
  const c = ['#b08d57', '#2b2420', '#ffffff', '#8a6a4f', '#c9a27e', '#6d7f6a'][i % 6];
  const inset = 40 + i * 6;
  const rounded = i % 3 === 1 ? ` rx="${60}"` : '';
  const outer = `<rect x="${inset}" y="${inset}" width="${w - 2 * inset}" height="${h - 2 * inset}"${rounded} fill="none" stroke="${c}" stroke-width="${4 + (i % 4) * 2}"/>`;
  const inner = i % 2 === 0 ? `<rect x="${inset + 18}" y="${inset + 18}" width="${w - 2 * inset - 36}" height="${h - 2 * inset - 36}"${rounded} fill="none" stroke="${c}" stroke-width="2"/>` : '';
  const corners = [[inset, inset], [w - inset, inset], [inset, h - inset], [w - inset, h - inset]]
    .map(([x, y]) => `<circle cx="${x}" cy="${y}" r="${12 + i}" fill="${c}"/>`).join('');
  return { svg: `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}">${outer}${inner}${corners}</svg>`, width: w, height: h };
}

const ACCENT_NAMES = ['Leaf garland', 'Laurel line', 'Heart flourish', 'Olive sprig', 'Petal row', 'Divider swirl', 'Vine', 'Fern line', 'Gold sprig', 'Dot divider', 'Bloom row', 'Soft swash'];
const FRAME_NAMES = ['Fine frame', 'Double line frame', 'Rounded frame', 'Gold frame', 'Card frame', 'Sage frame', 'Thin frame', 'Portrait frame'];

/** Every drawn overlay: {entry, svg}; lettering also carries its language and pair. */
function drawnOverlays() {
  const out = [];
  const add = (kind, subCategory, name, art, extra = {}) => {
    const hash = hash12(art.svg);
    out.push({
      svg: art.svg,
      text: art.text,
      ...extra,
      entry: { id: `ovl-${hash}`, hash, url: `/vault-assets/overlays/${hash}.png`, name, kind, subCategory, width: art.width, height: art.height },
    });
  };
  TYPO.forEach(([sub, text, family, language, pair], i) => add('typo', sub, text, typoArt(sub, text, family, i), { language, pair }));
  ACCENT_NAMES.forEach((name, i) => add('element', 'accent', name, accentArt(i)));
  FRAME_NAMES.forEach((name, i) => add('element', 'frame', name, frameArt(i)));
  return out;
}

const FILM_SUB = { leak: 'light-leak', dust: 'accent', border: 'frame' };
function filmEntries() {
  return filmOverlays.map((o) => {
    const hash = o.id.slice(4);
    return { id: o.id, hash, url: `/vault-assets/overlays/${hash}.png`, name: o.label.en, kind: 'element', subCategory: FILM_SUB[o.kind], width: o.width, height: o.height };
  });
}

// ---------------------------------------------------------------------------
// Layouts

/** Splits a rectangle (physical units) into n boxes with gutter g. */
function partition(rect, n, g, rand) {
  if (n <= 1) return [rect];
  const horizontal = rect.w >= rect.h * (0.8 + rand() * 0.4);
  const parts = n >= 6 && rand() < 0.5 ? 3 : 2;
  const counts = [];
  let left = n;
  for (let p = parts; p > 0; p -= 1) {
    const c = p === 1 ? left : Math.max(1, Math.round(left / p + (rand() - 0.5)));
    counts.push(Math.min(c, left - (p - 1)));
    left -= counts[counts.length - 1];
  }
  const total = counts.reduce((a, b) => a + b, 0);
  const out = [];
  const span = (horizontal ? rect.w : rect.h) - g * (parts - 1);
  let at = horizontal ? rect.x : rect.y;
  counts.forEach((c) => {
    const size = span * (c / total);
    const sub = horizontal ? { x: at, y: rect.y, w: size, h: rect.h } : { x: rect.x, y: at, w: rect.w, h: size };
    out.push(...partition(sub, c, g, rand));
    at += size + g;
  });
  return out;
}

const SHAPES = ['arch', 'circle', 'ellipse', 'rounded'];
/** The least distance of texts and ornaments from the top and bottom edges, as a share of the height. */
export const SAFE_EDGE = 0.045;

/** Slots for one page area (physical units, canvas aspect A), as fractions of the canvas. */
function pageSlots(area, n, A, rand, { shapes }) {
  const margin = 0.07 + rand() * 0.03;
  const g = 0.018 + rand() * 0.012;
  const inner = { x: area.x + margin, y: area.y + margin, w: area.w - 2 * margin, h: area.h - 2 * margin };
  return partition(inner, n, g, rand).map((b) => {
    const slot = { x: r4(b.x / A), y: r4(b.y), w: r4(b.w / A), h: r4(b.h) };
    if (shapes && n <= 4 && rand() < 0.35) {
      const s = SHAPES[Math.floor(rand() * SHAPES.length)];
      if (s === 'circle') {
        const d = Math.min(b.w, b.h);
        return { x: r4((b.x + (b.w - d) / 2) / A), y: r4(b.y + (b.h - d) / 2), w: r4(d / A), h: r4(d), s };
      }
      return { ...slot, s };
    }
    if (rand() < 0.1) return { ...slot, rx: 0.04 };
    return slot;
  });
}

const LIBRARIES = {
  kelo: { pack: 'kelo', style: 'phong-su', categories: ['kelo'] },
  'phong-su': { pack: 'editorial', style: 'phong-su', categories: ['wedding', 'magazine', 'editorial', 'fashion'] },
  'truyen-thong': { pack: 'studio', style: 'truyen-thong', categories: ['wedding', 'family', 'baby'] },
  'co-ban': { pack: 'studio', style: 'co-ban', categories: ['minimal', 'wedding', 'family'] },
};
const PAPERS = ['#ffffff', '#f7f3ee', '#f2ece4', '#fbfaf7', '#1f1d1b', '#efe9e1'];
// Every text a template writes is Vietnamese, with its English form beside it
// for the English window ([vi, en]). Titles never look like a couple's names
// or a date, so inserting a template binds only the lines meant for them.
const TITLES = [
  ['Chuyện tình mình', 'Our Story'], ['Ngày chung đôi', 'Our Wedding Day'], ['Mãi mãi bên nhau', 'Forever & Always'], ['Mãi yêu', 'Always'],
  ['Lễ thành hôn', 'The Wedding Day'], ['Trăm năm', 'A Lifetime'], ['Thư tình', 'Love Notes'], ['Hạnh phúc', 'Happiness'],
];
const FONTS = ['"Cormorant Garamond", serif', '"Playfair Display", serif', '"Great Vibes", cursive', 'Montserrat, sans-serif'];
// Sample couples and dates, written as a designer would: inserting a template
// binds them to the album's own names and wedding date, and where an album has
// none yet they give way to placeholder words, so the samples only show in the
// template browser. The dates take the forms of their language (a Vietnamese
// album reads no month names and no ISO dates).
const COUPLES = [['Minh Anh', 'Thu Hà'], ['Quốc Bảo', 'Ngọc Lan'], ['Đức Huy', 'Mai Chi'], ['Hoàng Nam', 'Bảo Ngọc'], ['Tuấn Kiệt', 'Phương Thảo']];
const COUPLE_JOINS = [' & ', ' ♥ ', ' + '];
const DATES = [
  ['12.10.2026', '12.10.2026'], ['12 / 10 / 2026', '12 / 10 / 2026'], ['12 tháng 10 năm 2026', 'October 12, 2026'],
  ['Ngày 12 tháng 10 năm 2026', '12 October 2026'], ['12 - 10 - 2026', 'Oct 12, 2026'],
];
const coupleLine = (rand) => {
  const [groom, bride] = COUPLES[Math.floor(rand() * COUPLES.length)];
  return `${groom}${COUPLE_JOINS[Math.floor(rand() * COUPLE_JOINS.length)]}${bride}`;
};
const pick = (rand, list) => list[Math.floor(rand() * list.length)];

function makeEntry({ lib, pageMode, aspect, sizeTab, n, k, kind, overlays }) {
  const L = LIBRARIES[lib];
  const key = `${lib}|${pageMode}|${aspect}|${n}|${k}|${kind}`;
  const rand = rng(seedOf(key));
  const A = aspect;
  const spread = pageMode === 'double-spread';
  const paper = PAPERS[Math.floor(rand() * PAPERS.length)];
  const dark = paper === '#1f1d1b';
  const ink = dark ? '#f4efe8' : '#231f1c';
  // Every first cover of a series has text, so a one-photo cover with the names exists at each size.
  const withText = rand() < 0.45 || (kind === 'cover' && k === 0);
  const band = withText ? 0.16 : 0; // room for a line of text at the top or bottom
  const textTop = rand() < 0.5;
  let slots = [];
  const twoFramesOnePhoto = spread && n === 4 && k === 1;
  const frameCount = twoFramesOnePhoto ? n + 1 : n;
  if (spread) {
    const half = A / 2;
    if (n === 1 && k === 0) {
      // A deliberate panorama: two grouped frames meeting at the fold.
      const m = 0.06;
      slots = [
        { x: r4(m / A), y: m, w: r4((half - m) / A), h: r4(1 - 2 * m), g: 'pano' },
        { x: 0.5, y: m, w: r4((half - m) / A), h: r4(1 - 2 * m), g: 'pano' },
      ];
    } else {
      const leftCount = n === 1 ? (k === 1 ? 1 : 0) : Math.ceil(frameCount / 2) - (k === 2 && n > 2 ? 1 : 0);
      const rightCount = frameCount - leftCount;
      const area = (x) => ({ x, y: textTop ? band : 0, w: half, h: 1 - band });
      if (leftCount) slots.push(...pageSlots(area(0), leftCount, A, rand, { shapes: lib !== 'kelo' }));
      if (rightCount) slots.push(...pageSlots(area(half), rightCount, A, rand, { shapes: lib !== 'kelo' }));
    }
  } else {
    slots = pageSlots({ x: 0, y: textTop ? band : 0, w: A, h: 1 - band }, n, A, rand, { shapes: lib !== 'kelo' });
  }
  slots.forEach((s, i) => {
    s.photoIdx = i;
    if (rand() < 0.08) s.grayscale = true;
  });
  if (twoFramesOnePhoto) { // two frames showing one photo
    slots[0].g = 'a';
    slots[1].g = 'a';
  }

  const groups = new Set(slots.filter((s) => s.g).map((s) => s.g));
  const photoCount = groups.size + slots.filter((s) => !s.g).length;
  const category = L.categories[(n + k) % L.categories.length];
  const pageNo = String(n).padStart(2, '0');
  const series = lib === 'kelo' ? 'kelo' : kind === 'cover' ? 'cover' : ['classic', 'variant', 'lg', 'v3', 'lg2', 'lg2g'][(n + k) % 6];
  const idBase = lib === 'kelo'
    ? `kelo-${String(k + 1 + (kind === 'cover' ? 10 : kind === 'post' ? 20 : 0) + (A >= 1.9 || A === 1 || A === 0.5625 ? 40 : 0)).padStart(3, '0')}-s${pageNo}`
    : `${lib === 'phong-su' ? 'builtin' : lib === 'truyen-thong' ? 'studio' : 'sig'}-${lib}-${kind}-${Math.round(A * 1000)}-${n}-${k + 1}`;
  const name = lib === 'kelo'
    ? `Kelo ${idBase.slice(5, 8)} · ${kind === 'cover' ? 'Bìa' : `Trang ${n}`}`
    : `Mẫu ${n}.${k + 1}`;
  const entry = {
    id: idBase,
    name,
    pack: L.pack,
    category,
    series,
    pageMode,
    canvasRatio: r4(A),
    ...(sizeTab ? { albumSizeTab: sizeTab } : {}),
    albumStyleTab: L.style,
    isCreative: rand() < 0.3,
    photoCount,
    typoCount: 0,
    background: paper,
    slots,
    pngOverlays: [],
  };
  // Texts and ornaments keep inside a safe zone of 10 mm on the smallest album page (30 cm high, 25 cm wide):
  // at least SAFE_EDGE of the height from the top and bottom edges.
  const textBox = { x: spread ? 0.55 : 0.1, y: textTop ? SAFE_EDGE : 0.86, w: spread ? 0.4 : 0.8, h: 0.1 };
  if (kind === 'cover' && withText) {
    // A cover names the couple in its title, with a caption and the wedding date.
    const [caption, captionEn] = pick(rand, TITLES);
    const couple = coupleLine(rand);
    const font = pick(rand, FONTS);
    const italic = rand() < 0.3;
    const [date, dateEn] = pick(rand, DATES);
    entry.editorialDesign = {
      titleText: couple,
      titleFont: font,
      titleY: textTop ? SAFE_EDGE : 0.86,
      titleSize: 0.05,
      titleColor: ink,
      titleItalic: italic,
      titleWeight: 400,
      titleAlign: 'center',
      ...(textTop ? { subtitleText: caption } : {}),
      footerText: date,
      footerY: textTop ? 0.93 : SAFE_EDGE,
      footerColor: ink,
      en: { ...(textTop ? { subtitleText: captionEn } : {}), footerText: dateEn },
    };
  } else if (withText && rand() < 0.6) {
    // A title over the couple's names or the wedding date.
    const [title, titleEn] = pick(rand, TITLES);
    const names = rand() < 0.5;
    const [second, secondEn] = names ? [coupleLine(rand)] : pick(rand, DATES);
    entry.texts = [{
      ...textBox, t: `${title}\n${second}`, tEn: `${titleEn}\n${secondEn ?? second}`, fontFamily: pick(rand, FONTS),
      align: 'center', color: ink, size: 0.032, weight: 400, italic: rand() < 0.3, ls: 0.02, lh: 1.15, z: 5,
    }];
  } else if (withText) {
    const pair = Math.floor(rand() * TYPO_PAIRS.length);
    const [typo, typoEn] = ['vi', 'en'].map((language) => overlays.typo.find((o) => o.pair === pair && o.language === language));
    const h = 0.08;
    const place = (o) => {
      const w = Math.min(textBox.w, (h * o.entry.width) / o.entry.height / A);
      return { url: o.entry.url, name: o.entry.name, x: r4(textBox.x + (textBox.w - w) / 2), w: r4(w), text: o.text };
    };
    const vi = place(typo);
    const en = place(typoEn);
    entry.pngOverlays.push({
      url: vi.url, name: vi.name, role: 'typo', x: vi.x, y: r4(textBox.y + 0.01), w: vi.w, h, opacity: 1, z: 6, text: vi.text,
      en: { url: en.url, name: en.name, x: en.x, w: en.w, text: en.text },
    });
    entry.typoCount = 1;
  }
  if (rand() < 0.25) {
    const el = overlays.accent[Math.floor(rand() * overlays.accent.length)];
    const w = 0.12;
    const h = r4((w * A * el.entry.height) / el.entry.width);
    const y = textTop && withText ? 0.125 : 1 - SAFE_EDGE - h;
    entry.pngOverlays.push({ url: el.entry.url, name: el.entry.name, role: 'element', x: spread ? 0.69 : 0.44, y: r4(y), w, h, opacity: 0.9, z: 4, ...(dark ? { blend: 'screen' } : { blend: 'multiply' }) });
  }
  if (n <= 3 && k === 2 && kind !== 'post' && slots.length > 0) entry.echo = 0;
  return entry;
}

function templates(overlays) {
  const out = [];
  const libs = Object.keys(LIBRARIES);
  for (const lib of libs) {
    for (const [aspect, sizeTab] of [[50 / 35, 'album-25x35'], [2, 'album-30x30']]) {
      for (let n = 1; n <= 20; n += 1) for (let k = 0; k < 3; k += 1) out.push(makeEntry({ lib, pageMode: 'double-spread', aspect, sizeTab, n, k, kind: 'inner', overlays }));
    }
    for (const [aspect, sizeTab] of [[25 / 35, 'cover-25x35'], [1, 'cover-30x30']]) {
      for (let n = 1; n <= 4; n += 1) for (let k = 0; k < 3; k += 1) out.push(makeEntry({ lib, pageMode: 'single-page', aspect, sizeTab, n, k, kind: 'cover', overlays }));
    }
    for (const aspect of [0.8, 0.5625]) {
      for (let n = 1; n <= 4; n += 1) for (let k = 0; k < 3; k += 1) out.push(makeEntry({ lib, pageMode: 'single-page', aspect, sizeTab: null, n, k, kind: 'post', overlays }));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Checks

function overlapArea(a, b) {
  const w = Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y);
  return w > 1e-6 && h > 1e-6 ? w * h : 0;
}

function checkEntries(entries, overlays) {
  const faults = [];
  const ids = new Set();
  for (const e of entries) {
    if (ids.has(e.id)) faults.push(`${e.id}: the id is used twice`);
    ids.add(e.id);
    const checked = checkTemplateEntry(e);
    if (!checked) faults.push(`${e.id}: the loader would drop this entry`);
    else if (checked.photoCount !== e.photoCount) faults.push(`${e.id}: photoCount ${e.photoCount} is not the loader's ${checked.photoCount}`);
    e.slots.forEach((a, i) => {
      if (a.x < 0 || a.y < 0 || a.x + a.w > 1.0001 || a.y + a.h > 1.0001) faults.push(`${e.id}: frame ${i + 1} leaves the canvas`);
      if (e.pageMode === 'double-spread' && a.g === undefined && a.x < 0.5 - 1e-6 && a.x + a.w > 0.5 + 1e-6) faults.push(`${e.id}: frame ${i + 1} crosses the fold`);
      e.slots.slice(i + 1).forEach((b, j) => { if (overlapArea(a, b) > 0) faults.push(`${e.id}: frames ${i + 1} and ${i + j + 2} overlap`); });
    });
  }
  const oids = new Set();
  for (const o of overlays) {
    if (oids.has(o.id)) faults.push(`${o.id}: the overlay id is used twice`);
    oids.add(o.id);
    if (!checkOverlayEntry(o)) faults.push(`${o.id}: the loader would drop this overlay`);
  }
  return faults;
}

function coverage(entries, overlays) {
  const lines = [];
  const count = (pred) => entries.filter(pred).length;
  for (const lib of Object.keys(LIBRARIES)) {
    const ofLib = (e) => (lib === 'kelo' ? e.category === 'kelo' : e.category !== 'kelo' && e.albumStyleTab === lib);
    const inner = count((e) => ofLib(e) && e.pageMode === 'double-spread');
    const covers = count((e) => ofLib(e) && e.albumSizeTab?.startsWith('cover-'));
    const posts = count((e) => ofLib(e) && e.pageMode === 'single-page' && !e.albumSizeTab);
    lines.push(`  ${lib}: ${inner} inner spreads, ${covers} covers, ${posts} posts`);
  }
  const cats = [...new Set(entries.map((e) => e.category))].sort();
  lines.push(`  categories: ${cats.join(', ')} (${cats.length})`);
  lines.push(`  grouped: ${count((e) => e.slots.some((s) => s.g))}, echo: ${count((e) => e.echo !== undefined)}, grayscale: ${count((e) => e.slots.some((s) => s.grayscale))}, shapes: ${count((e) => e.slots.some((s) => s.s))}`);
  lines.push(`  live texts: ${count((e) => e.texts)}, editorial designs: ${count((e) => e.editorialDesign)}, lettering: ${count((e) => e.typoCount > 0)}`);
  const subs = {};
  for (const o of overlays) subs[o.subCategory] = (subs[o.subCategory] ?? 0) + 1;
  lines.push(`  overlays: ${overlays.length} (${Object.entries(subs).sort().map(([k, v]) => `${k} ${v}`).join(', ')})`);
  return `Template catalog: ${entries.length} entries\n${lines.join('\n')}`;
}

export function buildCatalogs() {
  const drawn = drawnOverlays();
  const overlays = {
    typo: drawn.filter((d) => d.entry.kind === 'typo'),
    accent: drawn.filter((d) => d.entry.subCategory === 'accent'),
  };
  const entries = templates(overlays);
  const overlayEntries = [...drawn.map((d) => d.entry), ...filmEntries()];
  return { entries, overlayEntries, drawn };
}

// ---------------------------------------------------------------------------
// Writing

const writeAtomic = (path, data) => {
  writeFileSync(`${path}.tmp`, data);
  renameSync(`${path}.tmp`, path);
};
// The list as a JSON text parsed at import: engines parse JSON text faster
// than the same data written as an object literal.
export const moduleText = (list) => `// Generated by resources/generate_vault_catalog.mjs; do not edit.\nexport default JSON.parse(${JSON.stringify(JSON.stringify(list))});\n`;

function writeModules(folder, { entries, overlayEntries }) {
  mkdirSync(folder, { recursive: true });
  writeAtomic(join(folder, 'vault-templates-catalog.js'), moduleText(entries));
  writeAtomic(join(folder, 'vault-overlays-catalog.js'), moduleText(overlayEntries));
}

function writeAssets(resources, { drawn }) {
  const dir = join(resources, 'vault-assets', 'overlays');
  const previews = join(resources, 'vault-assets', 'overlays-preview');
  mkdirSync(dir, { recursive: true });
  mkdirSync(previews, { recursive: true });
  const rsvg = process.env.RSVG_CONVERT || 'rsvg-convert';
  const convert = process.env.CONVERT || 'convert';
  const work = mkdtempSync(join(tmpdir(), 'vault-art-'));
  try {
    for (const { svg, entry } of drawn) {
      const png = join(dir, `${entry.hash}.png`);
      const svgPath = join(work, `${entry.hash}.svg`);
      writeFileSync(svgPath, svg);
      execFileSync(rsvg, ['-f', 'png', '-o', `${png}.tmp`, svgPath]);
      renameSync(`${png}.tmp`, png);
      const webp = join(previews, `${entry.hash}.webp`);
      execFileSync(convert, [png, '-resize', '640x640>', '-strip', '-quality', '88', '-define', 'webp:lossless=false', `webp:${webp}.tmp`]);
      renameSync(`${webp}.tmp`, webp);
    }
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

function main(argv) {
  const catalogs = buildCatalogs();
  const faults = checkEntries(catalogs.entries, catalogs.overlayEntries);
  if (faults.length > 0) {
    console.error(`The built-in catalog has ${faults.length} faults:\n${faults.slice(0, 40).join('\n')}`);
    process.exit(1);
  }
  let wrote = false;
  for (let i = 0; i < argv.length; i += 2) {
    if (argv[i] === '--modules') writeModules(argv[i + 1], catalogs);
    else if (argv[i] === '--assets') writeAssets(argv[i + 1], catalogs);
    else if (argv[i] === '--quiet') { i -= 1; continue; } else {
      console.error(`Unknown option ${argv[i]}`);
      process.exit(2);
    }
    wrote = true;
  }
  if (!argv.includes('--quiet')) console.log(coverage(catalogs.entries, catalogs.overlayEntries));
  if (!wrote && argv.length > 0) process.exit(2);
}

if (import.meta.url === `file://${process.argv[1]}`) main(process.argv.slice(2));
export { checkEntries, coverage, existsSync };
