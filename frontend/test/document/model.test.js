import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { describe, it } from 'node:test';
import { ADJUSTMENT_KEYS, HSL_ADJUSTMENT_KEYS, defaultAdjustments } from '../../src/color/adjustments.js';
import { DocumentCommandError } from '../../src/document/errors.js';
import { ID_PREFIXES, newDocumentId } from '../../src/document/ids.js';
import {
  GeometryError,
  createDocument,
  createElementNode,
  createImageResource,
  createPhotoNode,
  createShapeNode,
  createSlideshow,
  createSpread,
  createTextNode,
  documentInvariantProblems,
  documentModule,
  imageResourceFileName,
  isContentLocked,
  isFullyLocked,
  isPositionLocked,
  photoAssetProblem,
  printSurfaceGeometry,
  spreadGeometry,
  spreadPageNumbers,
  spreadSurfaceKind,
} from '../../src/document/model.js';
import { photoAsset } from './support/builders.js';
import { sampleAlbum } from './support/documents.js';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const album = (extra = {}) =>
  createDocument({ dpi: 300, bleedMm: 3, safeZoneMm: 10, pageWidthMm: 300, pageHeightMm: 300, ...extra });

describe('spread geometry', () => {
  it('computes print export pixels rounded once over the bleed box', () => {
    const doc = album();
    const inner = spreadGeometry(doc, doc.spreads[1]);
    assert.equal(inner.kind, 'innerSpread');
    assert.deepEqual(inner.trimMm, { width: 600, height: 300 });
    assert.deepEqual(inner.exportFullPx, { width: 7157, height: 3614 });
    assert.equal(inner.exportBleedPx, 35);
    assert.deepEqual(inner.exportTrimPx, { width: 7087, height: 3544 });
    assert.equal(inner.pageCount, 2);
    assert.equal(inner.bleed, 9);
    assert.equal(inner.safe, 30);
    assert.equal(inner.exportPxPerUnit, 300 / 25.4 / 3);

    const cover = spreadGeometry(doc, doc.spreads[0]);
    assert.equal(cover.kind, 'frontCover');
    assert.equal(cover.pageCount, 1);
    assert.equal(cover.gutterX, null);
    assert.deepEqual(cover.size, { width: 900, height: 900 });
  });

  it('agrees with awk on export pixels for a table of sizes', () => {
    const cases = [
      [300, 300, 300, 3],
      [250, 350, 300, 3],
      [200, 200, 240, 0],
      [305, 305, 600, 5],
      [100, 600, 150, 10],
    ];
    for (const [w, h, dpi, bleed] of cases) {
      const doc = album({ pageWidthMm: w, pageHeightMm: h, dpi, bleedMm: bleed });
      const g = spreadGeometry(doc, doc.spreads[1]);
      const program = `BEGIN { b = int(${bleed}/25.4*${dpi}+0.5); fw = int((${2 * w}+2*${bleed})/25.4*${dpi}+0.5); fh = int((${h}+2*${bleed})/25.4*${dpi}+0.5); print fw, fh, b, fw-2*b, fh-2*b }`;
      const [fw, fh, b, tw, th] = execFileSync('awk', [program], { encoding: 'utf8' }).trim().split(' ').map(Number);
      assert.deepEqual(
        [g.exportFullPx.width, g.exportFullPx.height, g.exportBleedPx, g.exportTrimPx.width, g.exportTrimPx.height],
        [fw, fh, b, tw, th],
        `${w}x${h} mm at ${dpi} dpi, bleed ${bleed}`,
      );
    }
  });

  it('sizes an inner spread of 250 x 350 mm pages', () => {
    const doc = album({ pageWidthMm: 250, pageHeightMm: 350 });
    const spread = doc.spreads[1];
    assert.equal(spread.widthMm, 500);
    assert.equal(spread.heightMm, 350);
    assert.equal(spread.widthPx, 1500);
    assert.equal(spread.heightPx, 1050);
    assert.equal(spreadGeometry(doc, spread).gutterX, 750);
  });

  it('gives a social artboard its pixel size and no bleed or safe zone', () => {
    const doc = createDocument({
      dpi: 300, pageWidthMm: 250, pageHeightMm: 350,
      firstSurface: { kind: 'social', pixelSize: { width: 1080, height: 1350 }, presetId: 'ig-portrait' },
    });
    const [spread] = doc.spreads;
    assert.equal(spread.widthMm, 91.44);
    assert.equal(spread.heightMm, 114.3);
    const g = spreadGeometry(doc, spread);
    assert.equal(g.isPrint, false);
    assert.equal(g.bleed, 0);
    assert.equal(g.safe, 0);
    assert.equal(g.trimMm, null);
    assert.equal(g.exportPxPerUnit, 1);
    assert.deepEqual(g.exportFullPx, { width: 1080, height: 1350 });
    assert.deepEqual(g.exportTrimPx, { width: 1080, height: 1350 });
  });

  it('refuses bad values naming the field', () => {
    const doc = album();
    const inner = doc.spreads[1];
    const cases = [
      [{ ...doc, dpi: 0 }, inner, 'dpi', 'Invalid geometry value for dpi: 0'],
      [{ ...doc, bleedMm: -1 }, inner, 'bleedMm', 'Invalid geometry value for bleedMm: -1'],
      [{ ...doc, safeZoneMm: Number.NaN }, inner, 'safeZoneMm', null],
      [{ ...doc, pageWidthMm: Infinity }, inner, 'pageWidthMm', null],
      [{ ...doc, pageHeightMm: -5 }, inner, 'pageHeightMm', null],
      [doc, { surface: 'social', widthPx: 0, heightPx: 10 }, 'social.width', null],
      [doc, { surface: 'slide', widthPx: 10, heightPx: -1 }, 'slide.height', null],
      [doc, { surface: 'social' }, 'social.pixelSize', null],
      [doc, { surface: 'slide', widthPx: 1920 }, 'slide.pixelSize', null],
    ];
    for (const [document, spread, field, message] of cases) {
      assert.throws(() => spreadGeometry(document, spread), (error) => {
        assert.ok(error instanceof GeometryError);
        assert.equal(error.name, 'GeometryError');
        assert.equal(error.field, field);
        if (message) assert.equal(error.message, message);
        return true;
      });
    }
    assert.throws(() => printSurfaceGeometry(doc, 'social'), { field: 'surfaceKind' });
  });

  it('derives surface kinds in order', () => {
    const table = [
      [{ surface: 'social', isCover: true }, 'social'],
      [{ surface: 'slide' }, 'slide'],
      [{ isCover: true, coverSide: 'back' }, 'backCover'],
      [{ isCover: true, coverSide: 'front' }, 'frontCover'],
      [{ isCover: true }, 'frontCover'],
      [{ surface: 'album', isCover: false }, 'innerSpread'],
      [{}, 'innerSpread'],
    ];
    for (const [spread, kind] of table) assert.equal(spreadSurfaceKind(spread), kind, JSON.stringify(spread));
  });

  it('numbers the pages of inner spreads only', () => {
    const doc = album({ innerSpreadCount: 3 });
    assert.deepEqual(spreadPageNumbers(doc, doc.spreads[0].id), []);
    assert.deepEqual(spreadPageNumbers(doc, doc.spreads[1].id), [1, 2]);
    assert.deepEqual(spreadPageNumbers(doc, doc.spreads[3].id), [5, 6]);
    assert.deepEqual(spreadPageNumbers(doc, doc.spreads[4].id), []);
  });
});

