// Browser tests: the harness page built with Vite, a static server on
// 127.0.0.1 that sends the application's content security policy, and
// Debian's chromium headless shell driven by playwright-core.

import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { after, before } from 'node:test';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

// Chromium's headless shell: the same Blink without the browser's own window
// layer; a screen test file takes about half the time it takes in the full
// browser's headless mode.
export const CHROMIUM = process.env.NUBO_CHROMIUM ?? '/usr/bin/chromium-headless-shell';
export const hasChromium = () => existsSync(CHROMIUM);

const here = fileURLToPath(new URL('.', import.meta.url));
// The application's content security policy (the shell sends the same).
const CSP = [
  "base-uri 'self'",
  "connect-src 'self' ipc: http://ipc.localhost asset: http://asset.localhost data: blob:",
  "default-src 'self'",
  "font-src 'self' data:",
  "form-action 'none'",
  "frame-src 'none'",
  "img-src 'self' asset: http://asset.localhost data: blob:",
  "media-src 'self' asset: http://asset.localhost data: blob:",
  "object-src 'none'",
  "script-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  "worker-src 'self' blob:",
].join('; ');

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.jpg': 'image/jpeg', '.webp': 'image/webp', '.svg': 'image/svg+xml', '.woff2': 'font/woff2' };

export async function buildHarness(root = join(here, '..', 'browser', 'harness')) {
  const { build } = await import('vite');
  const outDir = mkdtempSync(join(tmpdir(), 'nubo-harness-'));
  await build({
    configFile: false,
    root,
    base: '/',
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true, target: 'es2022', modulePreload: { polyfill: false } },
  });
  return outDir;
}

/** Serves a folder on 127.0.0.1; answers {origin, close()}. */
export async function serve(dir) {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    const file = join(dir, path === '/' ? 'index.html' : path);
    if (!file.startsWith(dir) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Content-Security-Policy': CSP });
    res.end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((r) => server.close(r)),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

/** Flags that give headless Chromium WebGL2 through SwiftShader on a machine without a GPU. */
export const WEBGL_ARGS = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist'];

/**
 * How long a wait for what the page shows (a selector, a click's target) may
 * take: twice Playwright's 30 s, since the checks run two to three times
 * slower on a shared two-core machine than at a desk. A page that never shows
 * it still fails the test.
 */
export const PAGE_WAIT_MS = 60000;

/** Starts Chromium; `webgl` swaps the GPU switch-off for SwiftShader's WebGL2. */
export async function launchChromium({ webgl = false } = {}) {
  const { chromium } = await import('playwright-core');
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--no-proxy-server', ...(webgl ? WEBGL_ARGS : ['--disable-gpu'])],
  });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const ctx = await newContext(options);
    ctx.setDefaultTimeout(PAGE_WAIT_MS);
    return ctx;
  };
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (options) => {
    const page = await newPage(options);
    page.setDefaultTimeout(PAGE_WAIT_MS);
    return page;
  };
  return browser;
}

/**
 * The fake shell inside the page: the event hub the real shell injects, so
 * the page counts as the desktop app. Commands go to `page.route`.
 */
export const FAKE_HUB_SCRIPT = `(() => {
  const listeners = new Map();
  const pending = new Map();
  const hub = {
    listen(name, fn) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(fn);
      const queued = pending.get(name);
      if (queued) { pending.delete(name); queueMicrotask(() => queued.forEach((p) => fn(p))); }
      return () => hub.unlisten(name, fn);
    },
    unlisten(name, fn) { listeners.get(name)?.delete(fn); },
    emit(name, payload) {
      const set = listeners.get(name);
      if (!set || set.size === 0) { const q = pending.get(name) || []; q.push(payload); pending.set(name, q); return; }
      for (const fn of [...set]) fn(payload);
    },
  };
  Object.defineProperty(window, '__nuboShell', { value: Object.freeze(hub) });
})();`;

// Counts the page's command calls whose answer has not been read yet, so a
// test can wait until the page has what it asked for (see commandsSettled).
const COUNT_COMMANDS_SCRIPT = `(() => {
  const realFetch = window.fetch.bind(window);
  window.__nuboCommandsOpen = 0;
  window.fetch = (input, init) => {
    if (!String(input?.url ?? input).includes('/ipc/')) return realFetch(input, init);
    window.__nuboCommandsOpen += 1;
    const done = () => { window.__nuboCommandsOpen -= 1; };
    return realFetch(input, init).then((response) => {
      for (const read of ['text', 'arrayBuffer', 'json']) {
        const real = response[read].bind(response);
        response[read] = () => real().finally(done);
      }
      return response;
    }, (error) => { done(); throw error; });
  };
})();`;

