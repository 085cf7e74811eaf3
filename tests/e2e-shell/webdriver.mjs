// A small W3C WebDriver client over fetch for WebKitWebDriver, plus helpers
// to drive the real nubo-album window under Xvfb.
import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:net';
import { mkdirSync, openSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls fn every 100 ms until it answers something truthy; fails after `tries` polls. */
export async function until(fn, what, tries = 150) {
  for (let i = 0; i < tries; i += 1) {
    const value = await fn();
    if (value) return value;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

export class Driver {
  static async start(logFile) {
    const port = await freePort();
    const out = openSync(logFile, 'a');
    const proc = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: ['ignore', out, out] });
    const driver = new Driver(port, proc);
    for (let i = 0; i < 100; i += 1) {
      try {
        const r = await fetch(`${driver.base}/status`);
        if (r.ok) return driver;
      } catch {
        // not listening yet
      }
      await sleep(100);
    }
    proc.kill('SIGKILL');
    throw new Error('WebKitWebDriver did not start');
  }

  constructor(port, proc) {
    this.base = `http://127.0.0.1:${port}`;
    this.proc = proc;
  }

  async request(method, path, body) {
    const r = await fetch(`${this.base}${path}`, {
      method,
      headers: body ? { 'Content-Type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    const json = await r.json();
    if (!r.ok) {
      const v = json.value || {};
      throw new Error(`WebDriver ${method} ${path}: ${v.error} ${v.message}`);
    }
    return json.value;
  }

  async newSession(binary, args = []) {
    const value = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    const session = new Session(this, value.sessionId);
    await session.request('POST', '/timeouts', { script: 120000, pageLoad: 60000 });
    return session;
  }

  stop() {
    this.proc.kill('SIGTERM');
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  request(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }

  // Runs `fn` (a function's source) in the page with `args`; its promise is awaited.
  async run(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve((${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
        .then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e && e.stack || e) }));`;
    const r = await this.request('POST', '/execute/async', { script, args });
    if (!r.ok) throw new Error(`page script failed: ${r.error}`);
    return r.value;
  }

  url() {
    return this.request('GET', '/url');
  }

  // Goes from the driver's about:blank to the app's own page and waits until
  // it has loaded with the shell's event hub.
  async openApp() {
    await this.request('POST', '/url', { url: 'nubo://localhost/index.html' });
    await until(async () => {
      const [href, state, hub] = await this.run(`() => [location.href, document.readyState, !!window.__nuboShell]`);
      return href.startsWith('nubo://localhost/') && state === 'complete' && hub;
    }, 'the page to load', 100);
  }

  async close() {
    try {
      await this.request('DELETE', '');
    } catch {
      // the program may already have quit
    }
  }
}

// X helpers (the DISPLAY of xvfb-run).
// The main window: of the program's windows (class nubo-album) the mapped one
// that is larger than GTK's hidden leader window. A window that closes while
// xdotool walks the tree (a tooltip, a popup, a dialog) makes the walk fail
// with BadWindow: the search is then made again, for up to three seconds.
export function mainWindowId() {
  const pause = new Int32Array(new SharedArrayBuffer(4));
  for (let attempt = 0; attempt < 30; attempt += 1) {
    if (attempt > 0) Atomics.wait(pause, 0, 0, 100);
    let out = '';
    try {
      out = execFileSync('xdotool', ['search', '--class', 'nubo-album'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    } catch {
      continue;
    }
    for (const id of out.trim().split(/\s+/).filter(Boolean)) {
      let info = '';
      try {
        info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      } catch {
        continue;
      }
      if (/Map State: IsViewable/.test(info) && Number(/Width:\s+(\d+)/.exec(info)[1]) > 100) return id;
    }
  }
  throw new Error('no Nubo Album window');
}

export function pressKeys(keys) {
  const id = mainWindowId();
  execFileSync('xdotool', ['windowfocus', '--sync', id]);
  execFileSync('xdotool', ['key', '--clearmodifiers', keys]);
}

/** The main window's title as the window manager shows it (_NET_WM_NAME). */
export function windowTitle() {
  const out = execFileSync('xprop', ['-id', mainWindowId(), '_NET_WM_NAME'], { encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' } });
  return /= "(.*)"\s*$/.exec(out)?.[1] ?? out.trim();
}

// Sends WM_DELETE_WINDOW, as a window manager's close button does.
export function closeWindowLikeTheCloseButton() {
  const id = mainWindowId();
  execFileSync('python3', [new URL('./wm-close.py', import.meta.url).pathname, id]);
}

export function windowGeometry() {
  const out = execFileSync('xwininfo', ['-id', mainWindowId()], { encoding: 'utf8' });
  const width = Number(/Width:\s+(\d+)/.exec(out)[1]);
  const height = Number(/Height:\s+(\d+)/.exec(out)[1]);
  return { width, height };
}

/** Puts `text` on the clipboard (xclip keeps serving it in the background) and presses Ctrl+V. */
function pasteText(text) {
  execFileSync('xclip', ['-selection', 'clipboard', '-in'], { input: text, stdio: ['pipe', 'ignore', 'ignore'] });
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+v']);
}

function visibleWindow(title) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' }).trim().split(/\s+/)[0] || null;
  } catch {
    return null;
  }
}

/**
 * Answers the system's file dialog titled `title` with an absolute path, as a
 * user types it into the location field (Ctrl+L, its text replaced; a path
 * with letters off the keyboard is pasted).
 * `folder`: a folder dialog. Where the dialog opens does matter there: from
 * the GTK file chooser's "Recent" list a typed folder is not accepted.
 * - by default the lane keeps folder dialogs off "Recent" (the chooser's
 *   startup-mode "cwd"); the field completes the folder with a selected "/"
 *   that Delete drops, a first Return may only go into the folder (Return
 *   again chooses it), and the answer waits until the dialog has closed;
 * - `fromHome`, for lanes that leave the chooser's start-up folder as it is:
 *   the dialog is taken to the home folder first (Alt+Home) and the folder
 *   typed with a closing "/", then one Return.
 * Answered, the dialog has closed.
 */
export async function answerFileDialog(title, path, { folder = false, fromHome = false } = {}) {
  // Keys sent to a dialog that is mapped but not yet ready for them are lost
  // (GTK drops them on a widget not yet realised), and a busy machine makes
  // that likelier. So the answer is checked where a user sees it, the dialog
  // closing, and typed again, with longer pauses, if it is still open.
  const attempts = 3;
  for (let attempt = 1; ; attempt += 1) {
    const pause = (ms) => sleep(ms * attempt);
    const id = await until(() => visibleWindow(title), `the dialog "${title}"`);
    execFileSync('xdotool', ['windowfocus', '--sync', id]);
    await pause(300);
    const home = folder && fromHome;
    if (home) {
      await pause(500);
      execFileSync('xdotool', ['key', '--clearmodifiers', 'alt+Home']);
      await pause(800);
    }
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
    await pause(200);
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
    const text = home ? `${path.replace(/\/$/, '')}/` : path;
    if (/^[\x20-\x7e]*$/.test(text)) {
      execFileSync('xdotool', ['type', '--delay', '20', text]);
    } else {
      // xdotool types a letter outside the keyboard map by remapping a spare key
      // for it, and under load the remap can lose the race with the press: a
      // Vietnamese letter then goes missing. Such a path is pasted instead.
      pasteText(text);
    }
    const completes = folder && !fromHome;
    await pause(completes ? 800 : 200);
    if (completes) {
      execFileSync('xdotool', ['key', '--clearmodifiers', 'Delete']);
      await pause(300);
    }
    execFileSync('xdotool', ['key', '--clearmodifiers', 'Return']);
    if (completes) {
      await pause(800);
      if (visibleWindow(title)) {
        execFileSync('xdotool', ['windowfocus', '--sync', id]);
        execFileSync('xdotool', ['key', '--clearmodifiers', 'Return']);
      }
    }
    const closed = await until(() => !visibleWindow(title), `the dialog "${title}" to close`, 150).then(() => true, () => false);
    if (closed) return;
    if (attempt === attempts) throw new Error(`the dialog "${title}" stayed open after ${path} was typed and entered ${attempts} times`);
  }
}

/** Sizes the main window so that the page inside it is width × height (the window's own bar is added). */
export async function resizePage(session, width, height) {
  const id = mainWindowId();
  const size = () => session.run(`() => [window.innerWidth, window.innerHeight]`);
  for (let attempt = 0; attempt < 3; attempt += 1) {
    const page = await size();
    if (page[0] === width && page[1] === height) return;
    const outer = windowGeometry();
    execFileSync('xdotool', ['windowsize', '--sync', id, String(width + (outer.width - page[0])), String(height + (outer.height - page[1]))]);
    // The page takes the new size once the window has been laid out again,
    // which a busy machine may take seconds to do.
    await until(async () => { const now = await size(); return now[0] !== page[0] || now[1] !== page[1]; }, 'the page to change size', 100).catch(() => {});
  }
  let last = null;
  await until(async () => { last = await size(); return last[0] === width && last[1] === height; }, `a ${width}×${height} page`, 300)
    .catch((error) => { throw new Error(`${error.message} (the page is ${last?.join('×')})`); });
}

/**
 * Writes a picture of the main window to `file`. The web view draws through
 * GL, so the screen's pixels are taken, not the window's.
 */
export function windowPicture(file) {
  const info = execFileSync('xwininfo', ['-id', mainWindowId()], { encoding: 'utf8' });
  const x = /Absolute upper-left X:\s+(-?\d+)/.exec(info)[1];
  const y = /Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1];
  const { width, height } = windowGeometry();
  execFileSync('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '+repage', file]);
  return file;
}

/**
 * Waits until the web view has drawn two more frames, then `pause` ms more:
 * it draws through GL, and the screen shows a frame only once it has been
 * composited.
 */
export async function freshFrame(session, pause = 500) {
  await session.run(`() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))`);
  await sleep(pause);
}

/**
 * Writes a picture of the main window to `file` (its folder made when
 * missing) on a fresh frame. `pointerAt` ([x, y]): the pointer is moved
 * there first, so that no hover shows.
 */
export async function freshWindowPicture(session, file, { pause = 500, pointerAt } = {}) {
  if (pointerAt) execFileSync('xdotool', ['mousemove', ...pointerAt.map(String)]);
  await freshFrame(session, pause);
  mkdirSync(dirname(file), { recursive: true });
  return windowPicture(file);
}

/**
 * Starts the program on the album `project` under a new WebKitWebDriver (its
 * log: `logFile`), waits until `ready` (a page function's source) answers
 * true, and sizes the page to width × height: {driver, session}. When it
 * fails, the window and the driver are closed again.
 */
export async function openProjectWindow(bin, project, logFile, { ready, what, width = 1600, height = 1000 }) {
  const driver = await Driver.start(logFile);
  let session;
  try {
    session = await driver.newSession(bin, ['--automation', project]);
    await until(() => session.run(ready), what);
    await resizePage(session, width, height);
    return { driver, session };
  } catch (e) {
    await session?.close();
    driver.stop();
    throw e;
  }
}

/**
 * Runs a drag with the mouse from a drag source window of another program
 * (offering `paths` as text/uri-list) across `points` of the screen; at the
 * last point `beforeRelease` runs while the drag is still over the window,
 * then the button is released. `sourceAt` places the source window ("x,y").
 */
export async function dragFilesOntoWindow(paths, {
  points = [[1200, 800], [900, 600], [720, 450], [700, 430]], sourceAt, beforeRelease,
} = {}) {
  const env = sourceAt ? { ...process.env, DRAG_SOURCE_AT: sourceAt } : process.env;
  const source = spawn('/usr/bin/python3', [new URL('./drag-source.py', import.meta.url).pathname, ...paths], {
    stdio: ['ignore', 'pipe', 'inherit'], env,
  });
  let out = '';
  source.stdout.on('data', (chunk) => {
    out += chunk;
  });
  try {
    for (let i = 0; i < 100 && !/ready \d+ \d+/.test(out); i += 1) await sleep(50);
    const [, sx, sy] = /ready (\d+) (\d+)/.exec(out);
    const xdo = (...args) => execFileSync('xdotool', args);
    xdo('mousemove', '--sync', sx, sy);
    xdo('mousedown', '1');
    // Past GTK's drag threshold, then across the screen in steps.
    for (const [x, y] of [[+sx - 20, +sy - 20], ...points]) {
      xdo('mousemove', '--sync', String(x), String(y));
      await sleep(150);
    }
    if (beforeRelease) await beforeRelease();
    xdo('mouseup', '1');
    for (let i = 0; i < 60 && !out.includes('drag-end'); i += 1) await sleep(50);
  } finally {
    source.kill();
  }
}

/** Chooses a command of the native menu bar (its action "menu"), as a click on its item does. */
export function menuCommand(id) {
  execFileSync('gdbus', ['call', '--session', '--dest', 'com.nubo.album', '--object-path', '/com/nubo/album',
    '--method', 'org.gtk.Actions.Activate', 'menu', `[<'${id}'>]`, '{}'], { encoding: 'utf8' });
}

/**
 * Writes WebDriver's picture of the page to `file` once its animations and
 * transitions have ended and two more frames were drawn, so that it shows
 * what the page now holds.
 */
export async function settledPagePicture(session, file) {
  await session.run('() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {})))');
  await session.run('() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))');
  await sleep(300);
  writeFileSync(file, Buffer.from(await session.request('GET', '/screenshot'), 'base64'));
  return file;
}

/**
 * A drag with the real pointer (xdotool) between two points of the page, in
 * `steps` moves; the pauses let the page see the press, each move, the hold
 * before the release and the drop.
 * `over` (async () => boolean), for a drag and drop onto a target the page
 * outlines: the button is let go only once it answers true, once the page
 * shows the drop under the pointer, as a person waits for the outline. The
 * page's drag and drop goes through the X drag protocol, where the window
 * hears the pointer's next place only after answering the last one: on a
 * busy machine the last moves may be unheard when the button is let go, and
 * the drop lands where the pointer was before (the frame beside it, the page
 * around it). While it waits the pointer is nudged a pixel and back every
 * second, so that a move comes after the window's answer. Without the
 * outline (`what` names it) the drag is called off with Escape.
 */
export async function pointerDrag(session, from, to, { steps = 14, stepMs = 50, holdMs = 200, afterMs = 300, over = null, what = 'the drop target under the pointer' } = {}) {
  const origin = await pageOrigin(session);
  const at = (p) => [origin.x + p.x, origin.y + p.y].map((v) => String(Math.round(v)));
  execFileSync('xdotool', ['mousemove', '--sync', ...at(from)]);
  await sleep(100);
  execFileSync('xdotool', ['mousedown', '1']);
  for (let i = 1; i <= steps; i += 1) {
    execFileSync('xdotool', ['mousemove', '--sync', ...at({ x: from.x + ((to.x - from.x) * i) / steps, y: from.y + ((to.y - from.y) * i) / steps })]);
    await sleep(stepMs);
  }
  await sleep(holdMs);
  if (over) {
    let polls = 0;
    await until(async () => {
      if (await over()) return true;
      polls += 1;
      if (polls % 10 === 0) {
        execFileSync('xdotool', ['mousemove', '--sync', ...at({ x: to.x + 1, y: to.y })]);
        execFileSync('xdotool', ['mousemove', '--sync', ...at(to)]);
      }
      return false;
    }, what, 150).catch((error) => {
      execFileSync('xdotool', ['key', 'Escape']);
      execFileSync('xdotool', ['mouseup', '1']);
      throw error;
    });
  }
  await pointerRelease(session);
  await sleep(afterMs);
}

/** Whether the canvas outlines a layer as the drop target at the page point `p`: what a person waits for before letting go. */
export function dropOutlinedAt(session, p) {
  return session.run(`(p) => {
    const r = document.querySelector('.nubo-sel-drop')?.getBoundingClientRect();
    return !!r && p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
  }`, p);
}

/**
 * Drags the first photo of the Photos tab onto the first empty frame and lets
 * it go once the canvas outlines that frame as the drop target. A drag the
 * window did not take up (it was still laying the tab out) shows no outline:
 * it is called off and tried again, three times at most.
 */
export async function dragPhotoIntoEmptyFrame(session, options = {}) {
  const centreOf = (css) => session.run(`(c) => { const r = document.querySelector(c).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; }`, css);
  for (let attempt = 1; ; attempt += 1) {
    const to = await centreOf('[data-empty-slot]');
    try {
      await pointerDrag(session, await centreOf('.ph-tab .ph-tile'), to, {
        steps: 14, stepMs: 50, holdMs: 200, afterMs: 300, ...options,
        over: () => dropOutlinedAt(session, to), what: 'the empty frame outlined as the drop target',
      });
      return;
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
}

/** xdotool with its arguments (numbers allowed). */
export const xdotool = (...args) => execFileSync('xdotool', args.map(String));

/**
 * Gives every letter of `text` beyond ASCII (ă, ơ, …) a spare key of its own
 * for the rest of the session, as a Vietnamese keyboard has them. xdotool
 * types a letter missing from the keyboard map by binding a spare key for one
 * press and restoring the map at once; a busy window reads the map only after
 * it is restored and drops the letter. With the letter already in the map
 * xdotool presses its key and the map never changes while typing.
 * The spare keys are those the screen's map leaves empty (the first, which
 * xdotool takes for its own binding, left to it).
 */
export function bindLetters(text) {
  const keymap = execFileSync('xmodmap', ['-pke'], { encoding: 'utf8' });
  const spare = [...keymap.matchAll(/^keycode\s+(\d+) =\s*$/gm)].map((m) => m[1]).slice(1);
  const keysym = (letter) => `U${letter.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`;
  for (const letter of new Set([...text].filter((c) => c.codePointAt(0) > 0x7e))) {
    const key = spare.shift();
    if (!key) throw new Error(`bindLetters: no spare key left for "${letter}"`);
    execFileSync('xmodmap', ['-e', `keycode ${key} = ${keysym(letter)} ${keysym(letter.toUpperCase())}`]);
  }
}

/**
 * A click (or double-click) of the real pointer at the screen point `p`, with
 * `keys` held down (xdotool's names: 'shift', 'ctrl'); answers once the page
 * has handled its releases.
 */
export async function pointerClick(session, p, { double = false, keys = [], what } = {}) {
  xdotool('mousemove', '--sync', p.x - 3, p.y);
  xdotool('mousemove', '--sync', p.x, p.y);
  await sleep(60);
  for (const k of keys) xdotool('keydown', k);
  const seen = await releasesSeen(session);
  if (double) xdotool('click', '--repeat', 2, '--delay', 80, 1);
  else xdotool('click', 1);
  for (const k of keys) xdotool('keyup', k);
  await untilReleasesSeen(session, seen + (double ? 2 : 1), what ?? `the ${double ? 'double-' : ''}click at ${p.x}, ${p.y}`);
}

/** Lets go of the pointer's pressed button; answers once the page has handled the release. */
export async function pointerRelease(session, what = 'the release at the end of the drag') {
  const seen = await releasesSeen(session);
  xdotool('mouseup', 1);
  await untilReleasesSeen(session, seen + 1, what);
}

/**
 * The pointer's releases the page has handled so far. The web view sends
 * pointer and key events down separate queues: on a busy machine a key (Ctrl+S,
 * a letter) can overtake a release still waiting behind the moves of a drag,
 * or a click overtake the last typed letters. A step that follows a pointer
 * action waits until the page has seen its release (a pointerup, or the drop
 * and dragend of a drag and drop), as a person sees the result before going on.
 * The first call starts the count in the page.
 */
export function releasesSeen(session) {
  return session.run(`() => {
    if (!window.__nuboReleases) {
      window.__nuboReleases = { count: 0 };
      for (const type of ['pointerup', 'drop', 'dragend']) {
        window.addEventListener(type, () => { window.__nuboReleases.count += 1; }, true);
      }
    }
    return window.__nuboReleases.count;
  }`);
}

/** Waits until the page has handled `count` releases (see releasesSeen). */
export async function untilReleasesSeen(session, count, what = 'the pointer\'s release') {
  await until(async () => (await releasesSeen(session)) >= count, `the page to handle ${what}`, 200);
}

/** Where the page's (0, 0) lies on the screen: the web view fills the window below its menu bar. */
export async function pageOrigin(session) {
  const info = execFileSync('xwininfo', ['-id', mainWindowId()], { encoding: 'utf8' });
  const { width, height } = windowGeometry();
  const [iw, ih] = await session.run(`() => [window.innerWidth, window.innerHeight]`);
  return {
    x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]) + (width - iw),
    y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]) + (height - ih),
  };
}
