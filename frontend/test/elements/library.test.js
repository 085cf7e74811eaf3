// The user asset commands as the page makes them (answers checked, requests
// refused before the call), the built-in decorations as data (they pass the
// SVG sanitiser untouched and are well-formed XML), and the Elements tab's
// listing by category and search.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { MAX_IMPORT_FILES, isValidAssetName, pickUserAssetFiles, userAssetCommands } from '../../src/invoke-core/user-assets.js';
import { VECTOR_PRESETS, decorationNamesEn } from '../../src/elements/presets.js';
import { sanitizeSvg } from '../../src/svg/sanitize.js';
import { elementItems, filterElementItems, filterUserAssets } from '../../src/elements/listing.js';
import { assetImportFailure, elementTextsFor, userAssetFailure } from '../../src/elements/texts.js';
import { describeFailure } from '../../src/ui/failure.js';

const item = (over = {}) => ({ id: 'u1', kind: 'logo', name: 'Studio', path: '/data/logos/s.png', widthPx: 600, heightPx: 200, format: 'png', ...over });

/** A channel that answers `answer` and records every call. */
function channel(answer) {
  const calls = [];
  const invoke = async (command, args) => {
    calls.push([command, args]);
    return typeof answer === 'function' ? answer(command, args) : answer;
  };
  return { calls, commands: userAssetCommands(invoke) };
}

describe('user asset commands', () => {
  test('list answers are checked item by item; anything else is the contract error with the answer as JSON', async () => {
    const bad = [
      ['not a list', { items: [] }],
      ['unknown kind', [item({ kind: 'photo' })]],
      ['relative path', [item({ path: 'logos/s.png' })]],
      ['negative width', [item({ widthPx: -1 })]],
      ['height not finite', [item({ heightPx: null })]],
      ['unknown format', [item({ format: 'gif' })]],
      ['name missing', [item({ name: undefined })]],
    ];
    for (const [what, answer] of bad) {
      const { commands } = channel(answer);
      await assert.rejects(commands.list('logo'), (e) => e.code === 'contract_violation'
        && e.message === `Unexpected result from user_asset_list: ${JSON.stringify(answer)}`, what);
    }
    const { commands, calls } = channel([item(), item({ id: 'u2', format: 'svg', widthPx: 0, heightPx: 0 })]);
    assert.equal((await commands.list('logo')).length, 2);
    assert.deepEqual(calls, [['user_asset_list', { kind: 'logo' }]]);
  });

  test('importing: an empty list makes no call, more than 500 paths are refused before the call', async () => {
    const { commands, calls } = channel([item()]);
    assert.deepEqual(await commands.importFiles([], 'logo'), []);
    const many = Array.from({ length: MAX_IMPORT_FILES + 1 }, (_, i) => `/p/${i}.png`);
    await assert.rejects(commands.importFiles(many, 'element'), (e) => e.code === 'invalid_argument' && e.message === 'At most 500 files can be imported at once');
    assert.deepEqual(calls, []);
    await commands.importFiles(many.slice(0, 500), 'element');
    assert.deepEqual(calls[0][1].request.kind, 'element');
    assert.equal(calls[0][1].request.paths.length, 500);
  });

  test('names: trimmed, 1 to 120 characters, no control characters; a generated image with a bad name is "Asset"', async () => {
    const rows = [['  Logo  ', true], ['', false], ['   ', false], ['a'.repeat(120), true], ['a'.repeat(121), false], ['Tên\u0007', false], ['Chữ ký 🌸', true]];
    for (const [name, ok] of rows) assert.equal(isValidAssetName(name), ok, JSON.stringify(name));
    const { commands, calls } = channel(item());
    await assert.rejects(commands.rename('u1', 'a\nb'), (e) => e.code === 'invalid_argument' && /1–120 characters/.test(e.message));
    await commands.rename('u1', '  New  ');
    await commands.saveGenerated('/tmp/g.png', '\u0001', 'lettering');
    assert.deepEqual(calls, [
      ['user_asset_rename', { id: 'u1', name: 'New' }],
      ['user_asset_save_generated', { request: { path: '/tmp/g.png', name: 'Asset', kind: 'lettering' } }],
    ]);
  });

  test('the damaged-index reset must answer the backup path as text', async () => {
    assert.equal(await channel('/data/assets.json.bak').commands.resetCorruptIndex(), '/data/assets.json.bak');
    await assert.rejects(channel({ path: '/x' }).commands.resetCorruptIndex(), /Unexpected result from user_library_reset_corrupt_index/);
  });

  test('the picker is desktop only and asks for the user asset kind', async () => {
    await assert.rejects(pickUserAssetFiles('Import', { desktop: false }), (e) => e.code === 'desktop_only' && e.message === 'Picking files is only available in the desktop app');
    let asked = null;
    await pickUserAssetFiles('Import logos', { desktop: true, pick: async (r) => { asked = r; return []; } });
    assert.deepEqual(asked, { kind: 'userAssetFiles', multiple: true, title: 'Import logos' });
  });

  test('a file that is not an image, too large or damaged gets one sentence with the core text as details', () => {
    const words = elementTextsFor('en');
    for (const code of ['decode_failed', 'file_too_large']) {
      const f = userAssetFailure({ code, message: '/x/a.txt: Unsupported image content' }, words, words.importFailed);
      assert.deepEqual(f, { title: words.badAsset, details: `${code}: /x/a.txt: Unsupported image content` });
    }
    assert.equal(userAssetFailure({ code: 'io', message: 'disk' }, words, words.importFailed).title, 'The files could not be imported');
    assert.notEqual(elementTextsFor('vi').badAsset, words.badAsset);
  });
});

