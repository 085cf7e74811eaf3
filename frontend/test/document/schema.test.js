import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';
import { loadDocumentJson } from '../../src/document/migration.js';
import {
  createDocument,
  createElementNode,
  createImageResource,
  createLutResource,
  createMusicItem,
  createShapeNode,
  createSlideshow,
  createSlideshowClip,
  createSlideshowText,
} from '../../src/document/model.js';
import { sampleAlbum } from './support/documents.js';

import { validateDocument as validate } from './support/schema.js';

const fixture = (name) => readFileSync(new URL(`./fixtures/${name}`, import.meta.url), 'utf8');

function assertValid(doc, what) {
  const ok = validate(doc);
  assert.ok(ok, `${what}: ${JSON.stringify(validate.errors?.slice(0, 5), null, 1)}`);
}

describe('document schema', () => {
  it('accepts what the constructors and the loader make', () => {
    const quiet = console.warn;
    console.warn = () => {};
    try {
      const full = sampleAlbum({ inner: 3, layers: 6, assets: 4 });
      const transform = { x: 0, y: 0, width: 10, height: 10 };
      full.spreads[1].nodes.push(
        { ...createShapeNode({ name: 'S', transform, shape: 'star' }), zIndex: 7 },
        { ...createElementNode({ name: 'E', transform, assetUrl: '/vault-assets/x.png' }), zIndex: 8 },
      );
      full.resources = [
        createImageResource({ name: 'Logo', sourcePath: '/home/u/logo.png' }),
        createLutResource({ id: 'cube:warm', name: 'Warm', cubeText: 'LUT_3D_SIZE 2\n' }),
      ];
      full.slideshow = createSlideshow({ name: 'Main' });
      full.slideshow.clips.push(createSlideshowClip({ kind: 'photo', assetId: 'asset-0' }, { texts: [createSlideshowText('Minh & Ngọc')] }));
      full.slideshow.music.push(createMusicItem({ path: '/music/song.m4a', name: 'Song' }));
      full.otherSlideshows = [createSlideshow({ format: 'square' })];

      const cases = [
        ['album', createDocument({ dpi: 300, pageWidthMm: 300, pageHeightMm: 300, innerSpreadCount: 4 })],
        ['social', createDocument({ dpi: 300, pageWidthMm: 250, pageHeightMm: 350, firstSurface: { kind: 'social', pixelSize: { width: 1080, height: 1350 }, presetId: 'ig-portrait' } })],
        ['slideshow', createDocument({ dpi: 300, pageWidthMm: 250, pageHeightMm: 350, firstSurface: { kind: 'slideshow', format: 'landscape' } })],
        ['full album', full],
        ['version 0 fixture', loadDocumentJson(fixture('version0.json')).doc],
        ['damaged version 1 fixture', loadDocumentJson(fixture('version1-damaged.json')).doc],
      ];
      for (const [what, doc] of cases) assertValid(JSON.parse(JSON.stringify(doc)), what);
    } finally {
      console.warn = quiet;
    }
  });

  it('refuses documents that break the tables', () => {
    const base = sampleAlbum({ inner: 1, layers: 3, assets: 1 });
    const table = [
      ['cover without a side', (d) => { delete d.spreads[0].coverSide; }],
      ['side on an inner spread', (d) => { d.spreads[1].coverSide = 'front'; }],
      ['zero-width layer', (d) => { d.spreads[1].nodes[0].transform.width = 0; }],
      ['unknown blend mode', (d) => { d.spreads[1].nodes[0].blendMode = 'darken'; }],
      ['rating 6', (d) => { d.assets[0].rating = 6; }],
      ['relative original path', (d) => { d.assets[0].originalPath = 'a.jpg'; }],
      ['empty texture choice', (d) => { d.spreads[1].nodes[0].adjustments.dustTexture = ''; }],
      ['element without content', (d) => { d.spreads[1].nodes[0] = { ...d.spreads[1].nodes[0], type: 'element', assetUrl: '' }; }],
      ['image resource with a dot name', (d) => { d.resources = [{ ...createImageResource({ name: 'x', fileName: 'x.png' }), archivePath: 'resources/images/..' }]; }],
      ['other slideshows without an open one', (d) => { d.otherSlideshows = [createSlideshow()]; }],
      ['slideshow name over 80 characters', (d) => { d.slideshow = createSlideshow(); d.slideshow.name = 'x'.repeat(81); }],
      ['schema version 2', (d) => { d.schemaVersion = 2; }],
    ];
    for (const [what, damage] of table) {
      const doc = structuredClone(base);
      damage(doc);
      assert.equal(validate(doc), false, what);
    }
  });
});
