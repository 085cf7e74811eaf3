// The Elements and Text tabs' built-in content as data: the 26 vector
// decorations (our own simple drawings, plain shapes and paths only, so they
// pass the SVG sanitiser untouched), the basic shapes, the two wedding
// calendars, the browser categories, the PNG insertion classes and the text
// presets. Pure.

const GOLD = '#c5a059';
const GOLD_DARK = '#9c7a3c';
const INK = '#3a332e';

const svg = (w, h, body) => `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${w} ${h}" width="${w}" height="${h}">${body}</svg>`;
const r2 = (n) => Math.round(n * 100) / 100;

/** A leaf (a pointed ellipse) of length `len` at (x, y), turned `deg` degrees. */
function leaf(x, y, len, deg, fill) {
  const w = len * 0.32;
  return `<path d="M0 0 C${r2(w)} ${r2(-len * 0.3)} ${r2(w)} ${r2(-len * 0.75)} 0 ${r2(-len)} C${r2(-w)} ${r2(-len * 0.75)} ${r2(-w)} ${r2(-len * 0.3)} 0 0 Z" fill="${fill}" transform="translate(${r2(x)} ${r2(y)}) rotate(${r2(deg)})"/>`;
}

/** An olive branch along a gentle curve; `mirror` draws it facing the other way. */
function oliveBranch(mirror) {
  const leaves = [];
  for (let i = 0; i < 7; i += 1) {
    const y = 330 - i * 44;
    const x = 90 + Math.sin(i / 2) * 14;
    leaves.push(leaf(x, y, 46, -50 - i * 2, i % 2 ? GOLD : GOLD_DARK), leaf(x, y - 14, 42, 48 + i * 2, i % 2 ? GOLD_DARK : GOLD));
  }
  const stem = `<path d="M90 350 C110 260 70 160 96 30" fill="none" stroke="${GOLD_DARK}" stroke-width="3" stroke-linecap="round"/>`;
  const body = stem + leaves.join('');
  return svg(180, 360, mirror ? `<g transform="translate(180 0) scale(-1 1)">${body}</g>` : body);
}

function floralCorner(rotate) {
  const body = `<path d="M10 270 C10 120 120 10 270 10" fill="none" stroke="${GOLD}" stroke-width="4"/>`
    + `<path d="M30 270 C30 140 140 30 270 30" fill="none" stroke="${GOLD}" stroke-width="1.5"/>`
    + [0.2, 0.45, 0.7].map((t) => {
      const a = (Math.PI / 2) * t;
      const x = 270 - 260 * Math.sin(a) * 0.98;
      const y = 270 - 260 * Math.cos(a) * 0.98;
      return leaf(x, y, 40, -45 + t * 90, GOLD) + `<circle cx="${r2(x)}" cy="${r2(y)}" r="6" fill="#e8c9c1"/>`;
    }).join('')
    + `<circle cx="40" cy="40" r="16" fill="#e8c9c1" stroke="${GOLD}" stroke-width="2"/><circle cx="40" cy="40" r="5" fill="${GOLD}"/>`;
  return svg(280, 280, rotate ? `<g transform="rotate(180 140 140)">${body}</g>` : body);
}

function wreath() {
  const parts = [`<circle cx="280" cy="280" r="200" fill="none" stroke="${GOLD_DARK}" stroke-width="3"/>`];
  for (let i = 0; i < 24; i += 1) {
    const a = (i / 24) * Math.PI * 2;
    if (Math.abs(a - Math.PI / 2) < 0.35) continue; // an open gap at the bottom
    const x = 280 + 200 * Math.cos(a);
    const y = 280 + 200 * Math.sin(a);
    const deg = (a * 180) / Math.PI;
    parts.push(leaf(x, y, 44, deg + 35, i % 2 ? GOLD : GOLD_DARK), leaf(x, y, 40, deg + 145, i % 2 ? GOLD_DARK : GOLD));
  }
  parts.push(`<path d="M262 486 L280 470 L298 486 L290 520 L280 500 L270 520 Z" fill="#b98a5e"/>`);
  return svg(560, 560, parts.join(''));
}

function lotusDivider() {
  const petals = [-50, -25, 0, 25, 50].map((deg) => leaf(180, 92, 64, deg, deg === 0 ? GOLD : GOLD_DARK)).join('');
  return svg(360, 112, `<line x1="10" y1="92" x2="130" y2="92" stroke="${GOLD}" stroke-width="2.5" stroke-linecap="round"/>`
    + `<line x1="230" y1="92" x2="350" y2="92" stroke="${GOLD}" stroke-width="2.5" stroke-linecap="round"/>${petals}`
    + `<circle cx="180" cy="98" r="5" fill="${GOLD_DARK}"/>`);
}

