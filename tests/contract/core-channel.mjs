// The page's command channel forwarded to the real core: one `nubo-cmd
// --script -` process (the program's own setup and dispatcher, no window)
// receives each call as a script line, and its answer comes back as the
// shell's /ipc/ answer would, so the front end's own bridge and wrappers run
// unchanged. Every call is recorded with how the core answered it.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

/**
 * Starts the channel. `grants`: [path, writable] pairs given to nubo-cmd.
 * Answers {calls, close(), events}; while it is open, `globalThis.fetch` and
 * the shell's event hub of the page are the channel's.
 */
export function openCoreChannel(bin, { grants = [], env = process.env } = {}) {
  const bodies = mkdtempSync(join(tmpdir(), 'nubo-contract-bodies-'));
  const args = ['--binary-hex'];
  for (const [path, writable] of grants) args.push('--grant', writable ? `${path}:w` : path);
  args.push('--script', '-');
  const child = spawn(bin, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  const calls = [];
  const listeners = new Map();
  const events = [];
  let ended = null;
  child.on('exit', (code, signal) => {
    ended = `nubo-cmd ended (${signal ?? code})`;
    for (const w of waiting.splice(0)) w.reject(new Error(ended));
  });

  createInterface({ input: child.stdout }).on('line', (line) => {
    if (line.startsWith('event: ')) {
      const rest = line.slice(7);
      const space = rest.indexOf(' ');
      const name = rest.slice(0, space);
      let payload = null;
      try {
        payload = JSON.parse(rest.slice(space + 1));
      } catch { /* a payload that is not JSON reaches nobody */ }
      events.push({ name, payload });
      for (const fn of [...(listeners.get(name) ?? [])]) fn(payload);
      return;
    }
    const w = waiting.shift();
    if (w) w.resolve(line);
  });

  let serial = 0;
  const send = (entry) => new Promise((resolve, reject) => {
    if (ended) return reject(new Error(ended));
    waiting.push({ resolve, reject });
    child.stdin.write(`${JSON.stringify(entry)}\n`);
  });

  const answer = (status, kind, body, type) => new Response(body, { status, headers: { 'Nubo-Result': kind, 'Content-Type': type } });

  async function fetchImpl(url, init = {}) {
    const m = /^\/ipc\/(.+)$/.exec(String(url));
    if (!m || init.method !== 'POST') throw new Error(`The contract channel serves only /ipc/ calls, not ${url}`);
    const command = decodeURIComponent(m[1]);
    const headers = Object.fromEntries(Object.entries(init.headers ?? {}).map(([k, v]) => [k.toLowerCase(), v]));
    const raw = !String(headers['content-type'] ?? '').startsWith('application/json');
    const entry = { command };
    if (raw) {
      const body = init.body instanceof Blob ? new Uint8Array(await init.body.arrayBuffer()) : init.body;
      const file = join(bodies, `body-${(serial += 1)}`);
      writeFileSync(file, body instanceof ArrayBuffer ? new Uint8Array(body) : body);
      entry.args = {};
      entry.bodyFile = file;
      entry.headers = Object.fromEntries(Object.entries(headers).filter(([k]) => k !== 'content-type'));
    } else {
      entry.args = JSON.parse(init.body);
    }
    const line = await send(entry);
    const record = { command, args: entry.args, outcome: null, code: null, message: null };
    calls.push(record);
    if (line.startsWith('result: ')) {
      record.outcome = 'ok';
      const text = line.slice(8);
      const value = JSON.parse(text);
      if (value && typeof value === 'object' && typeof value.hex === 'string' && typeof value.binaryBytes === 'number') {
        return answer(200, 'ok', Buffer.from(value.hex, 'hex'), 'application/octet-stream');
      }
      return answer(200, 'ok', text, 'application/json');
    }
    if (line.startsWith('error: ')) {
      const error = JSON.parse(line.slice(7));
      Object.assign(record, { outcome: 'error', code: error.code, message: error.message });
      return answer(400, 'error', line.slice(7), 'application/json');
    }
    if (line.startsWith('rejected: ')) {
      Object.assign(record, { outcome: 'rejected', message: line.slice(10) });
      return answer(400, 'rejected', line.slice(10), 'text/plain');
    }
    Object.assign(record, { outcome: 'failed', message: line });
    throw new Error(`nubo-cmd could not run ${command}: ${line}`);
  }

  const saved = { fetch: globalThis.fetch, shell: globalThis.__nuboShell };
  globalThis.fetch = fetchImpl;
  globalThis.__nuboShell = {
    listen(name, fn) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(fn);
      return () => listeners.get(name)?.delete(fn);
    },
  };

  return {
    calls,
    events,
    async close() {
      globalThis.fetch = saved.fetch;
      globalThis.__nuboShell = saved.shell;
      if (!ended) {
        child.stdin.end();
        await new Promise((resolve) => child.once('exit', resolve));
      }
      rmSync(bodies, { recursive: true, force: true });
    },
  };
}