describe('a file the library refuses on import', () => {
  const path = '/home/lan/Drawings/Hoa sen: bản 2.svg';
  const contains = (reason) => ({ code: 'invalid_argument', message: `${path}: The SVG contains ${reason}; remove it and import again` });

  test('is named by its file name and the sentence says what to remove; the code and the core text stay for Details', () => {
    const words = elementTextsFor('en');
    const rows = [
      [contains('a DOCTYPE that declares entities or an internal subset'), /^It contains definitions in square brackets \(“\[ … \]”\) in its DOCTYPE line\. .*remove it/],
      [contains('disallowed element <script>'), /^It contains a <script> element\. /],
      [contains('disallowed element <foreignObject>'), /^It contains a <foreignObject> element\. /],
      [contains('an event handler attribute'), /^It contains an event handler \(an attribute such as onclick or onload\)\. /],
      [contains('an external or scripted href'), /^It contains a link to another file, a web address or an embedded file \(href\)\. /],
      [contains('an unsafe attribute value'), /^It contains an attribute that points outside the drawing or runs a script\. /],
      [contains('markup inside <style>'), /^It contains a style sheet that loads other files or runs a script\. /],
      [contains('an unclosed comment'), /^The file is cut off or damaged\. /],
      [contains('something new'), /^It contains something Nubo Album does not accept, for safety\. /],
      [{ code: 'decode_failed', message: `${path}: The SVG has neither width/height nor a viewBox` }, /^The drawing has no size\. /],
      [{ code: 'decode_failed', message: `${path}: The file has no <svg> element` }, /^The file is damaged, or it is not a PNG, JPEG, WebP or SVG image\./],
      [{ code: 'file_too_large', message: `${path} is 40 MB; decorations and logos are limited to 40 MB` }, /^Decorations and logos are limited to 40 MB\./],
    ];
    for (const [error, sentence] of rows) {
      const f = assetImportFailure(error, [path], words);
      assert.equal(f.title, '“Hoa sen: bản 2.svg” was not added', error.message);
      assert.match(f.sentence, sentence, error.message);
      const told = describeFailure(error, { locale: 'en', sentences: () => f.sentence });
      assert.equal(told.message, f.sentence);
      assert.equal(told.details, `${error.code}: ${error.message}`);
      assert.doesNotMatch(f.title + f.sentence, /\/home\/lan|invalid_argument|decode_failed/);
    }
  });

  test('several picked files: none was added, the refused one is named; a resolved path is named too; other failures keep the headline', () => {
    const vi = elementTextsFor('vi');
    const f = assetImportFailure(contains('disallowed element <script>'), ['/a/one.svg', path, '/a/three.png'], vi);
    assert.equal(f.title, 'Chưa thêm tệp nào trong 3 tệp: “Hoa sen: bản 2.svg” bị từ chối');
    assert.equal(f.sentence, 'Tệp chứa phần tử <script>. Vì lý do an toàn, Nubo Album không nhận phần này: hãy xóa nó trong một chương trình vẽ hoặc trình soạn thảo văn bản, rồi nhập lại tệp. Hoặc bỏ tệp này ra để thêm các tệp còn lại.');
    // The core names the file it resolved (a link's target): still a file name, never the path.
    const linked = assetImportFailure({ code: 'invalid_argument', message: '/data/real/leaf.svg: The SVG contains a malformed DOCTYPE; remove it and import again' }, ['/home/lan/leaf.svg'], vi);
    assert.equal(linked.title, 'Chưa thêm “leaf.svg”');
    const io = assetImportFailure({ code: 'io', message: 'Cannot read /x/a.png: Input/output error' }, ['/x/a.png'], vi);
    assert.deepEqual(io, { title: 'Không nhập được các tệp', sentence: null });
  });
});

