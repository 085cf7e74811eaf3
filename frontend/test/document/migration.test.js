import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';
import fc from 'fast-check';
import { ADJUSTMENT_KEYS, LATER_ADJUSTMENT_KEYS } from '../../src/color/adjustments.js';
import { deepEqual } from '../../src/document/history.js';
import {
  documentVersion,
  isSafeImageArchivePath,
  loadDocumentJson,
  migrateDocument,
} from '../../src/document/migration.js';
import { createDocument, documentInvariantProblems, spreadSurfaceKind } from '../../src/document/model.js';
import { sampleAlbum } from './support/documents.js';
import { schemaErrors } from './support/schema.js';

const fixture = (name) => readFileSync(new URL(`./fixtures/${name}`, import.meta.url), 'utf8');

const migrationError = (code, message, foundVersion = null) => (error) => {
  assert.equal(error.name, 'DocumentMigrationError');
  assert.equal(error.code, code);
  if (message instanceof RegExp) assert.match(error.message, message);
  else assert.equal(error.message, message);
  assert.equal(error.foundVersion, foundVersion);
  return true;
};

/** A loaded document is sound and a fixed point of the loader. */
function assertSound(doc) {
  assert.deepEqual(documentInvariantProblems(doc), []);
  assert.equal(schemaErrors(doc), '');
  assert.equal(doc.schemaVersion, 1);
  for (const spread of doc.spreads) {
    assert.equal(typeof spread.background, 'object');
    for (const node of spread.nodes) {
      if (node.type === 'photo') {
        for (const key of LATER_ADJUSTMENT_KEYS) assert.equal(typeof node.adjustments[key], 'number', key);
      }
    }
  }
  const again = loadDocumentJson(JSON.stringify(doc));
  assert.ok(deepEqual(again.doc, doc), 'loading the result again changes nothing');
  assert.equal(again.upgraded, false);
}

describe('version check', () => {
  it('refuses what is not a current album document', () => {
    const table = [
      ['[]', 'invalidDocument', 'Document must be a JSON object'],
      ['null', 'invalidDocument', 'Document must be a JSON object'],
      ['"doc"', 'invalidDocument', 'Document must be a JSON object'],
      ['{"schemaVersion":1.5}', 'invalidDocument', 'schemaVersion must be a non-negative integer, got 1.5'],
      ['{"schemaVersion":-1}', 'invalidDocument', 'schemaVersion must be a non-negative integer, got -1'],
      ['{"schemaVersion":"1"}', 'invalidDocument', 'schemaVersion must be a non-negative integer, got "1"'],
      ['{"schemaVersion":2}', 'newerSchemaVersion', 'Document schema version 2 is newer than supported version 1', 2],
    ];
    for (const [text, code, message, found] of table) {
      assert.throws(() => loadDocumentJson(text), migrationError(code, message, found ?? null), text);
    }
    assert.throws(() => loadDocumentJson('{"id": '), SyntaxError);
    assert.equal(documentVersion({}), 0);
    assert.equal(documentVersion({ schemaVersion: 1 }), 1);
  });

  it('refuses damaged documents naming the path', () => {
    const base = () => JSON.parse(JSON.stringify(sampleAlbum({ inner: 1, layers: 2, assets: 1 })));
    const table = [
      [(d) => { d.id = 5; }, 'document.id must be a string'],
      [(d) => { d.dpi = '300'; }, 'document.dpi must be a finite number'],
      [(d) => { d.pageWidthMm = 0; }, 'document.pageWidthMm must be positive'],
      [(d) => { d.assets = {}; }, 'document.assets must be an array'],
      [(d) => { d.spreads = null; }, 'document.spreads must be an array'],
      [(d) => { d.assets[0] = 3; }, 'assets[0] must be an object'],
      [(d) => { delete d.assets[0].originalPath; }, 'assets[0].originalPath must be a string'],
      [(d) => { d.assets.push({ ...d.assets[0] }); }, 'assets[1] repeats id asset-0'],
      [(d) => { d.spreads[2].id = d.spreads[0].id; }, (d) => `spreads[2] repeats id ${d.spreads[0].id}`],
      [(d) => { d.spreads[1].surface = 'poster'; }, 'spreads[1].surface has unknown value "poster"'],
      [(d) => { d.spreads[1].nodes = {}; }, 'spreads[1].nodes must be an array'],
      [(d) => { delete d.spreads[1].background; }, 'spreads[1].background must be an object'],
      [(d) => { d.spreads[1].nodes[1].type = 'video'; }, 'spreads[1].nodes[1].type has unknown value "video"'],
      [(d) => { d.spreads[1].nodes[1].transform = [1, 2]; }, 'spreads[1].nodes[1].transform must be an object'],
      [(d) => { d.slideshowSegments = 'none'; }, 'document.slideshowSegments must be an array'],
      [(d) => { d.slideshow = { clips: [], music: {}, logo: {} }; }, 'document.slideshow.music must be an array'],
      [(d) => { d.otherSlideshows = [{ clips: [], music: [], logo: {} }]; }, 'document.otherSlideshows needs an open slideshow'],
      [(d) => { d.slideshow = { clips: [], music: [], logo: {} }; d.otherSlideshows = [{ clips: [], music: [] }]; }, 'otherSlideshows[0].logo must be an object'],
      [(d) => { d.otherSlideshows = {}; }, 'document.otherSlideshows must be an array'],
    ];
    for (const [damage, message] of table) {
      const doc = base();
      damage(doc);
      const expected = typeof message === 'function' ? message(doc) : message;
      assert.throws(() => migrateDocument(doc), migrationError('invalidDocument', expected), expected);
    }
  });

  it('never changes its input', () => {
    const input = JSON.parse(fixture('version1-damaged.json'));
    const copy = structuredClone(input);
    migrateDocument(input);
    assert.deepEqual(input, copy);
    const old = JSON.parse(fixture('version0.json'));
    const oldCopy = structuredClone(old);
    migrateDocument(old);
    assert.deepEqual(old, oldCopy);
  });
});

