// Photo rules without a screen: names, assets, duplicates, client codes,
// culling edits, filters and the grid's layout.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  isPhotoFileName, newImportJobId, isImportJobId, photoToAsset, dedupeAssets, setRatingCommand, toggleRejectCommand, toggleClientPickCommand,
  pickBestCommand, applyClientPicksCommand, setColorLabelCommand, filterPhotos, usageFilterCounts, sourceFolders, photosTabList, gridLayout,
  visibleRows, formatFileSize, clickSelection, DEFAULT_QUERY, removablePhotos, proxyNeighbours, trackedOriginals, photoUsageCounts, usesOf,
} from '../../src/photos/model.js';
import { photoTextsFor } from '../../src/photos/texts.js';
import { removePhotos } from '../../src/document/commands/spreads.js';
import { createDocument } from '../../src/document/model.js';
import { parseClientCodes, matchClientCodes, looseTokens } from '../../src/photos/codes.js';

const photo = (over = {}) => ({
  assetId: 'asset_1', name: 'IMG_1.jpg', originalPath: '/shoot/IMG_1.jpg', proxyPath: '/cache/p/1.jpg', thumbPath: '/cache/t/1.jpg',
  contentHash: 'h1', width: 6000, height: 4000, proxyWidth: 2000, proxyHeight: 1333, lastModifiedMs: 5, fileSizeBytes: 100,
  capturedAt: null, isBlackAndWhite: false, fromCache: false, decoder: 'native', ...over,
});
const asset = (id, over = {}) => ({ id, name: `${id}.jpg`, originalPath: `/shoot/${id}.jpg`, contentHash: `h-${id}`, width: 3, height: 2, rating: 0, ...over });
const run = (doc, command) => command.apply(doc);

describe('photo names and imported photos', () => {
  test('which names are photos', () => {
    const cases = [
      ['/a/IMG_1.JPG', true], ['/a/b.jpeg', true], ['x.Cr3', true], ['/a/b.heic', true], ['/a/b.rw2', true],
      ['/a/b.gif', false], ['/a/folder', false], ['/a/.jpg', false], ['/a/._IMG_1.jpg', false], ['/a/b.jpg.txt', false],
      ['/a/photo.tar.tiff', true], ['', false],
    ];
    for (const [path, want] of cases) assert.equal(isPhotoFileName(path), want, path);
  });

  test('job ids are import-{time}-{8 chars} within the allowed pattern', () => {
    const id = newImportJobId(1_700_000_000_000, () => 0.5);
    assert.match(id, /^import-[0-9a-z]+-[0-9a-z]{8}$/);
    assert.equal(isImportJobId(id), true);
    assert.equal(isImportJobId('bad id'), false);
    assert.equal(isImportJobId('x'.repeat(65)), false);
  });

  test('a rating of −1 means rejected at 0 stars; a label becomes the colour tag; nothing else leaks in', () => {
    const cases = [
      [{ rating: -1, colorLabel: 'green' }, { rating: 0, rejected: true, colorTag: 'green' }],
      [{ rating: 4 }, { rating: 4, rejected: false, colorTag: undefined }],
      [{}, { rating: 0, rejected: false, colorTag: undefined }],
      [{ rating: null, colorLabel: null }, { rating: 0, rejected: false, colorTag: undefined }],
    ];
    for (const [over, want] of cases) {
      const a = photoToAsset(photo(over));
      assert.deepEqual({ rating: a.rating, rejected: a.rejected, colorTag: a.colorTag }, want, JSON.stringify(over));
      assert.equal(a.id, 'asset_1');
      assert.equal(a.previewUrl, '');
      assert.equal('fromCache' in a || 'decoder' in a || 'capturedAt' in a, false);
    }
    assert.equal(photoToAsset(photo({ capturedAt: '2026-05-01T10:00:00' })).capturedAt, '2026-05-01T10:00:00');
  });

  test('duplicates by content hash, original path (NFC) or id; the first seen wins', () => {
    const existing = [asset('a')];
    const incoming = [
      asset('b', { contentHash: 'h-a' }), // a copy of a under another path
      asset('c', { originalPath: '/shoot/a.jpg'.normalize('NFD') }),
      asset('d'),
      asset('e', { contentHash: 'h-d' }), // a copy among the new ones
      asset('a', { contentHash: 'other', originalPath: '/x/a.jpg' }),
    ];
    const { unique, duplicates } = dedupeAssets(existing, incoming);
    assert.deepEqual(unique.map((x) => x.id), ['d']);
    assert.deepEqual(duplicates.map((d) => [d.asset.id, d.existing.id]), [['b', 'a'], ['c', 'a'], ['e', 'd'], ['a', 'a']]);
  });
});

