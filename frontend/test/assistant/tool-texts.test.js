// The five tools' texts: the same keys in both languages, and no word of
// another system's desktop left in any of them (texts made by functions are
// checked with sample values).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MAC_WORDS } from '../../src/i18n/platform-words.js';
import { findFontTexts } from '../../src/assistant/tools/find-font/texts.js';
import { ornamentTexts } from '../../src/assistant/tools/ornament/texts.js';
import { cutoutTexts } from '../../src/assistant/tools/subject-cutout/texts.js';
import { reframeTexts } from '../../src/assistant/tools/face-reframe/texts.js';
import { colorMatchTexts } from '../../src/assistant/tools/color-match/texts.js';

function* texts(value) {
  if (typeof value === 'string') yield value;
  else if (typeof value === 'function') for (const n of [1, 2]) yield* texts(value(n, 'name', n));
  else if (value && typeof value === 'object') for (const v of Object.values(value)) yield* texts(v);
}
const keys = (value) => (value && typeof value === 'object' ? Object.entries(value).map(([k, v]) => [k, keys(v)]) : null);

test('tool texts: both languages, the same keys, no macOS words', () => {
  for (const [name, table] of Object.entries({ findFontTexts, ornamentTexts, cutoutTexts, reframeTexts, colorMatchTexts })) {
    assert.deepEqual(keys(table.vi), keys(table.en), name);
    for (const locale of ['vi', 'en']) {
      for (const text of texts(table[locale])) assert.doesNotMatch(text, MAC_WORDS, `${name} ${locale}: ${text}`);
    }
  }
  assert.equal(cutoutTexts.en.methods.vision, 'on-device vision');
  assert.equal(findFontTexts.en.missing, 'This font is not installed on this computer');
});