function waxSeal(fill, rim, mark) {
  const blob = [];
  for (let i = 0; i < 16; i += 1) {
    const a = (i / 16) * Math.PI * 2;
    const rr = i % 2 ? 66 : 70;
    blob.push(`${i === 0 ? 'M' : 'L'}${r2(70 + rr * Math.cos(a))} ${r2(70 + rr * Math.sin(a))}`);
  }
  return svg(140, 140, `<path d="${blob.join(' ')} Z" fill="${fill}"/>`
    + `<circle cx="70" cy="70" r="48" fill="none" stroke="${rim}" stroke-width="3"/>`
    + `<circle cx="70" cy="70" r="42" fill="none" stroke="${rim}" stroke-width="1"/>${mark(rim)}`);
}
const heartMark = (c) => `<path d="M70 92 C50 78 44 60 56 52 C64 47 70 54 70 58 C70 54 76 47 84 52 C96 60 90 78 70 92 Z" fill="${c}"/>`;
const ringsMark = (c) => `<circle cx="62" cy="72" r="14" fill="none" stroke="${c}" stroke-width="4"/><circle cx="80" cy="72" r="14" fill="none" stroke="${c}" stroke-width="4"/>`;
const leafMark = (c) => `<path d="M70 96 L70 50" stroke="${c}" stroke-width="3"/>${leaf(70, 80, 30, -40, c)}${leaf(70, 70, 28, 40, c)}`;
const starMark = (c) => `<path d="M70 46 L76 64 L95 64 L80 75 L86 94 L70 82 L54 94 L60 75 L45 64 L64 64 Z" fill="${c}"/>`;

function doubleHappiness() {
  // two joined "happiness" signs drawn as bars: our own simplified stroke figure
  const bars = [
    [40, 40, 80, 8], [40, 62, 80, 8], [52, 84, 56, 24], [44, 120, 72, 8], [36, 140, 88, 8],
    [76, 28, 8, 120],
  ].map(([x, y, w, h]) => `<rect x="${x}" y="${y}" width="${w}" height="${h}" fill="#f6e7c1"/>`).join('');
  return svg(160, 160, `<circle cx="80" cy="80" r="78" fill="#b3202a"/><circle cx="80" cy="80" r="70" fill="none" stroke="#f6e7c1" stroke-width="2"/>${bars}`);
}

function ribbonBanner() {
  return svg(400, 112, `<path d="M0 30 L60 30 L60 96 L0 96 L22 63 Z" fill="${GOLD_DARK}"/>`
    + `<path d="M400 30 L340 30 L340 96 L400 96 L378 63 Z" fill="${GOLD_DARK}"/>`
    + `<path d="M40 16 L360 16 L360 84 L40 84 Z" fill="${GOLD}"/>`
    + `<path d="M40 84 L60 96 L60 84 Z M360 84 L340 96 L340 84 Z" fill="#7c5f2c"/>`
    + `<line x1="52" y1="26" x2="348" y2="26" stroke="#f4e6c4" stroke-width="1.5"/><line x1="52" y1="74" x2="348" y2="74" stroke="#f4e6c4" stroke-width="1.5"/>`);
}

function washiTape() {
  const right = Array.from({ length: 9 }, (_, i) => `L${i % 2 ? 210 : 216} ${i * 9}`).join(' ');
  const left = Array.from({ length: 9 }, (_, i) => `L${i % 2 ? 10 : 4} ${72 - i * 9}`).join(' ');
  return svg(220, 72, `<path d="M4 0 ${right} ${left} Z" fill="#e8c9c1" fill-opacity="0.7"/>`
    + [30, 70, 110, 150, 190].map((x) => `<line x1="${x}" y1="8" x2="${x - 14}" y2="64" stroke="#ffffff" stroke-opacity="0.6" stroke-width="6"/>`).join(''));
}

function bow() {
  return svg(240, 160, `<path d="M120 70 C80 10 20 20 30 70 C40 120 90 100 120 78 Z" fill="none" stroke="${GOLD}" stroke-width="5"/>`
    + `<path d="M120 70 C160 10 220 20 210 70 C200 120 150 100 120 78 Z" fill="none" stroke="${GOLD}" stroke-width="5"/>`
    + `<path d="M116 80 L86 150 M124 80 L154 150" stroke="${GOLD}" stroke-width="5" stroke-linecap="round"/>`
    + `<ellipse cx="120" cy="74" rx="12" ry="10" fill="${GOLD_DARK}"/>`);
}

