// Drawings that the sanitiser keeps whole but that cost the window's engine
// gigabytes or minutes to draw: masks, two-child clips and blur filters on
// thousands of elements, a blurred rectangle copied by almost 20,000 uses, a
// path of 360,000 segments copied ten times, one text of 100,000 characters.
// Written here rather than committed as files; the node tests, the lanes and
// the benchmark all read them from this module.

const HEAD = 'xmlns="http://www.w3.org/2000/svg" viewBox="0 0 800 800" width="800" height="800"';

/** `n` small rectangles in rows over the 800 × 800 view box, each with `extra` attributes. */
function rects(n, extra) {
  const side = Math.ceil(Math.sqrt(n));
  const step = 800 / side;
  const size = Math.max(1, Math.floor(step) - 1);
  let out = '';
  for (let i = 0; i < n; i += 1) {
    const x = Math.round((i % side) * step);
    const y = Math.round(Math.floor(i / side) * step);
    out += `<rect x="${x}" y="${y}" width="${size}" height="${size}"${extra}/>`;
  }
  return `<g fill="#c5a059">${out}</g>`;
}

/** One mask used by `n` rectangles (5,000: 290 KB). */
export function maskedRects(n = 5000) {
  return `<svg ${HEAD}><defs><mask id="m"><rect width="800" height="800" fill="white"/><circle cx="400" cy="400" r="200" fill="black"/></mask></defs>${rects(n, ' mask="url(#m)"')}</svg>`;
}

/** One clip path of two children used by `n` rectangles. */
export function clippedRects(n = 5000) {
  return `<svg ${HEAD}><defs><clipPath id="c"><circle cx="300" cy="400" r="300"/><circle cx="500" cy="400" r="300"/></clipPath></defs>${rects(n, ' clip-path="url(#c)"')}</svg>`;
}

/** One blur filter used by `n` rectangles. */
export function blurredRects(n = 5000) {
  return `<svg ${HEAD}><defs><filter id="f"><feGaussianBlur stdDeviation="3"/></filter></defs>${rects(n, ' filter="url(#f)"')}</svg>`;
}

/** A blurred rectangle copied by `n` uses (19,999: 320 KB). */
export function blurredUses(n = 19_999) {
  return `<svg ${HEAD}><defs><filter id="f"><feGaussianBlur stdDeviation="4"/></filter></defs><rect id="r" x="300" y="300" width="200" height="200" fill="#c5a059" filter="url(#f)"/>${'<use href="#r"/>'.repeat(n)}</svg>`;
}

/** A path of `segments` short lines, copied by `uses` uses (360,000 and 10: 2 MB). */
export function longPathUses(segments = 360_000, uses = 10) {
  const steps = ['l3 2', 'l2 -3', 'l-3 -2', 'l-2 3'];
  let d = 'M400 400';
  for (let i = 0; i < segments; i += 1) d += steps[i % 4];
  let copies = '';
  for (let i = 0; i < uses; i += 1) copies += `<use href="#p" x="${(i % 5) * 40 - 80}" y="${Math.floor(i / 5) * 40 - 20}"/>`;
  return `<svg ${HEAD}><defs><path id="p" d="${d}" fill="none" stroke="#c5a059"/></defs>${copies}</svg>`;
}

/** One text element of `chars` characters (100,000: 100 KB). */
export function longText(chars = 100_000) {
  const words = 'love forever always together ';
  const body = words.repeat(Math.ceil(chars / words.length)).slice(0, chars);
  return `<svg ${HEAD}><text x="10" y="400" font-size="24" fill="#7b2335">${body}</text></svg>`;
}

/** Every heavy drawing by name: [name, markup]. */
export const HEAVY_DRAWINGS = Object.freeze([
  ['mask on 5,000 rectangles', maskedRects],
  ['two-child clip on 5,000 rectangles', clippedRects],
  ['blur filter on 5,000 rectangles', blurredRects],
  ['blurred rectangle copied by 19,999 uses', blurredUses],
  ['360,000-segment path copied by 10 uses', longPathUses],
  ['one text of 100,000 characters', longText],
].map(([name, make]) => Object.freeze([name, make()])));

// Drawings just under the drawing budget, one bound at a time and all at
// once: what the window may be asked to draw of one accepted drawing.

/** `masks` masked and `blurs` blurred rectangles, each over almost the whole drawing (its pictures 0.975 of it). */
export function bufferedJustUnder(masks = 4, blurs = 4) {
  let body = '';
  for (let i = 0; i < masks; i += 1) body += `<rect x="${i % 7}" y="${i % 5}" width="790" height="790" mask="url(#m)"/>`;
  for (let i = 0; i < blurs; i += 1) body += `<rect x="${i % 5}" y="${i % 7}" width="790" height="790" filter="url(#f)"/>`;
  return `<svg ${HEAD}><defs><mask id="m"><circle cx="400" cy="400" r="380" fill="white"/></mask><filter id="f"><feGaussianBlur stdDeviation="3"/></filter></defs><g fill="#c5a059" fill-opacity="0.05">${body}</g></svg>`;
}

