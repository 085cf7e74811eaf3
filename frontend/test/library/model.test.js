// The library's pure logic: search folding, sorting, folder counts, the
// selection model, the enabled actions and the texts made from numbers.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  actionStates,
  arrowSelection,
  backupSizeText,
  checkName,
  clickSelection,
  displayName,
  emptySelection,
  itemMetaText,
  filterItems,
  folderCounts,
  libraryFromListing,
  marqueeSelection,
  nameCollator,
  pageSizeText,
  pruneSelection,
  shownFolderId,
  sortItems,
  trashCandidates,
} from '../../src/library/model.js';

const entry = (path, extra = {}) => ({
  path,
  name: '',
  groomName: '',
  brideName: '',
  pageWidthMm: 250,
  pageHeightMm: 350,
  spreadCount: 12,
  modifiedMs: 1000,
  thumbnailPath: null,
  folderId: null,
  exists: true,
  ...extra,
});
const items = (...entries) => libraryFromListing({ projects: entries, folders: [] }, (p) => `asset:${p}`).projects;
const paths = (list) => list.map((i) => i.path);

describe('search', () => {
  const all = items(
    entry('/a/1.nubo', { name: 'Cưới Minh', brideName: 'Nguyễn Ngọc Ánh' }),
    entry('/a/2.nubo', { name: 'Lễ hỏi', groomName: 'Trần Văn Dũng' }),
    entry('/a/3.nubo', { name: 'Album Đức & Hà' }),
    entry('/a/4.nubo', { name: 'Pre-wedding ĐÀ LẠT', folderId: 'f1' }),
  );
  const cases = [
    ['ngoc', ['/a/1.nubo']],
    ['dung', ['/a/2.nubo']],
    ['duc', ['/a/3.nubo']],
    ['  NGỌC ánh ', ['/a/1.nubo']],
    ['da lat', ['/a/4.nubo']],
    ['đà', ['/a/4.nubo']],
    ['minh ngoc', []],
    ['', ['/a/1.nubo', '/a/2.nubo', '/a/3.nubo', '/a/4.nubo']],
  ];
  for (const [search, want] of cases) {
    test(`"${search}" finds ${want.length ? want.join(', ') : 'nothing'}`, () => {
      assert.deepEqual(paths(filterItems(all, { search })), want);
    });
  }

  test('the folder filter comes first; a folder that no longer exists shows all projects', () => {
    assert.deepEqual(paths(filterItems(all, { folderId: 'f1', search: 'a' })), ['/a/4.nubo']);
    assert.equal(shownFolderId('f1', [{ id: 'f1' }]), 'f1');
    assert.equal(shownFolderId('gone', [{ id: 'f1' }]), null);
  });
});

describe('sort', () => {
  const all = items(
    entry('/p/10.nubo', { name: 'Album 10', modifiedMs: 300 }),
    entry('/p/2.nubo', { name: 'Album 2', modifiedMs: 100 }),
    entry('/p/b.nubo', { name: 'album 2', modifiedMs: 200 }),
    entry('/p/z.nubo', { name: 'Ánh', modifiedMs: undefined }),
  );
  const collator = nameCollator('vi');
  const cases = [
    // Same name in another case: base sensitivity makes them equal, newest first.
    ['nameAsc', ['/p/b.nubo', '/p/2.nubo', '/p/10.nubo', '/p/z.nubo']],
    ['nameDesc', ['/p/z.nubo', '/p/10.nubo', '/p/b.nubo', '/p/2.nubo']],
    ['recent', ['/p/10.nubo', '/p/b.nubo', '/p/2.nubo', '/p/z.nubo']],
    // A missing modification time counts as 0: oldest of all.
    ['oldest', ['/p/z.nubo', '/p/2.nubo', '/p/b.nubo', '/p/10.nubo']],
  ];
  for (const [sort, want] of cases) {
    test(`${sort}: Album 2 before Album 10 by number, ties by time`, () => {
      assert.deepEqual(paths(sortItems(all, sort, collator)), want);
    });
  }

  test('equal times fall back to the name in numeric order', () => {
    const same = items(entry('/x/10', { name: 'Album 10' }), entry('/x/9', { name: 'Album 9' }));
    assert.deepEqual(paths(sortItems(same, 'recent', nameCollator('en'))), ['/x/9', '/x/10']);
  });
});