describe('ids', () => {
  it('makes "<prefix>-<uuid v4>" for every prefix, checked by python uuid', () => {
    const ids = ID_PREFIXES.map((prefix) => newDocumentId(prefix));
    ids.forEach((id, i) => {
      assert.ok(id.startsWith(`${ID_PREFIXES[i]}-`));
      assert.match(id.slice(ID_PREFIXES[i].length + 1), UUID_V4);
    });
    const uuids = ids.map((id, i) => id.slice(ID_PREFIXES[i].length + 1));
    const out = execFileSync(
      'python3',
      ['-c', 'import uuid,sys\nfor a in sys.argv[1:]: assert uuid.UUID(a).version==4, a\nprint("ok")', ...uuids],
      { encoding: 'utf8' },
    );
    assert.equal(out.trim(), 'ok');
  });

  it('fails clearly without a random UUID source', () => {
    const saved = Object.getOwnPropertyDescriptor(globalThis, 'crypto');
    Object.defineProperty(globalThis, 'crypto', { value: {}, configurable: true });
    try {
      assert.throws(() => newDocumentId('node'), { message: 'crypto.randomUUID is unavailable; cannot create document ids' });
    } finally {
      Object.defineProperty(globalThis, 'crypto', saved);
    }
  });
});

describe('createDocument', () => {
  it('builds an album of covers around the inner spreads', () => {
    const doc = album({ name: 'Wedding', innerSpreadCount: 2, filePath: '/albums/w.nubo' });
    assert.deepEqual(Object.keys(doc), [
      'schemaVersion', 'id', 'name', 'brideName', 'groomName', 'weddingDate', 'location', 'dpi', 'bleedMm',
      'safeZoneMm', 'pageWidthMm', 'pageHeightMm', 'spreadGapPx', 'spreadMarginPx', 'assets', 'spreads',
      'currentSpreadId', 'slideshowSegments', 'filePath',
    ]);
    assert.equal(doc.schemaVersion, 1);
    assert.match(doc.id, /^doc-/);
    assert.equal(doc.spreadGapPx, 16);
    assert.equal(doc.spreadMarginPx, 40);
    assert.deepEqual(doc.spreads.map((s) => [s.order, spreadSurfaceKind(s)]), [
      [0, 'frontCover'], [1, 'innerSpread'], [2, 'innerSpread'], [3, 'backCover'],
    ]);
    assert.equal(doc.currentSpreadId, doc.spreads[1].id);
    assert.deepEqual(doc.spreads[0].background, { type: 'color', value: '#f7f4ee', isSplit: false, noise: 0 });
    assert.notEqual(doc.spreads[0].background, doc.spreads[1].background);
    assert.deepEqual(documentInvariantProblems(doc), []);
  });

  it('opens on the front cover without inner spreads and refuses bad counts', () => {
    const doc = album({ innerSpreadCount: 0 });
    assert.equal(doc.spreads.length, 2);
    assert.equal(doc.currentSpreadId, doc.spreads[0].id);
    for (const bad of [1.5, -1, '2', Number.NaN]) {
      assert.throws(() => album({ innerSpreadCount: bad }), {
        name: 'RangeError',
        message: `innerSpreadCount must be a non-negative integer, got ${bad}`,
      });
    }
  });

  it('starts social and slideshow documents', () => {
    const social = createDocument({
      dpi: 300, pageWidthMm: 250, pageHeightMm: 350,
      firstSurface: { kind: 'social', pixelSize: { width: 1080, height: 1080 }, presetId: 'ig-square' },
    });
    assert.equal(social.spreads.length, 1);
    const [artboard] = social.spreads;
    assert.equal(artboard.surface, 'social');
    assert.equal(artboard.isCover, false);
    assert.equal(artboard.order, 0);
    assert.match(artboard.social.postId, /^post-/);
    assert.deepEqual({ ...artboard.social, postId: 'x' }, { postId: 'x', presetId: 'ig-square', carousel: false, connected: false, slides: 1 });
    assert.equal(social.currentSpreadId, artboard.id);
    assert.equal(documentModule(social), 'social');

    const show = createDocument({ dpi: 300, pageWidthMm: 250, pageHeightMm: 350, firstSurface: { kind: 'slideshow', format: 'portrait' } });
    assert.deepEqual(show.spreads, []);
    assert.equal(show.currentSpreadId, '');
    assert.equal(show.slideshow.format, 'portrait');
    assert.equal(show.slideshow.name, '');
    assert.equal(show.slideshow.fps, 30);
    assert.equal(documentModule(show), 'slide');
  });

  it('chooses the editor module from the content', () => {
    const doc = album();
    const social = createSpread(doc, 'social', { pixelSize: { width: 1080, height: 1080 } });
    const table = [
      [null, 'album'],
      [doc, 'album'],
      [{ ...doc, spreads: [doc.spreads[1], social] }, 'album'],
      [{ ...doc, spreads: [social] }, 'social'],
      [{ ...doc, spreads: [], otherSlideshows: [createSlideshow()] }, 'slide'],
      [{ ...doc, spreads: [], otherSlideshows: [] }, 'album'],
      [{ ...doc, spreads: [], slideshow: createSlideshow() }, 'slide'],
    ];
    for (const [document, module] of table) assert.equal(documentModule(document), module);
  });
});