/**
 * `paths` stroked outlines of `numbers` numbers each (each weighs four times
 * that, stroked): zig-zags over one small spot (`overlap`) or a walk over
 * the drawing (`overlap` false, the costlier to stroke at a close zoom).
 */
export function pathsJustUnder(paths = 3, numbers = 79_996, overlap = true) {
  let seed = 7;
  const next = () => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed / 0x7fffffff;
  };
  let body = '';
  for (let p = 0; p < paths; p += 1) {
    let d = `M${100 + p * 90} 400`;
    let x = 100 + p * 90;
    let y = 400;
    for (let i = 2; i < numbers; i += 2) {
      let dx = overlap ? [3, 2, -3, -2][(i / 2) % 4] : Math.round((next() - 0.5) * 20);
      let dy = overlap ? [2, -3, -2, 3][(i / 2) % 4] : Math.round((next() - 0.5) * 20);
      if (x + dx < 0 || x + dx > 800) dx = -dx;
      if (y + dy < 0 || y + dy > 800) dy = -dy;
      x += dx;
      y += dy;
      d += `l${dx} ${dy}`;
    }
    body += `<path d="${d}"/>`;
  }
  return `<svg ${HEAD}><g fill="none" stroke="#c5a059">${body}</g></svg>`;
}

/** `texts` texts of `chars` characters each, in one font at one size. */
export function textsJustUnder(texts = 3, chars = 765) {
  const words = 'love forever always together ';
  const line = words.repeat(Math.ceil(chars / words.length)).slice(0, chars);
  let body = '';
  for (let i = 0; i < texts; i += 1) body += `<text x="10" y="${60 + i * 100}" font-size="24" fill="#7b2335">${line}</text>`;
  return `<svg ${HEAD}>${body}</svg>`;
}

/** `n` small rectangles. */
export function elementsJustUnder(n = 7_990) {
  return `<svg ${HEAD}>${rects(n, '')}</svg>`;
}

/** `n` rectangles over the whole drawing painted with one two-stop gradient (each weighs about 8.26 of the paint bound). */
export function paintJustUnder(n = 480) {
  return `<svg ${HEAD}><defs><linearGradient id="pg"><stop offset="0" stop-color="#c5a059"/><stop offset="1" stop-color="#7b2335"/></linearGradient></defs>`
    + `${'<rect width="800" height="800" fill="url(#pg)" fill-opacity="0.05"/>'.repeat(n)}</svg>`;
}

const inner = (svg) => svg.slice(svg.indexOf('>') + 1, svg.lastIndexOf('</svg>'));

/**
 * The costliest drawing the sanitiser accepts: just under the budget's
 * share, each weighed bound at about half of its own (two of them at their
 * limits would pass the share).
 */
export function justUnder(moreRects = 0) {
  const parts = [bufferedJustUnder(2, 2), pathsJustUnder(3, 40_000), textsJustUnder(2, 550), paintJustUnder(235), elementsJustUnder(3_640 + moreRects)];
  return `<svg ${HEAD}>${parts.map(inner).join('')}</svg>`;
}

/**
 * A light leak of `n` blurred ellipses (two buffers each) over a 1000 × 700
 * view box: well within the drawing budget, yet over the pixel budget once
 * it covers a spread at print resolution.
 */
