// The loader against damaged fields: every field of an album that carries
// every kind of record is given, in turn, an object, a number, an array, null
// and a 1 MB text. Each document either loads into one that the document
// schema accepts (and that loads again unchanged) or is refused as
// "invalidDocument" with a message that names the damaged field.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { createDefaultAdjustments } from '../../src/color/adjustments.js';
import { deepEqual } from '../../src/document/history.js';
import { FALLBACK_FONT_FAMILY } from '../../src/document/field-repair.js';
import { loadDocumentValue } from '../../src/document/migration.js';
import {
  createDocument,
  createElementNode,
  createImageResource,
  createLutResource,
  createMusicItem,
  createPhotoNode,
  createShapeNode,
  createSlideshow,
  createSlideshowClip,
  createSlideshowText,
  createSpread,
  createTextNode,
  documentInvariantProblems,
} from '../../src/document/model.js';
import { schemaErrors, validateDocument } from './support/schema.js';

const MEGABYTE_TEXT = 'x'.repeat(1 << 20);
const BAD_VALUES = [
  ['an object', { a: 1 }],
  ['a number', 7],
  ['an array', [1, 2]],
  ['null', null],
  ['a 1 MB text', MEGABYTE_TEXT],
];

/** An album with one record of every kind the document holds, each with its optional fields. */
function everyRecordAlbum() {
  const doc = createDocument({ name: 'Cưới Minh & Lan', brideName: 'Lan', groomName: 'Minh', weddingDate: '12.10.2026', location: 'Huế', dpi: 300, pageWidthMm: 250, pageHeightMm: 250, innerSpreadCount: 1 });
  doc.musicTrackName = 'Canon';
  doc.filePath = '/home/u/Albums/Minh.nubo';
  doc.assets = [{
    id: 'asset-1', name: 'IMG_1.jpg', originalPath: '/photos/IMG_1.jpg', width: 6000, height: 4000, rating: 3, rejected: false,
    isBlackAndWhite: false, clientPicked: true, colorTag: 'red', previewUrl: '', thumbUrl: '', proxyPath: '/cache/p1.jpg',
    thumbPath: '/cache/t1.jpg', proxyWidth: 2048, proxyHeight: 1365, contentHash: 'abc', fileSizeBytes: 100, lastModifiedMs: 5,
    capturedAt: '2026-10-12T10:00:00', subjectCutoutUrl: '/cache/c1.png',
    saliency: { saliencyCenter: { x: 0.5, y: 0.5 }, hasTinyFace: false, isOffCenter: false, faceUnion: { x: 0, y: 0, width: 1, height: 1 }, subjectBox: { x: 0, y: 0, width: 1, height: 1 }, sceneVector: 'v', faces: [{ x: 0.2, y: 0.1, width: 0.3, height: 0.4 }] },
  }];
  const box = { x: 10, y: 10, width: 300, height: 200, rotation: 5 };
  const [front, inner] = doc.spreads;
  front.background = { type: 'color', value: '#ffffff', isSplit: true, splitColorB: '#000000', noise: 0.2, imageAssetId: 'asset-1', resourceId: 'img:bg.png' };
  front.verticalGuidesMm = [10];
  front.horizontalGuidesMm = [20];
  front.label = 'Bìa';
  front.nodes = [
    createPhotoNode({
      name: 'Ảnh', transform: box, assetId: 'asset-1', cornerRadiusTL: 1, cornerRadiusTR: 1, cornerRadiusBR: 1, cornerRadiusBL: 1,
      flipX: true, isBackground: false, subjectPopout: true, depthSubjectOverlay: false, groupId: 'group-1',
      templateSource: { sourceLayerName: 'Photo 1' }, adjustments: { ...createDefaultAdjustments(), lutId: 'cube:warm', syncLutId: 'cube:sync', dustTexture: 'dust-1' },
    }),
    createShapeNode({ name: 'Hình', transform: box, shape: 'heart', groupId: 'group-1' }),
  ];
  inner.nodes = [
    createTextNode({
      name: 'Chữ', transform: box, text: 'Minh\nLan', fontFamily: 'Montserrat', fontSize: 40,
      spans: [{ start: 0, end: 2, fontFamily: 'Great Vibes', fontSize: 50, fontWeight: 700, italic: true, color: '#ff0000', underline: true }],
      strokes: [{ color: '#000000', width: 2 }], strokeWidth: 1, strokeColor: '#111111',
      textShadows: [{ color: '#000000', opacity: 0.5, blur: 2, offsetX: 1, offsetY: 1 }], openTypeFeatures: ['liga', 'ss01 1'],
      fontKerning: 'normal', scrimEnabled: true, scrimOpacity: 0.3, textBind: [{ line: 0, format: '{groom}' }],
      rasterFallback: { src: '/cache/text.png', resourceId: 'img:text.png' }, useRasterFallback: false, sourceText: { fontSize: 40 },
    }),
    createElementNode({ name: 'Hoa', transform: box, assetUrl: '/vault-assets/flower.png', resourceId: 'img:flower.png', colorOverrides: { '#ff0000': '#00ff00' }, isBackground: false, category: 'Decor PNG' }),
    createElementNode({ name: 'Lịch', transform: box, svgContent: '<svg xmlns="http://www.w3.org/2000/svg"/>', weddingCalendar: { kind: 'month', ink: 'dark', weekdays: ['T2', 'T3', 'T4', 'T5', 'T6', 'T7', 'CN'], monthTitle: 'Tháng 10' } }),
  ];
  inner.onlyInColour = { keptId: inner.nodes[0].id, changed: [] };
  const social = createSpread(doc, 'social', { pixelSize: { width: 1080, height: 1350 } });
  social.social = { postId: 'post-1', presetId: 'ig-portrait', carousel: false, connected: false, slides: 1, pieces: [{ x: 0, y: 0, width: 1080, height: 1350 }], layoutId: 'collage-1' };
  // Before the back cover, which stays last.
  doc.spreads.splice(2, 0, social);
  doc.spreads.forEach((spread, i) => { spread.order = i; });
  doc.spreads.forEach((spread) => spread.nodes.forEach((node, i) => { node.zIndex = i + 1; }));
  doc.resources = [createImageResource({ name: 'Hoa', fileName: 'flower.png', sourcePath: '/home/u/flower.png' }), createLutResource({ id: 'cube:warm', name: 'Warm', cubeText: 'LUT_3D_SIZE 2\n' })];
  doc.slideshow = createSlideshow({ name: 'Chính' });
  doc.slideshow.clips.push(createSlideshowClip({ kind: 'photo', assetId: 'asset-1' }, { texts: [createSlideshowText('Minh & Lan')] }));
  doc.slideshow.music.push(createMusicItem({ path: '/music/song.m4a', name: 'Song' }, { durationMs: 1000 }));
  doc.slideshow.logo.resourceId = 'img:logo.png';
  doc.otherSlideshows = [createSlideshow({ format: 'square' })];
  return JSON.parse(JSON.stringify(doc));
}

