import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { NativeError } from '../../src/invoke-core/native-error.js';
import { DocumentMigrationError } from '../../src/document/errors.js';
import { failureCode } from '../../src/persistence/errors.js';
import { backupProjectOf, cleanProjectFileName, defaultProjectFileName, withProjectExtension } from '../../src/persistence/paths.js';

describe('backup paths', () => {
  it('recognises backups by name and folder', () => {
    const decomposed = 'Sao lu\u031bu Nubo'.normalize('NFD');
    const cases = [
      ['/a/Sao lưu Nubo/Wedding.backup-3.nubo', '/a/Wedding.nubo'],
      ['/a/Sao lưu Nubo/Wedding.BACKUP-12.NUBO', '/a/Wedding.nubo'],
      ['/a/Sao lưu Nubo/a.b.backup-1.nubo', '/a/a.b.nubo'],
      [`/a/${decomposed}/W.backup-1.nubo`, '/a/W.nubo'],
      ['/Sao lưu Nubo/W.backup-1.nubo', '/W.nubo'],
      ['/a/Sao lưu Nubo/Wedding.nubo', null],
      ['/a/Sao lưu Nubo/Wedding.backup-x.nubo', null],
      ['/a/Backups/Wedding.backup-3.nubo', null],
      ['/a/sao lưu nubo/Wedding.backup-3.nubo', null],
    ];
    for (const [path, project] of cases) {
      assert.equal(backupProjectOf(path)?.projectPath ?? null, project, path);
    }
  });
});

describe('save dialog names', () => {
  it('cleans names and falls back to the couple, then "Album"', () => {
    assert.equal(defaultProjectFileName({ name: '  Tiệc cưới  ' }), 'Tiệc cưới');
    assert.equal(defaultProjectFileName({ name: '', groomName: 'Minh', brideName: 'Ngọc' }), 'Minh & Ngọc');
    assert.equal(defaultProjectFileName({ name: '', groomName: '', brideName: 'Ngọc' }), 'Ngọc');
    assert.equal(defaultProjectFileName({}), 'Album');
    assert.equal(cleanProjectFileName('..a/b\\c:d\u0001e\u007f'), 'a-b-c-d-e-');
    assert.equal(cleanProjectFileName('...'), 'Album');
    assert.equal(cleanProjectFileName('x'.repeat(130) + ' y').length, 120);
    assert.equal(withProjectExtension('/a/b'), '/a/b.nubo');
    assert.equal(withProjectExtension('/a/b.NUBO'), '/a/b.NUBO');
  });
});

describe('failure codes', () => {
  it('maps each kind of failure to its code', () => {
    const syntax = (() => { try { JSON.parse('{'); } catch (e) { return e; } })();
    const cases = [
      [new DocumentMigrationError('newerSchemaVersion', 'newer'), 'newerSchemaVersion', 'newer'],
      [syntax, 'corrupt_archive', syntax.message],
      [new NativeError('c', 'path_rejected', 'no'), 'path_rejected', 'no'],
      [new NativeError('c', 'io', ''), 'io', 'io'],
      [new TypeError('boom'), 'internal', 'boom'],
      ['text', 'internal', 'text'],
    ];
    for (const [error, code, message] of cases) assert.deepEqual(failureCode(error), { code, message });
  });
});