describe('client photo codes', () => {
  test('reading codes: ranges, extensions, separators and repeats', () => {
    const cases = [
      ['078-080', ['078', '079', '080']],
      ['5-300', ['5-300']],
      ['5 – 7; 9', ['5', '6', '7', '9']],
      ['12..14', ['12', '13', '14']],
      ['DSC_1234.JPG, dsc_1234.arw\n"12",', ['DSC_1234', '12']],
      ['  ,, ;\n', []],
      ['9-5', ['9-5']],
    ];
    for (const [text, want] of cases) assert.deepEqual(parseClientCodes(text).terms, want, text);
    const repeated = parseClientCodes('12, 12, 0012, IMG.JPG, img');
    assert.deepEqual(repeated.repeated, [{ term: '12', count: 2 }, { term: 'IMG', count: 2 }]);
    assert.equal(repeated.total, 5);
  });

  const files = (...names) => names.map((n) => {
    const [folder, name] = n.includes('/') ? n.split('/') : ['shoot', n];
    return { id: `${folder}/${name}`, name, folder };
  });
  const rowsOf = (text, candidates, options) => {
    const { rows, notFound } = matchClientCodes(parseClientCodes(text).terms, candidates, options);
    return { rows: rows.map((r) => [r.candidate.id, r.checked, r.badge]), notFound };
  };

  test('matching edge cases', () => {
    const cases = [
      ['12 confident by digit group, 1234 only contains it', '12', files('DSC_0012.JPG', 'DSC_1234.JPG'),
        { rows: [['shoot/DSC_0012.JPG', true, 'multi'], ['shoot/DSC_1234.JPG', false, 'partial']], notFound: [] }],
      ['the RAW sibling of a matched JPEG is unchecked', 'DSC_1234.JPG', files('DSC_1234.ARW', 'DSC_1234.JPG'),
        { rows: [['shoot/DSC_1234.ARW', false, 'raw'], ['shoot/DSC_1234.JPG', true, null]], notFound: [] }],
      ['separators differ: a loose match, confident as the only file', 'dsc-1234', files('DSC_1234.jpg', 'DSC_9999.jpg'),
        { rows: [['shoot/DSC_1234.jpg', true, 'fuzzy']], notFound: [] }],
      ['O typed for 0 is a loose match', 'DSC_O012', files('DSC_0012.jpg'), { rows: [['shoot/DSC_0012.jpg', true, 'fuzzy']], notFound: [] }],
      ['a zero-led code: bounded only, no review, no loose', '0012', files('DSC_0012.jpg', 'DSC_10012.jpg'),
        { rows: [['shoot/DSC_0012.jpg', true, null]], notFound: [] }],
      ['a zero-led code with no bounded occurrence is not found', '0012', files('DSC_10012.jpg'), { rows: [], notFound: ['0012'] }],
      ['a range too wide matches nothing', '5-300', files('IMG_5.jpg', 'IMG_300.jpg'), { rows: [], notFound: ['5-300'] }],
      ['expanded ranges keep their zeros', '078-080', files('A_078.jpg', 'A_080.jpg'),
        { rows: [['shoot/A_078.jpg', true, null], ['shoot/A_080.jpg', true, null]], notFound: ['079'] }],
      ['one code in two folders needs review', 'IMG_7', files('day1/IMG_7.jpg', 'day2/IMG_7.jpg'),
        { rows: [['day1/IMG_7.jpg', true, 'multi'], ['day2/IMG_7.jpg', true, 'multi']], notFound: [] }],
      ['letters next to letters are not a bounded match', 'an', files('Anh.jpg', 'an_1.jpg'),
        { rows: [['shoot/Anh.jpg', false, 'partial'], ['shoot/an_1.jpg', true, 'multi']], notFound: [] }],
      ['Vietnamese names fold', 'Cô dâu 1', files('co dau 1.jpg'), { rows: [['shoot/co dau 1.jpg', true, null]], notFound: [] }],
    ];
    for (const [what, text, candidates, want] of cases) assert.deepEqual(rowsOf(text, candidates), want, what);
    assert.deepEqual(rowsOf('12', files('DSC_0012.JPG', 'DSC_1234.JPG', '12.jpg'), { exact: true }), { rows: [['shoot/12.jpg', true, null]], notFound: [] });
    assert.deepEqual(looseTokens('DSC_0012-b'), ['dsc', '12', 'b']);
  });
});

