// The new-project form: validation, presets, the document options Create
// builds and the document they make.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  ALBUM_PRESETS, DEFAULT_PRESET, SOCIAL_FORM_PRESETS, SLIDE_FORM_PRESETS, changeSurface, choosePhotoFolder, defaultProjectName, documentOptions,
  findFormPreset, initialNewProjectForm, moduleAfterCreate, pixelPresetText, presetsOf, previewOf, sheetsSummary, sizeText,
  validateNewProject, wantsQuickDesign,
} from '../../src/new-project/form.js';
import { createDocument, documentModule, printSurfaceGeometry } from '../../src/document/model.js';
import { readWeddingDate } from '../../src/document/commands/names.js';

const album = (fields = {}) => ({ ...initialNewProjectForm(), ...fields });

describe('new-project form validation', () => {
  const cases = [
    ['the defaults', {}, {}],
    ['9 sheets is allowed (a warning only)', { sheets: 9 }, {}],
    ['0 sheets', { sheets: 0 }, { sheets: { key: 'errRange', values: { min: 1, max: 100 } } }],
    ['2.5 sheets', { sheets: 2.5 }, { sheets: { key: 'errInteger' } }],
    ['101 sheets', { sheets: 101 }, { sheets: { key: 'errRange', values: { min: 1, max: 100 } } }],
    ['an empty sheets field', { sheets: NaN }, { sheets: { key: 'errRequired' } }],
    ['custom 10 × 60 cm', { presetId: 'album-custom', customWidthCm: 10, customHeightCm: 60 }, {}],
    ['custom 9.5 × 60.5 cm', { presetId: 'album-custom', customWidthCm: 9.5, customHeightCm: 60.5 }, {
      customWidthCm: { key: 'errRange', values: { min: 10, max: 60 } },
      customHeightCm: { key: 'errRange', values: { min: 10, max: 60 } },
    }],
    ['a custom size out of range is ignored for a preset', { customWidthCm: 5 }, {}],
    ['dpi 140 and 610', { dpi: 140 }, { dpi: { key: 'errRange', values: { min: 150, max: 600 } } }],
    ['dpi 600, bleed 10, safe zone 30', { dpi: 600, bleedMm: 10, safeZoneMm: 30 }, {}],
    ['bleed 10.5 and safe zone −1', { bleedMm: 10.5, safeZoneMm: -1 }, {
      bleedMm: { key: 'errRange', values: { min: 0, max: 10 } },
      safeZoneMm: { key: 'errRange', values: { min: 0, max: 30 } },
    }],
    ['an impossible date typed in the field', { weddingDateInvalid: true }, { weddingDate: { key: 'errDate' } }],
    ['29.02.2023 as a value', { weddingDate: { year: 2023, month: 2, day: 29 } }, { weddingDate: { key: 'errDate' } }],
    ['29.02.2024', { weddingDate: { year: 2024, month: 2, day: 29 } }, {}],
    ['social forms ignore album-only fields', { surface: 'social', presetId: 'social-4x5', sheets: 0, dpi: 5 }, {}],
  ];
  for (const [name, fields, expected] of cases) {
    it(name, () => assert.deepEqual(validateNewProject(album(fields)), expected));
  }
});

describe('sheets summary and the labs minimum', () => {
  it('counts two pages per sheet and warns under 20 pages', () => {
    assert.deepEqual(sheetsSummary(album({ sheets: 9 })), { sheets: 9, pages: 18, belowLab: true, min: 20 });
    assert.equal(sheetsSummary(album({ sheets: 10 })).belowLab, false);
    assert.equal(sheetsSummary(album({ sheets: 2.5 })), null);
  });
});

