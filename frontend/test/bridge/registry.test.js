// The source against the wrapper registry: only a command's wrapper module
// names it in a call, only wrapper modules take the command channel from the
// bridge, and every wrapper module really holds the commands listed for it.
// A second caller building its own request is how the export dialog's
// originals check drifted from the core.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CHANNEL_HOLDERS, COMMAND_WRAPPERS, WRAPPER_MODULES } from '../../src/invoke-core/registry.js';

const SRC = fileURLToPath(new URL('../../src/', import.meta.url));

function sources(dir = SRC) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(js|jsx|mjs)$/.test(name) ? [relative(SRC, path)] : [];
  });
}

const files = new Map(sources().map((f) => [f, readFileSync(join(SRC, f), 'utf8')]));

/** Names imported from the bridge (or the invoke-core index that re-exports it). */
function bridgeImports(text) {
  const out = [];
  for (const m of text.matchAll(/import\s*\{([^}]*)\}\s*from\s*'([^']+)'/g)) {
    if (!/(^|\/)(bridge|invoke-core\/index|invoke-core)(\.js)?$/.test(m[2])) continue;
    out.push(...m[1].split(',').map((n) => n.trim().split(/\s+as\s+/)[0]).filter(Boolean));
  }
  return out;
}

/** Command names given as the first, literal argument of a call-like function: call('x', …), invoke('x', …). */
function literalCalls(text) {
  return [...text.matchAll(/\b(?:call|invoke|invokeRaw|invokeRawCommand|bridgeCall)\(\s*(['"`])([a-z][a-z0-9_]*)\1/g)].map((m) => m[2]);
}

describe('one checked wrapper per native command', () => {
  test('only wrapper modules take the command channel from the bridge', () => {
    const allowed = new Set([...WRAPPER_MODULES, ...CHANNEL_HOLDERS]);
    const offenders = [...files].filter(([file, text]) => !allowed.has(file)
      && bridgeImports(text).some((n) => n === 'call' || n === 'invokeRawCommand')).map(([file]) => file);
    assert.deepEqual(offenders, [], 'these modules import call or invokeRawCommand without being a registered wrapper module');
  });

  test('a command is called by name only in its own wrapper module, and every called command is registered', () => {
    const problems = [];
    for (const [file, text] of files) {
      for (const command of literalCalls(text)) {
        const owner = COMMAND_WRAPPERS[command];
        if (!owner) problems.push(`${file} calls ${command}, which has no registered wrapper`);
        else if (owner !== file) problems.push(`${file} calls ${command} itself instead of through ${owner}`);
      }
    }
    assert.deepEqual(problems, []);
  });

  test('each wrapper module names every command registered for it', () => {
    const missing = Object.entries(COMMAND_WRAPPERS)
      .filter(([command, module]) => !files.has(module) || !new RegExp(`['"\`]${command}['"\`]`).test(files.get(module)))
      .map(([command, module]) => `${command} in ${module}`);
    assert.deepEqual(missing, []);
  });

  test('the checks see a second caller (the old export host shape)', () => {
    const text = "import { call } from '../invoke-core/bridge.js';\nanswer = await call('check_modified_originals', { items });";
    assert.deepEqual(bridgeImports(text), ['call']);
    assert.deepEqual(literalCalls(text), ['check_modified_originals']);
    assert.equal(COMMAND_WRAPPERS.check_modified_originals, 'photos/native.js');
  });
});
