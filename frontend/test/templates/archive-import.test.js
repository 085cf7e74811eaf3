// A template archive refused on import, as the Mine panel tells it: the
// archive named by its file name, a sentence saying what is wrong and what
// to do, and the core's code and text under Details; and the import loop
// that stops at the first refusal and says what became of the others.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { archiveImportFailure } from '../../src/templates/texts.js';
import { importTemplateArchiveFiles } from '../../src/templates/library.js';
import { TemplateFormatError } from '../../src/templates/document.js';
import { userTemplateCommands } from '../../src/invoke-core/user-templates.js';
import { HEAVY_DRAWINGS } from '../svg/heavy-drawings.js';

const ARCHIVE = '/home/lan/Mẫu: Hoa sen/Hoa sen 2.nubo-tpl';
const native = (code, message) => Object.assign(new Error(message), { name: 'NativeError', code });
const contains = (entry, reason) => native('invalid_argument', `${entry}: The SVG contains ${reason}; remove it and import again`);

test('each refusal of the library names the archive and says what is wrong and what to do; the code and core text go under Details', () => {
  // [the core's refusal, the English sentence (a pattern), the Vietnamese one]
  const rows = [
    [contains('lace.svg', 'disallowed element <script>'),
      /^Its drawing “lace\.svg” contains a <script> element, which Nubo Album does not accept, for safety\. Ask whoever made the template to remove it/,
      /^Hình vẽ “lace\.svg” trong tệp chứa phần tử <script>, phần mà Nubo Album không nhận vì lý do an toàn\./],
    // An entry whose own name holds ": " is named whole.
    [contains('hoa: sen.svg', 'an event handler attribute'), /^Its drawing “hoa: sen\.svg” contains an event handler \(an attribute such as onclick or onload\), /, /^Hình vẽ “hoa: sen\.svg” trong tệp chứa một trình xử lý sự kiện/],
    [contains('a.svg', 'a DOCTYPE that declares entities or an internal subset'), /^Its drawing “a\.svg” contains definitions in square brackets/, /các định nghĩa trong ngoặc vuông/],
    [contains('a.svg', 'an unclosed comment'), /^Its drawing “a\.svg” is cut off or damaged\. /, /^Hình vẽ “a\.svg” trong tệp bị cắt cụt/],
    [contains('a.svg', 'something new'), /^Its drawing “a\.svg” contains something Nubo Album does not accept, for safety\. /, /không nhận vì lý do an toàn/],
    [native('decode_failed', 'a.svg: The SVG has neither width/height nor a viewBox'), /^Its drawing “a\.svg” has no size: /, /không có kích thước/],
    [native('decode_failed', 'leaf.png: Unsupported image content (Some(Gif)); use PNG, JPEG, WebP or SVG'), /^Its picture “leaf\.png” is damaged, or it is not a PNG, JPEG, WebP or SVG image\./, /^Ảnh “leaf\.png” trong tệp bị hỏng/],
    [native('decode_failed', 'Not a valid template archive: no end of central directory record'), /^It is not a Nubo Album template file, or it is damaged\. /, /^Đây không phải tệp mẫu Nubo Album/],
    [native('decode_failed', 'Not a Nubo template archive'), /^It is not a Nubo Album template file/, /^Đây không phải tệp mẫu/],
    [native('decode_failed', 'Template archive is missing template.json'), /^It is not a Nubo Album template file/, /^Đây không phải tệp mẫu/],
    [native('decode_failed', 'Duplicate archive entry A.PNG'), /^The template file is damaged\. Use another copy of it/, /^Tệp mẫu bị hỏng\./],
    [native('decode_failed', 'Cannot read archive entry 2: entry is encrypted'), /^The template file is damaged\./, /^Tệp mẫu bị hỏng\./],
    [native('decode_failed', 'Invalid meta.json: expected value at line 1 column 1'), /^The template file is damaged\./, /^Tệp mẫu bị hỏng\./],
    [native('decode_failed', 'Template archive pageMode does not match template.json'), /^The template file is damaged\./, /^Tệp mẫu bị hỏng\./],
    [native('decode_failed', 'Archive entry bomb.png exceeds safe compression ratio'), /^Its file “bomb\.png” unpacks to more than 200 times its packed size/, /^Tệp “bomb\.png” bên trong/],
    [native('decode_failed', 'Template archive is missing preview file preview.jpg'), /^Its preview picture “preview\.jpg” is missing/, /ảnh xem trước “preview\.jpg”/],
    [native('unsupported_format_version', 'Template archive version 2 is newer than this app'), /^It was made by a newer version of Nubo Album\. Update Nubo Album/, /phiên bản Nubo Album mới hơn/],
    [native('unsupported_format_version', 'Template version 3 is newer than this app'), /^It was made by a newer version/, /mới hơn/],
    [native('file_too_large', 'Archive entry big.png exceeds size limit'), /^Its picture “big\.png” is larger than a template may hold: at most 256 MB for one picture and 512 MB in all\./, /tối đa 256 MB cho một ảnh/],
    [native('file_too_large', 'Archive entry meta.json exceeds size limit'), /^The template file is damaged\./, /^Tệp mẫu bị hỏng\./],
    [native('file_too_large', 'Archive entry template.json exceeds size limit'), /^This template’s layout data is larger than Nubo Album reads: at most 64 MB\.$/, /tối đa 64 MB/],
    [native('file_too_large', 'Template holds more than 2000000 JSON values'), /^This template’s layout data holds more values than Nubo Album reads/, /2\.000\.000/],
    [native('file_too_large', 'Template holds more than 2000 layers in one page or spread'), /^This template holds more layers than a page can use/, /nhiều lớp hơn/],
    [native('path_rejected', 'Invalid export file name "images/a.png": use a plain name without folders'), /^It holds “images\/a\.png”, which a template cannot hold: /, /^Tệp chứa “images\/a\.png”/],
    [native('path_rejected', 'Export file "notes\\u0007.txt" must end in one of [png, jpg, jpeg, webp, svg]'), /^It holds “notes\ufffd\.txt”, which a template cannot hold/, /“notes\ufffd\.txt”/],
    // A preview named as a drawing is damage, not a stray file.
    [native('path_rejected', 'Export file "p.svg" must end in one of [png, jpg, jpeg, webp]'), /^The template file is damaged\./, /^Tệp mẫu bị hỏng\./],
    [native('path_rejected', 'Path has not been granted by the user: /home/lan/Mẫu: Hoa sen/Hoa sen 2.nubo-tpl'), /^Nubo Album may not use this file or folder\./, /^Nubo Album không được phép dùng/],
    [native('invalid_argument', 'Template name must not be empty'), /^The template file is damaged\./, /^Tệp mẫu bị hỏng\./],
    [native('invalid_argument', 'widthMm must be between 0.1 and 5080 mm'), /^This template’s page size cannot be used: each side must be from 0\.1 mm to 5,080 mm\.$/, /0,1 mm/],
    [native('io', 'Cannot open /home/lan/Mẫu: Hoa sen/Hoa sen 2.nubo-tpl: Input/output error'), /^The disk could not be read or written\./, /^Không đọc hoặc ghi được ổ đĩa/],
    [native('index_corrupt', 'Template library index is damaged'), /^The "My templates" index is damaged\. Template files are untouched\./, /^Chỉ mục "Mẫu của tôi" bị hỏng\./],
    [native('internal', 'Background task failed: panicked'), /^Something went wrong inside Nubo Album\./, /^Đã có lỗi bên trong Nubo Album\./],
    // The page's own checks of what the archive held.
    [new TemplateFormatError('missingFile', 'Missing file image-3.png', 'image-3.png'), /^Its layout uses a file “image-3\.png” that it does not hold, so it is damaged\./, /^Bố cục dùng tệp “image-3\.png”/],
    [new TemplateFormatError('newerVersion', 'Template version 2 is newer'), /^It was made by a newer version/, /mới hơn/],
    [new TemplateFormatError('invalid', 'nodes must be an array'), /^The template file is damaged\. Use another copy/, /^Tệp mẫu bị hỏng\. Hãy dùng/],
  ];
  for (const [error, en, vi] of rows) {
    for (const [locale, sentence, title] of [['en', en, '“Hoa sen 2.nubo-tpl” was not imported'], ['vi', vi, 'Chưa nhập “Hoa sen 2.nubo-tpl”']]) {
      const told = archiveImportFailure(error, ARCHIVE, locale);
      assert.equal(told.title, title, error.message);
      assert.match(told.sentence, sentence, `${error.message} (${locale})`);
      assert.equal(told.details, `${error.code}: ${error.message}`);
      // Neither the headline nor the sentence carries a code, the folders or the core's words.
      assert.doesNotMatch(`${told.title} ${told.sentence}`, /\/home\/lan|invalid_argument|decode_failed|file_too_large|path_rejected|Something went wrong:|The SVG contains|remove it and import again/u, error.message);
      // A refusal that stays the same on another try never asks for one.
      if (error.code !== 'io' && error.code !== 'internal') assert.doesNotMatch(told.sentence, /try again|thử lại/iu, error.message);
    }
  }
});