export function lightLeak(n = 10) {
  const colours = ['#ff7a2a', '#ffb347', '#ff4f81', '#ffd166', '#f77f00'];
  let body = '';
  for (let i = 0; i < n; i += 1) {
    body += `<ellipse cx="${100 + (i * 83) % 800}" cy="${120 + (i * 137) % 460}" rx="${140 + (i % 3) * 40}" ry="${90 + (i % 4) * 30}" fill="${colours[i % 5]}" fill-opacity="0.55" filter="url(#b${i % 2})"/>`;
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 700"><defs><filter id="b0"><feGaussianBlur stdDeviation="40"/></filter><filter id="b1"><feGaussianBlur stdDeviation="25"/></filter></defs>${body}</svg>`;
}

// Drawings that are light in parts but heavy in paint: the engine draws a
// tile picture for every element a pattern paints, strokes a dashed
// outline dash by dash, and draws translucent, blended and filtered groups
// into pictures of their own. Small generators, not files.

const lines = (n, extra) => {
  let out = '';
  for (let i = 0; i < n; i += 1) out += `<line x1="0" y1="${i % 800}" x2="800" y2="${i % 800}"${extra}/>`;
  return out;
};

/** `n` rectangles filled and stroked with a pattern of a `tile`-unit tile (2,600: about 240 KB, 7,800 elements with the copies). */
export function patternedRects(n = 2600, tile = 100) {
  return `<svg ${HEAD}><defs><pattern id="p" width="${tile}" height="${tile}" patternUnits="userSpaceOnUse">`
    + `<circle cx="${tile / 2}" cy="${tile / 2}" r="${tile / 3}" fill="#c5a059"/></pattern></defs>`
    + `${rects(n, ' fill="url(#p)" stroke="url(#p)" stroke-width="2"')}</svg>`;
}

/** `n` lines across the drawing with a dash period of `dash` units (100: 9 KB). */
export function dashedLines(n = 100, dash = '0.0001') {
  return `<svg ${HEAD}>${lines(n, ` stroke="#7b2335" stroke-dasharray="${dash}"`)}</svg>`;
}

/** `n` translucent groups of one rectangle each. */
export function translucentGroups(n = 2600) {
  let out = '';
  for (let i = 0; i < n; i += 1) out += `<g opacity="0.5"><rect x="${(i * 13) % 790}" y="${(i * 7) % 790}" width="10" height="10"/></g>`;
  return `<svg ${HEAD}>${out}</svg>`;
}

/** `n` rectangles blended with multiply. */
export function blendedRects(n = 7900) {
  return `<svg ${HEAD}>${rects(n, ' style="mix-blend-mode:multiply"')}</svg>`;
}

/** A root whose filter list names one blur `n` times. */
export function longFilterList(n = 2000) {
  return `<svg ${HEAD} filter="${'url(#f) '.repeat(n).trim()}"><defs><filter id="f"><feGaussianBlur stdDeviation="2"/></filter></defs><rect width="800" height="800" fill="#c5a059"/></svg>`;
}

/** A morphology radius of a million units (under 300 bytes). */
export function hugeMorphology(radius = '1e6') {
  return `<svg ${HEAD}><filter id="m"><feMorphology operator="dilate" radius="${radius}"/></filter><rect x="100" y="100" width="600" height="600" fill="#c5a059" filter="url(#m)"/></svg>`;
}

/** A pattern whose one tile holds `n` dashed circles, filling the drawing. */
export function dashedPatternTile(n = 2500) {
  let circles = '';
  for (let i = 0; i < n; i += 1) circles += `<circle cx="${(i * 37) % 800}" cy="${(i * 53) % 800}" r="20" fill="none" stroke="#7b2335" stroke-dasharray="0.5 0.5"/>`;
  return `<svg ${HEAD}><defs><pattern id="p" width="800" height="800" patternUnits="userSpaceOnUse">${circles}</pattern></defs><rect width="800" height="800" fill="url(#p)"/></svg>`;
}

/** A nested drawing whose viewBox `side` units wide fills the drawing: its masked rectangle is enlarged 800 / side times. */
export function enlargedNestedMask(side = 0.01) {
  return `<svg ${HEAD}><svg width="800" height="800" viewBox="0 0 ${side} ${side}"><mask id="m"><rect width="${side}" height="${side}" fill="white"/></mask>`
    + `<rect width="${side}" height="${side}" fill="#c5a059" mask="url(#m)"/></svg></svg>`;
}

// Drawings small as markup that paint far more than their parts show: a
// text whose font list and sizes make the engine look fonts up again and
// again, gradients over whole pages, strokes and miters far past the
// drawing, see-through shapes and a clip drawn through a stroke effect.

/** A list of `n` font families no machine has. */
const missingFonts = (n) => Array.from({ length: n }, (_, i) => `Missing Face ${i + 1}`).join(', ');

/** One text of `tspans` one-letter tspans, each of its own size, in a list of `families` missing fonts (280 and 200: 12.5 KB). */
export function fontSizeStorm(tspans = 280, families = 200) {
  let body = '';
  for (let i = 0; i < tspans; i += 1) body += `<tspan font-size="${(8 + i * 0.25).toFixed(2)}">${'abcdefghij'[i % 10]}</tspan>`;
  return `<svg ${HEAD}><text x="10" y="400" font-family="${missingFonts(families)}" fill="#7b2335">${body}</text></svg>`;
}

/** A linear gradient of `stops` stops (two by default). */
const gradient = (id, stops = 2, extra = '') => {
  let out = '';
  for (let i = 0; i < stops; i += 1) out += `<stop offset="${(i / Math.max(1, stops - 1)).toFixed(5)}" stop-color="${i % 2 ? '#7b2335' : '#c5a059'}"/>`;
  return `<linearGradient id="${id}"${extra}>${out}</linearGradient>`;
};

/** `n` rectangles the size of the drawing sharing one gradient of `stops` stops (3,900 and 4,000: 367 KB). */
export function pageGradients(n = 3900, stops = 4000) {
  return `<svg ${HEAD}><defs>${gradient('g', stops)}</defs>${'<rect width="800" height="800" fill="url(#g)"/>'.repeat(n)}</svg>`;
}

/** A rectangle over the drawing painted with a two-stop gradient repeated every `period` of its box. */
export function repeatedGradient(period = 1e-5, spread = 'repeat', n = 1) {
  return `<svg ${HEAD}><defs>${gradient('g', 2, ` x2="${period}" spreadMethod="${spread}"`)}</defs>${'<rect width="800" height="800" fill="url(#g)"/>'.repeat(n)}</svg>`;
}

/** `n` small rectangles stroked `width` wide. */
export function wideStrokes(n = 7900, width = '1e6') {
  return `<svg ${HEAD}>${rects(n, ` stroke="#7b2335" stroke-width="${width}"`)}</svg>`;
}

/** `n` rectangles the size of the drawing, each see-through: by its own attribute, or by a class rule. */
export function translucentShapes(n = 3900, fromClass = false) {
  const style = fromClass ? '<style>.t{opacity:0.5}</style>' : '';
  const shape = fromClass ? '<rect class="t" width="800" height="800" fill="#c5a059"/>' : '<rect width="800" height="800" fill="#c5a059" opacity="0.5"/>';
  return `<svg ${HEAD}>${style}${shape.repeat(n)}</svg>`;
}

/** `n` rectangles clipped by a one-rectangle clip whose child keeps its stroke unscaled. */
export function strokeEffectClip(n = 3900) {
  return `<svg ${HEAD}><defs><clipPath id="c"><rect x="100" y="100" width="600" height="600" stroke="#000" vector-effect="non-scaling-stroke"/></clipPath></defs>`
    + `${rects(n, ' clip-path="url(#c)"')}</svg>`;
}

/** `n` polylines of `points` points zig-zagging at a very sharp angle (a hundredth of a unit across, 40 up), their miters allowed to reach `limit` times the width. */
export function longMiters(n = 12, points = 1000, limit = '1e9') {
  let body = '';
  for (let p = 0; p < n; p += 1) {
    let pts = '';
    for (let i = 0; i < points; i += 1) pts += `${(50 + i * 0.01).toFixed(2)},${(60 + p * 60 + (i % 2) * 40)} `;
    body += `<polyline points="${pts.trim()}" fill="none" stroke="#7b2335" stroke-width="2" stroke-miterlimit="${limit}"/>`;
  }
  return `<svg ${HEAD}>${body}</svg>`;
}

/** Every drawing heavy in paint by name, with the bound it is refused by (null: accepted, what it could be made to pay held). */
export const PAINT_HEAVY_DRAWINGS = Object.freeze([
  ['2,600 rectangles filled and stroked with a 100-unit pattern', patternedRects, 'buffers'],
  ['100 lines dashed every 0.0001 units', dashedLines, 'pathPoints'],
  ['7,900 lines dashed every 0.0001 units', () => dashedLines(7900), 'pathPoints'],
  ['2,600 groups at half opacity', translucentGroups, 'paint'],
  ['7,900 small rectangles blended with multiply', blendedRects, null],
  ['a filter list of 2,000 references', longFilterList, 'buffers'],
  ['a morphology radius of a million', hugeMorphology, null],
  ['a pattern tiling 2,500 dashed circles', dashedPatternTile, 'pathPoints'],
  ['a masked rectangle enlarged 80,000 times by a nested viewBox to the drawing’s size', enlargedNestedMask, null],
  ['one text of 280 sizes in a list of 200 missing fonts', fontSizeStorm, 'textChars'],
  ['3,900 drawing-sized rectangles sharing a 4,000-stop gradient', pageGradients, 'paint'],
  ['7,900 drawing-sized rectangles with a two-stop gradient', () => pageGradients(7900, 2), 'paint'],
  ['a gradient repeated every hundred-thousandth of its box', repeatedGradient, null],
  ['7,900 small rectangles stroked a million units wide', wideStrokes, 'paint'],
  ['3,900 drawing-sized rectangles at half opacity', translucentShapes, 'paint'],
  ['3,900 drawing-sized rectangles at half opacity from a class rule', () => translucentShapes(3900, true), 'paint'],
  ['3,900 rectangles clipped through an unscaled stroke', strokeEffectClip, null],
  ['12 sharp polylines with a miter limit of 1e9', longMiters, null],
].map(([name, make, bound]) => Object.freeze([name, make(), bound])));