function photoCorners() {
  const corner = (t) => `<path d="M0 0 L70 0 L0 70 Z" fill="${INK}" transform="${t}"/>`;
  return svg(320, 320, corner('') + corner('translate(320 0) rotate(90)') + corner('translate(320 320) rotate(180)') + corner('translate(0 320) rotate(270)'));
}

const rectFrame = (w, h, inner) => svg(w, h, `<rect x="4" y="4" width="${w - 8}" height="${h - 8}" fill="none" stroke="${GOLD}" stroke-width="3"/>${inner ?? ''}`);

function archFrame() {
  return svg(480, 680, `<path d="M20 670 L20 240 A220 220 0 0 1 460 240 L460 670 Z" fill="none" stroke="${GOLD}" stroke-width="4"/>`);
}

function polaroid() {
  return svg(400, 500, `<path d="M0 0 H400 V500 H0 Z M24 24 V400 H376 V24 Z" fill="#fbf9f4" fill-rule="evenodd" stroke="#d9d2c5" stroke-width="2"/>`);
}

function filmNegative() {
  const holes = (y) => Array.from({ length: 15 }, (_, i) => `<rect x="${14 + i * 40}" y="${y}" width="20" height="16" rx="3" fill="#f4efe6"/>`).join('');
  return svg(600, 400, `<path d="M0 0 H600 V400 H0 Z M30 56 V344 H570 V56 Z" fill="#1d1a17" fill-rule="evenodd"/>${holes(18)}${holes(366)}`);
}

function mediumFormat() {
  return svg(560, 560, `<path d="M0 0 H560 V560 H0 Z M40 40 V520 H520 V40 Z" fill="#141210" fill-rule="evenodd"/>`
    + `<rect x="60" y="12" width="90" height="14" fill="#e9dfcf"/><rect x="410" y="534" width="90" height="14" fill="#e9dfcf"/>`);
}

function sloppyBorder() {
  const edge = [];
  const wob = (i) => ((i * 37) % 11) - 5;
  for (let i = 0; i <= 20; i += 1) edge.push(`L${r2(40 + i * 23 + wob(i))} ${r2(44 + wob(i + 3))}`);
  for (let i = 0; i <= 26; i += 1) edge.push(`L${r2(500 + wob(i + 1))} ${r2(44 + i * 24 + wob(i))}`);
  for (let i = 20; i >= 0; i -= 1) edge.push(`L${r2(40 + i * 23 + wob(i + 2))} ${r2(660 + wob(i))}`);
  for (let i = 26; i >= 0; i -= 1) edge.push(`L${r2(40 + wob(i + 4))} ${r2(44 + i * 24 + wob(i + 1))}`);
  return svg(540, 700, `<path d="M0 0 H540 V700 H0 Z M${edge.join(' ').slice(1)} Z" fill="#151310" fill-rule="evenodd"/>`);
}

function roundStamp() {
  return svg(168, 168, `<circle cx="84" cy="84" r="78" fill="none" stroke="${INK}" stroke-width="3"/>`
    + `<circle cx="84" cy="84" r="62" fill="none" stroke="${INK}" stroke-width="1.5" stroke-dasharray="4 5"/>`
    + `<path d="M50 84 H118 M84 50 V118" stroke="${INK}" stroke-width="2"/><circle cx="84" cy="84" r="18" fill="${GOLD}"/>`);
}

function northStar() {
  return svg(140, 140, `<path d="M70 0 L80 60 L140 70 L80 80 L70 140 L60 80 L0 70 L60 60 Z" fill="${INK}"/>`
    + `<circle cx="70" cy="70" r="30" fill="none" stroke="${INK}" stroke-width="1.5"/>`);
}

function postmark() {
  const waves = [0, 1, 2, 3].map((i) => `<path d="M120 ${40 + i * 20} C150 ${30 + i * 20} 170 ${50 + i * 20} 200 ${40 + i * 20} S250 ${30 + i * 20} 255 ${40 + i * 20}" fill="none" stroke="${INK}" stroke-width="2"/>`).join('');
  return svg(260, 140, `<circle cx="66" cy="70" r="58" fill="none" stroke="${INK}" stroke-width="3"/><circle cx="66" cy="70" r="44" fill="none" stroke="${INK}" stroke-width="1.5"/><g transform="translate(-4 0)">${heartMark(INK)}</g>${waves}`);
}

