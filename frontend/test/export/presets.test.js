import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { NativeError } from '../../src/invoke-core/native-error.js';
import { exportErrorMessage } from '../../src/export/errors.js';
import { FAILURE_SENTENCES } from '../../src/ui/failure.js';
import { MAC_WORDS } from '../../src/i18n/platform-words.js';
import { exportTextTable } from '../../src/export/texts.js';
import {
  ALBUM_PREFS_KEY, LAB_PRESETS_KEY, SOCIAL_PREFS_KEY, UserLabPresetError, applyPreset, initialAlbumSettings, keepPresetIfMatching,
  presetByKey, readAlbumPrefs, readSocialPrefs, readUserPresets, removeUserPreset, saveUserPreset, settingsTip, writeSocialPrefs,
} from '../../src/export/presets.js';
import { FakeStorage } from '../support/fake-storage.js';

const base = (over = {}) => ({
  presetKey: null, scope: 'all', range: '', includeCovers: true, unit: 'spread', format: 'png', jpegQuality: 12, dpi: 300,
  bleedChoice: '3', customBleedMm: 3, cropMarks: false, fileNamePrefix: '', openInPhotoshop: true, ...over,
});

describe('lab presets', () => {
  it('a preset saved over "Print Lab" in another case keeps its id and place', () => {
    const storage = new FakeStorage();
    let n = 0;
    const makeId = () => `id-${(n += 1)}`;
    saveUserPreset(storage, ' Print Lab ', base({ dpi: 300 }), { makeId });
    saveUserPreset(storage, 'Album Co', base({ dpi: 400 }), { makeId });
    const { preset } = saveUserPreset(storage, 'print lab', base({ dpi: 350, format: 'psd', cropMarks: true, unit: 'page' }), { makeId });
    assert.equal(preset.id, 'id-1');
    const stored = JSON.parse(storage.getItem(LAB_PRESETS_KEY));
    assert.deepEqual(stored, [
      { id: 'id-1', name: 'print lab', format: null, dpi: 350, bleedMm: 3, jpegQuality: 12, cropMarks: true, unit: 'page' },
      { id: 'id-2', name: 'Album Co', format: 'png', dpi: 400, bleedMm: 3, jpegQuality: 12, cropMarks: false, unit: 'spread' },
    ]);
    // Field order as written.
    assert.equal(storage.getItem(LAB_PRESETS_KEY).indexOf('"id"') < storage.getItem(LAB_PRESETS_KEY).indexOf('"name"'), true);
    assert.deepEqual(removeUserPreset(storage, 'id-1').map((p) => p.id), ['id-2']);
  });

  it('refuses a blank name, values outside the limits and a failing storage', () => {
    const storage = new FakeStorage();
    assert.throws(() => saveUserPreset(storage, '   ', base()), (e) => e instanceof UserLabPresetError && e.code === 'nameRequired' && e.message === 'A saved lab spec needs a name');
    assert.throws(() => saveUserPreset(storage, 'X', base({ dpi: 5000 })), { name: 'RangeError', message: 'Lab spec "X" has values outside the export limits' });
    storage.failWrites = true;
    assert.throws(() => saveUserPreset(storage, 'X', base()), { code: 'storageWriteFailed', message: 'Could not store the saved lab specs' });
    assert.throws(() => saveUserPreset(null, 'X', base()), { code: 'storageWriteFailed', message: 'No local storage' });
  });

  it('reads damaged storage as far as it can and says so', () => {
    const good = { id: 'a', name: 'A', format: 'jpeg', dpi: 300, bleedMm: 3, jpegQuality: 8, cropMarks: false, unit: 'spread' };
    const cases = [
      [null, [], null],
      ['', [], null],
      ['{not json', [], 'storageCorrupt'],
      ['{"a":1}', [], 'storageCorrupt'],
      [JSON.stringify([good, { ...good, name: 'B' }]), ['A'], 'storageCorrupt'],
      [JSON.stringify([good, { ...good, id: 'b', dpi: 71 }, { ...good, id: 'c', name: ' C' }, { ...good, id: 'd', format: 'psd' }, { ...good, id: 'e', name: 'E' }]), ['A', 'E'], 'storageCorrupt'],
      [JSON.stringify([good]), ['A'], null],
    ];
    for (const [text, names, error] of cases) {
      const storage = new FakeStorage(text === null ? {} : { [LAB_PRESETS_KEY]: text });
      const r = readUserPresets(storage);
      assert.deepEqual([r.presets.map((p) => p.name), r.error], [names, error], String(text));
    }
    const broken = new FakeStorage();
    broken.failReads = true;
    assert.deepEqual(readUserPresets(broken), { presets: [], error: 'storageUnreadable' });
  });

  it('applies a preset and keeps it only while every field it sets still matches', () => {
    const proof = presetByKey('client_proof');
    const s = applyPreset(base({ format: 'png', jpegQuality: 12 }), proof);
    assert.deepEqual([s.presetKey, s.format, s.dpi, s.bleedChoice, s.jpegQuality], ['client_proof', 'jpeg', 200, 'none', 8]);
    assert.equal(settingsTip(s, 'en'), 'JPG · 200 DPI · no bleed · high quality');
    assert.equal(keepPresetIfMatching({ ...s, cropMarks: true }, []).presetKey, 'client_proof');
    assert.equal(keepPresetIfMatching({ ...s, dpi: 201 }, []).presetKey, null);
    const lab = applyPreset(base({ bleedChoice: 'custom', customBleedMm: 7, format: 'psd', cropMarks: true }), presetByKey('print_lab'));
    assert.equal(settingsTip(lab, 'en'), 'PSD · 300 DPI · 3 mm bleed');
    assert.equal(settingsTip({ ...lab, format: 'pdf', jpegQuality: 4 }, 'en'), 'PDF · 300 DPI · 3 mm bleed · low quality · crop marks');
    assert.equal(settingsTip({ ...lab, format: 'jpeg', bleedChoice: 'custom', customBleedMm: 2.5, jpegQuality: 6 }, 'vi'), 'JPG · 300 DPI · tràn lề 2,5 mm · chất lượng vừa · dấu xén');
  });
});

