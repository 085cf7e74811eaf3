// Paints one SVG drawing in the real nubo-album window's engine (WebKitGTK,
// painting on the CPU as it does on machines without a GPU) and measures
// what it costs: the drawing, sanitised, is put over the page as the canvas
// shows a decoration on a spread, at a given zoom, and the probe
// answers the time until the page has drawn two frames with it (the window
// answers again), the web process's CPU time until it is idle again (the
// painting threads included) and the web process's resident size at its
// peak. Each window is fresh, so the memory is the drawing's.
//
//   const probe = await PaintProbe.open();       // under xvfb-run, with the lane env
//   const r = await probe.paint(markup, [0.6, 2.5]);
//   await probe.close();
import { join } from 'node:path';
import { readFileSync } from 'node:fs';
import { Driver, sleep } from '../../tests/e2e-shell/webdriver.mjs';
import { residentBytes, webProcesses } from './processes.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const KILL_AT = Number(process.env.NUBO_PROBE_KILL_MB || 3072) * 1048576;

/** CPU milliseconds (user + system, all threads) the process has used so far (null once it has ended). */
export function cpuMs(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) * 10;
  } catch {
    return null;
  }
}

const laneWebProcesses = () => webProcesses(`NUBO_E2E_DIR=${work}`);

// The canvas as the editor shows it: a viewport over the window clipping a
// spread of 1,500 × 1,050 units drawn at `ppu` CSS pixels per unit, the
// drawing nested in it as a decoration 800 units square at (100, 100),
// painting past its box as decorations do. Answers, once two frames have
// passed, the milliseconds from the insertion.
const SHOW = `(markup, ppu, id) => new Promise((done) => {
  const NS = 'http://www.w3.org/2000/svg';
  const view = document.createElement('div');
  view.id = id;
  view.style.cssText = 'position:fixed;left:0;top:0;right:0;bottom:0;overflow:hidden;z-index:2147483647;background:#777';
  const page = document.createElement('div');
  page.style.cssText = 'position:absolute;background:#fff;left:' + (20 - 100 * (ppu - 0.6)) + 'px;top:' + (20 - 100 * (ppu - 0.6)) + 'px;width:' + 1500 * ppu + 'px;height:' + 1050 * ppu + 'px';
  const spread = document.createElementNS(NS, 'svg');
  spread.setAttribute('viewBox', '0 0 1500 1050');
  spread.setAttribute('width', '100%');
  spread.setAttribute('height', '100%');
  const t0 = performance.now();
  const holder = document.createElement('div');
  holder.innerHTML = markup;
  const svg = holder.firstElementChild;
  if (svg) {
    for (const [k, v] of [['x', 100], ['y', 100], ['width', 800], ['height', 800], ['overflow', 'visible']]) svg.setAttribute(k, v);
    spread.appendChild(svg);
  }
  page.appendChild(spread);
  view.appendChild(page);
  document.body.appendChild(view);
  requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t0)));
})`;
// The same canvas zoomed to `ppu`, the decoration's corner kept in view.
const GROW = `(ppu, id) => new Promise((done) => {
  const page = document.getElementById(id).firstElementChild;
  const t0 = performance.now();
  page.style.left = (20 - 100 * (ppu - 0.6)) + 'px';
  page.style.top = (20 - 100 * (ppu - 0.6)) + 'px';
  page.style.width = 1500 * ppu + 'px';
  page.style.height = 1050 * ppu + 'px';
  requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t0)));
})`;

export class PaintProbe {
  static async open() {
    const driver = await Driver.start(join(work, 'app.log'));
    let session;
    try {
      session = await driver.newSession(bin, ['--automation']);
      const probe = new PaintProbe(driver, session);
      for (let i = 0; i < 300; i += 1) {
        const ready = await probe.ask('() => document.readyState === "complete" && document.body.children.length > 0', 2000);
        if (ready) break;
        await sleep(100);
      }
      [probe.pid] = laneWebProcesses();
      // The start screen settles first (its fonts, thumbnails and first frames).
      await probe.idle(30_000);
      return probe;
    } catch (error) {
      driver.stop();
      throw error;
    }
  }