describe('culling edits', () => {
  const doc = () => ({ assets: [asset('a', { rating: 3 }), asset('b', { rejected: true }), asset('c', { clientPicked: true })], spreads: [] });

  test('ratings: 0–5 only, refused before anything changes; assets already at the value untouched', () => {
    for (const bad of [6, -1, 2.5, '3']) assert.throws(() => setRatingCommand(doc(), ['a'], bad), RangeError, String(bad));
    assert.throws(() => setRatingCommand(doc(), ['a'], 6), /Rating must be 0–5, got 6/);
    const d = doc();
    const next = run(d, setRatingCommand(d, ['a', 'b'], 3));
    assert.equal(next.assets[0], d.assets[0], 'unchanged asset kept');
    assert.equal(next.assets[1].rating, 3);
    const cmd = setRatingCommand(d, ['a'], 0);
    assert.equal(cmd.label, 'historyEditPhotos');
    assert.deepEqual(cmd.revert(run(d, cmd)).assets, d.assets);
  });

  test('reject, client pick, colour, pick best and client picks', () => {
    const d = doc();
    assert.deepEqual(run(d, toggleRejectCommand(d, ['a', 'b'])).assets.map((x) => Boolean(x.rejected)), [true, true, false]);
    assert.deepEqual(run(d, toggleRejectCommand(d, ['b'])).assets.map((x) => Boolean(x.rejected)), [false, false, false]);
    const picked = run(d, toggleClientPickCommand(d, ['b', 'c'])).assets;
    assert.deepEqual(picked.map((x) => [Boolean(x.clientPicked), Boolean(x.rejected)]), [[false, false], [true, false], [true, false]]);
    assert.equal('clientPicked' in run(d, toggleClientPickCommand(d, ['c'])).assets[2], false);
    assert.equal(run(d, setColorLabelCommand(d, ['a'], 'red')).assets[0].colorTag, 'red');
    assert.equal('colorTag' in run(d, setColorLabelCommand(d, ['a'], null)).assets[0], false);
    const three = { assets: [asset('x'), asset('y'), asset('z', { rejected: true })], spreads: [] };
    const best = run(three, pickBestCommand(three, 'y', ['x', 'y', 'z'])).assets;
    assert.deepEqual(best.map((x) => [x.rating, Boolean(x.rejected)]), [[0, true], [5, false], [0, true]]);
    assert.equal(best[2], three.assets[2], 'an already rejected photo is left as it was');
    const applied = run(d, applyClientPicksCommand(d, ['b'], { replace: true })).assets;
    assert.deepEqual(applied.map((x) => [Boolean(x.clientPicked), Boolean(x.rejected)]), [[false, false], [true, false], [false, false]]);
  });

  test('removing keeps photos in use', () => {
    const d = { assets: [asset('a'), asset('b')], spreads: [{ id: 's', nodes: [{ id: 'n', type: 'photo', assetId: 'a' }] }] };
    assert.deepEqual(removablePhotos(d, ['a', 'b']), { removable: ['b'], inUse: ['a'] });
  });
});

describe('originals check requests', () => {
  test('the originals check is asked about photos with an absolute path, with only the size and time it knows', () => {
    assert.deepEqual(trackedOriginals([
      asset('a', { lastModifiedMs: 1700000000123, fileSizeBytes: 10 }),
      asset('b', { lastModifiedMs: 0, fileSizeBytes: null }),
      asset('c', { originalPath: 'relative/c.jpg' }),
      asset('d', { originalPath: '' }),
      asset('e', { lastModifiedMs: 1.5, fileSizeBytes: -1 }),
    ]), [
      { assetId: 'a', originalPath: '/shoot/a.jpg', knownLastModifiedMs: 1700000000123, knownFileSizeBytes: 10 },
      { assetId: 'b', originalPath: '/shoot/b.jpg' },
      { assetId: 'e', originalPath: '/shoot/e.jpg' },
    ]);
  });
});