/** Every path to a field of `value` (arrays and records included), as lists of keys and indexes. */
function fieldPaths(value, at = []) {
  const out = [];
  const entries = Array.isArray(value) ? value.map((v, i) => [i, v]) : Object.entries(value);
  for (const [key, child] of entries) {
    const path = [...at, key];
    out.push(path);
    if (child !== null && typeof child === 'object') out.push(...fieldPaths(child, path));
  }
  return out;
}

/** The path as the loader writes it in its messages: document.dpi, assets[0].id, spreads[1].nodes[0].transform.x. */
function loaderPath(path) {
  const [first, ...rest] = path;
  let text = ['assets', 'spreads', 'otherSlideshows'].includes(first) && typeof rest[0] === 'number' ? `${first}[${rest.shift()}]` : `document.${first}`;
  for (const key of rest) text += typeof key === 'number' ? `[${key}]` : `.${key}`;
  return text;
}

function damaged(base, path, value) {
  const doc = structuredClone(base);
  let at = doc;
  for (const key of path.slice(0, -1)) at = at[key];
  at[path[path.length - 1]] = value;
  return doc;
}

/** Loads quietly (the resource list warns on the console about dropped entries); `doc` becomes the loader's. */
function load(doc) {
  const warn = console.warn;
  console.warn = () => {};
  try {
    return loadDocumentValue(doc);
  } finally {
    console.warn = warn;
  }
}

