// What drawings cost the window's engine against what the drawing budget
// weighs them at, in the real nubo-album window under Xvfb (WebKitGTK
// painting on the CPU): each drawing is put on a spread as the canvas shows
// a decoration, at the editor's fit (0.6 pixel per unit) and zoomed to 2.5
// (about 200 %), in a fresh window (bench/lib/paint-probe.mjs). For each:
// the web process's CPU time above an empty drawing at each zoom, its peak
// memory above that of an empty drawing, and the drawing's cost.
//
// Two parts (NUBO_BENCH_ONLY picks one by name: "bounds" or "random"):
// - bounds: ordinary drawings at growing sizes, the measurements the
//   geometry bounds of frontend/src/svg/budget.js are read from (traced
//   ornaments, one long outline, a stroked walk, illustrations of filled
//   outlines, plain rectangles, texts and font sizes);
// - random: random drawings of the kept grammar (the generator of the
//   budget's property test: uses, masks, filters, patterns, gradients,
//   dashes, wide strokes, blends, translucent parts, texts of many sizes),
//   each repeated until it holds most of the budget by its heaviest bound,
//   and the worst paint time and memory per unit of budget (a drawing
//   exactly at its heaviest bound is one unit). A drawing that costs far
//   more per unit than the others shows a cost the weights do not have: its
//   seed and shape are printed so it can be drawn again.
//
// NUBO_BENCH_TREES (40) random drawings within the budget from NUBO_BENCH_SEED (1).
// Run: bash bench/drawing_costs.sh   (after the build)
import { pathToFileURL } from 'node:url';
import { DRAWING_LIMITS } from '../frontend/src/svg/budget.js';
import { sanitizeSvg, serializeSanitizedSvg } from '../frontend/src/svg/sanitize.js';
import { elementsJustUnder, pathsJustUnder, textsJustUnder } from '../frontend/test/svg/heavy-drawings.js';
import { ordinaryIllustration, tracedOrnament } from '../frontend/test/svg/large-drawings.js';
import { markupOf, sampleDrawings } from '../frontend/test/svg/support/random-drawings.js';
import { paintFresh } from './lib/paint-probe.mjs';

const ONLY = process.env.NUBO_BENCH_ONLY ? new RegExp(process.env.NUBO_BENCH_ONLY, 'i') : null;
const TREES = Number(process.env.NUBO_BENCH_TREES || 40);
const SEED = Number(process.env.NUBO_BENCH_SEED || 1);
const MIB = 1024 * 1024;
const ZOOMS = [0.6, 2.5];
const HEAD = 'xmlns="http://www.w3.org/2000/svg" viewBox="0 0 800 800" width="800" height="800"';

/** One outline of `numbers` numbers: curves around a spiral, filled and stroked. */
function longOutline(numbers) {
  let d = 'M400 400';
  let [x, y] = [400, 400];
  for (let n = 2, k = 0; n < numbers; n += 6, k += 1) {
    const r = 50 + (k % 700) * 0.5;
    const ex = Math.round(400 + r * Math.cos(k * 0.01));
    const ey = Math.round(400 + r * Math.sin(k * 0.01));
    d += ` c${Math.round((ex - x) / 3)} ${Math.round((ey - y) / 3)} ${Math.round((2 * (ex - x)) / 3)} ${Math.round((2 * (ey - y)) / 3)} ${ex - x} ${ey - y}`;
    [x, y] = [ex, ey];
  }
  return `<svg ${HEAD}><path d="${d} z" fill="#c5a059" stroke="#7b2335"/></svg>`;
}

/** One text of `sizes` one-letter parts, each at its own size. */
function fontSizes(sizes, family) {
  let body = '';
  for (let i = 0; i < sizes; i += 1) body += `<tspan font-size="${(8 + i * 0.25).toFixed(2)}">${'abcdefghij'[i % 10]}</tspan>`;
  return `<svg ${HEAD}><text x="10" y="400"${family ? ` font-family="${family}"` : ''} fill="#7b2335">${body}</text></svg>`;
}

const BOUND_CASES = [
  ['an empty drawing (the base)', () => `<svg ${HEAD}/>`],
  ...[0.5, 1, 2, 4, 7.8].map((mib) => [`a traced ornament of ${mib} MiB`, () => tracedOrnament(mib * MIB)]),
  ...[64_000, 256_000, 1_000_000].map((n) => [`one outline of ${n.toLocaleString('en-US')} numbers`, () => longOutline(n)]),
  ...[64_000, 256_000].map((n) => [`a stroked walk of ${n.toLocaleString('en-US')} numbers`, () => pathsJustUnder(1, n, false)]),
  ...[1000, 2091, 4000].map((g) => [`an illustration of ${g.toLocaleString('en-US')} groups`, () => ordinaryIllustration(g, 84)]),
  ...[8000, 16_000, 32_000].map((n) => [`${n.toLocaleString('en-US')} small rectangles`, () => elementsJustUnder(n)]),
  ['5 texts of 990 characters', () => textsJustUnder(5, 990)],
  ['one text of 2,000 characters', () => textsJustUnder(1, 2000)],
  ...[30, 280].map((n) => [`${n} font sizes in Montserrat`, () => fontSizes(n, 'Montserrat, sans-serif')]),
];

// The whole cost, not saturated at the bounds.
const UNBOUNDED = Object.fromEntries(Object.keys(DRAWING_LIMITS).map((key) => [key, Number.MAX_SAFE_INTEGER]));
const costOf = (markup) => sanitizeSvg(markup, { limits: UNBOUNDED }).cost;
const fmt = (cost) => Object.entries(cost).filter(([, v]) => v > 0).map(([k, v]) => `${k} ${Math.round(v * 100) / 100}`).join(', ');
const round = (v) => Math.round(v);

