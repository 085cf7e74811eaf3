// Benchmark of an album export from the real nubo-album window (WebKitGTK
// under Xvfb), driven through the export dialog as a user does: 25 × 35 cm
// single pages at 300 dpi with 3 mm bleed, JPEG at the print lab's maximum
// quality, the covers and NUBO_BENCH_SPREADS inner spreads (20 unless told:
// 42 pages) of 12 MP photos (JPEGs of about 6 MB, as a camera writes; the
// four photos repeat over the spreads, so the core prepares each size of
// each once per export while the peer decodes every placement). The
// peer makes the same pages with libvips (the `vips` command): each photo
// decoded at the size it is printed (shrink-on-load) and cut to fill its
// frame at the centre (`--crop centre`, as our frames show a photo),
// placed on the spread's colour at the same pixel size, each page cut out
// and saved as JPEG at quality 100 with 4:2:0 chroma subsampling (as ours)
// and at 300 dpi; once one spread at a time and once two at a time.
// Then the same album is exported once more as a PDF preview (the same
// pages as JPEG and the PDF built from them). Each export starts once the
// window has settled after opening the album and the dialog's checks.
//
// The window's answer while it exports: a heartbeat in the page (a 20 ms
// timer noting every gap between its ticks) gives the stalls of the page's
// main thread during each export: how many over 0.1, 0.25, 0.5, 1, 2 and 4 s,
// the longest ten. Then NUBO_BENCH_LOOKS exports (3 unless told) are put
// away with Keep editing once a page is written, other spreads are opened
// from the page strip (the time until the canvas shows each, as the user
// sees it), and each is cancelled from its panel at a later point: the time
// until the panel says it is cancelling, and until the run has ended and
// removed its files.
//
// Prints one JSON object: the times, pages per second and the ratios ours /
// peer, with the load average (target: ours within 1.3× of libvips at the
// same parallelism: two at a time, as ours draws two spreads at once), the
// CPU time of each of the window's processes during the export and the cores
// that kept busy, the peak memory of the window's processes during the
// export (the sum of their resident sizes, sampled every 100 ms, and each
// one's high-water mark), the stalls, the PDF preview's time against the
// print export's (target: at most 1.2×), and the looks and cancels.
// Run: dbus-run-session -- xvfb-run -a node bench/export.mjs   (after the build; NUBO_ALBUM_BIN;
// NUBO_BENCH_SPREADS=<n> inner spreads; for two cores as in the target:
// taskset -c 2,3 dbus-run-session -- xvfb-run -a node bench/export.mjs;
// NUBO_BENCH_KEEP=<folder> keeps the exported pages there for comparisons; NUBO_BENCH_PEER=0 leaves the peer out;
// NUBO_BENCH_LOOKS=0 leaves the looks and cancels out; a build without Keep editing skips them by itself;
// NUBO_BENCH_GRADED=1 grades every photo). A failed run says why before anything of its clean-up, and keeps its
// work folder (the driver's and the window's logs) under the name it prints.
import { execFile, execFileSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { promisify } from 'node:util';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { Driver, resizePage, until } from '../tests/e2e-shell/webdriver.mjs';
import { exportDialog, saveAlbum } from '../tests/e2e-export/album.mjs';

const root = new URL('..', import.meta.url).pathname;
const bin = process.env.NUBO_ALBUM_BIN ?? join(root, 'build/bin/nubo-album');
const log = (...a) => console.error(...a);

const work = mkdtempSync(join(tmpdir(), 'nubo-bench-export-'));
process.env.HOME = join(work, 'home');
process.env.XDG_CACHE_HOME = join(work, 'cache');
process.env.XDG_DATA_HOME = join(work, 'data');
process.env.XDG_CONFIG_HOME = join(work, 'config');
process.env.NUBO_E2E_TEST_COMMANDS = '1';
mkdirSync(process.env.HOME, { recursive: true });

const PX_PER_UNIT = 300 / 25.4 / 3; // document units are a third of a millimetre
const BLEED = 9; // 3 mm in units

const INNER_SPREADS = Number(process.env.NUBO_BENCH_SPREADS ?? 20);
const SAMPLES = '/usr/lib/python3/dist-packages/skimage/data';

/**
 * 12 MP JPEGs under `folder` with the names the album uses: three landscape
 * 4000 × 3000 (samples enlarged, with grain) and one portrait 3000 × 4000.
 */
function makeLargePhotos(folder) {
  mkdirSync(folder, { recursive: true });
  const grain = ['-attenuate', '0.4', '+noise', 'Gaussian', '-quality', '92'];
  const photos = ['astronaut', 'coffee', 'chelsea'].map((name) => {
    const path = join(folder, `${name}.jpg`);
    execFileSync('convert', [join(SAMPLES, `${name}.png`), '-resize', '4000x3000!', ...grain, path]);
    return { name, path, width: 4000, height: 3000 };
  });
  const dress = join(folder, 'dress.jpg');
  execFileSync('convert', ['-seed', '7', '-size', '750x1000', 'plasma:#e8cfc0-#6a4a5a', '-blur', '0x2', '-resize', '3000x4000!', ...grain, dress]);
  photos.push({ name: 'dress', path: dress, width: 3000, height: 4000 });
  return photos;
}

const run = promisify(execFile);
const hex = (c) => (/^#[0-9a-f]{6}$/i.test(c ?? '') ? [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16)) : [255, 255, 255]);

/**
 * The peer's commands for the pages of a spread, as one chain: the spread at
 * its bleed size in its colour, every photo thumbnailed straight to its frame
 * (cut at the centre) and inserted, then each page cut out and saved.
 */
function peerChain(doc, spread, widthPx, heightPx, dir, tag) {
  const assets = new Map(doc.assets.map((a) => [a.id, a]));
  const steps = [];
  const v = (name) => join(dir, `${tag}-${name}.v`);
  steps.push(['vips', ['black', v('black'), widthPx, heightPx, '--bands', '3']]);
  steps.push(['vips', ['linear', v('black'), v('0'), '1 1 1', hex(spread.background?.type === 'color' ? spread.background.value : '#ffffff').join(' '), '--uchar']]);
  let base = v('0');
  let k = 0;
  for (const n of [...spread.nodes].sort((a, b) => a.zIndex - b.zIndex)) {
    if (n.type !== 'photo') continue;
    const { x, y, width, height } = n.transform;
    const w = Math.round(width * PX_PER_UNIT);
    const h = Math.round(height * PX_PER_UNIT);
    k += 1;
    steps.push(['vips', ['thumbnail', assets.get(n.assetId).originalPath, v(`photo${k}`), w, '--height', h, '--crop', 'centre']]);
    steps.push(['vips', ['insert', base, v(`photo${k}`), v(`${k}`), Math.round((x + BLEED) * PX_PER_UNIT), Math.round((y + BLEED) * PX_PER_UNIT)]]);
    base = v(`${k}`);
  }
  const pageWidth = Math.round(((250 + 6) / 25.4) * 300);
  const lefts = spread.isCover ? [0] : [0, widthPx - pageWidth];
  lefts.forEach((left, i) => {
    steps.push(['vips', ['crop', base, v(`page${i}`), left, 0, Math.min(pageWidth, widthPx), heightPx]]);
    // 300 dpi in pixels per millimetre
    steps.push(['vips', ['copy', v(`page${i}`), v(`dpi${i}`), '--xres', 300 / 25.4, '--yres', 300 / 25.4]]);
    steps.push(['vips', ['jpegsave', v(`dpi${i}`), join(dir, `${tag}-page${i}.jpg`), '--Q', '100', '--subsample-mode', 'on']]);
  });
  return { steps, pages: lefts.length };
}

/** Runs the chains `at` at a time; answers milliseconds. */
async function runChains(chains, at) {
  const t = performance.now();
  const queue = [...chains];
  await Promise.all(Array.from({ length: at }, async () => {
    for (let chain = queue.shift(); chain; chain = queue.shift()) {
      for (const [cmd, args] of chain.steps) await run(cmd, args.map(String));
    }
  }));
  return performance.now() - t;
}

const TICKS = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' })) || 100;

/** CPU milliseconds (user + system) each process has used so far: Map pid → ms. */
function cpuTimes(pids) {
  const times = new Map();
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      times.set(pid, ((Number(f[11]) + Number(f[12])) * 1000) / TICKS);
    } catch {
      // gone meanwhile
    }
  }
  return times;
}