describe('typed fields of loaded documents', () => {
  const base = everyRecordAlbum();

  it('the album with every record is itself sound', () => {
    assert.equal(schemaErrors(base), '');
    assert.equal(schemaErrors(load(structuredClone(base)).doc), '');
  });

  it('every field given an object, a number, an array, null or 1 MB of text loads sound or is refused naming it', () => {
    const paths = fieldPaths(base);
    assert.ok(paths.length > 300, `${paths.length} fields`);
    const failures = [];
    let refused = 0;
    for (const path of paths) {
      for (const [what, value] of BAD_VALUES) {
        const where = `${loaderPath(path)} as ${what}`;
        let result;
        try {
          result = load(damaged(base, path, value));
        } catch (error) {
          if (path[0] === 'schemaVersion' && error.code === 'newerSchemaVersion') continue;
          const named = error.message.includes(loaderPath(path)) || error.message.includes(String(path[path.length - 1]));
          if (error.name !== 'DocumentMigrationError' || error.code !== 'invalidDocument' || !named) {
            failures.push(`${where}: ${error.name} ${error.code ?? ''} ${error.message.slice(0, 200)}`);
          }
          refused += 1;
          continue;
        }
        const { doc } = result;
        const problems = (validateDocument(doc) ? '' : schemaErrors(doc)) || documentInvariantProblems(doc).map((p) => p.message).join('; ');
        if (problems) {
          failures.push(`${where}: loaded, but ${problems.slice(0, 300)}`);
          continue;
        }
        // (A copy of a megabyte costs more than the check tells about it.)
        if (value !== MEGABYTE_TEXT && !deepEqual(load(structuredClone(doc)).doc, doc)) failures.push(`${where}: loading the result again changes it`);
      }
    }
    assert.deepEqual(failures.slice(0, 20), [], `${failures.length} of ${paths.length * BAD_VALUES.length} cases`);
    // Most damage is repaired; a refusal is kept for what a record means nothing without.
    assert.ok(refused < (paths.length * BAD_VALUES.length) / 4, `${refused} refused`);
  });

  it('texts the screens show come back as text: couple, date, place, layer content and font names', () => {
    const doc = structuredClone(base);
    Object.assign(doc, { name: 42, brideName: { first: 'Lan' }, groomName: ['Minh'], weddingDate: { day: 12 }, location: null });
    const text = doc.spreads[1].nodes[0];
    text.text = { value: 'Minh' };
    text.fontFamily = 17;
    text.color = { r: 1 };
    text.spans = [{ start: 0, end: 2, fontFamily: 5 }, { start: 3, end: 1 }, 'bold'];
    doc.spreads[0].nodes[0].strokeColor = [1];
    doc.slideshow.clips[0].texts[0].fontFamily = '   ';
    const loaded = load(doc).doc;
    assert.deepEqual([loaded.name, loaded.brideName, loaded.groomName, loaded.weddingDate, loaded.location], ['', '', '', '', '']);
    const t = loaded.spreads[1].nodes[0];
    assert.deepEqual([t.text, t.fontFamily, t.color], ['', FALLBACK_FONT_FAMILY, '#231f1c']);
    assert.deepEqual(t.spans, [{ start: 0, end: 2 }]);
    assert.equal(loaded.spreads[0].nodes[0].strokeColor, '#ffffff');
    assert.equal(loaded.slideshow.clips[0].texts[0].fontFamily, 'Playfair Display');
  });

  it('colours written as channel lists keep the colour they name', () => {
    const cases = [
      [[255, 0, 0], '#ff0000'],
      [[18, 52, 86.4], '#123456'],
      [[0.5, 0.25, 1], '#8040ff'],
      [[300, -4, 0], '#ff0000'],
      [[0, 0, 255, 0.5], 'rgba(0, 0, 255, 0.5)'],
      [[0, 0, 255, 255], '#0000ff'],
    ];
    for (const [written, read] of cases) {
      const doc = structuredClone(base);
      const [text] = doc.spreads[1].nodes;
      const element = doc.spreads[1].nodes[1];
      text.color = written;
      text.spans[0].color = written;
      text.strokes[0].color = written;
      text.textShadows[0].color = written;
      element.colorOverrides = { '#000000': written };
      const loaded = load(doc).doc;
      const [t, e] = loaded.spreads[1].nodes;
      const label = JSON.stringify(written);
      assert.deepEqual([t.color, t.spans[0].color, t.strokes[0].color, t.textShadows[0].color], [read, read, read, read], label);
      assert.deepEqual(e.colorOverrides, { '#000000': read }, label);
      assert.equal(schemaErrors(loaded), '', label);
    }
    // Lists that name no colour still take the default.
    for (const written of [[255, 0], [255, 0, 'red'], [1, 2, 3, 4, 5], [NaN, 0, 0]]) {
      const doc = structuredClone(base);
      doc.spreads[1].nodes[0].color = written;
      assert.equal(load(doc).doc.spreads[1].nodes[0].color, '#231f1c', JSON.stringify(written));
    }
  });

  it('numbers out of their range are brought in; unreadable ones take their defaults', () => {
    const doc = structuredClone(base);
    const [photo, shape] = doc.spreads[0].nodes;
    Object.assign(photo, { opacity: 4, contentScale: -2, strokeWidth: -3 });
    photo.adjustments.exposure = 'bright';
    photo.layerEffects.dropShadow.opacity = 9;
    photo.layerEffects.outerGlow.color = { hex: '#fff' };
    shape.strokeWidth = null;
    doc.assets[0].rating = 4.6;
    doc.assets[0].width = 'wide';
    doc.slideshow.clips[0].durationMs = 10;
    doc.slideshow.fps = 1000;
    doc.bleedMm = -1;
    const loaded = load(doc).doc;
    const [p, s] = loaded.spreads[0].nodes;
    assert.deepEqual([p.opacity, p.contentScale, p.strokeWidth, p.adjustments.exposure], [1, 1, 0, 0]);
    assert.deepEqual([p.layerEffects.dropShadow.opacity, p.layerEffects.outerGlow.color], [1, '#FFD600']);
    assert.equal(s.strokeWidth, 1);
    assert.deepEqual([loaded.assets[0].rating, loaded.assets[0].width], [5, 2048], 'the proxy gives the width');
    assert.deepEqual([loaded.slideshow.clips[0].durationMs, loaded.slideshow.fps, loaded.bleedMm], [500, 60, 0]);
  });

  it('refuses what a record means nothing without, naming the field', () => {
    const table = [
      [['spreads', 0, 'nodes', 0, 'transform', 'width'], 0, 'spreads[0].nodes[0].transform.width must be positive'],
      [['spreads', 0, 'nodes', 0, 'transform', 'x'], 'left', 'spreads[0].nodes[0].transform.x must be a finite number'],
      [['assets', 0, 'originalPath'], 'IMG_1.jpg', 'assets[0].originalPath must be an absolute path'],
      [['spreads', 1, 'nodes', 1, 'assetUrl'], { url: 1 }, 'spreads[1].nodes[1] needs an assetUrl or svgContent'],
      [['spreads', 2, 'widthPx'], 'wide', 'spreads[2].widthPx must be a finite number'],
    ];
    for (const [path, value, message] of table) {
      const doc = damaged(base, path, value);
      if (message.includes('width must be a positive')) delete doc.assets[0].proxyWidth;
      assert.throws(() => load(doc), (e) => e.name === 'DocumentMigrationError' && e.code === 'invalidDocument' && e.message === message, message);
    }
    const noProxy = damaged(base, ['assets', 0, 'width'], null);
    delete noProxy.assets[0].proxyWidth;
    assert.throws(() => load(noProxy), /assets\[0\]\.width must be a positive number/);
  });

  it('the version-0 upgrade brings its layers to their types as well', () => {
    const old = {
      id: 'doc-old', name: { a: 1 }, brideName: 5, pageWidthMm: 250, pageHeightMm: 250, dpi: 300,
      spreads: [{
        id: 's1', widthPx: 1500, heightPx: 750,
        nodes: [{ id: 'n1', type: 'text', text: ['x'], fontFamily: null, fontSize: 'big', transform: { x: 0, y: 0, width: 100, height: 50 } }],
      }],
    };
    const { doc, upgraded } = load(old);
    assert.equal(upgraded, true);
    assert.equal(schemaErrors(doc), '');
    const node = doc.spreads[0].nodes[0];
    assert.deepEqual([doc.name, doc.brideName, node.text, node.fontFamily, node.fontSize], ['', '', '', FALLBACK_FONT_FAMILY, 40]);
  });
});