function crest() {
  return svg(200, 232, `<path d="M100 8 L188 40 L188 120 C188 180 140 214 100 226 C60 214 12 180 12 120 L12 40 Z" fill="none" stroke="${GOLD}" stroke-width="4"/>`
    + `<path d="M100 24 L172 50 L172 118 C172 168 132 198 100 208 C68 198 28 168 28 118 L28 50 Z" fill="none" stroke="${GOLD}" stroke-width="1.5"/>`
    + `<path d="M70 150 L70 80 L100 120 L130 80 L130 150" fill="none" stroke="${GOLD_DARK}" stroke-width="6" stroke-linejoin="round"/>`
    + leaf(100, 190, 22, -60, GOLD) + leaf(100, 190, 22, 60, GOLD));
}

const P = (id, name, category, w, h, en, svgContent) => Object.freeze({ id, name, category, defaultWidthMm: w, defaultHeightMm: h, en, svgContent });

/** The built-in vector decorations (Vietnamese `name`; English names in `decorationNamesEn`). */
export const VECTOR_PRESETS = Object.freeze([
  P('el-floral-olive-left', 'Cành ô liu vàng (trái)', 'floral', 45, 90, 'Gold olive branch (left)', oliveBranch(false)),
  P('el-floral-olive-right', 'Cành ô liu vàng (phải)', 'floral', 45, 90, 'Gold olive branch (right)', oliveBranch(true)),
  P('el-floral-corner-top-left', 'Góc hoa, trên trái', 'floral', 70, 70, 'Floral corner, top left', floralCorner(false)),
  P('el-floral-corner-bottom-right', 'Góc hoa, dưới phải', 'floral', 70, 70, 'Floral corner, bottom right', floralCorner(true)),
  P('el-floral-wreath-circle', 'Vòng nguyệt quế cưới', 'floral', 140, 140, 'Wedding laurel wreath', wreath()),
  P('el-floral-lotus-divider', 'Đường chia hoa sen tối giản', 'floral', 90, 28, 'Minimal lotus divider', lotusDivider()),
  P('el-seal-gold', 'Dấu sáp vàng hoàng gia', 'seal', 35, 35, 'Royal gold wax seal', waxSeal('#c9a24f', '#8a6a2a', heartMark)),
  P('el-seal-wax-burgundy', 'Dấu sáp đỏ rượu vang', 'seal', 35, 35, 'Burgundy wax seal', waxSeal('#7b2335', '#c98a93', ringsMark)),
  P('el-seal-ivory-pearl', 'Dấu sáp ngà ngọc trai', 'seal', 35, 35, 'Ivory pearl wax seal', waxSeal('#efe6d2', '#b6a27c', starMark)),
  P('el-seal-sage-green', 'Dấu sáp xanh xô thơm', 'seal', 35, 35, 'Sage green wax seal', waxSeal('#8fa58a', '#e6eddf', leafMark)),
  P('el-seal-double-happiness', 'Dấu song hỷ', 'seal', 40, 40, 'Double happiness seal', doubleHappiness()),
  P('el-ribbon-banner-gold', 'Ruy băng vàng', 'ribbon', 100, 28, 'Gold ribbon banner', ribbonBanner()),
  P('el-ribbon-washi-tape', 'Băng dính washi trong', 'ribbon', 55, 18, 'Translucent washi tape', washiTape()),
  P('el-ribbon-bow-delicate', 'Nơ thanh mảnh', 'ribbon', 60, 40, 'Delicate bow', bow()),
  P('el-ribbon-photo-corners', 'Góc dán ảnh cổ điển', 'ribbon', 80, 80, 'Vintage photo corners', photoCorners()),
  P('el-frame-minimal-gold', 'Khung chỉ mảnh', 'frame', 120, 160, 'Fine art hairline frame', rectFrame(480, 640)),
  P('el-frame-double-line', 'Khung đôi cổ điển', 'frame', 140, 180, 'Classic double frame',
    rectFrame(560, 720, `<rect x="22" y="22" width="516" height="676" fill="none" stroke="${GOLD}" stroke-width="1.5"/>`)),
  P('el-frame-arch-outline', 'Khung vòm tối giản', 'frame', 120, 170, 'Minimal arch frame', archFrame()),
  P('el-frame-polaroid-border', 'Khung Polaroid', 'frame', 100, 125, 'Polaroid frame', polaroid()),
  P('el-frame-film-negative', 'Viền phim 35 mm', 'frame', 150, 100, '35 mm film border', filmNegative()),
  P('el-frame-medium-format-rebate', 'Viền phim 6×6', 'frame', 140, 140, 'Medium format 6×6 rebate', mediumFormat()),
  P('el-frame-darkroom-sloppy-border', 'Viền phóng ảnh buồng tối', 'frame', 135, 175, 'Darkroom enlarger border', sloppyBorder()),
  P('el-badge-editorial', 'Con dấu tròn biên tập', 'editorial', 42, 42, 'Editorial round stamp', roundStamp()),
  P('el-badge-compass-star', 'Sao bắc đẩu tối giản', 'editorial', 35, 35, 'Minimal north star', northStar()),
  P('el-badge-postmark', 'Dấu bưu điện kỷ niệm', 'editorial', 65, 35, 'Keepsake postmark', postmark()),
  P('el-badge-crest-monogram', 'Huy hiệu chữ lồng cưới', 'editorial', 50, 58, 'Wedding monogram crest', crest()),
]);