describe('nodes', () => {
  const transform = { x: 1, y: 2, width: 30, height: 40 };

  it('builds each layer type with its defaults and lets overrides win', () => {
    const photo = createPhotoNode({ name: 'P', transform, assetId: 'a1', opacity: 0.5 });
    assert.match(photo.id, /^node-/);
    assert.deepEqual(photo.transform, { ...transform, rotation: 0 });
    assert.notEqual(photo.transform, transform);
    assert.equal(photo.zIndex, 0);
    assert.equal(photo.opacity, 0.5);
    assert.equal(photo.frameShape, 'rect');
    assert.deepEqual(photo.fade, { direction: 'none', start: 0, end: 1 });
    assert.deepEqual(photo.adjustments, { ...defaultAdjustments });
    assert.equal(photo.adjustments.skinProtection, 50);
    assert.equal(photo.adjustments.lutIntensity, 100);
    assert.equal(photo.layerEffects.dropShadow.blur, 18);
    assert.equal(photo.layerEffects.outerGlow.color, '#FFD600');

    const text = createTextNode({ name: 'T', transform, text: 'Hi', fontFamily: 'Montserrat', fontSize: 30 });
    assert.equal(text.color, '#231f1c');
    assert.equal(text.align, 'center');
    assert.equal(text.fontWeight, 600);
    assert.equal(text.lineHeight, 1.25);
    assert.deepEqual(text.spans, []);

    const shape = createShapeNode({ name: 'S', transform, shape: 'heart' });
    assert.deepEqual([shape.fill, shape.stroke, shape.strokeWidth], ['transparent', '#000000', 1]);

    const inline = createElementNode({ name: 'E', transform, svgContent: '<svg/>' });
    assert.equal(inline.assetUrl, '');
    assert.equal(inline.svgContent, '<svg/>');
  });

  it('refuses an element without content and invalid transforms', () => {
    assert.throws(() => createElementNode({ name: 'E', transform, assetUrl: '' }), {
      name: 'DocumentCommandError',
      message: 'An element layer needs an assetUrl or svgContent',
    });
    for (const bad of [{ ...transform, width: 0 }, { ...transform, x: Number.NaN }, null]) {
      assert.throws(() => createPhotoNode({ name: 'P', transform: bad, assetId: '' }), DocumentCommandError);
    }
  });

  it('reads lock rules', () => {
    const table = [
      [{ locked: true, lockMode: 'none' }, [true, true, true]],
      [{ locked: false, lockMode: 'position' }, [true, false, false]],
      [{ locked: false, lockMode: 'content' }, [false, true, false]],
      [{ locked: false, lockMode: 'full' }, [true, true, true]],
      [{ locked: false, lockMode: 'none' }, [false, false, false]],
    ];
    for (const [node, expected] of table) {
      assert.deepEqual([isPositionLocked(node), isContentLocked(node), isFullyLocked(node)], expected, JSON.stringify(node));
    }
  });
});

