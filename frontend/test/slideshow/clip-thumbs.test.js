// Which picture a clip on the timeline shows: its photo, its album page, or
// none when the photo or page is gone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { clipThumbSource } from '../../src/slideshow/clip-thumbs.js';

test('a clip shows its own photo or page, nothing once that is gone', () => {
  const doc = { assets: [{ id: 'a1', name: 'one.jpg' }, { id: 'a2', name: 'two.jpg' }], spreads: [{ id: 's1' }, { id: 's2' }] };
  const cases = [
    // source → what the clip shows
    [{ kind: 'photo', assetId: 'a2' }, { kind: 'photo', asset: doc.assets[1] }],
    [{ kind: 'spread', spreadId: 's2' }, { kind: 'spread', spread: doc.spreads[1] }],
    [{ kind: 'photo', assetId: 's1' }, null], // a page id is no photo
    [{ kind: 'spread', spreadId: 'a1' }, null],
    [{ kind: 'photo', assetId: 'removed' }, null],
    [{ kind: 'video', assetId: 'a1' }, null],
    [undefined, null],
  ];
  for (const [source, shown] of cases) assert.deepEqual(clipThumbSource(doc, { id: 'c', source }), shown, JSON.stringify(source));
  // An album without photo or spread lists (an older or damaged file).
  assert.equal(clipThumbSource({}, { source: { kind: 'photo', assetId: 'a1' } }), null);
  assert.equal(clipThumbSource(null, { source: { kind: 'photo', assetId: 'a1' } }), null);
});
