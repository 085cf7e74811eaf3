// Which photos auto design chooses when a wedding has more photos than the
// album holds: a day of 1,000 photos in four scenes (getting ready 220,
// ceremony 260, portraits 200, reception 320) with 307 rated and 77 rated
// five stars, from two cameras. Each scene gets its share of the budget,
// the best-rated photos of a scene go first, and the photos keep their
// order. A scene cut into many small scenes gets one photo per small scene
// first, which is how a busy getting-ready can take far more than its share.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDocument } from '../../src/document/model.js';
import { planAutoDesignFor } from '../../src/layouts/actions.js';
import { chooseUnderBudget } from '../../src/layouts/planner.js';
import { rng } from './faces-fixture.js';

const MIN = 60000;
const SCENES = [['getting ready', 220], ['ceremony', 260], ['portraits', 200], ['reception', 320]];

function print(base, rand, camera) {
  const bytes = new Uint8Array(69);
  bytes[0] = 1;
  bytes[1] = 3;
  for (let i = 0; i < 64; i += 1) bytes[2 + i] = (Math.max(-127, Math.min(127, Math.round(base[i] + (rand() - 0.5) * 20))) + 256) % 256;
  bytes[66] = camera === 0 ? 140 : 150;
  bytes[67] = camera === 0 ? 2 : 6;
  bytes[68] = camera === 0 ? 8 : 14;
  return Buffer.from(bytes).toString('base64');
}

/**
 * The day: photos every 20-50 s within a scene and an hour between scenes,
 * two cameras taking turns in runs. With `twoHouses` the getting ready is
 * shot at the bride's and the groom's houses at once, one camera in each,
 * so their photos interleave in time with two different prints.
 */
function weddingDay({ twoHouses = false } = {}) {
  const rand = rng(1000);
  const assets = [];
  const sceneOf = new Map();
  let t = Date.UTC(2026, 9, 12, 6);
  SCENES.forEach(([, size], s) => {
    const bases = [0, 1].map(() => Array.from({ length: 64 }, () => Math.round((rand() - 0.5) * 220)));
    let camera = 0;
    for (let i = 0; i < size; i += 1) {
      if (rand() < (twoHouses && s === 0 ? 0.3 : 0.15)) camera = 1 - camera;
      const moment = twoHouses && s === 0 ? camera : 0;
      const id = `p${String(assets.length + 1).padStart(4, '0')}`;
      assets.push({
        id, name: `${camera === 0 ? 'A' : 'B'}_${id}.jpg`, originalPath: `/photos/Phong su cuoi/${id}.jpg`, width: 6000, height: 4000, rating: 0,
        capturedAt: new Date(t).toISOString(), saliency: { saliencyCenter: { x: 0.5, y: 0.5 }, hasTinyFace: false, isOffCenter: false, sceneVector: print(bases[moment], rand, camera) },
      });
      sceneOf.set(id, s);
      t += (20 + Math.floor(rand() * 30)) * 1000;
    }
    t += 60 * MIN;
  });
  // 307 rated photos, 77 of them five stars, spread over the day as a photographer rates.
  const order = assets.map((a, i) => ({ a, k: rand(), i })).sort((x, y) => x.k - y.k).map((x) => x.a);
  order.slice(0, 77).forEach((a) => { a.rating = 5; });
  order.slice(77, 307).forEach((a, i) => { a.rating = 1 + (i % 4); });
  return { assets, sceneOf };
}

function placedByScene(assets, sceneOf, options = {}) {
  const doc = createDocument({ innerSpreadCount: 0, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10 });
  doc.assets = assets;
  const plan = planAutoDesignFor(doc, options);
  const placed = new Set(plan.spreads.flatMap((s) => s.nodes.filter((n) => n.type === 'photo' && n.assetId).map((n) => n.assetId)));
  const perScene = SCENES.map(() => 0);
  for (const id of placed) perScene[sceneOf.get(id)] += 1;
  const fiveStars = assets.filter((a) => a.rating === 5);
  return { plan, placed, perScene, fiveStarsPlaced: fiveStars.filter((a) => placed.has(a.id)).length };
}

