// Heavy SVG decorations in the real nubo-album window under Xvfb.
//
// For each drawing of frontend/test/svg/heavy-drawings.js (and the costliest
// drawing the budget accepts, alone and ten times on one spread): the
// sentence an import of it is refused with, then the drawing saved as an
// element 800 units wide on the open spread of an album, opened in a fresh
// window: the time until the editor is usable (the spread shows its
// decorations, drawn or marked, and the page answers two animation frames)
// and the web process's peak memory, at the zoom it opens at and after
// Ctrl+1 (100 %). The peer, in the same run, is the same album with a small
// ornament. Then a template of twenty element layers, each one of the
// drawings, applied from My templates against one of twenty small
// ornaments: the time from the key press to the spread showing them.
//
// Then an album of fifty spreads, each holding decorations just under the
// spread's total, visited spread by spread from the page strip (the arrow
// key on its tiles): the web process's peak memory and CPU time over the
// whole visit, and the time each spread took to show its decorations. And
// the drawings reported to stall the window although each is small as
// markup, each refused or not at import and opened from a saved album: the
// time until usable and the peak memory at the zoom the album opens at
// (fit) and at about 200 % (Ctrl+1, then Ctrl+= three times), printed as a
// table.
//
// Medians of NUBO_BENCH_RUNS (3) windows per case; the peak is the largest
// seen. A watchdog ends the web process at 4 GB; a case not usable within
// NUBO_BENCH_LIMIT_S (60) is reported so. NUBO_BENCH_ONLY (a pattern) picks
// cases.
// Run: bash bench/heavy_drawings.sh   (after the build)
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { createDocument, createElementNode } from '../frontend/src/document/model.js';
import { sanitizeSvg } from '../frontend/src/svg/sanitize.js';
import { svgErrorTexts } from '../frontend/src/svg/texts.js';
import { HEAVY_DRAWINGS, justUnder } from '../frontend/test/svg/heavy-drawings.js';
import { Driver, pressKeys, sleep } from '../tests/e2e-shell/webdriver.mjs';
import { saveProject } from '../tests/e2e-shell/projects.mjs';
import { residentBytes, webProcesses } from './lib/processes.mjs';
import { REPORTED_DRAWINGS, spreadAtTotal } from './lib/album-drawings.mjs';
import { readFileSync } from 'node:fs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const RUNS = Number(process.env.NUBO_BENCH_RUNS || 3);
const LIMIT_MS = Number(process.env.NUBO_BENCH_LIMIT_S || 60) * 1000;
const KILL_AT = 4 * 1024 * 1024 * 1024;
const ONLY = process.env.NUBO_BENCH_ONLY ? new RegExp(process.env.NUBO_BENCH_ONLY, 'i') : null;
const SMALL = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4" fill="#c5a059"/></svg>';
const box = (i) => ({ x: 100 + (i % 5) * 100, y: 100 + Math.floor(i / 5) * 100, width: 800, height: 800, rotation: 0 });

function album(path, layers) {
  const doc = createDocument({ innerSpreadCount: 2, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10, name: 'Heavy', filePath: path });
  doc.spreads[1].nodes = layers.map((svg, i) => ({
    ...createElementNode({ name: `Ornament ${i + 1}`, category: 'Decor', svgContent: svg, transform: box(i) }), id: `heavy-${i + 1}`, zIndex: i + 1,
  }));
  doc.currentSpreadId = doc.spreads[1].id;
  saveProject(bin, path, doc, { carryOver: { kind: 'none' }, revision: 0 });
}

/** An album of `count` inner spreads, each holding the decorations `layersOf(i)` (markups). */
function bigAlbum(path, count, layersOf) {
  const doc = createDocument({ innerSpreadCount: count, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10, name: 'Fifty', filePath: path });
  const inner = doc.spreads.filter((s) => !s.coverSide).slice(0, count);
  inner.forEach((spread, i) => {
    spread.nodes = layersOf(i).map((svg, j) => ({
      ...createElementNode({ name: `Ornament ${j + 1}`, category: 'Decor', svgContent: svg, transform: box(j) }), id: `s${i + 1}-heavy-${j + 1}`, zIndex: j + 1,
    }));
  });
  doc.currentSpreadId = inner[0].id;
  saveProject(bin, path, doc, { carryOver: { kind: 'none' }, revision: 0 });
  return inner.map((s) => s.id);
}

