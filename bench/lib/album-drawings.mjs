// Drawings for the heavy-drawings benchmark beyond those of the node tests:
// the decorations of a spread filled up to the spread's total, drawings
// reported to bring the window to a halt although each is small as markup,
// and ordinary drawings of 2 MiB that must be drawn.
import { SUMMED, TOTAL_LIMITS, addCost, emptyCost } from '../../frontend/src/svg/budget.js';
import { sanitizeSvg } from '../../frontend/src/svg/sanitize.js';
import {
  PAINT_HEAVY_DRAWINGS, bufferedJustUnder, elementsJustUnder, justUnder, paintJustUnder, pathsJustUnder, textsJustUnder,
} from '../../frontend/test/svg/heavy-drawings.js';
import { ordinaryIllustration, tracedOrnament } from '../../frontend/test/svg/large-drawings.js';

const HEAD = 'xmlns="http://www.w3.org/2000/svg" viewBox="0 0 800 800" width="800" height="800"';
const inner = (svg) => svg.slice(svg.indexOf('>') + 1, svg.lastIndexOf('</svg>'));
const costOf = (svg) => sanitizeSvg(svg, { limits: null }).cost;

/**
 * A second drawing holding `share` (0..1) of each bound: masks and blurs,
 * outlines, texts, gradients and plain rectangles, as justUnder() is made.
 */
function partial(share) {
  const parts = [
    bufferedJustUnder(Math.floor(2 * share), Math.floor(2 * share)),
    pathsJustUnder(Math.max(1, Math.floor(3 * share)), 40_000),
    textsJustUnder(Math.max(1, Math.floor(2 * share)), 550),
    paintJustUnder(Math.floor(235 * share)),
    elementsJustUnder(Math.floor(3_640 * share)),
  ];
  return `<svg ${HEAD}>${parts.map(inner).join('')}</svg>`;
}

let base = null;

/** The two drawings at the default colour and their cost together (found once: the sanitiser weighs them). */
function baseSpread() {
  if (base) return base;
  const first = justUnder();
  const spent = costOf(first);
  for (let share = 0.5; share > 0; share -= 0.02) {
    const second = partial(share);
    const total = addCost(addCost(emptyCost(), spent), costOf(second));
    if (SUMMED.every((k) => total[k] <= TOTAL_LIMITS[k])) {
      base = { svgs: [first, second], total };
      return base;
    }
  }
  base = { svgs: [first], total: spent };
  return base;
}

/**
 * The decorations of one spread whose costs together come just under the
 * spread's total: the costliest drawing one decoration may be, and a second
 * one as large as what is left allows. `tint` (a colour) makes each spread's
 * markup its own, so that no drawing is shared between spreads.
 */
export function spreadAtTotal(tint = '#c5a059') {
  const { svgs, total } = baseSpread();
  // Attributes in single quotes, which the album's JSON keeps as they are: fifty such spreads fit under its 64 MB.
  return { svgs: svgs.map((svg) => svg.replaceAll('#c5a059', tint).replaceAll('"', "'")), total };
}

/** `n` small items laid out in rows over the 800 × 800 view box: `make(x, y, size)` gives each one's markup. */
function grid(n, make) {
  const side = Math.ceil(Math.sqrt(n));
  const step = 800 / side;
  const size = Math.max(1, Math.floor(step) - 1);
  let out = '';
  for (let i = 0; i < n; i += 1) out += make(Math.round((i % side) * step), Math.round(Math.floor(i / side) * step), size);
  return out;
}

const lines = (n) => `<svg ${HEAD}><g stroke="#c5a059" stroke-width="2">${grid(n, (x, y, s) => `<line x1="${x}" y1="${y}" x2="${x + s}" y2="${y + s}" stroke-dasharray="0.0001"/>`)}</g></svg>`;

/** The drawings of the report, by name: [name, markup]. */
export const REPORTED_DRAWINGS = Object.freeze([
  ['2,600 rectangles filled and stroked with a 100-unit pattern',
    `<svg ${HEAD}><defs><pattern id="p" width="100" height="100" patternUnits="userSpaceOnUse"><rect width="100" height="100" fill="#f3efe6"/><circle cx="50" cy="50" r="40" fill="#c5a059"/><path d="M0 0L100 100M100 0L0 100" stroke="#7b2335"/></pattern></defs><g fill="url(#p)" stroke="url(#p)" stroke-width="4">${grid(2600, (x, y, s) => `<rect x="${x}" y="${y}" width="${s}" height="${s}"/>`)}</g></svg>`],
  ['100 lines dashed 0.0001', lines(100)],
  ['7,900 lines dashed 0.0001', lines(7900)],
  ['2,600 groups at opacity 0.5',
    `<svg ${HEAD}><g fill="#c5a059">${grid(2600, (x, y, s) => `<g opacity="0.5"><rect x="${x}" y="${y}" width="${s}" height="${s}"/></g>`)}</g></svg>`],
  ['7,900 rectangles blended with multiply',
    `<svg ${HEAD}><g fill="#c5a059">${grid(7900, (x, y, s) => `<rect x="${x}" y="${y}" width="${s + 4}" height="${s + 4}" style="mix-blend-mode:multiply"/>`)}</g></svg>`],
  ['a root filter list of 2,000 references',
    `<svg ${HEAD} filter="${Array.from({ length: 2000 }, () => 'url(#f)').join(' ')}"><defs><filter id="f"><feGaussianBlur stdDeviation="2"/></filter></defs><circle cx="400" cy="400" r="300" fill="#c5a059"/></svg>`],
  ['feMorphology of radius 1e6',
    `<svg ${HEAD}><defs><filter id="m"><feMorphology operator="dilate" radius="1000000"/></filter></defs><circle cx="400" cy="400" r="100" fill="#c5a059" filter="url(#m)"/></svg>`],
  ['a pattern tiling 2,500 dashed circles',
    `<svg ${HEAD}><defs><pattern id="d" width="16" height="16" patternUnits="userSpaceOnUse"><circle cx="8" cy="8" r="6" fill="none" stroke="#c5a059" stroke-dasharray="0.5 0.25"/></pattern></defs><rect width="800" height="800" fill="url(#d)"/></svg>`],
  // Fonts, gradients, strokes, miters and see-through shapes: what the engine paints beyond the parts.
  ...PAINT_HEAVY_DRAWINGS.slice(PAINT_HEAVY_DRAWINGS.findIndex(([name]) => /font/.test(name))).map(([name, svg]) => [name, svg]),
  ['an illustration of 2 MiB: 2,091 groups of a filled 24-curve outline and a stroke, two gradients, a clip, 84 texts', ordinaryIllustration()],
  ['a traced ornament of 2 MiB', tracedOrnament()],
].map(([name, svg]) => Object.freeze([name, svg])));
