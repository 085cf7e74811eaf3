// After the window's web process ended on its own, the start page says why
// and names the album that was open (kept in local storage while it was open),
// once: the reason is taken out of the address after it was told. It offers
// that album again without its decorations, which stay held until they are
// drawn again or the album closes.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { OPEN_ALBUM_KEY, followOpenAlbum, pageLossNotice, pageLossReason, tellPageLoss } from '../../src/session/page-loss.js';
import { drawDecorationsAgain, openWithoutDecorations, stoppedDecorationCount } from '../../src/session/held-decorations.js';
import { decorationsHeld, elementDrawingKey, holdDecorations, isDecorationHeld } from '../../src/render/element-svg.js';
import { createDocumentStore } from '../../src/document/store.js';

function memoryStorage(initial = {}) {
  const map = new Map(Object.entries(initial));
  return {
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem: (k, v) => map.set(k, String(v)),
    removeItem: (k) => map.delete(k),
    map,
  };
}

function fakeWindow(href) {
  const url = new URL(href);
  const win = {
    location: { get search() { return url.search; }, get pathname() { return url.pathname; } },
    history: { replaceState: (_s, _t, path) => { const next = new URL(path, url); url.search = next.search; url.pathname = next.pathname; } },
  };
  return win;
}

describe('the start page after the window stopped', () => {
  it('reads the reason from the address; anything else is no loss', () => {
    assert.equal(pageLossReason('?ended=memory'), 'memory');
    assert.equal(pageLossReason('?ended=crashed&x=1'), 'crashed');
    assert.equal(pageLossReason('?ended=unresponsive'), 'unresponsive');
    for (const search of ['', '?ended=', '?ended=toString', '?ended=other', '?ended=killed', undefined]) assert.equal(pageLossReason(search), null, String(search));
  });

  it('a page that stopped answering, or a program closed while it drew, is told with the drawings it held', () => {
    const en = pageLossNotice('unresponsive', { path: '/a/Vy.nubo', name: 'Vy & Bảo' }, 'en', ['Xoắn']);
    assert.equal(en.title, 'The window stopped answering while it drew a decoration, so Nubo Album ended it and started it again.');
    assert.match(en.message, /^“Vy & Bảo” was open: it was not opened again, .* The decoration it was drawing \(“Xoắn”\) is held: it shows as a marked box until you draw it again\.$/);
    const vi = pageLossNotice('killed', { path: '/a/Vy.nubo', name: 'Vy' }, 'vi', ['A', 'B', '', 'A', 'C', 'D']);
    assert.equal(vi.title, 'Nubo Album đã bị đóng khi đang vẽ các hình trang trí.');
    assert.match(vi.message, /\(“A”, “B”, “C” …\) được giữ lại/, 'three names at most, each once');
    assert.match(pageLossNotice('killed', null, 'en', ['', ' ']).message, /The decorations it was drawing are held/);
  });

  it('after a program killed while it drew, the journal names the album: it is offered though the address says nothing', () => {
    const win = fakeWindow('nubo://localhost/index.html');
    const shown = [];
    const offered = [];
    const ended = { reason: 'killed', album: { path: '/albums/Vy.nubo', name: 'Vy' }, drawings: ['Xoắn'] };
    // Local storage lost its last write (it still names an album opened before).
    const storage = memoryStorage({ [OPEN_ALBUM_KEY]: JSON.stringify({ path: '/albums/Old.nubo', name: 'Old' }) });
    assert.equal(tellPageLoss({ win, storage, ended, show: (n) => shown.push(n), locale: () => 'en', openHeld: (a) => offered.push(a) }), 'killed');
    assert.equal(shown[0].title, 'Nubo Album was closed while it was drawing decorations.');
    shown[0].action.onClick();
    assert.deepEqual(offered, [{ path: '/albums/Vy.nubo', name: 'Vy' }]);
    // Nothing in the address and nothing from the journal: nothing told, even with an album in storage.
    assert.equal(tellPageLoss({ win, storage, ended: null, show: (n) => shown.push(n), locale: () => 'en' }), null);
    // The address's reason with the journal's album and drawings.
    const restarted = fakeWindow('nubo://localhost/index.html?ended=unresponsive');
    tellPageLoss({ win: restarted, storage, ended: { ...ended, reason: 'unresponsive' }, show: (n) => shown.push(n), locale: () => 'vi', openHeld: (a) => offered.push(a) });
    assert.equal(shown.at(-1).title, 'Cửa sổ ngừng phản hồi khi đang vẽ một hình trang trí, nên Nubo Album đã dừng và khởi động lại cửa sổ.');
    assert.match(shown.at(-1).message, /^“Vy” đang mở/);
    assert.equal(restarted.location.search, '');
  });

  it('names the album that was open, in both languages, and says its autosave is kept', () => {
    const en = pageLossNotice('memory', { path: '/a/Minh.nubo', name: 'Cưới Minh & Lan' }, 'en');
    assert.equal(en.title, 'The window stopped because it needed more memory than Nubo Album lets it use, and it was started again.');
    assert.equal(en.message, '“Cưới Minh & Lan” was open: it was not opened again, so the same fault does not come back at once. Its last autosave is kept. Open it without its decorations to find and delete one that is too heavy, or open it from the library as usual.');
    assert.equal(en.offer, 'Open without decorations');
    const vi = pageLossNotice('crashed', { path: '/a/Minh.nubo', name: '' }, 'vi');
    assert.equal(vi.title, 'Cửa sổ đã dừng vì tiến trình hiển thị bị lỗi, và đã được khởi động lại.');
    assert.match(vi.message, /^“Album chưa đặt tên” đang mở: album không được tự mở lại/);
    assert.equal(vi.offer, 'Mở không kèm trang trí');
    assert.equal(pageLossNotice('crashed', null, 'en').message, 'Your albums are kept as they were last autosaved.');
    assert.equal(pageLossNotice('crashed', null, 'en').offer, null, 'no album, nothing to offer');
  });

  it('keeps which album is open while it is open, and tells a loss once', () => {
    const storage = memoryStorage();
    let state = { document: null, filePath: null };
    const listeners = new Set();
    const set = (next) => { state = next; listeners.forEach((l) => l()); };
    const off = followOpenAlbum({ storage, current: () => state, subscribe: (l) => { listeners.add(l); return () => listeners.delete(l); } });
    assert.equal(storage.getItem(OPEN_ALBUM_KEY), null);
    set({ document: { name: 'Minh & Lan' }, filePath: '/albums/Minh.nubo' });
    assert.deepEqual(JSON.parse(storage.getItem(OPEN_ALBUM_KEY)), { path: '/albums/Minh.nubo', name: 'Minh & Lan' });
    set({ document: { name: '' }, filePath: '/albums/Bảo Vy.nubo' });
    assert.deepEqual(JSON.parse(storage.getItem(OPEN_ALBUM_KEY)), { path: '/albums/Bảo Vy.nubo', name: 'Bảo Vy' }, 'an unnamed album goes by its file');
    // the page is lost here: what storage holds is what the next page reads
    off();

    const win = fakeWindow('nubo://localhost/index.html?ended=memory');
    const shown = [];
    const offered = [];
    assert.equal(tellPageLoss({ win, storage, show: (n) => shown.push(n), locale: () => 'en', openHeld: (album) => offered.push(album) }), 'memory');
    assert.equal(shown.length, 1);
    assert.match(shown[0].message, /^“Bảo Vy” was open: it was not opened again/);
    assert.equal(shown[0].action.label, 'Open without decorations');
    shown[0].action.onClick();
    assert.deepEqual(offered, [{ path: '/albums/Bảo Vy.nubo', name: 'Bảo Vy' }], 'the album that was open is offered');
    assert.equal(win.location.search, '', 'the reason leaves the address');
    assert.equal(tellPageLoss({ win, storage, show: (n) => shown.push(n), locale: () => 'en' }), null);
    assert.equal(shown.length, 1, 'told once');

    // the new page follows again: the library has no album open
    followOpenAlbum({ storage, current: () => ({ document: null, filePath: null }), subscribe: () => () => {} });
    assert.equal(storage.getItem(OPEN_ALBUM_KEY), null);
  });

  it('a storage that refuses writes or holds junk changes nothing else', () => {
    const broken = { getItem: () => '{not json', setItem: () => { throw new Error('quota'); }, removeItem: () => { throw new Error('quota'); } };
    const warned = [];
    followOpenAlbum({ storage: broken, current: () => ({ document: { name: 'A' }, filePath: '/a.nubo' }), subscribe: () => () => {}, log: { warn: (m) => warned.push(m) } });
    assert.deepEqual(warned, ['Could not keep which album is open']);
    const shown = [];
    tellPageLoss({ win: fakeWindow('nubo://localhost/index.html?ended=crashed'), storage: broken, show: (n) => shown.push(n), locale: () => 'vi', openHeld: () => {} });
    assert.equal(shown[0].message, 'Các album vẫn được giữ như lần tự lưu gần nhất.');
    assert.equal(shown[0].action, null, 'no album to offer');
  });
});

