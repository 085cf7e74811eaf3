// The updater in the real nubo-album window, driven by WebKitWebDriver. The
// program asks its built-in update server through HTTPS_PROXY, where a fake
// (fake_update_proxy.py) answers with a certificate of the test's CA, which
// the program trusts through SSL_CERT_FILE: a manifest signed with a key that
// is not the release key is refused and the dialog says why; with no manifest
// published, Check again says so.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Driver, menuCommand, settledPagePicture, sleep, until } from '../e2e-shell/webdriver.mjs';
import { updaterTexts } from '../../frontend/src/updater/texts.js';

const here = dirname(fileURLToPath(import.meta.url));
const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS;
process.env.NUBO_E2E_STDERR = join(work, 'app.log');
const cache = readFileSync(join(dirname(dirname(bin)), 'CMakeCache.txt'), 'utf8');
const origin = /^NUBO_ACCOUNT_ORIGIN:[A-Z]*=(.*)$/m.exec(cache)?.[1] ?? 'https://account.nubo-album.app';
const host = new URL(origin).hostname;
const served = join(work, 'served');
const target = process.arch === 'arm64' ? 'linux-aarch64' : 'linux-x86_64';
const latest = join(served, 'v2/album/updates', target, 'latest.json');

let driver;
let session;
let proxy;
const run = (fn, ...args) => session.run(fn, ...args);
const texts = (css) => run(`(css) => [...document.querySelectorAll(css)].map((el) => el.innerText)`, css);

const openssl = (...args) => execFileSync('openssl', args, { cwd: work, stdio: ['ignore', 'pipe', 'pipe'] });

async function screenshot(name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await settledPagePicture(session, join(shots, name));
}

/** A manifest of a newer release, signed with a key of this test (not the release key). */
function signedElsewhere() {
  const base = `${origin}/v2/album/updates/`;
  const manifest = {
    format: 'nubo-album-ota-v1', product: 'nubo-album', version: '0.4.0', pubDate: '2026-05-01T10:00:00Z', notes: 'Faster exports.',
    target, vault: { previewsSha256: 'a'.repeat(64), originalsSha256: 'b'.repeat(64) },
    fullPackage: { url: `${base}${target}/full.tar.gz`, sha256: 'c'.repeat(64), size: 10 },
  };
  writeFileSync(join(work, 'payload.json'), JSON.stringify(manifest));
  openssl('genpkey', '-algorithm', 'ED25519', '-out', 'other.pem');
  openssl('pkeyutl', '-sign', '-inkey', 'other.pem', '-rawin', '-in', 'payload.json', '-out', 'sig.bin');
  return JSON.stringify({ payload: readFileSync(join(work, 'payload.json')).toString('base64'), signature: readFileSync(join(work, 'sig.bin')).toString('base64') });
}

before(async () => {
  // The test's CA and a certificate of the update host signed by it.
  openssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2', '-subj', '/CN=Nubo test CA',
    '-keyout', 'ca.key', '-out', 'ca.pem');
  openssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-subj', `/CN=${host}`, '-keyout', 'leaf.key', '-out', 'leaf.csr');
  writeFileSync(join(work, 'leaf.ext'), `subjectAltName=DNS:${host}\n`);
  openssl('x509', '-req', '-in', 'leaf.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '2', '-extfile', 'leaf.ext', '-out', 'leaf.pem');
  mkdirSync(dirname(latest), { recursive: true });
  writeFileSync(latest, signedElsewhere());

  proxy = spawn('python3', [join(here, 'fake_update_proxy.py'), served, join(work, 'leaf.pem'), join(work, 'leaf.key')], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    proxy.stdout.once('data', (d) => resolve(Number(/port (\d+)/.exec(String(d))[1])));
    proxy.once('exit', () => reject(new Error('the fake update server ended')));
  });
  process.env.HTTPS_PROXY = `http://127.0.0.1:${port}`;
  process.env.https_proxy = process.env.HTTPS_PROXY;
  process.env.SSL_CERT_FILE = join(work, 'ca.pem');

  driver = await Driver.start(join(work, 'driver.log'));
  session = await driver.newSession(bin, ['--automation']);
  await session.request('POST', '/url', { url: 'nubo://localhost/index.html' });
  await until(() => run(`() => document.readyState === 'complete' && !!window.__nuboShell`), 'the page');
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
  proxy?.kill();
});

test('a manifest signed with another key is refused, and the dialog says why', async () => {
  // The quiet check a few seconds after start fails without a word.
  await sleep(6500);
  assert.deepEqual(await texts('.fc-toast'), []);
  menuCommand('check-for-updates');
  await until(async () => (await texts('.upd-error')).length === 1, 'the failed check');
  const [shown] = await texts('.upd-error');
  // The reason reads as a Vietnamese sentence; the core's words wait under "Chi tiết".
  assert.equal(shown.split('\n').filter(Boolean).join('\n'),
    `Không kiểm tra được cập nhật\n${updaterTexts.vi.failures.invalid_argument}\nChi tiết`);
  assert.equal(await run(`() => document.querySelector('.upd-error .fc-failure-details code').textContent`),
    'invalid_argument: Untrusted update manifest: manifest signature verification failed');
  await sleep(300);
  await screenshot('updater-untrusted.png');
});

test('with no manifest published, Check again says so', async () => {
  rmSync(latest);
  await run(`() => [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.innerText === 'Kiểm tra lại').click()`);
  await until(async () => ((await texts('.upd-error'))[0] ?? '').includes(updaterTexts.vi.failures.not_found), 'the second answer');
  assert.equal(await run(`() => document.querySelector('.upd-error .fc-failure-details code').textContent`), 'not_found: No update manifest published yet');
});