describe('saved preferences', () => {
  it('restores clamped album preferences, and the preset only while it matches', () => {
    const storage = new FakeStorage({ [ALBUM_PREFS_KEY]: JSON.stringify({ presetKey: 'print_lab', scope: 'custom', unit: 'page', format: 'pdf', jpegQuality: 40, dpi: 299.6, bleedChoice: '3', customBleedMm: 7.26 }) });
    const saved = readAlbumPrefs(storage);
    assert.deepEqual(saved, { presetKey: 'print_lab', scope: 'custom', includeCovers: true, unit: 'page', format: 'pdf', jpegQuality: 12, dpi: 300, bleedChoice: '3', customBleedMm: 7.3, cropMarks: false, openInPhotoshop: true });
    const doc = { name: 'Lan / Minh', bleedMm: 5 };
    assert.equal(initialAlbumSettings(doc, saved).presetKey, 'print_lab');
    assert.equal(initialAlbumSettings(doc, { ...saved, dpi: 600 }).presetKey, null);
    assert.equal(initialAlbumSettings(doc, saved).fileNamePrefix, 'Lan - Minh_');
    // Without saved preferences: from the document's bleed.
    assert.deepEqual(['presetKey', 'bleedChoice'].map((k) => initialAlbumSettings({ bleedMm: 0, name: '' }, null)[k]), ['exact_size', 'none']);
    assert.deepEqual(['presetKey', 'bleedChoice', 'customBleedMm'].map((k) => initialAlbumSettings({ bleedMm: 4, name: '' }, null)[k]), [null, 'custom', 4]);
    for (const bad of ['{', '[]', JSON.stringify({ ...saved, scope: 'some' }), JSON.stringify({ ...saved, format: 'tiff' }), JSON.stringify({ ...saved, bleedChoice: '4' })]) {
      assert.equal(readAlbumPrefs(new FakeStorage({ [ALBUM_PREFS_KEY]: bad })), null, bad);
    }
  });

  it('keeps the last 20 social prefixes and drops one equal to the default', () => {
    const storage = new FakeStorage();
    for (let i = 0; i < 25; i += 1) writeSocialPrefs(storage, { scope: 'all', format: 'png', jpegQuality: 9 }, `doc-${i}`, `p${i}_`, 'default_');
    let prefs = readSocialPrefs(storage);
    assert.equal(Object.keys(prefs.prefixByDocId).length, 20);
    assert.equal(prefs.prefixByDocId['doc-24'], 'p24_');
    assert.equal(prefs.prefixByDocId['doc-4'], undefined);
    writeSocialPrefs(storage, { scope: 'all', format: 'png', jpegQuality: 9 }, 'doc-24', 'default_', 'default_');
    prefs = readSocialPrefs(storage);
    assert.equal(prefs.prefixByDocId['doc-24'], undefined);
    assert.deepEqual([prefs.scope, prefs.format, prefs.jpegQuality], ['all', 'png', 9]);
    assert.deepEqual(readSocialPrefs(new FakeStorage({ [SOCIAL_PREFS_KEY]: '{' })), { scope: null, format: 'jpeg', jpegQuality: 12, prefixByDocId: {} });
  });
});