describe('version 0 upgrade', () => {
  const { doc, upgraded } = loadDocumentJson(fixture('version0.json'));

  it('builds the document key by key with legacy defaults', () => {
    assert.equal(upgraded, true);
    assert.deepEqual(
      [doc.schemaVersion, doc.name, doc.brideName, doc.groomName, doc.location, doc.bleedMm, doc.safeZoneMm, doc.spreadGapPx, doc.spreadMarginPx],
      [1, 'Minh & Ngọc', 'Ngọc', '', '', 3, 10, 16, 40],
    );
    assert.equal(doc.musicTrackName, 'Canon in D');
    assert.equal('legacyTheme' in doc, false);
    assert.deepEqual(doc.slideshowSegments, []);
    assert.deepEqual(doc.assets.map((a) => [a.id, a.name, a.rating, a.rejected, a.isBlackAndWhite, 'clientPicked' in a]), [
      ['a1', 'IMG_0001.jpg', 5, false, true, false],
      ['a2', '', 0, false, false, false],
    ]);
  });

  it('sorts covers first and last and opens on the first spread', () => {
    assert.deepEqual(doc.spreads.map((s) => [s.id, s.order, spreadSurfaceKind(s)]), [
      ['spread-front', 0, 'frontCover'],
      ['spread-inner', 1, 'innerSpread'],
      ['spread-back', 2, 'backCover'],
    ]);
    assert.equal(doc.currentSpreadId, 'spread-front');
    assert.equal(doc.spreads[0].coverSide, 'front');
    assert.equal('coverSide' in doc.spreads[1], false);
    assert.deepEqual(doc.spreads[0].background, { type: 'color', value: '#f7f4ee', isSplit: false, noise: 0 });
  });

  it('rescales a 1000 x 350 inner spread to 1500 x 1050 units', () => {
    const inner = doc.spreads[1];
    assert.deepEqual([inner.widthMm, inner.heightMm, inner.widthPx, inner.heightPx], [500, 350, 1500, 1050]);
    const [photo, calendar, title] = inner.nodes;
    assert.deepEqual(inner.nodes.map((n) => [n.name, n.zIndex]), [['Hero', 1], ['Calendar', 2], ['Title', 3]]);
    assert.deepEqual(title.transform, { x: 150, y: 30, width: 300, height: 120, rotation: 0 });
    assert.equal(title.fontSize, 30, 'font size scales by the smaller factor');
    assert.equal(title.letterSpacing, 3);
    assert.equal(title.spans[0].fontSize, 15);
    assert.deepEqual(
      [title.layerEffects.dropShadow.blur, title.layerEffects.dropShadow.offsetY, title.layerEffects.dropShadow.enabled, title.layerEffects.outerGlow.blur],
      [6, 3, true, 30],
    );
    assert.deepEqual([photo.contentOffsetX, photo.contentOffsetY, photo.strokeWidth, photo.cornerRadius, photo.cornerRadiusTL], [15, 15, 6, 12, 3]);
    assert.deepEqual(calendar.transform, { x: 750, y: 300, width: 180, height: 360, rotation: 0 });
    assert.deepEqual(inner.verticalGuidesMm, [125, 250.5]);
    assert.deepEqual(inner.horizontalGuidesMm, []);
  });

  it('renews a repeated node id and repairs node content', () => {
    const back = doc.spreads[2].nodes[0];
    const hero = doc.spreads[1].nodes[0];
    assert.equal(back.id, 'n-shared');
    assert.match(hero.id, /^node-[0-9a-f-]{36}$/);
    assert.deepEqual([back.visible, back.locked, back.lockMode, back.opacity, back.blendMode, back.clipToBelow, back.name], [true, false, 'none', 1, 'normal', false, '']);
    assert.equal(hero.adjustments.exposure, 0.5);
    assert.equal(hero.adjustments.motionBlur, 0);
    assert.equal(hero.adjustments.hslAquaSat, 0);
    assert.equal('lightLeakTexture' in hero.adjustments, false);
    assert.equal(hero.adjustments.filmBorder, 'film-35mm');
    assert.equal('colourBeforeBlackAndWhite' in hero.adjustments, false, 'kept only while black and white');
    const title = doc.spreads[1].nodes[2];
    assert.deepEqual(title.textBind, [{ line: 0, format: '{GROOM} & {BRIDE}', lengths: [4, 3] }]);
    assert.equal('weddingCalendar' in doc.spreads[1].nodes[1], false, 'a calendar needs seven weekdays');
  });

  it('passes the invariants', () => assertSound(doc));
});