describe('presets', () => {
  it('albums: twelve sizes in cm and Custom…, shown with one decimal only when needed', () => {
    assert.equal(ALBUM_PRESETS.length, 12);
    assert.equal(ALBUM_PRESETS[0].id, 'album-25x35');
    assert.deepEqual(presetsOf('album').at(-1), { id: 'album-custom' });
    assert.deepEqual([sizeText(25, 35), sizeText(25.5, 30)], ['25 × 35', '25.5 × 30']);
  });

  it('social sizes come from the social size table: ratio ids for the primary ones', () => {
    const ids = SOCIAL_FORM_PRESETS.map((p) => p.id);
    assert.deepEqual(ids.slice(0, 3), ['social-1x1', 'social-4x5', 'social-9x16']);
    assert.ok(ids.includes('social-fb-cover') && ids.includes('social-print-13x18'));
    const portrait = findFormPreset('social', 'social-4x5');
    assert.deepEqual([portrait.presetId, portrait.width, portrait.height], ['ig-portrait', 1080, 1350]);
    assert.equal(pixelPresetText(portrait), '4:5 · 1080 × 1350 px');
    assert.equal(new Set(ids).size, ids.length, 'ids are unique');
  });

  it('slideshows: 16:9, 9:16 and 1:1', () => {
    assert.deepEqual(SLIDE_FORM_PRESETS.map((p) => [p.id, p.format, p.width, p.height]), [
      ['slide-16x9', 'landscape', 1920, 1080], ['slide-9x16', 'portrait', 1080, 1920], ['slide-1x1', 'square', 1080, 1080],
    ]);
  });

  it('changing the project type resets the preset to its default; the same type keeps it', () => {
    const custom = album({ presetId: 'album-custom' });
    assert.equal(changeSurface(custom, 'album'), custom);
    const social = changeSurface(custom, 'social');
    assert.equal(social.presetId, DEFAULT_PRESET.social);
    assert.equal(changeSurface(social, 'album').presetId, 'album-25x35');
    assert.equal(changeSurface(social, 'slide').presetId, 'slide-16x9');
  });

  it('opening as Quick album starts with template design; a folder turns quick design on only when it was off', () => {
    assert.equal(initialNewProjectForm({ quickDesign: true }).quickDesign, 'templates');
    assert.equal(initialNewProjectForm().quickDesign, 'none');
    assert.equal(choosePhotoFolder(album(), '/photos').quickDesign, 'templates');
    assert.equal(choosePhotoFolder(album({ quickDesign: 'layouts' }), '/photos').quickDesign, 'layouts');
    const cleared = choosePhotoFolder(choosePhotoFolder(album(), '/photos'), null);
    assert.deepEqual([cleared.photoFolderPath, wantsQuickDesign(cleared)], [null, false]);
  });
});

