// Runs the fontTools oracle (Debian's python3, where python3-fonttools lives).
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const PYTHON = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
const script = fileURLToPath(new URL('./oracle.py', import.meta.url));

export const hasFontTools = () => spawnSync(PYTHON, ['-c', 'import fontTools']).status === 0;

export function oracle(...args) {
  return JSON.parse(execFileSync(PYTHON, [script, ...args.map(String)], { maxBuffer: 64 * 1024 * 1024 }).toString());
}
