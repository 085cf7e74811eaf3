import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { mainTable, fillText, formatText, linuxText, MAC_WORDS, dateLocaleTag, numberLocaleTag, pickLocale } from '../../src/i18n/index.js';
import { preferencesTexts } from '../../src/i18n/preferences-texts.js';
import { commandTexts } from '../../src/commands/texts.js';
import { gradingTexts } from '../../src/color/texts.js';

const TABLES = { main: mainTable, preferences: preferencesTexts, commands: commandTexts, grading: gradingTexts };

function shape(value) {
  if (typeof value === 'function') return 'function';
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.keys(value).sort().map((k) => [k, shape(value[k])]));
  }
  return typeof value;
}

function texts(value, out = []) {
  if (typeof value === 'string') out.push(value);
  else if (typeof value === 'function') out.push(String(value(2)), String(value(1)));
  else if (value && typeof value === 'object') for (const v of Object.values(value)) texts(v, out);
  return out;
}

describe('text tables', () => {
  for (const [name, table] of Object.entries(TABLES)) {
    test(`${name}: Vietnamese and English have the same keys, nested alike`, () => {
      assert.deepEqual(shape(table.vi), shape(table.en));
    });
    test(`${name}: no text names a macOS service or key`, () => {
      for (const locale of ['vi', 'en']) {
        for (const text of texts(table[locale])) assert.doesNotMatch(text, MAC_WORDS, `${locale}: ${text}`);
      }
    });
    test(`${name}: no text is empty`, () => {
      for (const text of texts(table.vi).concat(texts(table.en))) assert.notEqual(text.trim(), '');
    });
  }

  test('the main table holds the shared texts the screens name', () => {
    assert.equal(mainTable.en.appName, 'NUBO ALBUM');
    assert.equal(mainTable.vi.appName, 'NUBO ALBUM');
    assert.equal(mainTable.vi.moduleSocial, 'Mạng xã hội');
    assert.equal(mainTable.en.commonDismiss, 'Dismiss notification');
    assert.equal(Object.keys(mainTable.en).filter((k) => k.startsWith('history')).length, 38);
    assert.equal(mainTable.vi.documentErrorNewerVersion, 'Tệp này được tạo bởi phiên bản Nubo mới hơn');
  });

  test('plural texts are functions of the count', () => {
    assert.equal(formatText(mainTable.en.statusPhotos, 1), '1 photo');
    assert.equal(formatText(mainTable.en.statusPhotos, 3), '3 photos');
  });
});

describe('placeholders', () => {
  test('a placeholder without a value stays as written', () => {
    assert.equal(fillText('From {old} to {new}', { old: '30 × 30 cm' }), 'From 30 × 30 cm to {new}');
  });
  test('values are written as text; names are letters, digits and underscore', () => {
    assert.equal(fillText('{n_1} ảnh, {n-2}', { n_1: 0, 'n-2': 'x' }), '0 ảnh, {n-2}');
    assert.equal(formatText('Hoàn tác: {label}', { label: 'Thêm lớp' }), 'Hoàn tác: Thêm lớp');
  });
  test('inherited names are not values', () => {
    assert.equal(fillText('{toString}', {}), '{toString}');
  });
});

describe('locales and Linux words', () => {
  test('date and number formats per locale', () => {
    assert.deepEqual([dateLocaleTag('vi'), dateLocaleTag('en'), numberLocaleTag('vi'), numberLocaleTag('en')], ['vi-VN', 'en-GB', 'vi-VN', 'en-US']);
    assert.equal(pickLocale({ vi: 1, en: 2 }, 'fr'), 1);
  });
  const table = [
    ['en', 'Also switches the language of the macOS menu bar.', 'Also switches the language of the menu bar.'],
    ['en', 'Choose the AI service, its access key (kept in the macOS Keychain) and the model.', 'Choose the AI service, its access key (kept in the system keyring) and the model.'],
    ['en', 'Show in Finder', 'Show in folder'],
    ['en', 'Move to macOS Trash', 'Move to Trash'],
    ['en', 'Put Back', 'Restore'],
    ['en', 'Neither Codex nor Claude Code is on this Mac.', 'Neither Codex nor Claude Code is on this computer.'],
    ['en', 'Press ⌘S', 'Press Ctrl+S'],
    ['vi', 'Chưa chuyển được khóa AI cũ vào Keychain.', 'Chưa chuyển được khóa AI cũ vào kho khóa hệ thống.'],
    ['vi', 'AI trên máy Mac này', 'AI trên máy tính này'],
  ];
  for (const [locale, mac, linux] of table) {
    test(`${locale}: ${mac}`, () => assert.equal(linuxText(mac, locale), linux));
  }
});

describe('Mac keys in the shipped sources', () => {
  // Key glyphs of the Mac keyboard read as Ctrl and Alt here. A text table
  // that forgets to pass through the replacement table shows them as they
  // are, so no source outside that table may carry one except in a comment.
  test('no front-end source shows ⌘ or ⌥ outside a comment', async () => {
    const { readdir, readFile } = await import('node:fs/promises');
    const { fileURLToPath } = await import('node:url');
    const root = fileURLToPath(new URL('../../src/', import.meta.url));
    const files = (await readdir(root, { recursive: true })).filter((f) => /\.(js|jsx)$/u.test(f) && !f.endsWith('platform-words.js'));
    const found = [];
    for (const file of files) {
      const code = (await readFile(root + file, 'utf8')).replace(/\/\*[\s\S]*?\*\//gu, '').replace(/^\s*\/\/.*$/gmu, '');
      for (const line of code.split('\n')) if (/[⌘⌥]/u.test(line)) found.push(`${file}: ${line.trim()}`);
    }
    assert.deepEqual(found, []);
  });
});