describe('version 1 repair', () => {
  let warnings;
  const load = () => {
    const original = console.warn;
    warnings = [];
    console.warn = (message) => warnings.push(message);
    try {
      return loadDocumentJson(fixture('version1-damaged.json'));
    } finally {
      console.warn = original;
    }
  };
  const { doc, upgraded } = load();
  const inner = doc.spreads[1];
  const [a, b, copy] = inner.nodes;

  it('repairs photo links, groups, grades and colour memory', () => {
    assert.equal(upgraded, false);
    assert.equal(doc.assets[0].clientPicked, undefined);
    assert.equal('photoGroupId' in a, false, 'a photo group of one is dissolved');
    assert.equal('echoOf' in a, false);
    assert.equal('dustTexture' in a.adjustments, false);
    assert.equal('colourBeforeBlackAndWhite' in a.adjustments, false);
    assert.deepEqual(b.adjustments.colourBeforeBlackAndWhite, { saturation: 10, vibrance: 5, lutIntensity: 100 });
    for (const key of ADJUSTMENT_KEYS.filter((k) => LATER_ADJUSTMENT_KEYS.includes(k))) assert.equal(b.adjustments[key], 0);
    assert.equal('textBind' in copy, false, 'an empty binding list is removed');
  });

  it('fills absent common layer fields and keeps present ones', () => {
    assert.deepEqual([copy.visible, copy.locked, copy.lockMode, copy.opacity, copy.blendMode, copy.clipToBelow], [true, false, 'none', 1, 'normal', false]);
    assert.equal(a.layerEffects.dropShadow.blur, 18);
    assert.equal(a.layerEffects.gradientOverlay.angleDeg, 90);
  });

  it('keeps only the sound parts of the only-in-colour memory', () => {
    assert.deepEqual(inner.onlyInColour, {
      keptId: 'n-a',
      changed: [{ nodeId: 'n-b', before: { saturation: 10, vibrance: 5, lutIntensity: 100 }, wrote: { saturation: -100, vibrance: 0, lutIntensity: 0 } }],
    });
  });

  it('renews a repeated node id, puts the front cover first and renumbers', () => {
    assert.equal(b.id, 'n-b');
    assert.match(copy.id, /^node-/);
    assert.deepEqual(doc.spreads.map((s) => [s.id, s.order]), [['spread-front', 0], ['spread-inner', 1]]);
    assert.deepEqual(inner.nodes.map((n) => n.zIndex), [1, 2, 3]);
    assert.equal(doc.currentSpreadId, 'spread-front');
    assert.deepEqual(doc.slideshowSegments, []);
  });

  it('repairs slideshow ids and names', () => {
    assert.equal(doc.slideshow.id, 'slideshow-main');
    assert.equal(doc.slideshow.name, '');
    const [first, second] = doc.otherSlideshows;
    assert.match(first.id, /^slideshow-[0-9a-f]{8}-/);
    assert.match(second.id, /^slideshow-[0-9a-f]{8}-/);
    assert.notEqual(first.id, second.id);
    const empty = migrateDocument({ ...JSON.parse(fixture('version1-damaged.json')), otherSlideshows: [] });
    assert.equal('otherSlideshows' in empty, false);
  });

  it('rebuilds the resource list, dropping entries that climb out of the images folder', () => {
    assert.deepEqual(doc.resources, [
      { id: 'img:logo.png', kind: 'image', name: 'Logo', archivePath: 'resources/images/logo.png', sourcePath: null, cubeText: null },
      { id: 'cube:warm', kind: 'lut', name: 'Warm', archivePath: null, sourcePath: null, cubeText: 'LUT_3D_SIZE 2\n' },
      { id: 'img:photo.jpg', kind: 'image', name: 'Photo', archivePath: 'resources/images/photo.jpg', sourcePath: '/home/u/photo.jpg', cubeText: null },
    ]);
    assert.deepEqual(warnings, ['Ignored 6 malformed project resource entries']);
    const table = [
      ['resources/images/a.png', true],
      ['resources/images/a..b_c-d.JPG', true],
      ['resources/images/..', false],
      ['resources/images/.', false],
      ['resources/images/.hidden', false],
      ['resources/images/', false],
      ['resources/images/a/b.png', false],
      ['resources/images/a b.png', false],
      ['resources/fonts/a.ttf', false],
      ['/resources/images/a.png', false],
    ];
    for (const [path, safe] of table) assert.equal(isSafeImageArchivePath(path), safe, path);
  });

  it('passes the invariants', () => assertSound(doc));
});