describe('grade defaults', () => {
  it('lists every key once with 0 defaults except skin protection and look strength', () => {
    assert.equal(new Set(ADJUSTMENT_KEYS).size, ADJUSTMENT_KEYS.length);
    assert.equal(HSL_ADJUSTMENT_KEYS.length, 24);
    assert.ok(HSL_ADJUSTMENT_KEYS.includes('hslMagentaLum'));
    const nonZero = ADJUSTMENT_KEYS.filter((key) => defaultAdjustments[key] !== 0);
    assert.deepEqual(nonZero.sort(), ['lutIntensity', 'skinProtection']);
    assert.ok(Object.isFrozen(defaultAdjustments));
  });
});

describe('resources and assets', () => {
  it('sanitises image resource file names', () => {
    const table = [
      ['Ảnh cưới.png', '_nh_c__i.png'],
      ['...hidden.jpg', '_hidden.jpg'],
      ['/tmp/a b/logo (1).svg', 'logo__1_.svg'],
      ['', 'file'],
      ['x'.repeat(200) + '.png', 'x'.repeat(120)],
    ];
    for (const [input, output] of table) assert.equal(imageResourceFileName(input), output, input);
    const resource = createImageResource({ name: 'Logo', sourcePath: '/home/u/My Logo.png' });
    assert.deepEqual(resource, {
      id: 'img:My_Logo.png', kind: 'image', name: 'Logo', archivePath: 'resources/images/My_Logo.png',
      sourcePath: '/home/u/My Logo.png', cubeText: null,
    });
  });

  it('reports photo asset problems with their messages', () => {
    const table = [
      [photoAsset('a'), null],
      [{ ...photoAsset('a'), id: '' }, 'A photo needs an id'],
      [{ ...photoAsset('a'), originalPath: 'rel/a.jpg' }, 'Photo a needs an absolute original path'],
      [{ ...photoAsset('a'), originalPath: '/a\0b' }, 'Photo a needs an absolute original path'],
      [{ ...photoAsset('a'), proxyPath: 'x' }, 'Photo a has an invalid proxyPath'],
      [{ ...photoAsset('a'), height: 0 }, 'Photo a needs a positive pixel size'],
      [{ ...photoAsset('a'), rating: 6 }, 'Rating of photo a must be an integer from 0 to 5'],
      [{ ...photoAsset('a'), rating: 2.5 }, 'Rating of photo a must be an integer from 0 to 5'],
      [{ ...photoAsset('a'), clientPicked: 'yes' }, 'clientPicked of photo a must be a boolean'],
      [{ ...photoAsset('a'), fileSizeBytes: -1 }, 'Photo a has an invalid fileSizeBytes'],
    ];
    for (const [asset, message] of table) assert.equal(photoAssetProblem(asset), message);
  });
});