/** The processes under `pid` (itself included): [{pid, name, rssKb, hwmKb}]. */
function processTree(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i += 1) for (const [child, parent] of parents) if (parent === tree[i]) tree.push(child);
  return tree.flatMap((p) => {
    try {
      const status = readFileSync(`/proc/${p}/status`, 'utf8');
      const field = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm'))?.[1] ?? 0);
      return [{ pid: p, name: status.match(/^Name:\s+(.*)$/m)?.[1], rssKb: field('VmRSS'), hwmKb: field('VmHWM') }];
    } catch {
      return [];
    }
  });
}

/**
 * The main thread's stalls from a heartbeat's gaps: how many lasted over
 * 0.1, 0.25, 0.5, 1, 2 and 4 s, the longest ten, and the share of the
 * export's time spent in stalls over 0.1 s.
 */
function stallSummary(gaps) {
  const stalls = gaps.map(([, gap]) => gap).sort((x, y) => y - x);
  const over = (ms) => stalls.filter((g) => g > ms).length;
  return {
    longestMs: stalls[0] ?? 0,
    over: { '100ms': over(100), '250ms': over(250), '500ms': over(500), '1s': over(1000), '2s': over(2000), '4s': over(4000) },
    longestTenMs: stalls.slice(0, 10),
    blockedMsOver100: stalls.filter((g) => g > 100).reduce((n, g) => n + g, 0),
  };
}