describe('where a photo counts as used', () => {
  // Front cover, two inner spreads, back cover; photo "p" is placed as each case says, "other" never.
  const album = (place) => {
    const d = createDocument({ innerSpreadCount: 2, dpi: 300, pageWidthMm: 200, pageHeightMm: 200 });
    d.assets = [asset('p'), asset('other')];
    const layer = (id, over = {}) => ({ id, type: 'photo', assetId: 'p', ...over });
    const [front, inner] = d.spreads;
    place({ d, front, inner, layer });
    return d;
  };
  const picture = { type: 'image', value: '', isSplit: false, noise: 0, imageAssetId: 'p' };
  const show = (name, assetIds) => ({ name, clips: assetIds.map((id, i) => ({ id: `c${i}`, source: { kind: 'photo', assetId: id } })) });
  const cases = [
    // [what, placement, library count, Photos tab count, "Used on"]
    ['on a frame', ({ inner, layer }) => { inner.nodes = [layer('n1')]; }, 1, 1, ['Pages 1–2']],
    ['only as a spread\'s background picture', ({ front }) => { front.background = picture; }, 1, 0, ['Front cover']],
    ['a colour background keeping an old picture id', ({ front }) => { front.background = { ...picture, type: 'color' }; }, 0, 0, []],
    ['as a background photo layer', ({ inner, layer }) => { inner.nodes = [layer('bg', { isBackground: true })]; }, 1, 0, ['Pages 1–2']],
    ['on a frame and echoed behind it', ({ inner, layer }) => { inner.nodes = [layer('n1'), layer('e1', { echoOf: 'n1' })]; }, 1, 1, ['Pages 1–2']],
    ['only in a slideshow clip', ({ d }) => { d.slideshow = show('Ngày cưới', ['p', 'other', 'p']); d.slideshow.clips[1].source = { kind: 'spread', spreadId: 'x' }; }, 2, 0, ['Ngày cưới ×2']],
    ['only in a legacy slideshow segment (listed twice: one use)', ({ d }) => { d.slideshowSegments = [{ assetIds: ['p', 'p'] }]; }, 1, 0, ['Slideshow']],
    ['twice on a spread, as a background and in an unnamed slideshow', ({ d, front, inner, layer }) => {
      inner.nodes = [layer('n1'), layer('n2')];
      front.background = picture;
      d.otherSlideshows = [show('', ['p'])];
    }, 4, 2, ['Front cover', 'Pages 1–2 ×2', 'Slideshow']],
    ['nowhere', () => {}, 0, 0, []],
  ];
  const t = photoTextsFor('en');

  for (const [what, place, count, tabCount, places] of cases) {
    test(what, () => {
      const d = album(place);
      const used = count > 0;
      assert.equal(photoUsageCounts(d).get('p') ?? 0, count, 'library count');
      assert.equal(photoUsageCounts(d, { layersOnly: true }).get('p') ?? 0, tabCount, 'Photos tab count');
      assert.deepEqual(usesOf(d, 'p', t), places, 'Used on');
      const counts = photoUsageCounts(d);
      assert.deepEqual(filterPhotos(d.assets, { ...DEFAULT_QUERY, usage: 'unused' }, counts).map((a) => a.id), used ? ['other'] : ['p', 'other']);
      assert.deepEqual(usageFilterCounts(d.assets, counts), { all: 2, picked: 0, unused: used ? 1 : 2, placed: used ? 1 : 0, rejected: 0 });
      // Remove from album keeps a used photo, and the edit itself refuses it.
      assert.deepEqual(removablePhotos(d, ['p', 'other']), used ? { removable: ['other'], inUse: ['p'] } : { removable: ['p', 'other'], inUse: [] });
      if (used) assert.throws(() => removePhotos(d, ['p']), { message: '1 photo(s) are still used and cannot be removed: p' });
      else assert.deepEqual(removePhotos(d, ['p']).apply(d).assets.map((a) => a.id), ['other']);
    });
  }
});