/** CPU seconds (user + system) the process has used so far (0 once it has ended). */
function cpuSeconds(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100;
  } catch {
    return 0;
  }
}

/** The lane's web processes (they carry its NUBO_E2E_DIR). */
const laneWebProcesses = () => webProcesses(`NUBO_E2E_DIR=${work}`);

/** Samples the web processes every 50 ms: {peak, killed, stop()}; past 4 GB the process is ended. */
function watchdog() {
  const state = { peak: 0, killed: false };
  const timer = setInterval(() => {
    for (const pid of laneWebProcesses()) {
      const bytes = residentBytes(pid);
      state.peak = Math.max(state.peak, bytes);
      if (bytes > KILL_AT && !state.killed) {
        state.killed = true;
        process.kill(pid, 'SIGKILL');
      }
    }
  }, 50);
  state.stop = () => clearInterval(timer);
  return state;
}

/** A script in the page with a time limit of its own: its answer, or undefined when the page did not answer. */
async function ask(session, fn, ms = 1000) {
  const script = `const done = arguments[arguments.length - 1]; Promise.resolve((${fn})()).then((v) => done(v), () => done(null));`;
  try {
    const r = await fetch(`${session.driver.base}/session/${session.id}/execute/async`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ script, args: [] }), signal: AbortSignal.timeout(ms),
    });
    const json = await r.json();
    return r.ok ? json.value : undefined;
  } catch {
    return undefined;
  }
}

// Usable: the spread shows `count` decorations (drawn or marked) and two frames have passed.
const USABLE = (count) => `() => new Promise((done) => {
  const shown = document.querySelectorAll('.nubo-page svg[role="img"] [data-node-type="element"]').length >= ${count};
  if (!shown) { done(null); return; }
  requestAnimationFrame(() => requestAnimationFrame(() => done({
    marked: document.querySelectorAll('.nubo-page svg[role="img"] [data-undrawn]').length,
  })));
})`;
// Usable on the spread `id`: the canvas shows it with `count` decorations (drawn or marked), two frames have passed.
const USABLE_ON = (id, count) => `() => new Promise((done) => {
  const shown = document.querySelectorAll('.nubo-page svg[role="img"][data-spread-id="${id}"] [data-node-type="element"]').length >= ${count};
  if (!shown) { done(null); return; }
  requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
})`;
// What the window shows, when a case does not come to what it waits for.
const SEEN = `() => ({
  spread: document.querySelector('.nubo-page svg[role="img"]')?.getAttribute('data-spread-id') ?? null,
  elements: document.querySelectorAll('.nubo-page svg[role="img"] [data-node-type="element"]').length,
  text: document.body.innerText.replace(/\\s+/g, ' ').slice(0, 300),
})`;
const FRAMES = '() => new Promise((d) => requestAnimationFrame(() => requestAnimationFrame(() => d(true))))';

// A page busy painting a heavy spread may take seconds to answer: each question waits up to 15 s, within the case's limit.
async function until(session, dog, fn, t0) {
  while (performance.now() - t0 < LIMIT_MS && !dog.killed) {
    const answer = await ask(session, fn, Math.max(1000, Math.min(15_000, LIMIT_MS - (performance.now() - t0))));
    if (answer) return answer;
    await sleep(100);
  }
  return null;
}

// The album given on the command line opens by itself; a window that comes
// up on the library instead opens it from there (a double click on its card).
const OPEN_FROM_LIBRARY = `() => {
  if (document.querySelector('.nubo-page')) return 'editor';
  const card = document.querySelector('.lib-item:not(.is-missing)');
  if (!card) return null;
  card.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
  return 'library';
}`;