describe('loader properties', () => {
  it('loads every document createDocument makes unchanged', () => {
    fc.assert(
      fc.property(
        fc.integer({ min: 0, max: 6 }), fc.integer({ min: 100, max: 600 }), fc.integer({ min: 100, max: 600 }), fc.constantFrom(150, 240, 300, 600),
        (inner, w, h, dpi) => {
          const doc = createDocument({ dpi, pageWidthMm: w, pageHeightMm: h, innerSpreadCount: inner });
          const loaded = loadDocumentJson(JSON.stringify(doc));
          assert.ok(deepEqual(loaded.doc, doc));
        },
      ),
      { numRuns: 50 },
    );
  });

  const oldNode = fc.record({
    id: fc.constantFrom('n1', 'n2', 'n3', 'n4'),
    type: fc.constantFrom('photo', 'text', 'shape', 'element'),
    zIndex: fc.integer({ min: -3, max: 8 }),
    fontSize: fc.integer({ min: 1, max: 90 }),
    transform: fc.record({ x: fc.integer({ min: -500, max: 500 }), y: fc.integer({ min: -500, max: 500 }), width: fc.integer({ min: 1, max: 900 }), height: fc.integer({ min: 1, max: 900 }) }),
  });
  const oldSpread = fc.record({
    kind: fc.constantFrom('front', 'back', 'inner', 'inner', 'social'),
    widthPx: fc.integer({ min: 10, max: 4000 }),
    heightPx: fc.integer({ min: 10, max: 4000 }),
    nodes: fc.array(oldNode, { maxLength: 6 }),
  });

  it('upgrades any version-0 album to a sound version-1 document', () => {
    fc.assert(
      fc.property(fc.array(oldSpread, { maxLength: 7 }), (spreads) => {
        // One front and one back cover at most, wherever they stand.
        const seen = new Set();
        const kinds = spreads.map((s) => {
          if (s.kind !== 'front' && s.kind !== 'back') return s.kind;
          if (seen.has(s.kind)) return 'inner';
          seen.add(s.kind);
          return s.kind;
        });
        const old = {
          id: 'doc-old', dpi: 300, pageWidthMm: 250, pageHeightMm: 350,
          spreads: spreads.map((s, i) => ({
            id: `s${i}`,
            ...(kinds[i] === 'social' ? { surface: 'social' } : {}),
            ...(kinds[i] === 'front' || kinds[i] === 'back' ? { isCover: true, coverSide: kinds[i] } : {}),
            widthPx: s.widthPx,
            heightPx: s.heightPx,
            nodes: s.nodes.map((n) => (n.type === 'element' ? { ...n, assetUrl: '/vault-assets/decor/leaf.png' } : n)),
          })),
        };
        const text = JSON.stringify(old);
        const { doc, upgraded } = loadDocumentJson(text);
        assert.equal(upgraded, true);
        assert.equal(JSON.stringify(old), text, 'input untouched');
        assert.equal(doc.spreads.length, spreads.length);
        assertSound(doc);
      }),
      { numRuns: 150 },
    );
  });
});