/** English names of the vector decorations, by id. */
export const decorationNamesEn = Object.freeze(Object.fromEntries(VECTOR_PRESETS.map((p) => [p.id, p.en])));

/** The basic shapes in browser order. */
export const SHAPE_ORDER = Object.freeze([
  'rect', 'ellipse', 'line', 'arch', 'heart', 'star', 'hexagon', 'diamond', 'pill', 'octagon', 'parallelogram', 'trapezoid', 'quatrefoil',
]);

export const CALENDAR_IDS = Object.freeze(['calendar-week', 'calendar-month']);

/** Browser categories in menu order. */
export const ELEMENT_CATEGORIES = Object.freeze(['all', 'shapes', 'calendar', 'floral', 'seal', 'ribbon', 'frame', 'editorial', 'typo', 'ornament', 'light', 'mine']);

/** How a PNG entry of the overlay catalog is inserted, by class. */
export const PNG_CLASSES = Object.freeze({
  light: Object.freeze({ category: 'Light leak PNG', widthOfPage: 1, maxHeightOfPage: 1, blendMode: 'screen' }),
  typo: Object.freeze({ category: 'Typo PNG', widthOfPage: 0.5, maxHeightOfPage: 0.6, blendMode: 'normal' }),
  ornament: Object.freeze({ category: 'Decor PNG', widthOfPage: 0.3, maxHeightOfPage: 0.6, blendMode: 'normal' }),
});

/** The class of an overlay catalog entry: light leaks, lettering ("typo") or ornaments. */
export function pngClassOf(entry) {
  if (entry?.subCategory === 'light-leak') return 'light';
  if (entry?.kind === 'typo') return 'typo';
  return 'ornament';
}

/** How a user asset is inserted, by its kind. */
export const USER_ASSET_CLASSES = Object.freeze({
  logo: Object.freeze({ category: 'Logo', widthOfPage: 0.22 }),
  lettering: Object.freeze({ category: 'Typo', widthOfPage: 0.52 }),
  element: Object.freeze({ category: 'Decor', widthOfPage: 0.3 }),
});

/**
 * The text presets of the Text tab: sizes in millimetres (3 units per mm),
 * letter spacing in units; `y` the vertical position as a share of the area
 * (null: centred).
 */
export const TEXT_PRESETS = Object.freeze([
  Object.freeze({ id: 'heading', font: 'Playfair Display', sizeMm: 14, weight: 600, letterSpacing: 1, y: 0.3 }),
  Object.freeze({ id: 'subheading', font: 'Montserrat', sizeMm: 5, weight: 500, letterSpacing: 6, allCaps: true, y: 0.4 }),
  Object.freeze({ id: 'coupleNames', font: 'Great Vibes', sizeMm: 16, weight: 400, letterSpacing: 0, y: 0.5 }),
  Object.freeze({ id: 'date', font: 'Montserrat', sizeMm: 4.5, weight: 500, letterSpacing: 4, allCaps: true, y: 0.62 }),
  Object.freeze({ id: 'quote', font: 'Cormorant Garamond', sizeMm: 6, weight: 500, letterSpacing: 0, italic: true, widthRatio: 0.7, y: 0.72 }),
  Object.freeze({ id: 'vertical', font: 'Cormorant Garamond', sizeMm: 8, weight: 600, letterSpacing: 4, vertical: true, y: null }),
  Object.freeze({ id: 'curved', font: 'Playfair Display', sizeMm: 6, weight: 600, letterSpacing: 3, allCaps: true, bend: 48, widthRatio: 0.6, y: 0.4 }),
]);

export const textPresetById = (id) => TEXT_PRESETS.find((p) => p.id === id) ?? null;
