import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { MAC_WORDS } from '../../src/i18n/platform-words.js';
import { codeText, leaveDialogTexts, noticeText, saveIndicatorTexts, sessionTexts } from '../../src/session/texts.js';

const keysOf = (table) => Object.keys(table).sort();

describe('project session texts', () => {
  it('both languages have the same keys and no text names macOS services', () => {
    assert.deepEqual(keysOf(sessionTexts.vi), keysOf(sessionTexts.en));
    assert.deepEqual(keysOf(sessionTexts.vi.codes), keysOf(sessionTexts.en.codes));
    for (const locale of ['vi', 'en']) {
      for (const text of [...Object.values(sessionTexts[locale]), ...Object.values(sessionTexts[locale].codes)]) {
        if (typeof text === 'string') assert.doesNotMatch(text, MAC_WORDS, text);
      }
    }
  });

  it('a code without a text of its own reads as the unexpected failure; failures name their reason', () => {
    assert.equal(codeText('newerSchemaVersion', 'en'), 'This file was made by a newer Nubo Album. Please update the app.');
    assert.equal(codeText('contract_violation', 'en'), 'Something unexpected went wrong.');
    assert.equal(codeText('other', 'vi'), 'Đã xảy ra lỗi không mong muốn.');
    assert.equal(codeText('toString', 'en'), 'Something unexpected went wrong.');
    assert.equal(noticeText('saveFailed', { code: 'io' }, 'vi'), 'Không lưu được dự án: Lỗi đọc ghi đĩa.');
    assert.equal(noticeText('backupCopied', { code: 'io' }, 'en'), 'The backup was saved as a new project.');
  });

  it('the leave dialog follows its reason; without a name the album is untitled; without a good save all is lost', () => {
    const cases = [
      ['quit', 'Lan', 'Nubo saves “Lan” before quitting, but this save failed: Disk read/write error.', 'Quit anyway'],
      ['close', '  ', 'Nubo saves “Untitled album” before closing it, but this save failed: Disk read/write error.', 'Close anyway'],
      ['switch', null, 'Nubo saves “Untitled album” before opening another project, but this save failed: Disk read/write error.', 'Open the other project anyway'],
    ];
    for (const [reason, name, body, anyway] of cases) {
      const t = leaveDialogTexts({ reason, code: 'io', lastSavedAtMs: null }, name, 'en');
      assert.deepEqual([t.body, t.anyway, t.loss], [body, anyway, 'If you continue anyway, every unsaved change to this album will be lost.']);
    }
    const since = leaveDialogTexts({ reason: 'quit', code: 'not_found', lastSavedAtMs: Date.UTC(2026, 0, 1, 8, 30) }, 'Lan', 'vi');
    assert.match(since.loss, /^Nếu vẫn tiếp tục, mọi thay đổi từ lần lưu thành công gần nhất lúc \d\d:\d\d sẽ mất\.$/);
    assert.equal(since.anyway, 'Vẫn thoát');
  });

  it('the save indicator: error text first, else no file, else the save time, else the hint; then the backup and library notes', () => {
    const base = { filePath: '/p/A.nubo', lastError: null, backupError: null, backupNote: null, lastSavedAtMs: null, indexWarning: null };
    const cases = [
      ['error', { lastError: { code: 'io' } }, 'Save failed', 'Disk read/write error.'],
      ['dirty', { filePath: null }, 'Unsaved', 'No project file yet'],
      ['dirty', {}, 'Unsaved', 'Save now'],
      ['saving', {}, 'Saving…', ''],
      ['dirty', { backupError: { code: 'not_found' }, backupNote: 'notInLibrary' }, 'Unsaved',
        'Save now · Could not write a backup: File or folder not found (the drive may have been unplugged, or the original project file no longer holds its embedded files). · No automatic backups: the project is not in the project library'],
      ['dirty', { backupNote: 'isBackup', indexWarning: 'index locked' }, 'Unsaved',
        'Save now · This file is inside a backup folder; Nubo does not back it up again · Saved, but the project library could not be updated'],
    ];
    for (const [status, patch, label, tooltip] of cases) {
      assert.deepEqual(
        (({ label: l, tooltip: t }) => [l, t])(saveIndicatorTexts(status, { ...base, ...patch }, 'en')),
        [label, tooltip],
        `${status} ${JSON.stringify(patch)}`,
      );
    }
    assert.match(saveIndicatorTexts('saved', { ...base, lastSavedAtMs: 0 }, 'en').tooltip, /^Saved at \d\d:\d\d$/);
  });
});
