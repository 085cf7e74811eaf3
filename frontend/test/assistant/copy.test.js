// Suggest copy: the prompt as the couple is known or not, the concepts read
// from an answer, the text zone chosen away from faces, the AI's placement
// clamped, and the two layers an insertion makes.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createDocument, createPhotoNode } from '../../src/document/model.js';
import {
  copyPrompt, copyHostedInput, readCopyConcepts, suggestedTextZone, zoneScores, TEXT_ZONES, EMPTY_SPREAD_ZONE, readPlacement, conceptLayers,
} from '../../src/assistant/tools/copy/model.js';

const asset = (id, saliency, over = {}) => ({ id, name: `${id}.jpg`, width: 3000, height: 2000, proxyPath: `/cache/${id}.jpg`, saliency, ...over });

function album({ names = {}, frames = [], assets = [] } = {}) {
  const document = createDocument({ pageWidthMm: 300, pageHeightMm: 300, dpi: 300, ...names });
  const spread = document.spreads[1];
  spread.nodes = frames;
  document.assets = assets;
  return { document, spread };
}

describe('the copy prompt', () => {
  test('with the names, date and place and a black-and-white photo', () => {
    const bw = createPhotoNode({ name: 'a', assetId: 'p1', transform: { x: 0, y: 0, width: 100, height: 100 } });
    bw.adjustments = { ...bw.adjustments, saturation: -100 };
    const { document, spread } = album({
      names: { brideName: ' Lan ', groomName: 'Minh', weddingDate: '2026-05-02', location: 'Huế' },
      frames: [bw, createPhotoNode({ name: 'b', assetId: 'p2', transform: { x: 0, y: 0, width: 10, height: 10 } })],
    });
    const lines = copyPrompt(document, spread, '  short, warm ').split('\n');
    assert.deepEqual(lines.slice(0, 7), [
      'You are an art director for Vietnamese and international wedding albums.',
      'Couple: Lan & Minh',
      'Wedding date: 2026-05-02',
      'Location: Huế',
      'Photos on this spread: 2 (includes black and white).',
      'Direction from the designer: short, warm',
      '',
    ]);
    assert.equal(lines.length, 10);
    assert.match(lines[8], /1\) romantic, poetic Vietnamese; 2\) fine-art editorial English; 3\) minimalist bilingual\./);
    assert.match(lines[9], /"id", "conceptName", "tone", "title", "subtitle", "dateLine", "caption", "titleFont", "bodyFont", "color": "#RRGGBB"/);
  });

  test('without names or date, and only one known name', () => {
    const { document, spread } = album();
    const lines = copyPrompt(document, spread, '   ').split('\n');
    assert.deepEqual(lines.slice(0, 5), [
      'You are an art director for Vietnamese and international wedding albums.',
      'The couple names are not known; do not invent names.',
      'The wedding date is not known; leave dateLine empty.',
      'Photos on this spread: 0.',
      '',
    ]);
    const one = album({ names: { groomName: 'Minh' } });
    assert.equal(copyPrompt(one.document, one.spread).split('\n')[1], 'Couple: Minh');
  });

  test('the hosted input sends the brief only when given, and the language', () => {
    const { document, spread } = album({ names: { brideName: 'Lan' } });
    const plain = copyHostedInput({ document, spread, brief: ' ', locale: 'en' });
    assert.deepEqual(plain, {
      couple: { brideName: 'Lan', groomName: '', weddingDate: '', location: '' },
      spread: { photoCount: 0, hasBlackAndWhite: false },
      language: 'en',
    });
    const withImage = copyHostedInput({ document, spread, brief: 'warm', images: [{ mimeType: 'image/jpeg', base64: 'AA==', width: 5 }], locale: 'fr' });
    assert.equal(withImage.brief, 'warm');
    assert.deepEqual(withImage.images, [{ mimeType: 'image/jpeg', base64: 'AA==' }]);
    assert.equal(withImage.language, 'vi');
  });
});

describe('copy concepts', () => {
  test('fields are trimmed, defaults filled, unusable entries dropped, at most three', () => {
    const answer = '```json\n' + JSON.stringify({
      concepts: [
        { title: '  Mãi bên nhau ', caption: 'x', color: 'not a colour', recommendedFontTitle: 'Great Vibes', bodyFont: ' Lora ' },
        { conceptName: 'Empty', title: ' ', caption: '' },
        'junk',
        { id: 'b', caption: 'Only a caption', color: '#ABCDEF' },
        { title: 'Three', recommendedColor: '#123' },
        { title: 'Four' },
      ],
    }) + '\n```';
    const concepts = readCopyConcepts(answer);
    assert.deepEqual(concepts.map((c) => [c.id, c.title, c.caption, c.color, c.titleFont, c.bodyFont]), [
      ['concept-1', 'Mãi bên nhau', 'x', '#1c1917', 'Great Vibes', 'Lora'],
      ['b', '', 'Only a caption', '#abcdef', '', ''],
      ['concept-3', 'Three', '', '#112233', '', ''],
    ]);
  });

  test('an answer whose concepts have neither title nor caption fails', () => {
    for (const answer of ['{"concepts":[{"title":"","caption":"  "},{"tone":"warm"}]}', '{"concepts":"none"}', { concepts: [] }]) {
      assert.throws(() => readCopyConcepts(answer), (e) => e.kind === 'invalid-response' && e.detail === 'The answer contains no usable copy concept');
    }
  });
});

