// The import's sentences: every reader, PDF and core failure as the user's
// sentence with the technical text kept for Details, and the build warnings
// with their values filled in the user's locale.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { designImportErrorText, designImportTexts, warningText } from '../../src/design-import/texts.js';
import { PDF_IMPORT_ERROR_CODES, PSD_READ_ERROR_CODES, PdfImportError, PsdReadError } from '../../src/design-import/errors.js';
import { NativeError } from '../../src/invoke-core/native-error.js';

test('every failure of an import reads as a sentence in both languages, the technical text aside', () => {
  const cases = [
    // [error, file name, locale, sentence]
    [new PsdReadError('notPsd', 'The file is not a Photoshop document (missing 8BPS header)'), 'a.psd', 'en', 'The file is not a Photoshop document.'],
    [new PsdReadError('unsupportedBitDepth', '16 bits per channel; 8 is required'), 'a.psd', 'en', 'The PSD must be 8 bits per channel. In Photoshop: Image → Mode → 8 Bits/Channel.'],
    [new PsdReadError('parseFailed', 'The Photoshop file could not be read: Unexpected end of data'), 'a.psd', 'en', 'The Photoshop file could not be read: Unexpected end of data'],
    [new PsdReadError('parseFailed', 'The flattened image could not be decoded: bad RLE'), 'a.psd', 'vi', 'Không đọc được tệp Photoshop: The flattened image could not be decoded: bad RLE'],
    [new PsdReadError('noVisibleLayers', 'The document has no visible layer with pixels'), 'a.psd', 'vi', 'Tệp không có lớp nào đang hiện và có điểm ảnh.'],
    [new PdfImportError('noPageSize', 'The PDF has no readable page size'), 'a.pdf', 'en', 'The PDF page size could not be read.'],
    [new PdfImportError('renderUnavailable', 'A 2D canvas is not available'), 'a.pdf', 'vi', 'Ứng dụng này không vẽ được trang PDF.'],
    [new PdfImportError('passwordProtected', 'The PDF is protected by a password'), 'a.pdf', 'en', 'The PDF is protected by a password. Save a copy without a password and import that copy.'],
    [new PdfImportError('noPages', 'The PDF has no pages'), 'a.pdf', 'vi', 'Tệp PDF không có trang nào.'],
    [new NativeError('read_design_file', 'decode_failed', 'No PDF content'), 'Logo.AI', 'en', 'The AI file was saved without PDF content. In Illustrator: Save As → turn on "Create PDF Compatible File".'],
    // the core refuses the first bytes for the extension: the name's promise, not "damaged"
    [new NativeError('read_design_file', 'decode_failed', '/d/old.ai was saved without PDF compatibility'), 'old.ai', 'vi', 'Tệp AI được lưu không kèm nội dung PDF. Trong Illustrator: Save As → bật "Create PDF Compatible File".'],
    [new NativeError('read_design_file', 'decode_failed', '/d/big.psd is not a valid .psd file'), 'big.psd', 'en', 'The file is not a Photoshop document (.psd). A large Photoshop document (PSB) must be named .psb, a PDF .pdf.'],
    [new NativeError('read_design_file', 'decode_failed', '/d/a.psb is not a valid .psb file'), 'a.psb', 'vi', 'Tệp không phải tài liệu Photoshop lớn (.psb). Tệp PSD phải có đuôi .psd, tệp PDF phải có đuôi .pdf.'],
    [new NativeError('read_design_file', 'decode_failed', '/d/scan.pdf is not a valid .pdf file'), 'scan.pdf', 'en', 'The PDF could not be read. It may be damaged or not a real PDF file.'],
    [new NativeError('read_design_file', 'invalid_argument', 'Not a design file: /home/u/a.txt'), 'a.txt', 'en', 'This is not a PSD, PSB, AI or PDF file.'],
    [new NativeError('read_design_file', 'file_too_large', 'The file is too large (2 GB limit)'), 'a.psd', 'en', 'The file is too large (2 GB limit).'],
    // a PSD refused for its bytes, not its pixels: the file's limit, not the canvas rules
    [Object.assign(new PsdReadError('tooLarge', '/d/a.psd is 1025 MB; this import takes files up to 1024 MB'), { fileLimitBytes: 2 ** 30 }), 'a.psd', 'en',
      'The Photoshop file is too large to import: this import reads files of up to 1024 MB. Save a copy with fewer or merged layers in Photoshop.'],
    [Object.assign(new PsdReadError('tooLarge', '/d/a.psd is 1025 MB; this import takes files up to 1024 MB'), { fileLimitBytes: 2 ** 30 }), 'a.psd', 'vi',
      'Tệp Photoshop quá lớn để nhập: chỉ đọc được tệp tối đa 1024 MB. Hãy lưu một bản có ít lớp hơn hoặc đã gộp lớp trong Photoshop.'],
  ];
  for (const [error, fileName, locale, sentence] of cases) {
    const { title, details } = designImportErrorText(error, locale, { fileName });
    assert.equal(title, sentence, `${error.code} ${locale}`);
    assert.equal(details, error.message);
  }
  // every reader code has its sentence in both languages
  for (const code of [...PSD_READ_ERROR_CODES, ...PDF_IMPORT_ERROR_CODES]) for (const l of ['en', 'vi']) assert.ok(designImportTexts[l].errors[code], `${l} ${code}`);
});

test('warnings fill the layer, detail, fonts and the aspect numbers in the locale', () => {
  const mismatch = { code: 'aspectMismatch', detail: { sourceWidthPx: 6000, sourceHeightPx: 4000, sourceAspect: 1.5, targetWidthMm: 600, targetHeightMm: 300, targetAspect: 2 } };
  const cases = [
    [{ code: 'adjustmentLayer', layer: 'Curves 1', detail: 'curves' }, 'en', '"Curves 1": adjustment layer (curves) is not reproduced.'],
    [{ code: 'groupMask', layer: 'Khung' }, 'vi', 'Nhóm "Khung": mặt nạ của nhóm không được giữ.'],
    [{ code: 'missingFonts', fonts: ['GreatVibes-Regular', 'Montserrat-Bold'] }, 'en', 'Missing fonts: GreatVibes-Regular, Montserrat-Bold. Text still shows as the bitmap; install the fonts to edit it.'],
    [{ code: 'noResolution', detail: 300 }, 'en', 'The file records no resolution; 300 DPI is assumed for the size in mm.'],
    [mismatch, 'en', 'Aspect mismatch: file 6,000 × 4,000 px (ratio 1.5), album size 600 × 300 mm (ratio 2). The template is fitted, never stretched.'],
    [mismatch, 'vi', 'Lệch tỉ lệ: tệp 6.000 × 4.000 px (tỉ lệ 1,5), album 600 × 300 mm (tỉ lệ 2). Mẫu được đặt vừa, không bị kéo giãn.'],
  ];
  for (const [warning, locale, text] of cases) assert.equal(warningText(warning, locale), text, `${warning.code} ${locale}`);
  // both languages carry the same warnings
  assert.deepEqual(Object.keys(designImportTexts.vi.warningTexts), Object.keys(designImportTexts.en.warningTexts));
});
