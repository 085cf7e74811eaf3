// A top-up order's QR image through the real core: a fake payment QR service
// behind HTTPS_PROXY (the updater lane's proxy, with a certificate of a test
// CA for the build's QR host) serves a PNG, and `nubo-cmd` runs
// `ai_credits_fetch_qr` for the page's own wrapper. Node only.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../../../', import.meta.url));
export const NUBO_CMD = process.env.NUBO_CMD_BIN ?? join(root, 'build', 'bin', 'nubo-cmd');

/** The payment QR origin the build was configured with. */
function qrOrigin() {
  const cache = readFileSync(join(root, 'build', 'CMakeCache.txt'), 'utf8');
  return /^NUBO_PAYMENT_QR_ORIGIN:[A-Z]*=(.*)$/m.exec(cache)?.[1] ?? 'https://img.vietqr.io';
}

/**
 * Serves `png` at `path` on the build's QR host and fetches it through the
 * core's `ai_credits_fetch_qr`; answers the data address the core gave.
 */
export async function fetchQrThroughCore(png, path = '/image/order.png') {
  const work = mkdtempSync(join(tmpdir(), 'nubo-qr-'));
  let proxy;
  let channel;
  try {
    const origin = qrOrigin();
    const host = new URL(origin).hostname;
    const ssl = (...args) => execFileSync('openssl', args, { cwd: work, stdio: 'ignore' });
    ssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2', '-subj', '/CN=Nubo QR test CA', '-keyout', 'ca.key', '-out', 'ca.pem');
    ssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-subj', `/CN=${host}`, '-keyout', 'leaf.key', '-out', 'leaf.csr');
    writeFileSync(join(work, 'leaf.ext'), `subjectAltName=DNS:${host}\n`);
    ssl('x509', '-req', '-in', 'leaf.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '2', '-extfile', 'leaf.ext', '-out', 'leaf.pem');
    const served = join(work, 'served');
    mkdirSync(dirname(join(served, path)), { recursive: true });
    writeFileSync(join(served, path), png);
    proxy = spawn('python3', [join(root, 'tests', 'e2e-updater', 'fake_update_proxy.py'), served, join(work, 'leaf.pem'), join(work, 'leaf.key')], { stdio: ['ignore', 'pipe', 'inherit'] });
    const port = await new Promise((resolve, reject) => {
      proxy.stdout.once('data', (d) => resolve(Number(/port (\d+)/.exec(String(d))[1])));
      proxy.once('exit', () => reject(new Error('the fake payment QR service ended')));
    });
    const env = {
      ...process.env, HTTPS_PROXY: `http://127.0.0.1:${port}`, https_proxy: `http://127.0.0.1:${port}`, SSL_CERT_FILE: join(work, 'ca.pem'),
      XDG_DATA_HOME: join(work, 'data'), XDG_CONFIG_HOME: join(work, 'config'), XDG_CACHE_HOME: join(work, 'cache'),
    };
    const { openCoreChannel } = await import(join(root, 'tests', 'contract', 'core-channel.mjs'));
    const { aiCreditsFetchQr } = await import(join(root, 'frontend', 'src', 'assistant', 'credits', 'native.js'));
    channel = openCoreChannel(NUBO_CMD, { env });
    return await aiCreditsFetchQr(`${origin}${path}?addInfo=order`);
  } finally {
    await channel?.close();
    proxy?.kill();
    rmSync(work, { recursive: true, force: true });
  }
}

export const hasCore = () => existsSync(NUBO_CMD);