test('folder counts: all projects and each folder; projects of unknown folders count only under all', () => {
  const all = items(entry('/1', { folderId: 'a' }), entry('/2', { folderId: 'a' }), entry('/3', { folderId: 'gone' }), entry('/4'));
  assert.deepEqual(folderCounts(all, [{ id: 'a' }, { id: 'b' }]), { all: 4, byFolder: { a: 2, b: 0 } });
});

test('items: thumbnail as an asset URL only when there is one; names fall back to the couple, then the file', () => {
  const [withThumb, couple, bare] = items(
    entry('/t/a.nubo', { thumbnailPath: '/cache/thumbs/a.png', name: 'Kỷ niệm' }),
    entry('/t/b.nubo', { groomName: 'Minh', brideName: 'Ngọc' }),
    entry('/t/Cưới.nubo', { pageWidthMm: 305, pageHeightMm: null }),
  );
  assert.equal(withThumb.thumbnailUrl, 'asset:/cache/thumbs/a.png');
  assert.equal(couple.thumbnailUrl, null);
  assert.deepEqual([displayName(withThumb), displayName(couple), displayName(bare)], ['Kỷ niệm', 'Minh & Ngọc', 'Cưới']);
  assert.equal(pageSizeText(withThumb), '25 × 35 cm');
  assert.equal(pageSizeText(items(entry('/s', { pageWidthMm: 305, pageHeightMm: 200 }))[0]), '30.5 × 20 cm');
  assert.equal(pageSizeText(bare), '');
});

test('each kind of project shows its kind, size and counts in the words of the editor, plurals right', async () => {
  const { libraryTexts } = await import('../../src/library/texts.js');
  const album = { kind: 'album', innerSpreadCount: 10, postCount: 0, sceneCount: 0, spreadCount: 12 };
  const cases = [
    // entry fields, English, Vietnamese
    [album, 'Album · 25 × 35 cm · 20 pages', 'Album · 25 × 35 cm · 20 trang'],
    [{ ...album, innerSpreadCount: 0, spreadCount: 2 }, 'Album · 25 × 35 cm · 0 pages', 'Album · 25 × 35 cm · 0 trang'],
    [{ kind: 'social', innerSpreadCount: 0, postCount: 1, frameWidthPx: 1080, frameHeightPx: 1350, spreadCount: 1 },
      'Social · 1080 × 1350 px · 1 post', 'Mạng xã hội · 1080 × 1350 px · 1 bài đăng'],
    [{ kind: 'social', postCount: 3, spreadCount: 4 }, 'Social · 3 posts', 'Mạng xã hội · 3 bài đăng'],
    [{ kind: 'slideshow', sceneCount: 1, frameWidthPx: 1920, frameHeightPx: 1080, spreadCount: 0 },
      'Slideshow · 1920 × 1080 px · 1 scene', 'Trình chiếu · 1920 × 1080 px · 1 cảnh'],
    [{ kind: 'slideshow', sceneCount: 12, spreadCount: 0 }, 'Slideshow · 12 scenes', 'Trình chiếu · 12 cảnh'],
    // Written before the library kept the kind: size and spreads as they were.
    [{ spreadCount: 1 }, '25 × 35 cm · 1 spread', '25 × 35 cm · 1 trang đôi'],
    [{ kind: 'poster', spreadCount: 12 }, '25 × 35 cm · 12 spreads', '25 × 35 cm · 12 trang đôi'],
  ];
  for (const [fields, en, vi] of cases) {
    const [item] = items(entry('/k.nubo', fields));
    assert.equal(itemMetaText(item, libraryTexts.en), en);
    assert.equal(itemMetaText(item, libraryTexts.vi), vi);
  }
});

