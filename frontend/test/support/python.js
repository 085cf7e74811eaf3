// Runs the Python reference ports of the tests: Debian's python3 with
// python3-numpy (NUBO_PYTHON overrides the interpreter).
import { execFileSync } from 'node:child_process';

export const PYTHON = process.env.NUBO_PYTHON ?? '/usr/bin/python3';

/** Runs `script` with the JSON `request` on stdin and answers the parsed JSON it prints. */
export function runPythonJson(script, request) {
  const out = execFileSync(PYTHON, [script], { input: JSON.stringify(request), encoding: 'utf8', maxBuffer: 256 * 1024 * 1024 });
  return JSON.parse(out);
}
