// The page's sanitiser over SVG files from Debian packages, as drawing
// programs and documentation tools write them (the list, shared with the
// core's check, is tests/asset_probe/debian-svgs.txt): every one that holds
// nothing unsafe is kept and still draws something; a file marked refused is
// refused for its reason, with a sentence saying what to remove.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { SvgSanitizeError, sanitizeSvg, walkSanitized } from '../../src/svg/sanitize.js';
import { svgRemoveSentence } from '../../src/svg/texts.js';

const LIST = new URL('../../../tests/asset_probe/debian-svgs.txt', import.meta.url);
const DRAWN = new Set(['path', 'rect', 'circle', 'ellipse', 'line', 'polyline', 'polygon', 'text', 'use']);

const files = readFileSync(LIST, 'utf8').split('\n').filter((l) => l.trim() !== '' && !l.startsWith('#')).map((line) => {
  const [pkg, path, mark = ''] = line.trim().split(/\s+/);
  return { pkg, path, refused: mark.startsWith('refused:') ? mark.slice(8) : null };
});

test('SVG files from Debian packages: each is kept unless it holds what must be refused', () => {
  assert.ok(files.length >= 50, `${files.length} files listed`);
  let kept = 0;
  for (const { pkg, path, refused } of files) {
    assert.ok(existsSync(path), `${path}: install the Debian package ${pkg} (tools/debian-packages.txt)`);
    const markup = readFileSync(path, 'utf8');
    if (refused !== null) {
      assert.throws(() => sanitizeSvg(markup), (e) => e instanceof SvgSanitizeError && e.reason === refused, path);
      try {
        sanitizeSvg(markup);
      } catch (e) {
        assert.ok(svgRemoveSentence(e, 'en') && svgRemoveSentence(e, 'vi'), `${path}: a sentence says what to remove`);
      }
      continue;
    }
    let result;
    assert.doesNotThrow(() => { result = sanitizeSvg(markup); }, path);
    let drawn = 0;
    walkSanitized(result.root, (node) => { if (DRAWN.has(node.tag)) drawn += 1; });
    assert.ok(drawn > 0, `${path}: something is left to draw`);
    kept += 1;
  }
  console.log(`Debian SVG files kept: ${kept} of ${files.length}`);
});