test('a wedding day of 1,000 photos: each scene its share of the budget, the five-star photos first', (t) => {
  const { assets, sceneOf } = weddingDay();
  const { plan, placed, perScene, fiveStarsPlaced } = placedByScene(assets, sceneOf);
  t.diagnostic(`4 scenes of ${SCENES.map(([n, s]) => `${n} ${s}`).join(', ')}: ${plan.clusters} scenes found; placed ${perScene.join(' / ')} `
    + `(${placed.size} on ${plan.spreads.length} spreads); five-star placed ${fiveStarsPlaced} of 77`);
  assert.equal(plan.clusters, 4, 'the two cameras do not cut the scenes');
  // Wedding day, balanced density: 50 spreads, 2 photos on the first and last, 4 on the others, plus the two covers.
  assert.equal(placed.size, 196);
  const budget = perScene.reduce((a, b) => a + b, 0);
  SCENES.forEach(([name, size], s) => assert.ok(Math.abs(perScene[s] - (size * budget) / 1000) <= 1, `${name}: ${perScene[s]} of ${budget}`));
  assert.equal(fiveStarsPlaced, 77, 'every five-star photo fits its scene\'s share');
  // Within a scene no unplaced photo is rated above a placed one.
  for (let s = 0; s < SCENES.length; s += 1) {
    const of = assets.filter((a) => sceneOf.get(a.id) === s);
    const lowestPlaced = Math.min(...of.filter((a) => placed.has(a.id)).map((a) => a.rating));
    const highestLeft = Math.max(...of.filter((a) => !placed.has(a.id)).map((a) => a.rating));
    assert.ok(highestLeft <= lowestPlaced, `${SCENES[s][0]}: ${highestLeft} left out, ${lowestPlaced} placed`);
  }
});

test('a getting-ready shot at two houses at once: every change of house is a new scene, with one photo each first', (t) => {
  const { assets, sceneOf } = weddingDay({ twoHouses: true });
  const { plan, perScene, fiveStarsPlaced } = placedByScene(assets, sceneOf);
  t.diagnostic(`${plan.clusters} scenes found; placed ${perScene.join(' / ')}; five-star placed ${fiveStarsPlaced} of 77`);
  assert.ok(plan.clusters > 40, `${plan.clusters} scenes`);
  assert.ok(perScene[0] > (220 * 196) / 1000 + 10, `getting ready takes more than its share: ${perScene[0]}`);
});

test('the quota rule as a table: one per scene first, largest first, then by share; ratings level by level, spread evenly', () => {
  const scene = (size, ratings = []) => Array.from({ length: size }, (_, i) => ({ id: `${size}-${i}`, rating: ratings[i] ?? 0 }));
  const cases = [
    // [scenes, budget, wanted count per scene]
    [[scene(10), scene(30), scene(60)], 10, [1, 3, 6]],
    [[scene(1), scene(1), scene(1), scene(50)], 3, [1, 1, 0, 1]],
    [[scene(1), scene(1), scene(1), scene(50)], 5, [1, 1, 1, 2]],
    [[scene(5), scene(5)], 3, [2, 1]],
  ];
  for (const [scenes, budget, wanted] of cases) {
    const chosen = chooseUnderBudget(scenes, budget);
    const counts = scenes.map((s) => chosen.find((c) => c[0] && s.includes(c[0]))?.length ?? 0);
    assert.deepEqual(counts, wanted, `${scenes.map((s) => s.length)} under ${budget}`);
  }
  // Ratings: the whole top level, then 2 of the next level's 4 at floor((j + 0.5) × 4 / 2) = 1 and 3.
  const rated = scene(8, [5, 3, 3, 0, 5, 3, 0, 3]);
  const [picked] = chooseUnderBudget([rated], 4);
  assert.deepEqual(picked.map((a) => a.id), ['8-0', '8-2', '8-4', '8-7']);
});