test('the import stops at the refused archive: the ones before it are in, the ones after it were not tried, and the sentence says so', async () => {
  const calls = [];
  const item = (name, extra = {}) => ({ id: name, name, group: null, pageMode: 'single', widthMm: 300, heightMm: 300, createdMs: 1, modifiedMs: 2, previewPath: null, ...extra });
  const refusal = { code: 'invalid_argument', message: 'x.svg: The SVG contains disallowed element <script>; remove it and import again' };
  const invoke = async (command, args) => {
    calls.push([command, args.archivePath ?? args.id]);
    if (command === 'user_template_import_archive' && args.archivePath.endsWith('bad.nubo-tpl')) throw Object.assign(new Error(refusal.message), refusal);
    if (command === 'user_template_import_archive') return item(args.archivePath.split('/').pop());
    return null;
  };
  const commands = userTemplateCommands(invoke, async () => null);
  const check = async (_commands, it) => it;
  const paths = ['/a/one.nubo-tpl', '/a/two.nubo-tpl', '/a/bad.nubo-tpl', '/a/four.nubo-tpl', '/a/five.nubo-tpl'];
  const { items, refused } = await importTemplateArchiveFiles(commands, paths, { check });
  assert.deepEqual(items.map((i) => i.name), ['one.nubo-tpl', 'two.nubo-tpl']);
  assert.deepEqual([refused.path, refused.before, refused.after], ['/a/bad.nubo-tpl', 2, 2]);
  assert.deepEqual(calls.map((c) => c[1]), paths.slice(0, 3), 'nothing after the refused archive is tried');
  const en = archiveImportFailure(refused.error, refused.path, 'en', refused);
  assert.equal(en.title, '“bad.nubo-tpl” was not imported');
  assert.match(en.sentence, / The 2 templates chosen before it were imported\. The 2 files chosen after it were not imported: import them again\.$/);
  const vi = archiveImportFailure(refused.error, refused.path, 'vi', { before: 1, after: 1 });
  assert.match(vi.sentence, / Mẫu chọn trước nó đã được nhập\. Tệp chọn sau nó chưa được nhập: hãy nhập lại tệp đó\.$/);

  // Every archive in: no refusal.
  assert.deepEqual(await importTemplateArchiveFiles(commands, paths.slice(0, 2), { check }), { items: items, refused: null });
});

