import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { createDocument, createPhotoNode, createSpread } from '../../src/document/model.js';
import {
  cropMarks, jpegQualityFactor, parseSpreadRange, planAlbumExport, planSocialExport, sanitizeExportName,
} from '../../src/export/plan.js';

const encoder = new TextEncoder();
const bytes = (s) => encoder.encode(s).length;

/** A 25 × 35 cm album (pages 250 mm wide) with `inner` inner spreads. */
function album(inner = 6, extra = {}) {
  return createDocument({ name: 'Lan & Minh', dpi: 300, bleedMm: 3, pageWidthMm: 250, pageHeightMm: 350, innerSpreadCount: inner, ...extra });
}

const settings = (over = {}) => ({
  scope: 'all', currentSpreadId: '', range: '', includeCovers: false, unit: 'spread', format: 'jpeg', jpegQuality: 12,
  dpi: 300, bleedMm: 3, cropMarks: false, fileNamePrefix: 'Lan_', exportDate: new Date(2026, 4, 9, 23, 30), locale: 'en', ...over,
});

describe('album plan', () => {
  it('splits 25 × 35 cm spreads into pages of 3024 and 3023 px at 300 dpi with 3 mm bleed', () => {
    const doc = album(1);
    const r = planAlbumExport(doc, settings({ unit: 'page' }));
    assert.equal(r.ok, true);
    const [left, right] = r.plan.files;
    assert.equal(left.render.surfacePx.width, 5976);
    assert.equal(left.render.surfacePx.height, 4205);
    assert.equal(left.render.area, 'bleed');
    assert.deepEqual(left.crop, { x: 0, y: 0, width: 3024, height: 4205 });
    assert.deepEqual(right.crop, { x: 2953, y: 0, width: 3023, height: 4205 });
    assert.deepEqual([left.widthPx, right.widthPx], [3024, 3023]);
    assert.deepEqual([left.label, right.label], ['Page 1', 'Page 2']);
    assert.deepEqual([left.side, right.side], ['left', 'right']);
    // Both pages are (250 + 6) × (350 + 6) mm on paper.
    assert.deepEqual([left.widthMm, left.heightMm, right.widthMm], [256, 356, 256]);
    assert.equal(r.plan.folderName, 'Export_2026-05-09');
    assert.deepEqual(r.plan.files.map((f) => f.fileName), ['Lan_01_Page 1.jpg', 'Lan_02_Page 2.jpg']);
  });

  it('gives covers and spreads one file each, with a fold on inner spreads only', () => {
    const doc = album(2);
    const r = planAlbumExport(doc, settings({ includeCovers: true, cropMarks: true, bleedMm: 0 }));
    assert.deepEqual(r.plan.files.map((f) => f.label), ['Front cover', 'Pages 1\u20132', 'Pages 3\u20134', 'Back cover']);
    assert.deepEqual(r.plan.files.map((f) => f.isCover), [true, false, false, true]);
    const folds = (f) => f.marks.segments.filter((s) => s.kind === 'fold');
    assert.equal(folds(r.plan.files[0]).length, 0);
    // Fold at round(250 / 25.4 × 300) = 2953 px right of the margin.
    assert.deepEqual(folds(r.plan.files[1]).map((s) => s.x1), [83 + 2953, 83 + 2953]);
    assert.equal(r.plan.files[0].render.area, 'trim');
  });

  it('puts crop marks in an 83 px margin at 300 dpi, on the trim lines', () => {
    const { margin, marks } = cropMarks(5976, 4205, 300, 35, 35 + 2953);
    assert.equal(margin, 83);
    assert.equal(marks.strokePx, 1);
    const trim = marks.segments.filter((s) => s.kind === 'trim');
    assert.equal(trim.length, 8);
    const W = 5976 + 166;
    const H = 4205 + 166;
    // Horizontal marks from the file's edge, 59 px long, at y = M + L and y = M + h − L.
    assert.deepEqual(trim.filter((s) => s.y1 === s.y2).map((s) => [s.x1, s.x2, s.y1]),
      [[0, 59, 118], [W - 59, W, 118], [0, 59, 83 + 4205 - 35], [W - 59, W, 83 + 4205 - 35]]);
    assert.deepEqual(trim.filter((s) => s.x1 === s.x2).map((s) => [s.x1, s.y1, s.y2]),
      [[118, 0, 59], [118, H - 59, H], [83 + 5976 - 35, 0, 59], [83 + 5976 - 35, H - 59, H]]);
    const r = planAlbumExport(album(1), settings({ cropMarks: true }));
    const f = r.plan.files[0];
    assert.deepEqual([f.widthPx, f.heightPx, f.contentX, f.contentY], [W, H, 83, 83]);
    // The physical size grows by 2 × 83 px.
    assert.ok(Math.abs(f.widthMm - (506 + (166 / 300) * 25.4)) < 1e-9);
  });

  it('reads ranges and refuses bad ones with their codes', () => {
    const cases = [
      ['1, 3-5', { positions: [1, 3, 4, 5] }],
      ['2\u20134', { positions: [2, 3, 4] }],
      [' 6 , 1 - 2 ,', { positions: [1, 2, 6] }],
      ['5-3', { error: { code: 'rangePositive' } }],
      ['0', { error: { code: 'rangePositive' } }],
      ['7', { error: { code: 'rangeLimit', spreadCount: 6 } }],
      [' , ,', { error: { code: 'rangeEmpty' } }],
      ['1;2', { error: { code: 'rangeFormat' } }],
      ['-3', { error: { code: 'rangeFormat' } }],
      ['1.5', { error: { code: 'rangeFormat' } }],
    ];
    for (const [text, expected] of cases) assert.deepEqual(parseSpreadRange(text, 6), expected, text);
    const doc = album(6);
    const r = planAlbumExport(doc, settings({ scope: 'custom', range: '1, 3-5' }));
    assert.deepEqual(r.plan.files.map((f) => f.label), ['Pages 1\u20132', 'Pages 5\u20136', 'Pages 7\u20138', 'Pages 9\u201310']);
    assert.deepEqual(planAlbumExport(doc, settings({ scope: 'custom', range: '7' })), { ok: false, error: { code: 'rangeLimit', spreadCount: 6 } });
  });

  it('refuses bad numbers, missing spreads and oversized surfaces before anything else', () => {
    const doc = album(2);
    const cases = [
      [{ dpi: 71 }, 'dpiOutOfRange'], [{ dpi: 1201 }, 'dpiOutOfRange'], [{ dpi: 300.5 }, 'dpiOutOfRange'],
      [{ bleedMm: -0.1 }, 'bleedOutOfRange'], [{ bleedMm: 20.01 }, 'bleedOutOfRange'], [{ bleedMm: Number.NaN }, 'bleedOutOfRange'],
      [{ jpegQuality: 13 }, 'qualityOutOfRange'], [{ jpegQuality: 8.5, format: 'png' }, 'qualityOutOfRange'],
      [{ scope: 'current', currentSpreadId: 'nope' }, 'currentMissing'],
    ];
    for (const [over, code] of cases) assert.equal(planAlbumExport(doc, settings(over)).error.code, code, JSON.stringify(over));
    assert.equal(planAlbumExport({ ...doc, spreads: [] }, settings()).error.code, 'noSpreads');
    assert.equal(planAlbumExport(album(0), settings({ includeCovers: false })).error.code, 'noSpreads');
    // 1200 dpi on a 500 mm spread: 23622 px wide, but over 268 MP.
    const big = planAlbumExport(doc, settings({ dpi: 1200, bleedMm: 0 }));
    assert.deepEqual(big, { ok: false, error: { code: 'tooLarge', widthPx: 23622, heightPx: 16535 } });
  });

  it('exports the open spread alone, a cover too, without adding covers', () => {
    const doc = album(2);
    const front = doc.spreads[0];
    const r = planAlbumExport(doc, settings({ scope: 'current', currentSpreadId: front.id, includeCovers: true, unit: 'page' }));
    assert.deepEqual(r.plan.files.map((f) => [f.label, f.side, f.fileName]), [['Front cover', 'full', 'Lan_01_Front cover.jpg']]);
  });

  it('keeps every name within 200 bytes and sanitises labels and prefixes', () => {
    const prefix = 'ảnh'.repeat(100); // 300+ bytes of UTF-8
    const r = planAlbumExport(album(12), settings({ fileNamePrefix: prefix, format: 'pdf', unit: 'page' }));
    assert.equal(r.plan.files.length, 24);
    for (const f of r.plan.files) assert.ok(bytes(f.fileName) <= 200, `${bytes(f.fileName)} ${f.fileName}`);
    assert.match(r.plan.files[0].fileName, /^(ảnh)+01_Page 1\.jpg$/);
    assert.ok(bytes(r.plan.pdfFileName) <= 200);
    assert.match(r.plan.pdfFileName, /preview\.pdf$/);
    const cases = [
      ['///', '---'], ['..hidden', 'hidden'], ['  a   b  ', 'a b'], ['a\tb', 'a-b'], ['x\u2014y\u2013z', 'x-y-z'], ['a:b*c?"<>|', 'a-b-c-----'],
      ['e\u0301', '\u00e9'], ['bad\u0007bell', 'bad-bell'],
    ];
    for (const [input, expected] of cases) assert.equal(sanitizeExportName(input), expected, input);
    // Cut at a grapheme boundary, never inside a combined character.
    assert.equal(sanitizeExportName('a' + 'x\u0301'.repeat(40), 8), 'ax\u0301x\u0301');
  });

  it('names PNG exports .png, PDF pages .jpg and the preview in the UI language', () => {
    const doc = album(1);
    assert.equal(planAlbumExport(doc, settings({ format: 'png' })).plan.files[0].fileName, 'Lan_01_Pages 1-2.png');
    const vi = planAlbumExport(doc, settings({ format: 'pdf', locale: 'vi' })).plan;
    assert.equal(vi.files[0].fileName, 'Lan_01_Trang 1-2.jpg');
    assert.equal(vi.pdfFileName, 'Lan_bản xem trước.pdf');
    assert.equal(planAlbumExport(doc, settings({ format: 'jpeg' })).plan.pdfFileName, null);
  });
});