describe('export error texts', () => {
  const doc = { spreads: [{ id: 's1', nodes: [{ id: 'n1', name: 'Glow heart' }] }] };
  it('turns each kind of error into its sentence, technical details and jump', () => {
    const render = Object.assign(new Error('too big'), { name: 'RenderError', code: 'effectTooLarge', nodeId: 'n1' });
    const other = Object.assign(new Error('Cannot allocate a 9×9 px canvas'), { name: 'RenderError', code: 'canvasUnavailable' });
    const unknown = 'The export stopped because of an unexpected error: try again, and send the Details to support if it happens again';
    const cases = [
      [render, 'The effect of layer "Glow heart" is too large at print resolution to be reproduced: make the layer smaller or lower the DPI', null, { spreadId: 's1', nodeId: 'n1' }],
      [other, 'Could not render the page', 'canvasUnavailable: Cannot allocate a 9×9 px canvas', null],
      [Object.assign(new Error(''), { name: 'PsdTooLargeError', bytes: 5 * 2 ** 30 + 1 }), 'The PSD would be about 5121 MB, over the 4096 MB limit of the file writer; lower the DPI or export this page as JPG', null, null],
      // Over a limit a byte short of 2 GiB: the two numbers never read the same.
      [Object.assign(new Error(''), { name: 'PsdTooLargeError', bytes: 2 ** 31, limitBytes: 2 ** 31 - 1 }), 'The PSD would be about 2048 MB, over the 2047 MB limit of the file writer; lower the DPI or export this page as JPG', null, null],
      [Object.assign(new Error(''), { name: 'FontReadyError', faces: [{ family: 'Lora', weight: 700, italic: true }, { family: 'Inter', weight: 400 }] }),
        'Embedded fonts did not draw in time while rendering: "Lora" 700 italic, "Inter" 400. The export stopped instead of printing a substitute font; export again', null, null],
      [new NativeError('export_write_image', 'already_exists', 'x exists'), 'A file already exists; exports never overwrite older files', 'already_exists: x exists', null],
      [new NativeError('export_begin', 'desktop_only', 'export_begin is only available in the desktop app'), 'Only available in the Nubo Album app on this computer', 'desktop_only: export_begin is only available in the desktop app', null],
      // The PSD's open step without an editor names what is missing, not the core's words.
      [new NativeError('open_in_photoshop', 'not_found', 'No application opens PSD files: /x/a.psd'),
        'Photoshop or another PSD editor is not installed: the PSD was saved; install an editor to open it', 'not_found: No application opens PSD files: /x/a.psd', null],
      // An editor that started and closed at once is named; one that could not be started keeps the general sentence.
      [new NativeError('open_in_photoshop', 'external_tool', 'GNU Image Manipulation Program started but closed at once (exit status: 1) without opening /x/a.psd'),
        'GNU Image Manipulation Program started but closed at once without opening the PSD: the PSD was saved; open it from the export folder, or check what GNU Image Manipulation Program reports when opened on its own',
        'external_tool: GNU Image Manipulation Program started but closed at once (exit status: 1) without opening /x/a.psd', null],
      [new NativeError('open_in_photoshop', 'external_tool', 'Photoshop or another PSD editor could not open /x/a.psd: Krita: Failed to execute child process'),
        'Could not open the external application: check that it is installed', 'external_tool: Photoshop or another PSD editor could not open /x/a.psd: Krita: Failed to execute child process', null],
      // A code without an export sentence falls back to the general table, never to the raw text.
      [new NativeError('export_begin', 'unreachable', 'w'), FAILURE_SENTENCES.en.unreachable, 'unreachable: w', null],
      [new NativeError('export_begin', 'weird', 'w'), FAILURE_SENTENCES.en.other, 'weird: w', null],
      [new Error('plain'), unknown, 'plain', null],
      [Object.assign(new Error('No files were exported'), { shown: true }), 'No files were exported', null, null],
      [new Error(''), unknown, null, null],
    ];
    for (const [error, message, details, jump] of cases) assert.deepEqual(exportErrorMessage(error, 'en', doc), { message, details, jump }, message);
    assert.deepEqual(exportErrorMessage([new Error('a'), render], 'en', doc).jump, { spreadId: 's1', nodeId: 'n1' });
    assert.deepEqual(exportErrorMessage([new Error('a'), new Error('b')], 'en', doc), { message: `${unknown} · ${unknown}`, details: 'a\nb', jump: null });
    assert.match(exportErrorMessage(new NativeError('x', 'io', 'disk'), 'vi', doc).message, /^Lỗi đọc hoặc ghi đĩa/);
    assert.match(exportErrorMessage(new NativeError('open_in_photoshop', 'external_tool', 'Krita started but closed at once (signal: 11 (SIGSEGV)) without opening /x/a.psd'), 'vi', doc).message,
      /^Krita đã khởi động nhưng đóng ngay mà không mở tệp PSD/);
  });

  it('ships no macOS words in either language', () => {
    const texts = [];
    const walk = (v) => {
      if (typeof v === 'string') texts.push(v);
      else if (typeof v === 'function') texts.push(String(v('X', 'Y', 'Z')), String(v({ dpi: 1, subject: 'S', name: 'N', faces: 'F', family: 'F', mb: 1, limit: 2, widthPx: 1, heightPx: 2, spreadCount: 3, w: 1, h: 2, pw: 3, ph: 4 })));
      else if (v && typeof v === 'object') Object.values(v).forEach(walk);
    };
    walk(exportTextTable);
    for (const t of texts) assert.doesNotMatch(t, MAC_WORDS, t);
    assert.equal(exportTextTable.en.dialog.reveal, 'Show in folder');
  });
});
