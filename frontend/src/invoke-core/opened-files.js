// Files the system asked the application to open: the payload of
// "app:open-files" and the queue drained once at start.

import { libraryCommands } from './library.js';
import { takePendingOpenFiles } from './frame.js';
import { isObject, isStringArray } from './validators.js';

/** `project_library_register` {path}: adds a project file to the library. */
export async function registerProjectInLibrary(path) {
  return libraryCommands().register(path);
}

/**
 * Opens a list of project files: every path but the first is added to the
 * project library, one after another (a failure is reported for that path and
 * the loop goes on); then the first path is opened as the current project.
 *
 * `session` supplies `register(path)`, `open(path)` and `openFailed(error, path?)`.
 */
export async function openFiles(paths, session) {
  if (!Array.isArray(paths) || paths.length === 0) return;
  const register = session.register ?? registerProjectInLibrary;
  for (const path of paths.slice(1)) {
    try {
      await register(path);
    } catch (error) {
      session.openFailed(error, path);
    }
  }
  await session.open(paths[0]);
}

/** Reads the payload of "app:open-files"; anything malformed answers an empty list. */
export function openFilesPayloadPaths(payload) {
  if (!isObject(payload) || !isStringArray(payload.paths)) return [];
  return payload.paths.filter((p) => p.length > 0);
}

/** Drains the files handed over before the page listened, and opens them. */
export async function drainPendingOpenFiles(session, take = takePendingOpenFiles) {
  let paths;
  try {
    paths = await take();
  } catch (error) {
    session.openFailed(error);
    return;
  }
  await openFiles(paths, session);
}

/**
 * Holds opened files until the project session is there to open them, so a
 * file handed over early is never lost. Each delivery keeps its own order
 * (the first path opened, the others registered).
 */
export function createOpenedFilesInbox(log = console) {
  let session = null;
  const batches = [];
  const watchers = new Set();
  let chain = Promise.resolve();
  let snapshot = Object.freeze([]);
  const changed = () => {
    snapshot = Object.freeze(batches.flat());
    watchers.forEach((w) => w());
  };

  const run = (paths) => {
    const target = session;
    chain = chain
      .then(() => openFiles(paths, target))
      .catch((error) => target.openFailed(error, paths[0]));
    return chain;
  };

  return {
    /** Paths from "app:open-files" or the start-up queue. */
    deliver(paths) {
      if (!Array.isArray(paths) || paths.length === 0) return Promise.resolve();
      if (session) return run(paths);
      batches.push([...paths]);
      changed();
      return Promise.resolve();
    },
    /** The start-up queue could not be read. */
    failed(error) {
      if (session) session.openFailed(error);
      else log.error?.('Could not read the files to open', error);
    },
    /** The project session takes over: waiting files are opened in order. */
    attach(next) {
      session = next;
      const waiting = batches.splice(0);
      changed();
      for (const paths of waiting) run(paths);
      return () => {
        if (session === next) session = null;
      };
    },
    /** The paths waiting for the session (a stable list between changes). */
    waiting: () => snapshot,
    settled: () => chain,
    subscribe(watcher) {
      watchers.add(watcher);
      return () => watchers.delete(watcher);
    },
  };
}

function removeOnce(list, taken) {
  const rest = [...list];
  for (const path of taken) {
    const at = rest.indexOf(path);
    if (at >= 0) rest.splice(at, 1);
  }
  return rest;
}

/**
 * Listens to "app:open-files" and drains the start-up queue once, delivering
 * both to the inbox. The native side keeps announced paths in its queue as
 * well, and the shell's event hub holds events that arrive before the page
 * listens, so the same path can come both ways: a path announced by an event
 * is dropped once from the drained list, and a drained path is dropped once
 * from an event that follows within `window` ms.
 */
export function startOpenedFiles(inbox, deps = {}) {
  const take = deps.take ?? takePendingOpenFiles;
  const listen = deps.listen;
  const now = deps.now ?? Date.now;
  const windowMs = deps.windowMs ?? 2000;
  const early = [];
  let drained = false;
  let recent = [];
  const stop = listen('app:open-files', (payload) => {
    let paths = openFilesPayloadPaths(payload);
    if (!drained) {
      early.push(...paths);
    } else {
      const t = now();
      recent = recent.filter((r) => r.until >= t);
      const keep = [];
      for (const path of paths) {
        const at = recent.findIndex((r) => r.path === path);
        if (at >= 0) recent.splice(at, 1);
        else keep.push(path);
      }
      paths = keep;
    }
    inbox.deliver(paths);
  });
  const done = Promise.resolve()
    .then(() => take())
    .then(
      (paths) => {
        drained = true;
        const rest = removeOnce(paths, early);
        const until = now() + windowMs;
        recent = rest.map((path) => ({ path, until }));
        return inbox.deliver(rest);
      },
      (error) => {
        drained = true;
        inbox.failed(error);
      },
    );
  return { stop, done };
}