/** When the album started opening: the window's start, or the double click on its card. */
async function openFromLibrary(session, dog, t0) {
  const how = await until(session, dog, OPEN_FROM_LIBRARY, t0);
  return how === 'library' ? performance.now() : t0;
}

/** A fresh window on `path`, `steps` run in it; the watchdog's peak and what the steps answer. */
async function inWindow(path, steps) {
  const driver = await Driver.start(join(work, 'app.log'));
  const dog = watchdog();
  let session;
  let out = null;
  try {
    const t0 = performance.now();
    session = await driver.newSession(bin, ['--automation', path]);
    out = await steps(session, dog, await openFromLibrary(session, dog, t0));
  } finally {
    dog.stop();
    if (session) await Promise.race([session.close(), sleep(5000)]);
    driver.stop();
    for (const pid of laneWebProcesses()) process.kill(pid, 'SIGKILL');
    await sleep(1000);
  }
  return { ...out, peak: dog.peak, killed: dog.killed };
}

/** One album open: {ms, marked, peakFit, peak100} or a failure. */
function openAlbum(path, count) {
  return inWindow(path, async (session, dog, t0) => {
    const answer = await until(session, dog, USABLE(count), t0);
    if (!answer) return { ms: null };
    const ms = performance.now() - t0;
    // Painting may go on after the page answers: memory is watched a little longer.
    await sleep(2000);
    const peakFit = dog.peak;
    pressKeys('ctrl+1');
    await until(session, dog, FRAMES, performance.now());
    await sleep(2000);
    return { ms, marked: answer.marked, peakFit, peak100: dog.peak };
  });
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const mb = (bytes) => `${Math.round(bytes / 1048576)} MB`;
const seconds = (ms) => `${(ms / 1000).toFixed(1)} s`;

function refusalOf(markup) {
  try {
    sanitizeSvg(markup);
    return null;
  } catch (error) {
    const told = svgErrorTexts(error, 'en');
    return `${told.title}. ${told.message}`;
  }
}

async function albumCase(name, layers) {
  const path = join(work, 'home', 'Albums', `${name.replace(/[^A-Za-z0-9]+/g, '-')}.nubo`);
  album(path, layers);
  const runs = [];
  for (let i = 0; i < RUNS; i += 1) {
    const r = await openAlbum(path, layers.length);
    runs.push(r);
    if (r.killed || r.ms === null) break;
  }
  const peak = Math.max(...runs.map((r) => r.peak));
  const failed = runs.find((r) => r.killed || r.ms === null);
  if (failed?.killed) return `web process killed over 4 GB before the editor was usable (peak ${mb(peak)})`;
  if (failed) return `not usable within ${LIMIT_MS / 1000} s (peak ${mb(peak)})`;
  const fit = Math.max(...runs.map((r) => r.peakFit));
  const marked = runs[0].marked ? `, ${runs[0].marked} of ${layers.length} marked as not drawn` : '';
  return `usable in ${seconds(median(runs.map((r) => r.ms)))} (${runs.map((r) => seconds(r.ms)).join(', ')}), web process peak ${mb(fit)}, at 100 % ${mb(peak)}${marked}`;
}

// ---------------------------------------------------------------------------
// My templates

function saveTemplate(name, svgs) {
  const template = {
    format: 'nubo-template', version: 1, pageMode: 'spread', widthMm: 500, heightMm: 350, source: { kind: 'spread' },
    nodes: svgs.map((svg, i) => ({ ...createElementNode({ name: `Ornament ${i + 1}`, category: 'Decor', svgContent: svg, transform: { ...box(i % 10), width: 300, height: 300 } }), id: `t${i}`, zIndex: i + 1 })),
  };
  const line = JSON.stringify({ command: 'user_template_save', args: { request: { id: null, name, group: null, pageMode: 'spread', widthMm: 500, heightMm: 350, template, previewFile: null } } });
  execFileSync(join(dirname(bin), 'nubo-cmd'), ['--script', '-'], { input: `${line}\n`, encoding: 'utf8' });
}

/** The template named `name` applied (Enter on its tile) to the empty second spread: time to its 20 decorations. */
function applyTemplate(path, name) {
  return inWindow(path, async (session, dog, t0) => {
    // A click as the pointer makes it (it focuses the tile, so that Enter applies it).
    const click = async (css) => {
      const list = await session.request('POST', '/elements', { using: 'css selector', value: css });
      if (list.length > 0) await session.request('POST', `/element/${Object.values(list[0])[0]}/click`, {});
    };
    if (!(await until(session, dog, USABLE(1), t0))) return { ms: null };
    await ask(session, `() => { localStorage.setItem('fc.locale', 'en'); window.dispatchEvent(new CustomEvent('nubo-preference-changed', { detail: 'fc.locale' })); return true; }`);
    await until(session, dog, `() => { const b = [...document.querySelectorAll('.fc-panel.is-left button, .fc-panel.is-left [role="tab"]')].find((x) => (x.getAttribute('aria-label') ?? x.textContent).trim() === 'Templates'); b?.click(); return !!b; }`, performance.now());
    await until(session, dog, `() => { const t = [...document.querySelectorAll('.fc-panel.is-left [role="tab"]')].find((x) => x.textContent.trim() === 'Mine'); t?.click(); return !!t; }`, performance.now());
    const tile = await until(session, dog, `() => [...document.querySelectorAll('[data-templates-panel="mine"] [data-template-id]')].find((t) => t.textContent.includes(${JSON.stringify(name)}))?.dataset.templateId ?? null`, performance.now());
    await until(session, dog, `() => { const s = document.querySelectorAll('.nubo-strip-list [data-spread-id]'); s[2]?.click(); return s.length > 2; }`, performance.now());
    await until(session, dog, '() => document.querySelectorAll(\'.nubo-page svg[role="img"] [data-node-id]\').length === 0', performance.now());
    await click(`[data-templates-panel="mine"] [data-template-id="${tile}"]`);
    await sleep(500);
    const t1 = performance.now();
    pressKeys('Return');
    const answer = await until(session, dog, USABLE(20), t1);
    return answer ? { ms: performance.now() - t1, marked: answer.marked } : { ms: null };
  });
}

async function templateCase(path, name) {
  const runs = [];
  for (let i = 0; i < RUNS; i += 1) {
    const r = await applyTemplate(path, name);
    runs.push(r);
    if (r.killed || r.ms === null) break;
  }
  const peak = Math.max(...runs.map((r) => r.peak));
  if (runs.some((r) => r.killed || r.ms === null)) return `not applied within ${LIMIT_MS / 1000} s (peak ${mb(peak)})`;
  const marked = runs[0].marked ? `, ${runs[0].marked} of 20 marked as not drawn` : '';
  return `applied and drawn in ${seconds(median(runs.map((r) => r.ms)))} (${runs.map((r) => seconds(r.ms)).join(', ')}), web process peak ${mb(peak)}${marked}`;
}

// ---------------------------------------------------------------------------
// A whole album at the spread total, visited spread by spread

/** Opens `path` on its first spread and steps through `ids` with the arrow key in the page strip. */
function visitAlbum(path, ids, perSpread) {
  return inWindow(path, async (session, dog, t0) => {
    if (!(await until(session, dog, USABLE_ON(ids[0], perSpread), t0))) return { ms: null, visited: 0, seen: await ask(session, SEEN, 5000) };
    const opened = performance.now() - t0;
    const steps = [];
    for (let i = 1; i < ids.length; i += 1) {
      // The tile of the open spread holds the focus, as after a click on it.
      await ask(session, `() => { document.querySelector('.nubo-strip-list [data-spread-id="${ids[i - 1]}"]')?.focus(); return true; }`);
      const t1 = performance.now();
      pressKeys('Right');
      if (!(await until(session, dog, USABLE_ON(ids[i], perSpread), t1))) return { ms: null, visited: i, opened, steps, seen: await ask(session, SEEN, 5000) };
      steps.push(performance.now() - t1);
    }
    // Thumbnails and painting may go on after the last spread shows.
    await sleep(3000);
    const cpu = laneWebProcesses().reduce((sum, pid) => sum + cpuSeconds(pid), 0);
    return { ms: performance.now() - t0, visited: ids.length, opened, steps, cpu };
  });
}

async function wholeAlbumCase() {
  const count = Number(process.env.NUBO_BENCH_SPREADS || 50);
  const path = join(work, 'home', 'Albums', 'Fifty-at-total.nubo');
  let total = null;
  const ids = bigAlbum(path, count, (i) => {
    const made = spreadAtTotal(`#${(0x405060 + i * 0x030201).toString(16).padStart(6, '0')}`);
    total = made.total;
    return made.svgs;
  });
  const perSpread = 2;
  const r = await visitAlbum(path, ids, perSpread);
  const costs = `each spread ${total.elements} elements, ${total.buffers} buffers, ${total.pathPoints} path numbers, ${total.textChars} characters`;
  if (r.killed) return `web process killed over 4 GB after ${r.visited ?? '?'} spreads (${costs})`;
  if (r.ms === null) return `spread ${r.visited + 1} of ${count} not shown within ${LIMIT_MS / 1000} s, web process peak ${mb(r.peak)} (${costs}); the window showed ${JSON.stringify(r.seen)}`;
  const steps = r.steps;
  return `${count} spreads (${costs}) visited in ${seconds(r.ms)}: first spread in ${seconds(r.opened)}, each next one median ${seconds(median(steps))}, `
    + `slowest ${seconds(Math.max(...steps))}; web process peak ${mb(r.peak)}, CPU ${r.cpu.toFixed(1)} s (target: peak under 1.5 GB)`;
}

// ---------------------------------------------------------------------------
// The reported drawings at fit and at 200 %

/** The CPU seconds the lane's web processes have used so far. */
const webCpu = () => laneWebProcesses().reduce((sum, pid) => sum + cpuSeconds(pid), 0);

/**
 * One album open: usable at fit, then at about 200 %: {fitMs, fitPeak,
 * fitCpu, zoomMs, zoomPeak, zoomCpu, zoom, marked}; the CPU seconds of the
 * web process until the window settled at fit, and those the zoom added.
 */
function openAtTwoZooms(path, count) {
  return inWindow(path, async (session, dog, t0) => {
    const answer = await until(session, dog, USABLE(count), t0);
    if (!answer) return { fitMs: null };
    const fitMs = performance.now() - t0;
    await sleep(2000);
    const fitPeak = dog.peak;
    const fitCpu = webCpu();
    const t1 = performance.now();
    pressKeys('ctrl+1');
    for (let i = 0; i < 3; i += 1) pressKeys('ctrl+equal');
    const zoomed = await until(session, dog, `() => new Promise((done) => {
      const z = document.querySelector('[data-zoom-value]')?.textContent ?? '';
      if (Number.parseInt(z, 10) < 150) { done(null); return; }
      requestAnimationFrame(() => requestAnimationFrame(() => done(z)));
    })`, t1);
    if (!zoomed) return { fitMs, fitPeak, fitCpu, zoomMs: null, marked: answer.marked };
    const zoomMs = performance.now() - t1;
    await sleep(2000);
    return { fitMs, fitPeak, fitCpu, zoomMs, zoomPeak: dog.peak, zoomCpu: webCpu() - fitCpu, zoom: zoomed, marked: answer.marked };
  });
}

export async function reportedCase(name, svg) {
  const path = join(work, 'home', 'Albums', `Reported-${name.replace(/[^A-Za-z0-9]+/g, '-')}.nubo`);
  album(path, [svg]);
  const runs = [];
  for (let i = 0; i < RUNS; i += 1) {
    const r = await openAtTwoZooms(path, 1);
    runs.push(r);
    if (r.killed || r.fitMs === null || r.zoomMs === null) break;
  }
  const refused = refusalOf(svg);
  const row = { name, import: refused ? 'refused' : 'accepted', bytes: svg.length };
  const failed = runs.find((r) => r.killed || r.fitMs === null || r.zoomMs === null);
  const peak = Math.max(...runs.map((r) => r.peak));
  if (failed) {
    row.fit = failed.fitMs === null ? (failed.killed ? 'killed over 4 GB' : `not usable in ${LIMIT_MS / 1000} s`) : `${seconds(median(runs.filter((r) => r.fitMs !== null).map((r) => r.fitMs)))}, ${mb(failed.fitPeak ?? peak)}`;
    row.zoom = failed.fitMs === null ? '-' : (failed.killed ? `killed over 4 GB` : `not usable in ${LIMIT_MS / 1000} s (peak ${mb(peak)})`);
  } else {
    const cpu = (key) => `${median(runs.map((r) => r[key])).toFixed(1)} s CPU`;
    row.fit = `${seconds(median(runs.map((r) => r.fitMs)))}, ${mb(Math.max(...runs.map((r) => r.fitPeak)))}, ${cpu('fitCpu')}`;
    row.zoom = `${seconds(median(runs.map((r) => r.zoomMs)))}, ${mb(peak)}, ${cpu('zoomCpu')} at ${runs[0].zoom}`;
  }
  row.drawn = runs[0]?.fitMs == null ? '-' : runs[0].marked ? 'marked as not drawn' : 'drawn';
  if (refused) row.why = refused;
  return row;
}

export function printTable(rows) {
  const head = ['drawing', 'markup', 'import', 'opened at fit: usable, peak, web CPU', 'at about 200 %: usable, peak, web CPU', 'on the page'];
  const cells = rows.map((r) => [r.name, r.bytes < 10_240 ? `${r.bytes} B` : `${Math.round(r.bytes / 1024)} KB`, r.import, r.fit, r.zoom, r.drawn]);
  const widths = head.map((h, i) => Math.max(h.length, ...cells.map((c) => String(c[i]).length)));
  const line = (c) => `| ${c.map((v, i) => String(v).padEnd(widths[i])).join(' | ')} |`;
  console.log(line(head));
  console.log(`|${widths.map((w) => '-'.repeat(w + 2)).join('|')}|`);
  for (const c of cells) console.log(line(c));
  for (const r of rows) if (r.why) console.log(`  ${r.name}: refused at import: "${r.why}"`);
  console.log('(targets: usable within 5 s, web process under 1 GB)');
}

async function main() {
  const cases = [['peer: the same album with a small ornament', [SMALL]]];
  for (const [name, svg] of HEAVY_DRAWINGS) cases.push([name, [svg]]);
  cases.push(['the costliest drawing the budget accepts', [justUnder()]]);
  cases.push(['ten of the costliest drawings the budget accepts on one spread', Array.from({ length: 10 }, () => justUnder())]);
  for (const [name, layers] of cases) {
    if (ONLY && !ONLY.test(name)) continue;
    const refused = refusalOf(layers[0]);
    if (refused) console.log(`${name}: refused at import: "${refused}"`);
    console.log(`${name}: album ${await albumCase(name, layers)}`);
  }
  if (!ONLY || ONLY.test('reported')) {
    const rows = [];
    for (const [name, svg] of REPORTED_DRAWINGS) rows.push(await reportedCase(name, svg));
    console.log('reported drawings, each alone on a spread of a saved album:');
    printTable(rows);
  }
  if (!ONLY || ONLY.test('whole album')) console.log(`whole album at the spread total: ${await wholeAlbumCase()}`);
  if (!ONLY || ONLY.test('template')) {
    const heavy = [...HEAVY_DRAWINGS.map(([, svg]) => svg), justUnder()];
    saveTemplate('Twenty small', Array.from({ length: 20 }, () => SMALL));
    saveTemplate('Twenty heavy', Array.from({ length: 20 }, (_, i) => heavy[i % heavy.length]));
    const path = join(work, 'home', 'Albums', 'Template-bench.nubo');
    album(path, [SMALL]);
    console.log(`peer: a template of twenty small ornaments from My templates: ${await templateCase(path, 'Twenty small')}`);
    console.log(`a template whose twenty layers each carry a heavy drawing, from My templates: ${await templateCase(path, 'Twenty heavy')}`);
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  main().catch((error) => {
    console.error(error);
    process.exit(1);
  });
}