describe('JPEG quality', () => {
  it('maps levels 0..12 to 0.40..1.00 and refuses others', () => {
    assert.deepEqual([0, 1, 8, 12].map(jpegQualityFactor), [0.4, 0.45, 0.8, 1]);
    for (const bad of [-1, 13, 2.5, '8', null]) {
      assert.throws(() => jpegQualityFactor(bad), { name: 'RangeError', message: `JPEG quality level must be an integer from 0 to 12, got ${bad}` });
    }
  });
});

describe('social plan', () => {
  function social() {
    const doc = createDocument({ dpi: 300, pageWidthMm: 200, pageHeightMm: 200, firstSurface: { kind: 'social', pixelSize: { width: 1080, height: 1350 } } });
    const single = doc.spreads[0];
    const carousel = { ...createSpread(doc, 'social', { pixelSize: { width: 3240, height: 1080 } }), social: { postId: 'post-car', presetId: 'custom', carousel: true, connected: true, slides: 3 } };
    const collage = {
      ...createSpread(doc, 'social', { pixelSize: { width: 1000, height: 1000 } }),
      social: { postId: 'post-col', presetId: 'fb', carousel: false, connected: false, slides: 1, layoutId: 'two', pieces: [{ x: 0, y: 0, width: 600, height: 1000 }, { x: 600, y: 0, width: 400, height: 1000 }] },
    };
    return { doc: { ...doc, spreads: [single, carousel, collage] }, single, carousel, collage };
  }
  const s = (over = {}) => ({ scope: 'all', format: 'jpeg', jpegQuality: 12, fileNamePrefix: '', exportDate: new Date(2026, 0, 2), locale: 'en', ...over });

  it('cuts carousels into strips and collages into pieces, at 72 dpi', () => {
    const { doc } = social();
    const r = planSocialExport(doc, s());
    assert.equal(r.ok, true);
    assert.deepEqual(r.plan.files.map((f) => [f.fileName, f.label, f.crop.x, f.crop.width]), [
      ['bai-01.jpg', 'Post 1', 0, 1080],
      ['bai-02_1.jpg', 'Post 2 · image 1', 0, 1080],
      ['bai-02_2.jpg', 'Post 2 · image 2', 1080, 1080],
      ['bai-02_3.jpg', 'Post 2 · image 3', 2160, 1080],
      ['bai-03_1.jpg', 'Post 3 · image 1', 0, 600],
      ['bai-03_2.jpg', 'Post 3 · image 2', 600, 400],
    ]);
    assert.ok(r.plan.files.every((f) => f.dpi === 72 && f.marks === null && f.render.area === 'trim'));
    assert.ok(Math.abs(r.plan.files[0].widthMm - (1080 / 72) * 25.4) < 1e-9);
    assert.equal(r.plan.pdfFileName, null);
  });

  it('chooses posts by scope and refuses empty choices and bad quality', () => {
    const { doc, carousel } = social();
    assert.deepEqual(planSocialExport(doc, s({ scope: 'current', currentPostId: 'post-car' })).plan.files.map((f) => f.spreadId), [carousel.id, carousel.id, carousel.id]);
    assert.equal(planSocialExport(doc, s({ scope: 'current', currentPostId: 'x' })).error.code, 'currentMissing');
    assert.equal(planSocialExport(doc, s({ scope: 'selected', selectedPostIds: [] })).error.code, 'noSpreads');
    assert.equal(planSocialExport(doc, s({ scope: 'selected', selectedPostIds: ['post-col'], format: 'png' })).plan.files[0].fileName, 'bai-03_1.png');
    assert.equal(planSocialExport(doc, s({ jpegQuality: 13 })).error.code, 'qualityOutOfRange');
    assert.equal(planSocialExport(album(1), s()).error.code, 'noSpreads');
  });

  it('draws a connected carousel wider than one canvas slide by slide, and a narrow one whole', () => {
    const { doc } = social();
    const wide = { ...createSpread(doc, 'social', { pixelSize: { width: 21600, height: 1920 } }), social: { postId: 'post-wide', presetId: 'ig-story', carousel: true, connected: true, slides: 20 } };
    const r = planSocialExport({ ...doc, spreads: [wide] }, s({ format: 'png' }));
    assert.equal(r.ok, true, JSON.stringify(r.error));
    assert.equal(r.plan.files.length, 20);
    r.plan.files.forEach((f, i) => {
      assert.deepEqual([f.render.slice, f.render.surfacePx, f.crop, f.render.pixelsPerUnit], [
        { x: 1080 * i, width: 1080 }, { width: 1080, height: 1920 }, { x: 0, y: 0, width: 1080, height: 1920 }, 1,
      ], `slide ${i + 1}`);
      assert.equal(f.fileName, `bai-01_${i + 1}.png`);
    });
    // Three slides fit on one canvas: one drawing, cut at the seams.
    const narrow = planSocialExport(doc, s()).plan.files.filter((f) => f.postId === 'post-car');
    assert.ok(narrow.every((f) => f.render.slice === undefined && f.render.surfacePx.width === 3240));
  });
});

describe('plans leave the document alone', () => {
  it('does not change the document or depend on its own dpi', () => {
    const doc = album(1, { dpi: 150 });
    doc.spreads[1].nodes.push(createPhotoNode({ name: 'p', transform: { x: 0, y: 0, width: 10, height: 10, rotation: 0 }, assetId: '' }));
    const before = JSON.stringify(doc);
    const r = planAlbumExport(doc, settings({ unit: 'page' }));
    assert.equal(JSON.stringify(doc), before);
    assert.equal(r.plan.files[0].widthPx, 3024);
  });
});