describe('selection', () => {
  const order = ['a', 'b', 'c', 'd', 'e', 'f', 'g'];

  test('click, Ctrl click and Shift click (with Ctrl adding the range)', () => {
    let s = clickSelection(emptySelection, 'b', {}, order);
    assert.deepEqual(s, { keys: ['b'], anchor: 'b', focus: 'b' });
    s = clickSelection(s, 'e', { range: true }, order);
    assert.deepEqual(s, { keys: ['b', 'c', 'd', 'e'], anchor: 'b', focus: 'e' });
    s = clickSelection(s, 'c', { toggle: true }, order);
    assert.deepEqual(s.keys, ['b', 'd', 'e']);
    assert.equal(s.anchor, 'c');
    s = clickSelection(s, 'g', { toggle: true, range: true }, order);
    assert.deepEqual(s.keys, ['b', 'd', 'e', 'c', 'f', 'g']);
    // Shift click without an anchor selects the one item.
    assert.deepEqual(clickSelection(emptySelection, 'd', { range: true }, order).keys, ['d']);
  });

  test('arrows: grid moves by one sideways and by the first row up and down; the list by one', () => {
    const at = (focus) => ({ keys: [focus], anchor: focus, focus });
    const grid = { view: 'grid', columns: 3 };
    const cases = [
      ['b', 'ArrowRight', grid, 'c'],
      ['b', 'ArrowLeft', grid, 'a'],
      ['b', 'ArrowDown', grid, 'e'],
      ['e', 'ArrowUp', grid, 'b'],
      ['b', 'ArrowUp', grid, 'b'],
      // Down from the middle row into a last row of one: its only item.
      ['e', 'ArrowDown', grid, 'g'],
      ['g', 'ArrowDown', grid, 'g'],
      ['a', 'ArrowLeft', grid, 'a'],
      ['b', 'ArrowDown', { view: 'list' }, 'c'],
      ['b', 'ArrowRight', { view: 'list' }, 'b'],
    ];
    for (const [from, key, opts, want] of cases) {
      assert.equal(arrowSelection(at(from), key, opts, order).focus, want, `${from} ${key} ${opts.view}`);
    }
    assert.equal(arrowSelection(emptySelection, 'ArrowDown', grid, order).focus, 'a');
  });

  test('Shift arrows extend from the anchor', () => {
    let s = { keys: ['b'], anchor: 'b', focus: 'b' };
    s = arrowSelection(s, 'ArrowDown', { view: 'grid', columns: 3, extend: true }, order);
    assert.deepEqual(s, { keys: ['b', 'c', 'd', 'e'], anchor: 'b', focus: 'e' });
    s = arrowSelection(s, 'ArrowLeft', { view: 'grid', columns: 3, extend: true }, order);
    assert.deepEqual(s.keys, ['b', 'c', 'd']);
  });

  test('marquee adds to the earlier selection only with a modifier; hidden items leave the selection', () => {
    const before = { keys: ['a'], anchor: 'a', focus: 'a' };
    assert.deepEqual(marqueeSelection(before, ['c', 'd'], false).keys, ['c', 'd']);
    assert.deepEqual(marqueeSelection(before, ['c', 'a'], true).keys, ['a', 'c']);
    const pruned = pruneSelection({ keys: ['a', 'c', 'x'], anchor: 'x', focus: 'c' }, order);
    assert.deepEqual(pruned, { keys: ['a', 'c'], anchor: null, focus: 'c' });
    const same = { keys: ['a'], anchor: 'a', focus: 'a' };
    assert.equal(pruneSelection(same, order), same);
  });
});

