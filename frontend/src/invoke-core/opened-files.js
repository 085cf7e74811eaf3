// Files the system asked the application to open: the payload of
// "app:open-files" and the queue drained once at start.

import { call } from './bridge.js';
import { takePendingOpenFiles } from './frame.js';
import { isObject, isStringArray } from './validators.js';

/** `project_library_register` {path}: adds a project file to the library. */
export async function registerProjectInLibrary(path) {
  return call('project_library_register', { path });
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