describe('an album opened without its decorations', () => {
  const doc = { name: 'A', spreads: [] };

  it('holds them from before it loads until another album opens, or they are drawn again', async () => {
    const store = createDocumentStore();
    const heldWhileLoading = [];
    const open = async () => {
      heldWhileLoading.push(decorationsHeld());
      store.getState().load(doc);
      return true;
    };
    assert.equal(await openWithoutDecorations('/a.nubo', { open, documentStore: store }), true);
    assert.deepEqual(heldWhileLoading, [true], 'held before anything is drawn');
    assert.equal(decorationsHeld(), true);
    store.getState().load({ ...doc, name: 'B' });
    assert.equal(decorationsHeld(), false, 'another album draws its decorations');

    await openWithoutDecorations('/a.nubo', { open, documentStore: store });
    holdDecorations(false);
    assert.equal(decorationsHeld(), false, 'drawn again on request');
    holdDecorations(true);
    store.getState().close();
    assert.equal(decorationsHeld(), false, 'closing the album ends the hold');
  });

  it('an album that does not open, or fails to, leaves nothing held', async () => {
    const store = createDocumentStore();
    for (const open of [async () => false, async () => { throw new Error('damaged'); }]) {
      const answer = await openWithoutDecorations('/a.nubo', { open, documentStore: store }).catch((e) => e.message);
      assert.ok(answer === false || answer === 'damaged');
      assert.equal(decorationsHeld(), false);
    }
  });

  it('draws them again one drawing at a time: pictures and known drawings at once, each other after the one before was painted', async () => {
    const svg = (fill) => `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4" fill="${fill}"/></svg>`;
    const layer = (id, zIndex, fields) => ({ id, type: 'element', zIndex, visible: true, transform: { x: 0, y: 0, width: 10, height: 10 }, ...fields });
    const known = layer('known', 1, { svgContent: svg('gold') });
    const picture = layer('picture', 2, { assetUrl: '/asset/leaf.png' });
    const fresh = layer('fresh', 3, { svgContent: svg('red') });
    const stopped = layer('stopped', 4, { svgContent: svg('blue') });
    const twin = layer('twin', 5, { svgContent: svg('red') });
    const document = { spreads: [{ id: 's1', nodes: [fresh, known] }, { id: 's2', nodes: [picture, stopped, twin] }] };
    const keyOf = (l) => elementDrawingKey(l);
    const steps = [];
    const pending = new Map();
    const journal = {
      stoppedCount: () => 1,
      stoppedEntry: (key) => (key === keyOf(stopped) ? { key, alt: 'x', name: 'Xoắn', alone: true } : null),
      knownClass: (key) => (key === keyOf(known) ? 4 : null),
      release: async (keys) => { steps.push(`release ${keys.length}`); },
      settled: (key) => new Promise((resolve) => pending.set(key, resolve)),
    };
    assert.equal(stoppedDecorationCount(document, journal), 1);
    holdDecorations(true);
    const drawn = () => [known, picture, fresh, stopped, twin].filter((l) => !isDecorationHeld(l)).map((l) => l.id);
    const done = drawDecorationsAgain(document, { journal });
    await new Promise((r) => setImmediate(r));
    assert.deepEqual(drawn(), ['known', 'picture', 'fresh', 'twin'], 'known drawings and pictures at once, then the first other one (the same drawing twice goes once)');
    pending.get(keyOf(fresh))();
    await new Promise((r) => setImmediate(r));
    assert.deepEqual(steps, ['release 1'], 'the held drawing is let go in the journal once its turn comes');
    assert.deepEqual(drawn(), ['known', 'picture', 'fresh', 'stopped', 'twin']);
    assert.equal(decorationsHeld(), true, 'still held until the last one is painted');
    pending.get(keyOf(stopped))();
    await done;
    assert.equal(decorationsHeld(), false);
  });
});
