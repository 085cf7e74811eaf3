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