describe('document options', () => {
  it('an album: names trimmed, the date written DD.MM.YYYY, the preset page and one inner spread per sheet', () => {
    const form = album({ groomName: '  Minh ', brideName: 'Ngọc ', weddingDate: { year: 2026, month: 3, day: 7 }, presetId: 'album-30x30', sheets: 12, dpi: 350, bleedMm: 5, safeZoneMm: 12 });
    const options = documentOptions(form);
    assert.deepEqual(options, {
      name: 'Minh & Ngọc', groomName: 'Minh', brideName: 'Ngọc', weddingDate: '07.03.2026',
      pageWidthMm: 300, pageHeightMm: 300, dpi: 350, bleedMm: 5, safeZoneMm: 12, innerSpreadCount: 12,
    });
    assert.deepEqual(readWeddingDate(options.weddingDate), { year: 2026, month: 3, day: 7 }, 'the written date reads back');
    const doc = createDocument(options);
    assert.equal(doc.spreads.length, 14, 'two covers around twelve inner spreads');
    assert.equal(documentModule(doc), 'album');
  });

  it('the default name: the typed project name, else the names given, else the name of its kind', async () => {
    const { newProjectTexts } = await import('../../src/new-project/texts.js');
    assert.equal(documentOptions(album({ projectName: ' Cưới 2026 ', groomName: 'Minh' })).name, 'Cưới 2026');
    assert.equal(documentOptions(album({ brideName: 'Ngọc' })).name, 'Ngọc');
    assert.equal(documentOptions(album()).name, 'Album');
    assert.equal(documentOptions(album()).weddingDate, '');
    const cases = [
      // surface, language, proposed name
      ['album', 'vi', 'Album'], ['social', 'vi', 'Mạng xã hội'], ['slide', 'vi', 'Trình chiếu'],
      ['album', 'en', 'Album'], ['social', 'en', 'Social'], ['slide', 'en', 'Slideshow'],
    ];
    for (const [surface, locale, want] of cases) {
      const form = changeSurface(initialNewProjectForm({ surface: 'album' }), surface);
      assert.equal(defaultProjectName(form, newProjectTexts[locale]), want, `${surface} ${locale}`);
      assert.equal(documentOptions(form, newProjectTexts[locale]).name, want, `${surface} ${locale}`);
    }
    assert.equal(defaultProjectName({ ...changeSurface(initialNewProjectForm(), 'slide'), groomName: 'Minh' }, newProjectTexts.en), 'Minh');
  });

  it('a custom album takes its size in mm', () => {
    const options = documentOptions(album({ presetId: 'album-custom', customWidthCm: 22.5, customHeightCm: 60 }));
    assert.deepEqual([options.pageWidthMm, options.pageHeightMm], [225, 600]);
  });

  it('a slideshow gets a 250 × 350 mm page setup, no spreads and a slideshow of the chosen format', () => {
    const form = changeSurface(album({ sheets: 40, presetId: 'album-40x40' }), 'slide');
    const doc = createDocument(documentOptions({ ...form, presetId: 'slide-9x16' }));
    assert.deepEqual([doc.pageWidthMm, doc.pageHeightMm], [250, 350]);
    assert.deepEqual(doc.spreads, []);
    assert.equal(doc.slideshow.format, 'portrait');
    assert.equal(documentModule(doc), 'slide');
    assert.equal(moduleAfterCreate(form), 'slide');
  });

  it('a social post starts as one artboard of the preset size that carries the preset id', () => {
    const form = { ...changeSurface(album(), 'social'), presetId: 'social-fb-cover' };
    const options = documentOptions(form);
    assert.deepEqual(options.firstSurface, { kind: 'social', pixelSize: { width: 1640, height: 624 }, presetId: 'fb-cover' });
    const doc = createDocument(options);
    assert.deepEqual([doc.pageWidthMm, doc.pageHeightMm, doc.spreads.length], [250, 350, 1]);
    assert.deepEqual([doc.spreads[0].surface, doc.spreads[0].social.presetId], ['social', 'fb-cover']);
    assert.equal(documentModule(doc), 'social');
  });

  it('print settings typed out of bounds before switching to a pixel type fall back to the defaults', () => {
    const form = changeSurface(album({ dpi: 5, bleedMm: 40 }), 'social');
    const options = documentOptions(form);
    assert.deepEqual([options.dpi, options.bleedMm, options.safeZoneMm], [300, 3, 10]);
    assert.doesNotThrow(() => createDocument(options));
  });

  it('a photo folder counts for albums only and opens the album module', () => {
    const withFolder = choosePhotoFolder(album(), '/home/anh/Cưới');
    assert.equal(moduleAfterCreate(withFolder), 'album');
    assert.equal(wantsQuickDesign(withFolder), true);
    const social = changeSurface(withFolder, 'social');
    assert.deepEqual([moduleAfterCreate(social), wantsQuickDesign(social)], ['social', false]);
  });
});

describe('preview', () => {
  it('the inner spread of 25 × 35 cm at 300 dpi with 3 mm bleed', () => {
    const p = previewOf(album());
    assert.deepEqual([p.spreadWidthCm, p.spreadHeightCm, p.pageCm, p.foldMm], ['50', '35', '25 × 35', 250]);
    const g = printSurfaceGeometry({ pageWidthMm: 250, pageHeightMm: 350, dpi: 300, bleedMm: 3, safeZoneMm: 10 }, 'innerSpread');
    assert.deepEqual(p.exportPx, g.exportFullPx);
    // (500 + 6) mm and (350 + 6) mm at 300 dpi, rounded once.
    assert.deepEqual(p.exportPx, { width: 5976, height: 4205 });
  });

  it('no drawing while the numbers do not make a page; frames for pixel types', () => {
    assert.equal(previewOf(album({ dpi: NaN })), null);
    assert.equal(previewOf(album({ bleedMm: -2 })), null);
    assert.deepEqual(previewOf({ ...changeSurface(album(), 'slide') }), { kind: 'frame', width: 1920, height: 1080, label: '16:9 · 1920 × 1080 px' });
  });
});