describe('built-in decorations', () => {
  test('26 presets with unique ids, their sizes, and SVG that the sanitiser keeps whole and xmllint reads', () => {
    assert.equal(VECTOR_PRESETS.length, 26);
    assert.equal(new Set(VECTOR_PRESETS.map((p) => p.id)).size, 26);
    const dir = mkdtempSync(join(tmpdir(), 'presets-'));
    for (const p of VECTOR_PRESETS) {
      assert.ok(decorationNamesEn[p.id], p.id);
      assert.ok(p.defaultWidthMm > 0 && p.defaultHeightMm > 0, p.id);
      const result = sanitizeSvg(p.svgContent);
      assert.deepEqual(result.removed, { elements: 0, attributes: 0, cssRules: 0 }, p.id);
      assert.ok(result.viewBox, `${p.id} has a viewBox`);
      const file = join(dir, `${p.id}.svg`);
      writeFileSync(file, p.svgContent);
      execFileSync('xmllint', ['--noout', file]);
    }
    assert.deepEqual(VECTOR_PRESETS.filter((p) => p.id === 'el-ribbon-banner-gold').map((p) => [p.defaultWidthMm, p.defaultHeightMm, p.category]), [[100, 28, 'ribbon']]);
  });
});

describe('the Elements listing', () => {
  const words = elementTextsFor('vi');
  const items = elementItems({ words, locale: 'vi', pngEntries: [
    { id: 'png-1', name: 'Ánh sáng', subCategory: 'light-leak', url: '/a.png', width: 10, height: 10 },
    { id: 'png-2', name: 'Chữ Love', kind: 'typo', url: '/b.png', width: 10, height: 10 },
    { id: 'png-3', name: 'Hoa nhí', url: '/c.png', width: 10, height: 10 },
  ], curation: { 'png-3': 'rejected' } });

  test('categories pick their items; "mine" lists none (it shows the user library); rejected PNG entries stay hidden', () => {
    const count = (category) => filterElementItems(items, category).length;
    assert.deepEqual(['shapes', 'calendar', 'floral', 'seal', 'ribbon', 'frame', 'editorial', 'light', 'typo', 'ornament', 'mine'].map(count), [13, 2, 6, 5, 4, 7, 4, 1, 1, 0, 0]);
    assert.equal(count('all'), 13 + 2 + 26 + 2);
  });

  test('the search folds case and Vietnamese marks', () => {
    assert.deepEqual(filterElementItems(items, 'all', 'DAU SAP').map((i) => i.id), ['el-seal-gold', 'el-seal-wax-burgundy', 'el-seal-ivory-pearl', 'el-seal-sage-green']);
    assert.deepEqual(filterElementItems(items, 'all', 'ÁNH sáng').map((i) => i.id), ['png-1']);
    assert.deepEqual(filterUserAssets([{ name: 'Logo Đà Lạt' }, { name: 'Khác' }], 'da lat').map((a) => a.name), ['Logo Đà Lạt']);
  });
});
