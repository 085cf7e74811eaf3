// A fake native side for node tests: the shell's event hub and the command
// channel (fetch to /ipc/<command>) answering as the real shell does, with a
// log of every call.

export class CommandFailure {
  constructor(code, message) {
    this.code = code;
    this.message = message;
  }
}
export class Rejection {
  constructor(text) {
    this.text = text;
  }
}

export function installFakeNative(handlers = {}) {
  const saved = { shell: globalThis.__nuboShell, fetch: globalThis.fetch };
  const listeners = new Map();
  const log = [];
  const hub = {
    listen(name, fn) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(fn);
      return () => listeners.get(name)?.delete(fn);
    },
    unlisten(name, fn) {
      listeners.get(name)?.delete(fn);
    },
    emit(name, payload) {
      for (const fn of [...(listeners.get(name) ?? [])]) fn(payload);
    },
  };
  globalThis.__nuboShell = hub;
  globalThis.fetch = async (url, init = {}) => {
    const m = /^\/ipc\/(.+)$/.exec(String(url));
    if (!m || init.method !== 'POST') return new Response('not found', { status: 404 });
    const command = decodeURIComponent(m[1]);
    const headers = Object.fromEntries(Object.entries(init.headers ?? {}).map(([k, v]) => [k.toLowerCase(), v]));
    const raw = !String(headers['content-type']).startsWith('application/json');
    const args = raw ? null : JSON.parse(init.body);
    const entry = { command, args, headers, body: raw ? init.body : undefined };
    log.push(entry);
    const handler = handlers[command];
    if (!handler) {
      return new Response(`Command ${command} not found`, {
        status: 400,
        headers: { 'Nubo-Result': 'rejected', 'Content-Type': 'text/plain' },
      });
    }
    try {
      const result = await handler(args, entry);
      if (result instanceof Uint8Array) {
        return new Response(result, {
          status: 200,
          headers: { 'Nubo-Result': 'ok', 'Content-Type': 'application/octet-stream' },
        });
      }
      return new Response(JSON.stringify(result ?? null), {
        status: 200,
        headers: { 'Nubo-Result': 'ok', 'Content-Type': 'application/json' },
      });
    } catch (error) {
      if (error instanceof CommandFailure) {
        return new Response(JSON.stringify({ code: error.code, message: error.message }), {
          status: 400,
          headers: { 'Nubo-Result': 'error', 'Content-Type': 'application/json' },
        });
      }
      if (error instanceof Rejection) {
        return new Response(error.text, {
          status: 400,
          headers: { 'Nubo-Result': 'rejected', 'Content-Type': 'text/plain' },
        });
      }
      throw error;
    }
  };
  return {
    log,
    hub,
    handlers,
    emit: (name, payload) => hub.emit(name, payload),
    listenerCount: (name) => listeners.get(name)?.size ?? 0,
    restore() {
      if (saved.shell === undefined) delete globalThis.__nuboShell;
      else globalThis.__nuboShell = saved.shell;
      globalThis.fetch = saved.fetch;
    },
  };
}

export function removeNative() {
  delete globalThis.__nuboShell;
}