test('an imported template with a drawing over the budget is taken back out and refused, naming the archive and the drawing', async () => {
  const calls = [];
  const template = { format: 'nubo-template', version: 1, pageMode: 'single', widthMm: 300, heightMm: 300, source: { kind: 'spread' },
    nodes: [{ id: 'a', type: 'element', name: 'Lace border', assetUrl: '', svgContent: HEAVY_DRAWINGS[0][1], transform: { x: 0, y: 0, width: 100, height: 100, rotation: 0 } }] };
  const listed = { id: 't9', name: 'Lace layout', group: null, pageMode: 'single', widthMm: 300, heightMm: 300, createdMs: 1, modifiedMs: 2, previewPath: null };
  const invoke = async (command) => {
    calls.push(command);
    if (command === 'user_template_import_archive') return listed;
    if (command === 'user_template_load') return { item: listed, template, files: [] };
    return null;
  };
  const { items, refused } = await importTemplateArchiveFiles(userTemplateCommands(invoke, async () => null), ['/home/lan/Lace layout.nubo-tpl']);
  assert.deepEqual(items, []);
  assert.deepEqual(calls, ['user_template_import_archive', 'user_template_load', 'user_template_delete']);
  const told = archiveImportFailure(refused.error, refused.path, 'en', refused);
  assert.equal(told.title, '“Lace layout.nubo-tpl” was not imported');
  assert.match(told.sentence, /^The drawing “Lace border” of this template is too complex to draw: .* Simplify it in a vector editor, or use a PNG of it\.$/);
  assert.match(told.details, /^tooComplex: /);
});
