// Albums written for the lanes before the window opens them, saved by the
// program's own command line as the window would save them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';

/**
 * Saves the document `doc` as the project file `path` with the nubo-cmd
 * beside the program `bin`, write access granted to the project's folder
 * (made when missing). The request goes through a script on standard input:
 * photos inlined as data URLs make it too long for one argument. `request`:
 * further fields of the save request (e.g. carryOver, revision).
 */
export function saveProject(bin, path, doc, request = {}) {
  mkdirSync(dirname(path), { recursive: true });
  const line = JSON.stringify({ command: 'save_nubo_project', args: { request: { archivePath: path, documentJson: JSON.stringify(doc), ...request } } });
  const out = execFileSync(join(dirname(bin), 'nubo-cmd'), ['--grant', `${dirname(path)}:w`, '--script', '-'], { input: `${line}\n`, encoding: 'utf8' });
  assert.ok(!/failed/.test(out), out);
}