describe('item actions', () => {
  const [open, other, missing] = items(entry('/p/open.nubo'), entry('/p/other.nubo'), entry('/p/gone.nubo', { exists: false }));
  const on = (list, openPath = '/p/open.nubo', desktop = true) =>
    Object.entries(actionStates(list, { desktop, openPath })).filter(([, v]) => v).map(([k]) => k);

  test('the open project can be opened, duplicated, moved, shown and backed up, never renamed, removed or trashed', () => {
    assert.deepEqual(on([open]), ['open', 'duplicate', 'move', 'reveal', 'backups']);
    assert.deepEqual(on([open, other]), ['duplicate', 'move']);
    assert.deepEqual(on([other]), ['open', 'rename', 'duplicate', 'move', 'reveal', 'backups', 'forget', 'trash']);
  });

  test('a missing file can only be moved, removed from the list or have its backups listed', () => {
    assert.deepEqual(on([missing]), ['move', 'backups', 'forget']);
    assert.deepEqual(on([missing, other]), ['move', 'forget']);
  });

  test('outside the desktop app only Open remains; nothing without a selection', () => {
    assert.deepEqual(on([other], null, false), ['open']);
    assert.deepEqual(on([]), []);
  });

  test('Delete offers only existing projects that are not open', () => {
    assert.deepEqual(paths(trashCandidates([open, other, missing], '/p/open.nubo')), ['/p/other.nubo']);
  });
});

test('names: trimmed, required, at most 120 characters (a Vietnamese letter counts once)', () => {
  assert.deepEqual(checkName('  Cưới Ánh  '), { value: 'Cưới Ánh', error: null });
  assert.equal(checkName('   ').error, 'nameRequired');
  assert.equal(checkName('ễ'.repeat(120)).error, null);
  assert.equal(checkName('a'.repeat(121)).error, 'nameTooLong');
});

test('backup sizes: whole KB below 1 MiB (at least 1), MB with one decimal above', () => {
  const cases = [
    [0, 'en', '1 KB'],
    [300, 'en', '1 KB'],
    [1024 * 1023, 'en', '1023 KB'],
    [1024 * 1024, 'en', '1.0 MB'],
    [1024 * 1024 * 2.46, 'en', '2.5 MB'],
    [1024 * 1024 * 2.46, 'vi', '2,5 MB'],
  ];
  for (const [bytes, locale, want] of cases) assert.equal(backupSizeText(bytes, locale), want, `${bytes} ${locale}`);
});

test('text tables: the same keys in both languages, every text filled, no macOS words', async () => {
  const { libraryTexts, codeText } = await import('../../src/library/texts.js');
  const { MAC_WORDS } = await import('../../src/i18n/platform-words.js');
  assert.deepEqual(Object.keys(libraryTexts.vi).sort(), Object.keys(libraryTexts.en).sort());
  for (const locale of ['vi', 'en']) {
    for (const [key, value] of Object.entries(libraryTexts[locale])) {
      // Counts are functions of the number.
      const texts = typeof value === 'function' ? [value(1), value(2)] : [value];
      for (const text of texts) {
        assert.ok(typeof text === 'string' && text.trim() !== '', `${locale}.${key}`);
        assert.doesNotMatch(text, MAC_WORDS, `${locale}.${key}`);
      }
    }
  }
  assert.equal(libraryTexts.en.actionReveal, 'Show in folder');
  assert.equal(libraryTexts.en.trashBody, 'The .nubo files go to the Trash and can be restored with “Restore”.');
  assert.deepEqual(
    [libraryTexts.vi.newAlbum, libraryTexts.vi.quickAlbum, libraryTexts.vi.allProjects, libraryTexts.vi.duplicateName, libraryTexts.vi.backupSlot],
    ['Album mới', 'Dàn nhanh', 'Tất cả dự án', '{name} (bản sao)', 'Bản {slot}'],
  );
  assert.doesNotMatch(codeText('external_tool', 'en'), MAC_WORDS);
  assert.equal(codeText('no_such_code', 'en'), 'Something unexpected went wrong.');
});
