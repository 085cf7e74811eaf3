// A nubo-album window started by the test itself, not by the driver, so that
// it outlives its page's process: the driver ends its session when the
// page's process ends, and a driver that started the program would end the
// program with it. Attached to the program's own inspector address, a new
// session takes up the window again. Used by the lane's files that end the
// page's process (a crash, a page past its memory limit, a page that stops
// answering) or kill the program.
import { spawn } from 'node:child_process';
import { openSync, readFileSync, readdirSync } from 'node:fs';
import { Session, answerFileDialog, freePort, pressKeys, until } from '../e2e-shell/webdriver.mjs';

export class OutlivingWindow {
  /** `bin` the program, `log` the file its output and the driver's go to, `env` added to the test's environment. */
  constructor({ bin, log, env = {} }) {
    Object.assign(this, { bin, log, env, app: null, driver: null, session: null });
  }

  /** Starts the program with its inspector at a free address and a driver attached to it, then a session on the library. */
  async start() {
    const inspector = `127.0.0.1:${await freePort()}`;
    const out = openSync(this.log, 'a');
    // The window outlives the driver's session when the page's process ends (the program's test mode).
    const env = { ...process.env, ...this.env, WEBKIT_INSPECTOR_SERVER: inspector, NUBO_E2E_OUTLIVE_PAGE_LOSS: '1' };
    this.app = spawn(this.bin, ['--automation'], { env, stdio: ['ignore', out, out] });
    const port = await freePort();
    const proc = spawn('WebKitWebDriver', [`--port=${port}`, `--target=${inspector}`, '--replace-on-new-session'], { stdio: ['ignore', out, out] });
    const base = `http://127.0.0.1:${port}`;
    this.driver = {
      async request(method, path, body) {
        const r = await fetch(`${base}${path}`, { method, headers: body ? { 'Content-Type': 'application/json' } : {}, body: body ? JSON.stringify(body) : undefined });
        const json = await r.json();
        if (!r.ok) throw new Error(`WebDriver ${method} ${path}: ${json.value?.error} ${json.value?.message}`);
        return json.value;
      },
      stop: () => proc.kill('SIGTERM'),
      proc,
    };
    await until(async () => { try { return (await fetch(`${base}/status`)).ok; } catch { return false; } }, 'the driver');
    await this.attach();
    await this.session.request('POST', '/url', { url: 'nubo://localhost/index.html' });
    await this.pageBack('the page');
  }

  /** A new session on the program's window (after the page's process ended, the driver dropped the last one). */
  async attach() {
    const value = await until(async () => { try { return await this.driver.request('POST', '/session', { capabilities: { alwaysMatch: {} } }); } catch { return null; } }, 'a session on the window');
    this.session = new Session(this.driver, value.sessionId);
    await this.session.request('POST', '/timeouts', { script: 120000, pageLoad: 60000 });
  }

  run(fn, ...args) {
    return this.session.run(fn, ...args);
  }

  count(css) {
    return this.run(`(css) => document.querySelectorAll(css).length`, css);
  }

  toastTitles() {
    return this.run(`() => [...document.querySelectorAll('.fc-toast-title')].map((t) => t.textContent)`);
  }

  alive() {
    try {
      process.kill(this.app.pid, 0);
      return this.app.exitCode === null && this.app.signalCode === null;
    } catch {
      return false;
    }
  }

  /** The window's web process: the one descendant of this program. */
  webProcess() {
    const parentOf = (pid) => { try { return Number(/^\d+ \(.*\) \S (\d+)/s.exec(readFileSync(`/proc/${pid}/stat`, 'utf8'))?.[1]); } catch { return 0; } };
    const comm = (pid) => { try { return readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return ''; } };
    const under = (pid) => { for (let p = parentOf(pid), n = 0; p > 1 && n < 8; p = parentOf(p), n += 1) if (p === this.app.pid) return true; return false; };
    const web = readdirSync('/proc').filter((p) => /^\d+$/.test(p)).map(Number).filter((p) => comm(p).startsWith('WebKitWebProces') && under(p));
    if (web.length !== 1) throw new Error(`one web process under nubo-album ${this.app.pid}: ${web}`);
    return web[0];
  }

  /** The page, again ready after it was started anew: answers its address. */
  pageBack(what) {
    return until(async () => {
      try {
        if (!this.session) await this.attach();
        const [href, ready, hub] = await this.run(`() => [location.href, document.readyState, !!window.__nuboShell]`);
        return ready === 'complete' && hub && href.startsWith('nubo://localhost/') ? href : null;
      } catch (e) {
        // The driver dropped the session with the page; the next try attaches anew.
        if (/invalid session id/.test(String(e.message))) this.session = null;
        return null;
      }
    }, what, 300);
  }

  /** Clicks, through WebDriver, the button or tab inside `scope` whose label or text is `name`. */
  async clickIn(scope, name) {
    const found = await until(async () => {
      const list = await this.session.request('POST', '/elements', { using: 'css selector', value: `${scope} button, ${scope} [role="tab"]` });
      for (const entry of list) {
        const id = Object.values(entry)[0];
        const label = (await this.session.request('GET', `/element/${id}/attribute/aria-label`)) ?? (await this.session.request('GET', `/element/${id}/text`));
        if (label?.trim() === name) return id;
      }
      return null;
    }, `the control "${name}"`, 50);
    await this.session.request('POST', `/element/${found}/click`, {});
  }

  /** Clicks, through WebDriver, the element at `css`. */
  async clickAt(css) {
    const found = await until(async () => (await this.session.request('POST', '/elements', { using: 'css selector', value: css }))[0], `an element at ${css}`, 50);
    await this.session.request('POST', `/element/${Object.values(found)[0]}/click`, {});
  }

  /** Opens an album with Ctrl+O and the file dialog; with `drawn`, waits for its file in the status bar. */
  async openWithCtrlO(path, { drawn = true } = {}) {
    pressKeys('ctrl+o');
    await answerFileDialog('Mở dự án Nubo', path);
    if (!drawn) return;
    const file = path.split('/').pop();
    await until(async () => (await this.count('.shell-root')) === 1
      && (await this.run(`() => document.querySelector('.shell-statusbar')?.textContent ?? ''`)).includes(file), `the editor on ${file}`);
  }

  /** Quits as a user does (the lane's other windows must not find this one still running). */
  async quit() {
    if (this.app && this.alive()) {
      pressKeys('ctrl+q');
      await until(() => !this.alive(), 'the program to quit', 150).catch(() => this.app.kill('SIGKILL'));
    }
    this.stopDriver();
  }

  /** Kills the program as a force quit does (SIGKILL) and waits until it is gone. */
  async kill() {
    this.app.kill('SIGKILL');
    await until(() => !this.alive(), 'the program to be gone');
    this.stopDriver();
  }

  stopDriver() {
    if (this.driver) this.driver.stop();
    this.driver = null;
    this.session = null;
  }
}
