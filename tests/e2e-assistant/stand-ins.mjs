// Stand-ins for the outside world of the assistant lane: `codex` and
// `claude` programs that answer the sign-in probes as the real tools do, a
// fake Nubo AI Bridge on 127.0.0.1, and a private unlocked keyring on the
// lane's D-Bus session.
import { execFileSync, spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

/**
 * Writes `codex` and `claude` into `folder` (a folder the program searches,
 * such as ~/.local/bin). `extra` adds shell `case` branches for other
 * arguments (a tool run), by tool.
 */
export function writeToolStandIns(folder, extra = {}) {
  mkdirSync(folder, { recursive: true });
  const tools = {
    codex: `#!/bin/sh
case "$1" in
  --version) echo "codex-cli 0.46.0" ;;
  login) [ "$2" = status ] && { echo "Logged in using ChatGPT"; exit 0; } ;;
${extra.codex ?? ''}
  *) echo "codex stand-in: unexpected arguments: $*" >&2; exit 2 ;;
esac
`,
    claude: `#!/bin/sh
case "$1" in
  --version) echo "2.0.14 (Claude Code)" ;;
  auth) [ "$2" = status ] && { echo '{"loggedIn":true,"authMethod":"claude.ai","subscriptionType":"max"}'; exit 0; } ;;
${extra.claude ?? ''}
  *) echo "claude stand-in: unexpected arguments: $*" >&2; exit 2 ;;
esac
`,
  };
  for (const [name, text] of Object.entries(tools)) {
    writeFileSync(join(folder, name), text);
    chmodSync(join(folder, name), 0o755);
  }
}

/**
 * A fake bridge: pairing with `code`, its status, and jobs answered by
 * `jobs(request)` (a function answering the finished job's result). Logs
 * every request with its time. Answers {url, log, close()}.
 */
export async function startFakeBridge({ code = '123456', token = `tok_${'b'.repeat(44)}`, jobs = () => ({ text: 'ok' }) } = {}) {
  const log = [];
  const running = new Map();
  let next = 0;
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      log.push({ at: Date.now(), method: req.method, url: req.url, auth: req.headers.authorization ?? null, body });
      const send = (status, value) => {
        res.writeHead(status, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(value));
      };
      if (req.method === 'POST' && req.url === '/pair') {
        const sent = JSON.parse(body || '{}');
        return sent.code === code ? send(200, { token }) : send(403, { error: 'invalid-code' });
      }
      if (req.headers.authorization !== `Bearer ${token}`) return send(401, { error: 'not-paired' });
      if (req.method === 'GET' && req.url === '/status') {
        return send(200, { ok: true, version: '1.4.0', order: ['codex', 'claude'],
          engines: { codex: { installed: true, signedIn: true }, claude: { installed: true, loggedIn: true }, gemini: { available: false } } });
      }
      if (req.method === 'POST' && req.url === '/v1/jobs') {
        next += 1;
        const jobId = `job_${next}`;
        running.set(jobId, JSON.parse(body));
        return send(202, { ok: true, jobId });
      }
      const m = /^\/v1\/jobs\/([\w-]+)$/.exec(req.url);
      if (m && running.has(m[1])) {
        if (req.method === 'DELETE') return send(200, { status: 'cancelled' });
        return send(200, { status: 'done', engine: 'codex', model: 'stand-in', result: jobs(running.get(m[1])) });
      }
      return send(404, { code: 'job-not-found' });
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${server.address().port}`, log, close: () => new Promise((r) => server.close(r)) };
}

/** Starts an unlocked gnome-keyring on this D-Bus session (it ends with the session). */
export function startKeyring() {
  const env = { ...process.env };
  delete env.DISPLAY;
  execFileSync('gnome-keyring-daemon', ['--unlock', '--components=secrets', '--daemonize'], { input: 'nubo-test-keyring', env, stdio: ['pipe', 'ignore', 'inherit'] });
  // The daemon's parent returns before the daemon is always on the bus; a call to the
  // secrets name before then makes the bus start another keyring (no password, never
  // unlocked). Asking whether the name has its owner starts nothing.
  const owned = () => spawnSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.secrets'], { encoding: 'utf8' }).stdout?.trim() === '(true,)';
  for (let i = 0; i < 200; i += 1) {
    if (!owned()) {
      spawnSync('sleep', ['0.1']);
      continue;
    }
    const out = spawnSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.secrets', '--object-path', '/org/freedesktop/secrets/collection/login',
      '--method', 'org.freedesktop.DBus.Properties.Get', 'org.freedesktop.Secret.Collection', 'Locked'], { encoding: 'utf8' });
    if (out.stdout.trim() === '(<false>,)') return;
    spawnSync('sleep', ['0.1']);
  }
  throw new Error('the keyring did not come up unlocked');
}

/** The keyring item's secret as secret-tool, another Secret Service client, reads it ('' when none). */
export function secretToolLookup(item) {
  const out = spawnSync('secret-tool', ['lookup', 'service', 'com.nubo.album', 'account', item], { encoding: 'utf8', timeout: 20_000 });
  return out.stdout ?? '';
}