const driver = await Driver.start(join(work, 'driver.log'));
let session;
try {
  const folder = join(process.env.HOME, 'Album');
  const project = join(folder, 'Album.nubo');
  const photos = makeLargePhotos(folder);
  // NUBO_BENCH_GRADED=1: every photo graded (light, tone, colour and a vignette), as a finished album is.
  const grade = process.env.NUBO_BENCH_GRADED === '1' ? { exposure: 0.3, contrast: 18, highlights: -25, temperature: 8, vibrance: 12, vignette: -20 } : null;
  const doc = saveAlbum(bin, project, photos, INNER_SPREADS, { grade });
  const base = join(process.env.HOME, 'Exports');
  mkdirSync(base, { recursive: true });

  // The peer: the same pages by libvips, one spread's chain at a time and two at a time.
  const load = loadavg();
  const peerDir = join(work, 'peer');
  mkdirSync(peerDir, { recursive: true });
  const chains = doc.spreads.map((spread, i) => peerChain(doc, spread, Math.round(((spread.widthMm + 6) / 25.4) * 300),
    Math.round(((350 + 6) / 25.4) * 300), peerDir, `s${i}`));
  const pages = chains.reduce((n, c) => n + c.pages, 0);
  // NUBO_BENCH_PEER=0 leaves the peer out (for quick comparisons of ours alone).
  const withPeer = process.env.NUBO_BENCH_PEER !== '0';
  const peerOneMs = withPeer ? await runChains(chains, 1) : NaN;
  const peerTwoMs = withPeer ? await runChains(chains, 2) : NaN;
  log(`libvips: ${pages} pages in ${Math.round(peerOneMs)} ms one at a time, ${Math.round(peerTwoMs)} ms two at a time`);
  const peerPage = join(peerDir, 's0-page0.jpg');
  const peerFormat = !withPeer ? null : execFileSync('identify', ['-format', '%[jpeg:sampling-factor] %Q %x %U', peerPage], { encoding: 'utf8' });

  session = await driver.newSession(bin, ['--automation', project]);
  await until(() => session.run(`() => !!document.querySelector('.shell-root')`), 'the editor');
  await session.run(`() => { localStorage.setItem('fc.locale', 'en'); window.dispatchEvent(new CustomEvent('nubo-preference-changed', { detail: 'fc.locale' })); return true; }`);
  await resizePage(session, 1440, 900);
  const dialog = exportDialog(session);
  await dialog.open();
  await dialog.purpose('Send to the print lab');
  await dialog.choose('Format', 'JPG');
  await dialog.openCustom();
  await dialog.choose('Image files', 'Single pages');
  await dialog.folder(base);
  /**
   * Waits (at most two minutes) until the window's processes use less than a
   * fifth of a core over two seconds: the page strip's thumbnails drawn when
   * the album opens are not counted as the export's.
   */
  async function settled() {
    const pids = processTree(driver.proc.pid).filter((p) => p.pid !== driver.proc.pid).map((p) => p.pid);
    const busy = (a, b) => [...b.keys()].reduce((n, pid) => n + b.get(pid) - (a.get(pid) ?? b.get(pid)), 0);
    for (const end = performance.now() + 120000; performance.now() < end;) {
      const before = cpuTimes(pids);
      await new Promise((r) => setTimeout(r, 2000));
      if (busy(before, cpuTimes(pids)) < 400) return;
    }
    log('the window did not settle within two minutes');
  }

  /**
   * A heartbeat on the page: a 20 ms timer that notes every gap between its
   * ticks over 50 ms, i.e. every time the page's main thread could not run it.
   */
  const startHeartbeat = () => session.run(`() => {
    const h = { gaps: [], last: performance.now() };
    h.started = h.last;
    h.timer = setInterval(() => {
      const now = performance.now();
      if (now - h.last > 50) h.gaps.push([Math.round(h.last - h.started), Math.round(now - h.last)]);
      h.last = now;
    }, 20);
    globalThis.__benchHeartbeat = h;
    return true;
  }`);
  const stopHeartbeat = () => session.run(`() => {
    const h = globalThis.__benchHeartbeat;
    clearInterval(h.timer);
    return { gaps: h.gaps, started: h.started };
  }`);

  /** One export with the dialog as it stands: {ms, written, folder, cpuMs, coresBusy, peakMb, highWaterMb}. */
  async function exportOnce() {
    await settled();
    await startHeartbeat();
    const before = new Set(readdirSync(base));
    let peakKb = 0;
    let last = [];
    const sampler = setInterval(() => {
      last = processTree(driver.proc.pid).filter((p) => p.pid !== driver.proc.pid);
      peakKb = Math.max(peakKb, last.reduce((n, p) => n + p.rssKb, 0));
    }, 100);
    const window = processTree(driver.proc.pid).filter((p) => p.pid !== driver.proc.pid);
    const cpuBefore = cpuTimes(window.map((p) => p.pid));
    const t1 = performance.now();
    await dialog.start();
    const status = await dialog.result(3600);
    const ms = performance.now() - t1;
    const beat = await stopHeartbeat();
    clearInterval(sampler);
    const cpuAfter = cpuTimes(window.map((p) => p.pid));
    const cpuMs = Object.fromEntries(window.map((p) => [`${p.name} ${p.pid}`, Math.round((cpuAfter.get(p.pid) ?? 0) - (cpuBefore.get(p.pid) ?? 0))]));
    const cpuTotalMs = Object.values(cpuMs).reduce((a, b) => a + b, 0);
    const failures = await session.run(`() => document.querySelector('[role="dialog"] .export-failed-panel')?.textContent ?? null`);
    if (failures) log(`failed: ${failures}`);
    if (status !== 'done') throw new Error(`the export ended ${status}: ${await session.run(`() => document.querySelector('[data-testid="export-result"]')?.textContent`)}`);
    const outFolder = join(base, readdirSync(base).find((e) => !before.has(e)));
    const files = readdirSync(outFolder).sort();
    return {
      stalls: stallSummary(beat.gaps), ms, folder: outFolder, files, cpuMs, coresBusy: +(cpuTotalMs / ms).toFixed(2), peakMb: Math.round(peakKb / 1024),
      highWaterMb: Object.fromEntries(last.map((p) => [`${p.name} ${p.pid}`, Math.round(p.hwmKb / 1024)])),
    };
  }

  const print = await exportOnce();
  const written = print.files.length;
  const oursMs = print.ms;
  log(`nubo: ${written} pages in ${Math.round(oursMs)} ms`);
  const oursFormat = execFileSync('identify', ['-format', '%[jpeg:sampling-factor] %Q %x %U', join(print.folder, print.files[0])], { encoding: 'utf8' });
  if (process.env.NUBO_BENCH_KEEP) cpSync(print.folder, process.env.NUBO_BENCH_KEEP, { recursive: true });
  rmSync(print.folder, { recursive: true, force: true });

  // The PDF preview of the same album: the same pages as JPEG and the PDF built from them.
  await dialog.close();
  await dialog.open();
  await dialog.choose('Format', 'PDF');
  const pdf = await exportOnce();
  const pdfFile = pdf.files.find((f) => f.endsWith('.pdf'));
  if (!pdfFile) throw new Error(`no PDF among ${pdf.files.join(', ')}`);
  const pdfPages = Number(execFileSync('pdfinfo', [join(pdf.folder, pdfFile)], { encoding: 'utf8' }).match(/^Pages:\s+(\d+)/m)?.[1]);
  log(`nubo PDF preview: ${pdfPages} pages in ${Math.round(pdf.ms)} ms`);
  log('exports:', JSON.stringify({ print: { peakMb: print.peakMb, coresBusy: print.coresBusy, stalls: print.stalls }, pdf: { peakMb: pdf.peakMb, coresBusy: pdf.coresBusy, stalls: pdf.stalls }, load: loadavg() }));
  // The window while it exports: other spreads looked at, and the export cancelled, from its panel.
  const looks = [];
  const cancels = [];
  const lookStalls = [];
  const byXpath = (x) => `document.evaluate(${JSON.stringify(x)}, document, null, 9, null).singleNodeValue`;
  const present = (x) => session.run(`() => Boolean(${byXpath(x)})`);
  // The progress in the dialog, or in the panel once the export is put away.
  const writtenSoFar = () => session.run(`() => Number(document.querySelector('[data-testid="export-progress"] [role="progressbar"], [data-testid="export-panel"] [role="progressbar"]')?.getAttribute('aria-valuenow') ?? 0)`);
  const lookRuns = Number(process.env.NUBO_BENCH_LOOKS ?? 3);
  await dialog.close();
  for (let r = 0; r < lookRuns; r += 1) {
    await dialog.open();
    await dialog.choose('Format', 'JPG');
    await settled();
    await startHeartbeat();
    await dialog.start();
    // Once a page is written (about one in 42: a progress of 2 %).
    await until(async () => (await writtenSoFar()) >= 2, 'a page written', 3000);
    if (!(await present(`//*[@data-testid='export-keep-editing']`))) {
      log('this build cannot put an export away: no looks or cancels measured');
      await dialog.click(dialog.button('Cancel export'), 'Cancel export');
      await dialog.result(3600);
      await stopHeartbeat();
      await dialog.close();
      break;
    }
    await dialog.click(`//*[@data-testid='export-keep-editing']`, 'Keep editing');
    const running = `//*[@data-testid='export-panel'][@data-status='running']`;
    await until(() => present(running), 'the panel');
    const stage = () => session.run(`() => document.querySelector('.nubo-stage[data-spread-id]')?.dataset.spreadId`);
    const tiles = await session.run(`() => [...document.querySelectorAll('.nubo-strip-list [data-spread-id]')].map((t) => t.dataset.spreadId)`);
    // Looks at more spreads on each run, so the cancels come later and later.
    for (let k = 0; k < 2 + 2 * r; k += 1) {
      const open = await stage();
      const next = tiles[(tiles.indexOf(open) + 1 + k) % tiles.length];
      const t0 = performance.now();
      await dialog.click(`//*[contains(@class,'nubo-strip-list')]//*[@data-spread-id='${next}']`, 'a spread in the page strip');
      await until(async () => (await stage()) === next, 'the spread on the canvas', 600);
      looks.push(Math.round(performance.now() - t0));
      log(`look at ${next}: ${looks.at(-1)} ms`);
      // The next look once the export has gone on by a page.
      const sofar = await writtenSoFar();
      await until(async () => (await writtenSoFar()) > sofar || !(await present(running)), 'another page written', 1800);
      if (!(await present(running))) break;
    }
    if (!(await present(running))) {
      // A short album (NUBO_BENCH_SPREADS) may be done before its cancel.
      log('the export ended before its cancel: no cancel measured on this run');
      lookStalls.push(...(await stopHeartbeat()).gaps);
      await dialog.click(`//*[@data-testid='export-panel']//button[normalize-space()='Close']`, 'Close the panel');
      continue;
    }
    const t0 = performance.now();
    await dialog.click(`//*[@data-testid='export-panel-cancel']`, 'Cancel export in the panel');
    await until(async () => (await present(`//*[@data-testid='export-panel'][@data-status='cancelled']`))
      || (await session.run(`() => document.querySelector('[data-testid="export-panel-cancel"]')?.disabled === true`)), 'the cancel answered', 600);
    const answered = performance.now() - t0;
    await until(() => present(`//*[@data-testid='export-panel'][@data-status='cancelled']`), 'the export cancelled', 3000);
    cancels.push({ answeredMs: Math.round(answered), endedMs: Math.round(performance.now() - t0) });
    log('cancel:', JSON.stringify(cancels.at(-1)));
    lookStalls.push(...(await stopHeartbeat()).gaps);
    await dialog.click(`//*[@data-testid='export-panel']//button[normalize-space()='Close']`, 'Close the panel');
  }

  const result = {
    pages: written,
    size: '3024×4205 px per page (25 × 35 cm, 3 mm bleed, 300 dpi)',
    loadAverage: { before: load.map((x) => +x.toFixed(2)), after: loadavg().map((x) => +x.toFixed(2)) },
    peer: { tool: 'libvips 8 (vips thumbnail --crop centre, insert, crop, jpegsave Q 100 4:2:0)', pages, oneAtATimeMs: Math.round(peerOneMs), twoAtATimeMs: Math.round(peerTwoMs), format: peerFormat },
    nubo: {
      ms: Math.round(oursMs), pagesPerSecond: written / (oursMs / 1000),
      format: oursFormat,
      cpuMs: print.cpuMs, coresBusy: print.coresBusy,
      peakMemoryMb: print.peakMb, stalls: print.stalls,
      highWaterMb: print.highWaterMb,
    },
    pdfPreview: { ms: Math.round(pdf.ms), pages: pdfPages, cpuMs: pdf.cpuMs, coresBusy: pdf.coresBusy, peakMemoryMb: pdf.peakMb, stalls: pdf.stalls },
  };
  result.whilePutAway = { lookMs: looks, cancels, stalls: stallSummary(lookStalls) };
  result.ratioToOneAtATime = +(oursMs / peerOneMs).toFixed(2);
  result.ratioToTwoAtATime = +(oursMs / peerTwoMs).toFixed(2);
  result.pdfPreviewToPrint = +(pdf.ms / oursMs).toFixed(2);
  result.withinTarget = result.ratioToTwoAtATime <= 1.3 && result.pdfPreviewToPrint <= 1.2;
  console.log(JSON.stringify(result));
} catch (error) {
  // Reported here, before any clean-up can fail, so a failing clean-up never hides why the bench stopped.
  log('export bench failed:', error?.stack ?? error);
  log(`the driver's and the window's logs are kept in ${work}`);
  process.exitCode = 1;
} finally {
  // Each step of the clean-up runs whatever the others did; a failing one is reported after the bench's own
  // error (the shader cache of a window still closing may be written while the folder is removed).
  const cleanUp = [
    ['closing the window', () => session?.close()],
    ['stopping WebKitWebDriver', () => driver.stop()],
    [`removing ${work}`, () => process.exitCode || rmSync(work, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 })],
  ];
  for (const [what, step] of cleanUp) {
    try {
      await step();
    } catch (error) {
      log(`clean-up: ${what} failed:`, error?.stack ?? error);
    }
  }
}