/**
 * Resolves once every command the page has sent is answered and the answer
 * read (the page's own code after it has run too: a later evaluate runs after
 * the reading's microtasks). For pages on a paused clock, whose own timers
 * cannot be waited on. Pages set up by fakeCommands only.
 */
export async function commandsSettled(page, { timeout = 15000 } = {}) {
  const until = Date.now() + timeout;
  for (;;) {
    const open = await page.evaluate(() => window.__nuboCommandsOpen);
    if (open === undefined) throw new Error('commandsSettled: the page was not set up by fakeCommands before it loaded');
    if (open === 0) return;
    if (Date.now() > until) throw new Error(`commandsSettled: ${open} command calls still unanswered after ${timeout} ms`);
    await new Promise((resolve) => { setTimeout(resolve, 10); });
  }
}

/**
 * Answers /ipc/<command> requests of a page from `handlers` and records them:
 * {command, args, headers, bytes}. A handler answers a value (ok), or
 * {error: {code, message}} / {rejected: text}.
 */
export async function fakeCommands(page, handlers) {
  const calls = [];
  await page.addInitScript(COUNT_COMMANDS_SCRIPT);
  await page.route('**/ipc/**', async (route) => {
    const request = route.request();
    const command = decodeURIComponent(new URL(request.url()).pathname.slice('/ipc/'.length));
    const headers = request.headers();
    const body = request.postDataBuffer() ?? Buffer.alloc(0);
    const json = (headers['content-type'] ?? '').startsWith('application/json');
    const entry = { command, headers, args: json ? JSON.parse(body.toString('utf8')) : null, bytes: json ? null : [...body] };
    calls.push(entry);
    const handler = handlers[command];
    const answer = handler ? await handler(entry.args, entry) : { rejected: `Command ${command} not found` };
    if (answer && typeof answer === 'object' && 'error' in answer) {
      await route.fulfill({ status: 400, headers: { 'Nubo-Result': 'error', 'Content-Type': 'application/json' }, body: JSON.stringify(answer.error) });
    } else if (answer && typeof answer === 'object' && 'rejected' in answer) {
      await route.fulfill({ status: 400, headers: { 'Nubo-Result': 'rejected', 'Content-Type': 'text/plain' }, body: answer.rejected });
    } else {
      await route.fulfill({ status: 200, headers: { 'Nubo-Result': 'ok', 'Content-Type': 'application/json' }, body: JSON.stringify(answer ?? null) });
    }
  });
  return calls;
}

/**
 * Builds the harness page of `root` (the bridge harness when none is given)
 * and starts Chromium (with WebGL when `webgl`) before the file's tests,
 * closing both after them.
 * `prepare(dir)` adds files to the built page's folder before it is served.
 * Answers {server, browser, dir}, filled in once the tests run; where
 * Chromium is missing nothing is started.
 */
export function useHarness(root, { webgl = false, prepare } = {}) {
  const harness = { server: null, browser: null, dir: null };
  before(async () => {
    if (!hasChromium()) return;
    harness.dir = await buildHarness(root);
    await prepare?.(harness.dir);
    harness.server = await serve(harness.dir);
    harness.browser = await launchChromium({ webgl });
  });
  after(async () => {
    await harness.browser?.close();
    await harness.server?.close();
    harness.server?.remove();
  });
  return harness;
}

/**
 * Opens the harness page (`query` after its origin) in a new context of
 * `viewport` and waits for `ready` (a selector). `locale` is stored before
 * the page runs; `desktop` adds the fake shell, whose commands `handlers`
 * answer (recorded in `calls`; `commands` routes them without the shell
 * too). Errors the page throws are kept in `errors`.
 * Answers {ctx, page, errors, calls}.
 */
export async function openHarnessPage(harness, { viewport, query = '', locale, desktop = true, commands = desktop, handlers = {}, ready }) {
  const ctx = await harness.browser.newContext({ viewport });
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (locale) await page.addInitScript((l) => localStorage.setItem('fc.locale', l), locale);
  if (desktop) await page.addInitScript(FAKE_HUB_SCRIPT);
  const calls = commands ? await fakeCommands(page, handlers) : [];
  await page.goto(`${harness.server.origin}/${query}`);
  await page.waitForSelector(ready);
  return { ctx, page, errors, calls };
}

/** The source of axe-core, to inject into a page under test. */
export const axeSource = () => readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