describe('the text zone', () => {
  // A 300 × 300 mm spread: 1800 × 900 units (two 300 mm pages).
  test('the zone lands away from the faces', () => {
    const left = createPhotoNode({ name: 'L', assetId: 'face-top-left', transform: { x: 0, y: 0, width: 900, height: 900 } });
    const right = createPhotoNode({ name: 'R', assetId: 'face-bottom-right', transform: { x: 900, y: 0, width: 900, height: 900 } });
    const cases = [
      // faces in the lower right of a full-bleed right page: the zone goes to the upper left
      [[createPhotoNode({ name: 'R', assetId: 'f', transform: { x: 900, y: 0, width: 900, height: 900 } })],
        [asset('f', { faceUnion: { x: 0.6, y: 0.6, width: 0.1, height: 0.1 } }, { width: 1000, height: 1000 })], TEXT_ZONES[2]],
      // a face high on the left page, a saliency centre low on the right: bottom left wins over the others
      [[left, right], [
        asset('face-top-left', { faceUnion: [0.4, 0.05, 0.2, 0.2] }, { width: 1000, height: 1000 }),
        asset('face-bottom-right', { saliencyCenter: { x: 0.8, y: 0.9 } }, { width: 1000, height: 1000 }),
      ], TEXT_ZONES[0]],
      // no analysis: the frame centres decide; a frame on the left page only sends the text right
      [[createPhotoNode({ name: 'A', assetId: 'n', transform: { x: 100, y: 100, width: 700, height: 700 } })], [asset('n', null)], TEXT_ZONES[3]],
    ];
    for (const [frames, assets, want] of cases) {
      const { document, spread } = album({ frames, assets });
      assert.deepEqual(suggestedTextZone(document, spread), want);
    }
  });

  test('ties go to the first zone; a spread without frames gets the centre zone', () => {
    const { document, spread } = album({
      frames: [createPhotoNode({ name: 'bg', assetId: '', transform: { x: -10, y: -10, width: 2000, height: 1000 } })],
    });
    // One frame whose centre is as far from the top-left zone's point as from the top-right one's.
    spread.nodes[0].transform = { x: 0, y: 0, width: 1764, height: 900 };
    const scores = zoneScores(document, spread);
    assert.equal(scores[2], scores[3]);
    assert.equal(Math.max(...scores), scores[2]);
    assert.deepEqual(suggestedTextZone(document, spread), TEXT_ZONES[2]);
    spread.nodes = [];
    assert.deepEqual(suggestedTextZone(document, spread), EMPTY_SPREAD_ZONE);
  });
});

test('the AI placement is clamped, or refused when missing or not numbers', () => {
  const table = [
    [{ xRatio: 0.9, yRatio: -1, widthRatio: 0.5, align: 'center' }, { xRatio: 0.9, yRatio: 0, widthRatio: 0.1, align: 'center' }],
    [{ xRatio: 2, yRatio: 0.5, widthRatio: 0.01 }, { xRatio: 0.95, yRatio: 0.5, widthRatio: 0.05, align: 'left' }],
    [{ xRatio: '0.2', yRatio: 0.3, widthRatio: 3, align: 'justify' }, { xRatio: 0.2, yRatio: 0.3, widthRatio: 0.8, align: 'left' }],
  ];
  for (const [placement, want] of table) {
    const got = readPlacement({ placement });
    assert.deepEqual({ ...got, widthRatio: Math.round(got.widthRatio * 1000) / 1000 }, want);
  }
  assert.throws(() => readPlacement({ suggestion: 'x' }), (e) => e.detail === 'The answer contains no placement object');
  assert.throws(() => readPlacement({ placement: { xRatio: 'left', yRatio: 0, widthRatio: 0.3 } }), (e) => e.detail === 'The placement coordinates are invalid');
});

test('an inserted concept is a title and a caption sized from the spread height', () => {
  const spread = { widthPx: 1800, heightPx: 900 };
  const concept = { title: 'Lan & Minh', subtitle: 'Mùa xuân', caption: 'Một ngày đẹp', dateLine: '02.05.2026', titleFont: 'Great Vibes', bodyFont: 'Nowhere Sans', color: '#aa3300' };
  const [title, caption] = conceptLayers(concept, TEXT_ZONES[1], spread, (f) => f === 'Great Vibes');
  assert.equal(title.name, 'Title');
  assert.equal(title.fontSize, 41);
  assert.deepEqual(title.transform, { x: 1044, y: 702, width: 612, height: 66, rotation: 0 });
  assert.deepEqual([title.fontFamily, title.color, title.align, title.lineHeight, title.letterSpacing], ['Great Vibes', '#aa3300', 'right', 1.15, 1]);
  assert.equal(caption.name, 'Caption');
  assert.equal(caption.text, 'Mùa xuân\nMột ngày đẹp\n02.05.2026');
  assert.equal(caption.fontSize, 17);
  assert.deepEqual(caption.transform, { x: 1044, y: 776, width: 612, height: 102, rotation: 0 });
  assert.deepEqual([caption.fontFamily, caption.fontWeight, caption.lineHeight, caption.letterSpacing], ['Playfair Display', 400, 1.45, 0.5]);
  // Small spreads keep the minimum sizes; a concept without a caption adds one layer.
  const small = conceptLayers({ title: 'T', color: '#000000' }, TEXT_ZONES[0], { widthPx: 200, heightPx: 100 });
  assert.equal(small.length, 1);
  assert.equal(small[0].fontSize, 18);
});
