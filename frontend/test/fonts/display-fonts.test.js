// The display-font list against the files the build ships: the copy script
// puts every listed file in place, and fontTools reads in each the family,
// style, weight, PostScript name, outline format, layout features and the
// Vietnamese coverage the list claims.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { DISPLAY_FONTS } from '../../src/fonts/display-fonts.js';
import { readFontFeatures } from '../../src/fonts/font-files.js';
import { oracle, hasFontTools } from './support/oracle.js';

const script = fileURLToPath(new URL('../../../resources/copy_display_fonts.sh', import.meta.url));
const rows = [...readFileSync(script, 'utf8').matchAll(/^\s*"([^|"]+)\|([^|"]+)\|([^|"]+)"$/gm)].map((m) => ({ pkg: m[1], source: m[2], name: m[3] }));
const installed = rows.length > 0 && rows.every((r) => existsSync(r.source));
const skip = hasFontTools() && installed ? false : 'fontTools or a display font package is missing';

test('every display font is copied by the build and is what the list says', { skip }, async () => {
  assert.equal(rows.length, DISPLAY_FONTS.length);
  const out = mkdtempSync(join(tmpdir(), 'nubo-display-fonts-'));
  try {
    execFileSync('bash', [script, out]);
    for (const entry of DISPLAY_FONTS) {
      const row = rows.find((r) => r.name === entry.sourceFile);
      assert.ok(row, `${entry.sourceFile} is copied`);
      const copied = join(out, 'vault-assets', 'fonts', entry.sourceFile);
      assert.deepEqual(readFileSync(copied), readFileSync(row.source));
      assert.ok(existsSync(join(out, 'vault-assets', 'fonts', 'licenses', `${row.pkg}.txt`)), `licence of ${row.pkg}`);
      const facts = oracle('names', copied);
      assert.deepEqual(
        [entry.family, entry.style, entry.weight, entry.postScriptName, entry.format, entry.supportsVietnamese, entry.features],
        [facts.family, facts.italic ? 'italic' : 'normal', facts.weight, facts.postScriptName, facts.cff ? 'opentype' : 'truetype', facts.vietnamese, facts.features],
        entry.sourceFile,
      );
      assert.deepEqual(await readFontFeatures(new Uint8Array(readFileSync(copied))), facts.features);
    }
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
});

test('the shipped web fonts style sheet and feature table are what the generator writes', () => {
  const generator = fileURLToPath(new URL('../../scripts/web-fonts.mjs', import.meta.url));
  execFileSync(process.execPath, [generator, '--check']);
});
