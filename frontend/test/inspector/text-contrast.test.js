// Light or dark text: the contrast verdicts at their thresholds, and the
// luminance under a text read through the photo's placement, flip, opacity,
// tone grade and the background, over small synthetic grids.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createPhotoNode, createTextNode } from '../../src/document/model.js';
import {
  DARK_TEXT, GRID_CELLS, LIGHT_TEXT, contrastFixes, contrastRatio, hexLuminance, judgeColour, replacementColour, sampleUnder, samplePoints,
} from '../../src/render/text-contrast.js';

const T = (x, y, width, height, rotation = 0) => ({ x, y, width, height, rotation });
const URL_A = 'data:image/png;base64,QQ==';

/** A grid black on its left half and white on its right. */
function halves() {
  const g = new Float32Array(GRID_CELLS * GRID_CELLS);
  for (let y = 0; y < GRID_CELLS; y += 1) for (let x = GRID_CELLS / 2; x < GRID_CELLS; x += 1) g[y * GRID_CELLS + x] = 1;
  return g;
}

function spreadWith(photoExtra, textBox, background = { type: 'color', value: '#ffffff' }) {
  const photo = { ...createPhotoNode({ name: 'p', transform: T(0, 0, 600, 400), assetId: 'a' }), id: 'p', zIndex: 1, ...photoExtra };
  const text = { ...createTextNode({ name: 't', transform: textBox, text: 'Minh', fontFamily: 'Inter', fontSize: 40 }), id: 't', zIndex: 2, color: '#231f1c' };
  return { spread: { id: 's', background, nodes: [photo, text] }, text };
}
const env = (grid = halves()) => ({
  assets: [{ id: 'a', width: 600, height: 400, previewUrl: URL_A }],
  grids: { get: (url) => (url === URL_A ? grid : null) },
  width: 1200,
  height: 400,
});

describe('contrast verdicts', () => {
  it('keeps a colour from ratio 3 over photos and 1.6 on paper; replaces with warm white or near-black', () => {
    const black = hexLuminance('#000000');
    const onThree = 3 * (black + 0.05) - 0.05; // the mean at which black reads exactly 3:1
    const onPaper = 1.6 * (black + 0.05) - 0.05;
    for (const [colour, mean, photo, keep] of [
      ['#000000', onThree, true, true], ['#000000', onThree - 0.01, true, false],
      ['#000000', onPaper, false, true], ['#000000', onPaper - 0.01, false, false],
      ['not a colour', 1, true, false],
    ]) assert.equal(judgeColour(colour, mean, photo).keep, keep, `${colour} on ${mean} (${photo ? 'photo' : 'paper'})`);
    assert.equal(replacementColour(0), LIGHT_TEXT);
    assert.equal(replacementColour(1), DARK_TEXT);
    assert.ok(Math.abs(contrastRatio(1, 0) - 21) < 1e-9);
  });

  it('spreads 12 × 6 points over a box and turns them with it', () => {
    const flat = samplePoints(T(0, 0, 120, 60));
    assert.equal(flat.length, 72);
    assert.deepEqual(flat[0], { x: 5, y: 5 });
    const turned = samplePoints(T(0, 0, 120, 60, 180));
    assert.ok(Math.abs(turned[0].x - 115) < 1e-9 && Math.abs(turned[0].y - 55) < 1e-9);
  });
});

describe('the luminance under a text', () => {
  const left = T(20, 20, 200, 100); // over the black half
  const cases = [
    ['the photo as placed', {}, left, 0, 1],
    ['a flipped photo shows its other half', { flipX: true }, left, 1, 1],
    ['half opacity mixes with the white paper below', { opacity: 0.5 }, left, 0.5, 1],
    ['a text across the seam reads both halves', {}, T(200, 20, 200, 100), 0.5, 1],
    ['beyond the photo the split background counts', {}, T(700, 20, 200, 100), hexLuminance('#f3efe6'), 0],
  ];
  for (const [name, extra, box, mean, share] of cases) {
    it(name, () => {
      const { spread, text } = spreadWith(extra, box, { type: 'color', value: '#ffffff', isSplit: true, splitColorB: '#f3efe6' });
      const got = sampleUnder(spread, text, env());
      assert.ok(Math.abs(got.mean - mean) < 1e-6, `mean ${got.mean} vs ${mean}`);
      assert.equal(got.photoShare, share);
    });
  }

  it('the tone grade brightens what the text sits on', () => {
    const grey = new Float32Array(GRID_CELLS * GRID_CELLS).fill(0.1);
    const { spread, text } = spreadWith({ adjustments: { exposure: 1 } }, left);
    assert.ok(sampleUnder(spread, text, env(grey)).mean > 0.15);
  });

  it('recolours dark text on the dark half, keeps it on white, and says when a preview is missing', () => {
    const { spread, text } = spreadWith({}, left);
    const fixed = contrastFixes(spread, [text], env());
    assert.equal(fixed.status, 'changed');
    assert.equal(fixed.updates.get('t').color, LIGHT_TEXT);
    const white = spreadWith({ flipX: true }, left);
    assert.equal(contrastFixes(white.spread, [white.text], env()).status, 'suits');
    assert.equal(contrastFixes(spread, [text], { ...env(), grids: { get: () => null } }).status, 'unread');
    const bare = spreadWith({}, T(700, 20, 200, 100));
    assert.equal(contrastFixes(bare.spread, [bare.text], env()).status, 'notOnPhoto');
  });

  it('span colours are judged like the text colour', () => {
    const { spread, text } = spreadWith({}, left);
    const withSpans = { ...text, color: '#FFFFFF', spans: [{ start: 0, end: 2, color: '#000000' }, { start: 2, end: 4, fontSize: 50 }] };
    const out = contrastFixes(spread, [withSpans], env()).updates.get('t');
    assert.equal(out.color, '#FFFFFF');
    assert.deepEqual(out.spans, [{ start: 0, end: 2, color: LIGHT_TEXT }, { start: 2, end: 4, fontSize: 50 }]);
  });
});