describe('library lists and grid', () => {
  const assets = [
    asset('a', { rating: 5, colorTag: 'green', originalPath: '/s/day1/a.jpg' }),
    asset('b', { rejected: true, originalPath: '/s/day1/b.jpg' }),
    asset('c', { clientPicked: true, rating: 2, originalPath: '/s/day2/c.jpg', name: 'Cô dâu.jpg' }),
    asset('d', { clientPicked: true, rejected: true, originalPath: '/s/day2/d.jpg' }),
  ];
  const counts = new Map([['a', 2]]);

  test('filters and counts', () => {
    const ids = (q) => filterPhotos(assets, { ...DEFAULT_QUERY, ...q }, counts).map((a) => a.id);
    assert.deepEqual(ids({}), ['a', 'b', 'c', 'd']);
    assert.deepEqual(ids({ hideRejected: true }), ['a', 'c']);
    assert.deepEqual(ids({ usage: 'rejected', hideRejected: true }), ['b', 'd']);
    assert.deepEqual(ids({ usage: 'picked' }), ['c']);
    assert.deepEqual(ids({ usage: 'placed' }), ['a']);
    assert.deepEqual(ids({ usage: 'unused' }), ['b', 'c', 'd']);
    assert.deepEqual(ids({ minRating: 2 }), ['a', 'c']);
    assert.deepEqual(ids({ colors: ['green', 'red'] }), ['a']);
    assert.deepEqual(ids({ folder: '/s/day2' }), ['c', 'd']);
    assert.deepEqual(usageFilterCounts(assets, counts), { all: 4, picked: 1, unused: 3, placed: 1, rejected: 2 });
    assert.deepEqual(sourceFolders(assets), [{ path: '/s/day1', name: 'day1', count: 2 }, { path: '/s/day2', name: 'day2', count: 2 }]);
    assert.deepEqual(photosTabList(assets, counts, 'all', ' co DAU ').map((a) => a.id), ['c']);
    assert.deepEqual(photosTabList(assets, counts, 'used', '').map((a) => a.id), ['a']);
  });

  test('grid layout and the rows it builds', () => {
    assert.deepEqual(gridLayout(1000, 168), { columns: 5, tileWidth: 188.8, tileHeight: 166, stride: 174, padding: 12, gap: 8 });
    assert.equal(gridLayout(100, 168).columns, 1, 'narrower than one tile');
    const layout = gridLayout(1000, 168);
    assert.deepEqual(visibleRows(layout, 2000, 0, 700), { first: 0, last: 6, rows: 400, height: 24 + 400 * 174 - 8 });
    assert.deepEqual(visibleRows(layout, 2000, 174 * 100, 700), { first: 97, last: 106, rows: 400, height: 24 + 400 * 174 - 8 });
    // In blocks of four rows: the built rows change once per block while the view moves a row at a time.
    const built = (top) => { const { first, last } = visibleRows(layout, 2000, top, 700, 2, 4); return [first, last]; };
    assert.deepEqual([0, 1, 2, 3].map((r) => built(174 * r)), [[0, 7], [0, 7], [0, 11], [0, 11]]);
    assert.deepEqual(built(174 * 100), [96, 107]);
    assert.deepEqual([built(174 * 101), built(174 * 102), built(174 * 103)], [[96, 107], [96, 111], [100, 111]]);
    assert.deepEqual(visibleRows(layout, 2000, 174 * 398, 700, 2, 4).last, 399, 'never past the last row');
    assert.deepEqual(visibleRows(layout, 23, 0, 700, 2, 4), { first: 0, last: 4, rows: 5, height: 24 + 5 * 174 - 8 });
  });

  test('the proxies fetched ahead: the focus, then right, left, below, above; edges and a missing focus', () => {
    const list = Array.from({ length: 10 }, (_, i) => asset(`p${i}`));
    const ids = (focus, columns) => proxyNeighbours(list, focus, columns).map((a) => a.id);
    const cases = [
      ['p4', 3, ['p4', 'p5', 'p3', 'p7', 'p1']],
      ['p0', 3, ['p0', 'p1', 'p3']],
      ['p9', 3, ['p9', 'p8', 'p6']],
      ['p4', 1, ['p4', 'p5', 'p3'], 'one column: below is right'],
      ['gone', 3, ['p0'], 'a focus no longer listed starts at the first'],
      [null, 3, ['p0']],
    ];
    for (const [focus, columns, want, why] of cases) assert.deepEqual(ids(focus, columns), want, why ?? `${focus} in ${columns} columns`);
    assert.deepEqual(proxyNeighbours([], 'p1', 4), []);
  });

  test('file sizes and selection clicks', () => {
    assert.deepEqual([1023, 1024, 1024 * 1024 - 1, 3.45 * 1024 * 1024].map(formatFileSize), ['1023 B', '1 KB', '1023 KB', '3.5 MB']);
    const ids = ['a', 'b', 'c', 'd'];
    const one = clickSelection({ ids: [], anchor: null, focus: null }, ids, 'b');
    assert.deepEqual(one, { ids: ['b'], anchor: 'b', focus: 'b' });
    assert.deepEqual(clickSelection(one, ids, 'd', { range: true }).ids, ['b', 'c', 'd']);
    assert.deepEqual(clickSelection(one, ids, 'd', { toggle: true }), { ids: ['b', 'd'], anchor: 'd', focus: 'd' });
    assert.deepEqual(clickSelection({ ids: ['b', 'd'], anchor: 'd', focus: 'd' }, ids, 'd', { toggle: true }), { ids: ['b'], anchor: 'b', focus: 'b' });
  });
});
