// After the window's web process ended on its own, the start page says why
// and names the album that was open (kept in local storage while it was open),
// once: the reason is taken out of the address after it was told. It offers
// that album again without its decorations, which stay held until they are
// drawn again or the album closes.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { OPEN_ALBUM_KEY, followOpenAlbum, pageLossNotice, pageLossReason, tellPageLoss } from '../../src/session/page-loss.js';
import { openWithoutDecorations } from '../../src/session/held-decorations.js';
import { decorationsHeld, holdDecorations } from '../../src/render/element-svg.js';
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
    for (const search of ['', '?ended=', '?ended=toString', '?ended=other', undefined]) assert.equal(pageLossReason(search), null, String(search));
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
});
