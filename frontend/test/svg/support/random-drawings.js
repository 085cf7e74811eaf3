// Random drawings of the kept grammar, for the budget's property test and
// the drawing-cost benchmark: groups, nested viewports, uses, masks,
// filters, pattern and gradient paints, dashes, stroke widths and miters,
// blends, translucent shapes and groups, isolated groups and texts of many
// sizes, transformed; all over a 100-unit view box. The shapes are fixed so
// that what the engine makes of them can be counted by hand (SHAPES).
import fc from 'fast-check';

export const NS = 'xmlns="http://www.w3.org/2000/svg"';
export const FRAME = 100;

const maybe = (...values) => fc.constantFrom(undefined, ...values);
export const leaf = fc.record({
  tag: fc.constantFrom('rect', 'line', 'circle', 'path'),
  fill: maybe('#c5a059', 'none', 'url(#p)', 'url(#q)', 'url(#g)'),
  stroke: maybe('#7b2335', 'url(#p)', 'url(#g)'),
  strokeWidth: maybe('4', '1e6'),
  miter: maybe('1e9'),
  dash: maybe('5', '1 2', '0.5 0.5', 'none'),
  mask: maybe('url(#m)'),
  filter: maybe('url(#f)', 'blur(2px)', 'url(#f) grayscale(1)'),
  opacity: maybe('0.5'),
  blend: maybe('multiply'),
  transform: maybe('scale(2)', 'rotate(20)', 'scale(0.5)'),
  inStyle: fc.boolean(),
});
const text = fc.record({
  tag: fc.constant('text'),
  sizes: fc.array(fc.integer({ min: 4, max: 40 }), { minLength: 1, maxLength: 6 }),
  family: maybe('Montserrat, serif', 'Missing Face, Other Face, sans-serif'),
  chars: fc.integer({ min: 1, max: 40 }),
  fill: maybe('url(#g)', '#7b2335'),
});
export const group = (children) => fc.record({
  tag: fc.constantFrom('g', 'svg', 'use', 'use'),
  opacity: maybe('0.5'),
  isolate: fc.boolean(),
  dash: maybe('4 4', '4 4'),
  fill: maybe('url(#p)', 'red', 'url(#g)'),
  transform: maybe('scale(3)', 'scale(0.5)'),
  viewBox: fc.constantFrom(25, 50, 100, 400),
  children,
});
export const tree = fc.letrec((tie) => ({
  node: fc.oneof({ depthSize: 'small' }, leaf, text, group(fc.array(tie('node'), { maxLength: 3 }))),
})).node;

export const drawing = fc.record({
  tileSide: fc.constantFrom(0, 5, 50, 150, 400),
  tileStretch: fc.constantFrom(1, 2),
  primitives: fc.integer({ min: 1, max: 3 }),
  stops: fc.constantFrom(2, 5, 64, 300),
  shared: fc.array(leaf, { minLength: 1, maxLength: 3 }),
  body: fc.array(tree, { maxLength: 5 }),
});

export const SHAPES = {
  rect: 'x="10" y="10" width="40" height="30"',
  line: 'x1="0" y1="0" x2="60" y2="80"',
  circle: 'cx="50" cy="50" r="20"',
  path: 'd="M10 10L70 10L70 50"',
};

export function leafMarkup(n) {
  if (n.tag === 'text') {
    const body = n.sizes.map((size, i) => `<tspan font-size="${size}">${'love '.repeat(Math.ceil(n.chars / 5)).slice(0, n.chars)}${i}</tspan>`).join('');
    return `<text x="5" y="50"${n.family ? ` font-family="${n.family}"` : ''}${n.fill ? ` fill="${n.fill}"` : ''}>${body}</text>`;
  }
  const props = [['fill', n.fill], ['stroke', n.stroke], ['stroke-width', n.strokeWidth], ['stroke-miterlimit', n.miter], ['stroke-dasharray', n.dash],
    ['mask', n.mask], ['filter', n.filter], ['opacity', n.opacity]].filter(([, v]) => v !== undefined);
  const attrs = n.inStyle ? '' : props.map(([k, v]) => ` ${k}="${v}"`).join('');
  const style = [...(n.inStyle ? props.map(([k, v]) => `${k}:${v}`) : []), ...(n.blend ? [`mix-blend-mode:${n.blend}`] : [])];
  return `<${n.tag} ${SHAPES[n.tag]}${attrs}${n.transform ? ` transform="${n.transform}"` : ''}${style.length ? ` style="${style.join(';')}"` : ''}/>`;
}

export function nodeMarkup(n) {
  if (n.children === undefined) return leafMarkup(n);
  const common = `${n.opacity ? ` opacity="${n.opacity}"` : ''}${n.isolate ? ' style="isolation:isolate"' : ''}${n.dash ? ` stroke-dasharray="${n.dash}"` : ''}${n.fill ? ` fill="${n.fill}"` : ''}`;
  const transform = n.transform ? ` transform="${n.transform}"` : '';
  if (n.tag === 'use') return `<use href="#shared"${common}${transform}/>`;
  const inner = n.children.map(nodeMarkup).join('');
  if (n.tag === 'svg') return `<svg width="${FRAME}" height="${FRAME}" viewBox="0 0 ${n.viewBox} ${n.viewBox}"${common}>${inner}</svg>`;
  return `<g${common}${transform}>${inner}</g>`;
}

/** The definitions every random drawing holds: a mask, a filter, two patterns and a gradient of `d.stops` stops. */
export function defsOf(d) {
  const fe = ['<feGaussianBlur stdDeviation="2"/>', '<feOffset dx="3" dy="3"/>', '<feFlood flood-color="red"/>'].slice(0, d.primitives).join('');
  const tile = d.tileSide > 0 ? ` width="${d.tileSide}" height="${d.tileSide}"` : '';
  const stretch = d.tileStretch > 1 ? ` patternTransform="scale(${d.tileStretch})"` : '';
  let stops = '';
  for (let i = 0; i < d.stops; i += 1) stops += `<stop offset="${(i / (d.stops - 1)).toFixed(4)}" stop-color="${i % 2 ? '#7b2335' : '#c5a059'}"/>`;
  return `<mask id="m"><rect width="100" height="100" fill="white"/></mask>`
    + `<filter id="f">${fe}</filter><pattern id="p" patternUnits="userSpaceOnUse"${tile}${stretch}><circle cx="2" cy="2" r="2"/></pattern>`
    + `<pattern id="q" href="#p"/><linearGradient id="g">${stops}</linearGradient><g id="shared">${d.shared.map(leafMarkup).join('')}</g>`;
}

/** A random drawing as markup; `copies` repeats its body that many times, each a little apart. */
export function markupOf(d, copies = 1) {
  const body = d.body.map(nodeMarkup).join('');
  let out = body;
  if (copies > 1) {
    out = '';
    for (let k = 0; k < copies; k += 1) out += `<g transform="translate(${(k * 7) % 60 - 30} ${(k * 13) % 60 - 30})">${body}</g>`;
  }
  return `<svg ${NS} viewBox="0 0 ${FRAME} ${FRAME}"><defs>${defsOf(d)}</defs>${out}</svg>`;
}

/** `count` random drawings from `seed`, the same ones on every run. */
export const sampleDrawings = (count, seed) => fc.sample(drawing, { numRuns: count, seed });
