// A double-click found from the clicks themselves: two clicks on one item
// within the double-click time, whatever count the web view gives them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDoubleClickDetector } from '../../src/ui/double-click.js';

test('two clicks on one item within 500 ms are a double-click; another item, a late click or a third click start anew', () => {
  const cases = [
    // [what, clicks as [item, time stamp, detail], the clicks that complete a double-click]
    ['a double-click', [['a', 1000, 1], ['a', 1120, 2]], [1]],
    // The web view counted on from an earlier double-click at the same place.
    ['a double-click counted 3 and 4', [['a', 1000, 1], ['a', 1100, 2], ['b', 6000, 3], ['b', 6090, 4]], [1, 3]],
    ['clicks on two items', [['a', 1000, 1], ['b', 1100, 2]], []],
    ['a second click too late', [['a', 1000, 1], ['a', 1600, 1]], []],
    ['a triple click', [['a', 1000, 1], ['a', 1100, 2], ['a', 1200, 3]], [1]],
    ['a quadruple click', [['a', 1000, 1], ['a', 1100, 2], ['a', 1200, 3], ['a', 1300, 4]], [1, 3]],
  ];
  for (const [what, clicks, doubles] of cases) {
    const isDouble = createDoubleClickDetector();
    const found = clicks.map(([key, timeStamp, detail], i) => (isDouble({ timeStamp, detail }, key) ? i : -1)).filter((i) => i >= 0);
    assert.deepEqual(found, doubles, what);
  }
});