describe('invariants', () => {
  it('finds each kind of broken invariant', () => {
    const doc = sampleAlbum();
    assert.deepEqual(documentInvariantProblems(doc), []);
    const messages = (d) => documentInvariantProblems(d).map((p) => `${p.code}: ${p.message}`);

    const dupSpread = structuredClone(doc);
    dupSpread.spreads[2].id = dupSpread.spreads[1].id;
    assert.ok(messages(dupSpread).includes(`invalidSpreads: Duplicate spread id ${doc.spreads[1].id}`));

    const coverMoved = structuredClone(doc);
    coverMoved.spreads.reverse().forEach((s, i) => { s.order = i; });
    assert.deepEqual(messages(coverMoved), [
      'invalidSpreads: The back cover must be the last spread',
      'invalidSpreads: The front cover must be the first spread',
    ]);

    const dupNode = structuredClone(doc);
    dupNode.spreads[2].nodes[0].id = dupNode.spreads[1].nodes[0].id;
    assert.ok(messages(dupNode).includes(`invalidNodes: Duplicate node id ${doc.spreads[1].nodes[0].id}`));

    const badTransform = structuredClone(doc);
    badTransform.spreads[1].nodes[1].transform.height = 0;
    assert.deepEqual(messages(badTransform), [`invalidNodes: Invalid transform for node ${doc.spreads[1].nodes[1].id}`]);

    const badZ = structuredClone(doc);
    badZ.spreads[1].nodes[0].zIndex = 5;
    assert.equal(messages(badZ).length, 1);
  });
});
