// What the benchmarks run in the real nubo-album window share: a temporary
// home of their own, the window under WebKitWebDriver, the folder the program
// serves local pictures from (its proxies), and the median and percentiles of
// the samples.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { Driver, until } from '../../tests/e2e-shell/webdriver.mjs';

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** The p-th percentile of `list`. */
export const pct = (list, p) => {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};

/** Milliseconds `fn` takes. */
export function time(fn) {
  const t0 = performance.now();
  fn();
  return performance.now() - t0;
}

/**
 * Runs `work({work, session, paths, proxies})` with the window started in a
 * fresh home named after `prefix`; the window is closed and the home removed
 * afterwards, whatever happens.
 */
export async function inWindow(bin, prefix, work) {
  const home = mkdtempSync(join(tmpdir(), prefix));
  process.env.HOME = home;
  process.env.XDG_CACHE_HOME = join(home, 'cache');
  process.env.XDG_DATA_HOME = join(home, 'data');
  process.env.XDG_CONFIG_HOME = join(home, 'config');
  const driver = await Driver.start(join(home, 'driver.log'));
  let session;
  try {
    session = await driver.newSession(bin, ['--automation']);
    await until(() => session.run(`() => document.readyState === 'complete' && Boolean(window.__nuboBridge)`), 'the page');
    const paths = await session.run(`() => window.__nuboBridge.getAppPaths()`);
    const proxies = paths.proxiesDir ?? Object.values(paths).find((p) => String(p).endsWith('/proxies'));
    mkdirSync(proxies, { recursive: true });
    return await work({ work: home, session, paths, proxies });
  } finally {
    await session?.close();
    driver.stop();
    rmSync(home, { recursive: true, force: true });
  }
}
