// The real nubo-album window for lanes and benchmarks that work on an album
// from the project library: the window opened on the library in a language,
// the WebDriver steps a user takes (find, click, type), and the saved album
// read back from its package after Ctrl+S.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, pressKeys, resizePage, sleep, until, windowPicture } from './webdriver.mjs';

/**
 * Starts WebKitWebDriver and the program (`bin`, logging to `log`), loads
 * the page, switches its language to `locale` and sizes it. Answers
 * {driver, session}.
 */
export async function openAppWindow({ bin, log, locale, width = 1600, height = 1000 }) {
  const driver = await Driver.start(log);
  const session = await driver.newSession(bin, ['--automation']);
  await session.request('POST', '/url', { url: 'nubo://localhost/index.html' });
  await until(() => session.run(`() => location.href.startsWith('nubo://localhost/') && document.readyState === 'complete' && !!window.__nuboShell`), 'the page');
  await session.run(`(locale) => {
    localStorage.setItem('fc.locale', locale);
    window.dispatchEvent(new CustomEvent('nubo-preference-changed', { detail: 'fc.locale' }));
    return true;
  }`, locale);
  await resizePage(session, width, height);
  return { driver, session };
}

/** What a user does in the window: find an element by XPath, click it, type into a field, count what CSS matches. */
export function windowSteps(session) {
  async function find(xpath, what, tries = 150) {
    const found = await until(async () => {
      const list = await session.request('POST', '/elements', { using: 'xpath', value: xpath });
      return list.length > 0 ? list[0] : null;
    }, what ?? xpath, tries);
    return Object.values(found)[0];
  }
  async function click(xpath, what) {
    const id = await find(xpath, what);
    await session.request('POST', `/element/${id}/click`, {});
  }
  async function typeInto(xpath, text, what) {
    const id = await find(xpath, what);
    await session.request('POST', `/element/${id}/click`, {});
    await session.request('POST', `/element/${id}/clear`, {});
    await session.request('POST', `/element/${id}/value`, { text });
  }
  const count = (css) => session.run(`(css) => document.querySelectorAll(css).length`, css);
  const toasts = () => session.run(`() => [...document.querySelectorAll('.fc-toast-title')].map((t) => t.textContent)`);
  /** The project library, shown and no longer loading for a second. */
  const librarySettled = async () => {
    const settled = async () => (await count('.lib-root')) === 1 && (await count('.fc-empty.is-loading')) === 0;
    await until(async () => (await settled()) && (await sleep(1000), await settled()), 'the library');
  };
  return { find, click, typeInto, count, toasts, librarySettled };
}

const pause = new Int32Array(new SharedArrayBuffer(4));

/**
 * The album's document.json as saved in its package, or what the jq
 * `filter` makes of it (jq's one answer, parsed; `args` are handed to jq
 * as `--arg name value`); undefined while the package cannot be read (not
 * saved yet) or when the filter answers nothing. A save renames the new
 * package into place, and unzip looks the package up by name twice (its
 * end record, then the entry): a rename in between fails that read, so a
 * failed read of a package that is there is made again, up to five times
 * 50 ms apart. A filter jq refuses, or one with several answers, throws.
 */
export function readSavedDocument(project, filter = null, { args = {} } = {}) {
  let text;
  let doc;
  for (let attempt = 0; attempt < 5 && doc === undefined; attempt += 1) {
    if (attempt > 0) Atomics.wait(pause, 0, 0, 50);
    try {
      text = execFileSync('unzip', ['-p', project, 'document.json'], { encoding: 'utf8', maxBuffer: 256 << 20, stdio: ['ignore', 'pipe', 'ignore'] });
      doc = JSON.parse(text);
    } catch {
      if (!existsSync(project)) break;
    }
  }
  if (doc === undefined || filter === null) return doc;
  const named = Object.entries(args).flatMap(([name, value]) => ['--arg', name, String(value)]);
  const out = execFileSync('jq', ['-c', ...named, filter], { input: text, encoding: 'utf8', maxBuffer: 256 << 20 }).trim();
  return out === '' ? undefined : JSON.parse(out);
}

/**
 * Presses Ctrl+S every `every` ms until the saved album satisfies `ready`;
 * answers that document. On a timeout the window's picture goes to
 * `missingPicture` and the failure names what was awaited, `describe(last
 * saved document)` and the messages shown.
 */
export async function savedDocument(session, { project, ready, what, tries = 240, every = 400, missingPicture, describe = () => null }) {
  let last = null;
  return until(async () => {
    pressKeys('ctrl+s');
    await sleep(every);
    const doc = readSavedDocument(project);
    if (doc) last = doc;
    return doc && ready(doc) ? doc : null;
  }, what, tries).catch(async (e) => {
    if (missingPicture) {
      mkdirSync(join(missingPicture, '..'), { recursive: true });
      await windowPicture(missingPicture).catch(() => {});
    }
    const messages = await windowSteps(session).toasts().catch(() => []);
    throw new Error(`${e.message}; last saved: ${last ? JSON.stringify(describe(last)) : 'none'}; messages: ${JSON.stringify(messages)}`);
  });
}