/** Paints `markup` sanitised in a fresh window: {fit, zoom (CPU ms), peak (MB above the window's own), failed}. */
async function measure(markup) {
  const clean = serializeSanitizedSvg(sanitizeSvg(markup, { limits: null }));
  const r = await paintFresh(clean, ZOOMS, { limitMs: 60_000 });
  const [fit, zoom] = r.sizes;
  return { fit: fit?.cpuMs ?? null, zoom: zoom?.cpuMs ?? null, fitMs: fit?.ms ?? null, zoomMs: zoom?.ms ?? null, peak: r.peakMb - r.baseMb, failed: r.killed ? 'killed' : r.timedOut ? 'timed out' : null };
}

async function bounds() {
  let base = null;
  console.log('ordinary drawings at growing sizes: web process CPU and peak memory above an empty drawing, at fit and at 2.5 px/unit');
  for (const [name, make] of BOUND_CASES) {
    const markup = make();
    const m = await measure(markup);
    if (base === null) base = m;
    const cpu = (v, b) => (v === null ? '-' : `${round(v - b)} ms`);
    console.log(`${name} (${Math.round(markup.length / 1024)} KB; ${fmt(costOf(markup))}): fit ${cpu(m.fit, base.fit)}, zoomed ${cpu(m.zoom, base.zoom)}, `
      + `peak +${m.peak - base.peak} MB${m.failed ? `, ${m.failed}` : ''}`);
  }
  return base;
}

/** The share of the budget a cost takes by its heaviest bound: {share, bound}. */
function shareOf(cost) {
  let best = { share: 0, bound: null };
  for (const [key, limit] of Object.entries(DRAWING_LIMITS)) {
    const share = (cost[key] ?? 0) / limit;
    if (share > best.share) best = { share, bound: key };
  }
  return best;
}

/** A random drawing repeated until its heaviest bound is at 60 to 90 % (fewer copies when the markup would pass 6 MiB). */
function grown(d) {
  const one = shareOf(costOf(markupOf(d)));
  if (!(one.share > 0)) return null;
  let copies = Math.max(1, Math.floor(0.75 / one.share));
  let markup = markupOf(d, copies);
  while (copies > 1 && markup.length > 6 * MIB) {
    copies = Math.floor(copies / 2);
    markup = markupOf(d, copies);
  }
  const { share, bound } = shareOf(costOf(markup));
  if (share > 1 || share < 0.05) return null;
  return { markup, copies, share, bound, cost: costOf(markup) };
}

async function random(base) {
  // Many random drawings are over the budget as they are (a pattern tile larger than the drawing): those are passed over.
  const samples = sampleDrawings(TREES * 5, SEED);
  const rows = [];
  for (const [i, d] of samples.entries()) {
    if (rows.length >= TREES) break;
    const g = grown(d);
    if (!g) continue;
    const m = await measure(g.markup);
    const row = {
      i, copies: g.copies, share: g.share, bound: g.bound, failed: m.failed,
      fit: m.fit === null ? null : Math.max(0, m.fit - base.fit), zoom: m.zoom === null ? null : Math.max(0, m.zoom - base.zoom),
      peak: Math.max(0, m.peak - base.peak),
    };
    rows.push(row);
    console.log(`drawing ${i} × ${g.copies} (${Math.round(g.markup.length / 1024)} KB; ${Math.round(g.share * 100)} % of ${g.bound}; ${fmt(g.cost)}): `
      + `fit ${row.fit ?? '-'} ms, zoomed ${row.zoom ?? '-'} ms, peak +${row.peak} MB${m.failed ? `, ${m.failed}` : ''}`);
  }
  // Below a quarter of the budget the measure is mostly the window's own noise, which the division would magnify.
  const perUnit = (key) => rows.filter((r) => r[key] !== null && r.share >= 0.25).map((r) => ({ ...r, unit: r[key] / r.share })).sort((a, b) => b.unit - a.unit);
  console.log(`\n${rows.length} random drawings of the kept grammar (seed ${SEED}), per unit of budget (a drawing at its heaviest bound; drawings at a quarter of it or more):`);
  for (const [key, label, unit] of [['fit', 'CPU at fit', 'ms'], ['zoom', 'CPU zoomed to 2.5 px/unit', 'ms'], ['peak', 'peak memory', 'MB']]) {
    const list = perUnit(key);
    if (list.length === 0) continue;
    const values = list.map((r) => r.unit).sort((a, b) => a - b);
    const worst = list[0];
    console.log(`  ${label}: worst ${round(worst.unit)} ${unit} per unit (drawing ${worst.i}, ${Math.round(worst.share * 100)} % of ${worst.bound}), `
      + `median ${round(values[Math.floor(values.length / 2)])} ${unit}`);
  }
  const failed = rows.filter((r) => r.failed);
  if (failed.length > 0) console.log(`  not drawn in time or killed: drawings ${failed.map((r) => r.i).join(', ')}`);
  const [worst] = perUnit('zoom');
  if (worst) console.log(`  the costliest per unit, to draw again: ${JSON.stringify(samples[worst.i])} × ${worst.copies}`);
}

async function main() {
  let base = null;
  if (!ONLY || ONLY.test('bounds')) base = await bounds();
  if (!ONLY || ONLY.test('random')) {
    if (base === null) base = await measure(`<svg ${HEAD}/>`);
    await random(base);
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  main().catch((error) => {
    console.error(error);
    process.exit(1);
  });
}