  constructor(driver, session) {
    this.driver = driver;
    this.session = session;
    this.pid = null;
    this.count = 0;
  }

  /** A page script with a time limit of its own: its answer, or undefined when the page did not answer in `ms`. */
  async ask(fn, ms, args = []) {
    const script = `const done = arguments[arguments.length - 1]; Promise.resolve((${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1))).then((v) => done(v), () => done(null));`;
    try {
      const r = await fetch(`${this.driver.base}/session/${this.session.id}/execute/async`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ script, args }), signal: AbortSignal.timeout(ms),
      });
      const json = await r.json();
      return r.ok ? json.value : undefined;
    } catch {
      return undefined;
    }
  }

  /** Waits until the web process has used under 20 ms of CPU in each of three 100 ms steps; answers its CPU ms then. */
  async idle(limitMs) {
    const t0 = performance.now();
    let last = cpuMs(this.pid);
    let quiet = 0;
    while (quiet < 3 && performance.now() - t0 < limitMs) {
      await sleep(100);
      const now = cpuMs(this.pid);
      if (now === null) return null;
      quiet = now - last < 20 ? quiet + 1 : 0;
      last = now;
    }
    return last;
  }

  /**
   * Paints `markup` at each density of `densities` in turn (CSS pixels per
   * unit: 0.6 is about the editor's fit, 2.5 its 200 %; the first shown, the
   * canvas then zoomed to the next ones): per density {ms (two frames),
   * cpuMs (until idle), idleMs (wall time until idle)}, and {peakMb,
   * killed, timedOut}. A density not drawn within `limitMs` ends it.
   */
  async paint(markup, densities, { limitMs = 60_000 } = {}) {
    const id = `nubo-paint-probe-${(this.count += 1)}`;
    const out = { sizes: [], peakMb: 0, killed: false, timedOut: false };
    const baseMb = residentBytes(this.pid) / 1048576;
    let peak = 0;
    const timer = setInterval(() => {
      const bytes = residentBytes(this.pid);
      peak = Math.max(peak, bytes);
      if (bytes > KILL_AT && !out.killed) {
        out.killed = true;
        try {
          process.kill(this.pid, 'SIGKILL');
        } catch {
          // ended already
        }
      }
    }, 25);
    try {
      for (let i = 0; i < densities.length; i += 1) {
        const cpu0 = cpuMs(this.pid);
        const t0 = performance.now();
        const ms = i === 0
          ? await this.ask(SHOW, limitMs, [markup, densities[i], id])
          : await this.ask(GROW, limitMs, [densities[i], id]);
        if (typeof ms !== 'number') {
          out.timedOut = !out.killed;
          break;
        }
        const cpu1 = await this.idle(limitMs);
        if (cpu1 === null) break;
        out.sizes.push({ ppu: densities[i], ms: Math.round(ms), cpuMs: cpu1 - cpu0, idleMs: Math.round(performance.now() - t0) });
      }
    } finally {
      clearInterval(timer);
    }
    out.baseMb = Math.round(baseMb);
    out.peakMb = Math.round(peak / 1048576);
    return out;
  }

  /** Removes what was painted (for probes that reuse one window). */
  async clear() {
    await this.ask('() => { document.querySelectorAll("[id^=nubo-paint-probe-]").forEach((e) => e.remove()); return true; }', 30_000);
    await this.idle(30_000);
  }

  async close() {
    await Promise.race([this.session.close(), sleep(5000)]);
    this.driver.stop();
    for (const pid of laneWebProcesses()) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // ended
      }
    }
    await sleep(500);
  }
}

/** One drawing in a fresh window: paint() of it, the window closed after. */
export async function paintFresh(markup, densities, options) {
  const probe = await PaintProbe.open();
  try {
    return await probe.paint(markup, densities, options);
  } finally {
    await probe.close();
  }
}
