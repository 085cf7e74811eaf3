// Looks: the catalogue and its names, film and analog tables read once from
// the resources (a failed read forgotten), saved looks in local storage,
// and applying a look as one undo step with its table as a project resource.
import { describe, it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { createStore } from 'zustand/vanilla';
import { FakeStorage, recordingLog } from '../support/fake-storage.js';
import { createDocumentStore } from '../../src/document/store.js';
import { resolveLook, isKnownLut, lutData, filmLookIds, analogLookIds, addCubeLook } from '../../src/color/lut-registry.js';
import { builtInLooks } from '../../src/color/built-in-looks.js';
import {
  tonePresets, filmLookRecords, analogLookRecords, builtInLookRecords, lookDisplayName, lutIdDisplayName, addXmpLook, importedXmpLooks, vaultLook,
} from '../../src/looks/catalog.js';
import { readSavedLooks, saveLook, removeSavedLook, forgetSavedLooks, SAVED_LOOKS_KEY } from '../../src/looks/saved-looks.js';
import { applyLookToPhotos, lookResource, lookTargets, previewLayer } from '../../src/looks/apply.js';
import { applyLookToLayers, findLook, dropLookCard } from '../../src/looks/actions.js';
import { albumWithPhotos, recordingNotify } from '../colour-match/fixtures.js';

const cube = (n = 2) => {
  const lines = [`LUT_3D_SIZE ${n}`];
  for (let b = 0; b < n; b += 1) for (let g = 0; g < n; g += 1) for (let r = 0; r < n; r += 1) lines.push(`${g / (n - 1)} ${b / (n - 1)} ${r / (n - 1)}`);
  return `${lines.join('\n')}\n`;
};

/** A fetch stand-in serving /luts/… texts, answering `status` for the ids in `failing`. */
function fakeFetch(failing = new Map()) {
  const requests = [];
  const fetch = async (url) => {
    requests.push(url);
    const id = url.split('/').pop().replace('.cube', '');
    if (failing.has(id)) {
      const status = failing.get(id);
      failing.delete(id);
      return { ok: false, status, text: async () => '' };
    }
    return { ok: true, status: 200, text: async () => cube(3) };
  };
  return { fetch, requests };
}

describe('the look catalogue', () => {
  it('lists the tones, the 18 film, 19 analog and 20 built-in looks, each named in both languages', () => {
    assert.deepEqual(tonePresets.map((t) => t.id), ['warmGold', 'koreanIvory', 'fineArtFilm']);
    assert.equal(filmLookRecords().length, 18);
    assert.equal(analogLookRecords().length, 19);
    assert.deepEqual(builtInLookRecords().map((l) => l.id), builtInLooks.map((l) => l.id));
    assert.equal(builtInLookRecords().length, 20);
    const cases = [
      [{ id: 'warmGold', kind: 'tone' }, 'Warm gold', 'Vàng ấm'],
      [{ id: 'kodak-portra-800', kind: 'lut' }, 'Portra 800 sunset', 'Portra 800 hoàng hôn'],
      [vaultLook('cube:vault/bw-red'), 'Red monotone', 'Đơn sắc đỏ'],
      [vaultLook('cube:vault/film-vivid-50'), 'Slide Vivid 50', 'Slide Vivid 50'],
      [{ id: 'cube:vault/gone', kind: 'vault' }, 'cube:vault/gone', 'cube:vault/gone'],
      [{ id: 'cube:Warm', kind: 'cube', fileName: 'Warm.cube' }, 'Warm.cube', 'Warm.cube'],
      [{ id: 'xmp:Soft', kind: 'xmp' }, 'xmp:Soft', 'xmp:Soft'],
      [{ id: 'saved:k1', kind: 'saved', name: 'Bride glow' }, 'Bride glow', 'Bride glow'],
      [{ id: 'saved:k2', kind: 'saved', name: '' }, 'saved:k2', 'saved:k2'],
    ];
    for (const [look, en, vi] of cases) assert.deepEqual([lookDisplayName(look, 'en'), lookDisplayName(look, 'vi')], [en, vi], look.id);
    assert.equal(lutIdDisplayName('kodak-portra-400', 'en'), 'Kodak Portra 400');
    assert.equal(lutIdDisplayName('korea-peach-glow', 'vi'), 'Hồng đào trong trẻo');
    assert.equal(lutIdDisplayName('cube:vault/analog-noir-01', 'vi'), 'Bóng tối Noir');
  });

  it('imports .xmp looks by file name, newest first and each once', () => {
    assert.equal(addXmpLook('Soft.XMP', { exposure: 0.3 }).id, 'xmp:Soft');
    assert.equal(addXmpLook('.xmp', { tint: 2 }).id, 'xmp:preset');
    addXmpLook('Soft.xmp', { exposure: 0.5 });
    const list = importedXmpLooks();
    assert.deepEqual(list.map((l) => l.id).slice(0, 2), ['xmp:Soft', 'xmp:preset']);
    assert.deepEqual(list[0].patch, { exposure: 0.5 });
    assert.equal(list.filter((l) => l.id === 'xmp:Soft').length, 1);
    assert.deepEqual(findLook('xmp:Soft').patch, { exposure: 0.5 });
  });
});

describe('film and analog tables', () => {
  let saved;
  beforeEach(() => { saved = globalThis.fetch; });
  afterEach(() => { globalThis.fetch = saved; });

  it('are read once from /luts/<folder>/<id>.cube and registered; concurrent and later uses share the read', async () => {
    const { fetch, requests } = fakeFetch();
    globalThis.fetch = fetch;
    const film = vaultLook(`cube:vault/${filmLookIds[3]}`);
    const analog = vaultLook(`cube:vault/${analogLookIds[0]}`);
    assert.equal(isKnownLut(film.id), false);
    const [a, b] = await Promise.all([resolveLook(film), resolveLook(film)]);
    await resolveLook(film);
    await resolveLook(analog);
    assert.deepEqual(requests, [`/luts/film/${filmLookIds[3]}.cube`, `/luts/analog/${analogLookIds[0]}.cube`]);
    assert.equal(a.cubeText, cube(3));
    assert.equal(b.cubeText, a.cubeText);
    assert.equal(lutData(film.id).size, 3);
    // Other kinds come back as they are.
    const tone = { id: 'warmGold', kind: 'tone', patch: {} };
    assert.equal(await resolveLook(tone), tone);
  });

  it('forget a failed read so the next use tries again; an unknown id is refused', async () => {
    const id = filmLookIds[7];
    const { fetch, requests } = fakeFetch(new Map([[id, 404]]));
    globalThis.fetch = fetch;
    await assert.rejects(resolveLook(vaultLook(`cube:vault/${id}`)), { message: `Could not load /luts/film/${id}.cube (HTTP 404)` });
    assert.equal(isKnownLut(`cube:vault/${id}`), false);
    assert.equal((await resolveLook(vaultLook(`cube:vault/${id}`))).cubeText, cube(3));
    assert.equal(requests.length, 2);
    await assert.rejects(resolveLook({ id: 'cube:vault/not-a-film', kind: 'vault' }), { message: 'Unknown bundled LUT not-a-film' });
  });

  it('need no read when the project brought the table', async () => {
    const { fetch, requests } = fakeFetch();
    globalThis.fetch = fetch;
    const id = `cube:vault/${analogLookIds[5]}`;
    addCubeLook(id, `${analogLookIds[5]}.cube`, cube(2));
    assert.equal((await resolveLook(vaultLook(id))).cubeText, cube(2));
    assert.deepEqual(requests, []);
  });
});

describe('saved looks', () => {
  let store;
  beforeEach(() => {
    store = new FakeStorage();
    globalThis.localStorage = store;
    forgetSavedLooks();
  });
  afterEach(() => {
    delete globalThis.localStorage;
    forgetSavedLooks();
  });

  it('read what is stored, skipping what is not a look, and an unreadable list as empty', () => {
    const cases = [
      [null, []],
      ['{"id":1}', []],
      ['[{"id":"saved:1","name":"A","patch":{"exposure":1}},{"id":2},{"id":"saved:2","name":"B","patch":[]},"x",{"id":"saved:3","name":"C","patch":{}}]',
        ['saved:1', 'saved:3']],
    ];
    for (const [text, ids] of cases) {
      forgetSavedLooks();
      if (text === null) store.map.delete(SAVED_LOOKS_KEY);
      else store.setItem(SAVED_LOOKS_KEY, text);
      assert.deepEqual(readSavedLooks().map((l) => l.id), ids, String(text));
    }
    forgetSavedLooks();
    store.setItem(SAVED_LOOKS_KEY, '[not json');
    const log = recordingLog();
    assert.deepEqual(readSavedLooks(log), []);
    assert.deepEqual(log.lines.map(([, m]) => m), ['Saved looks could not be read']);
  });

  it('save newest first without sync, colour memory or a .cube table; a write failure changes nothing', () => {
    const first = saveLook('Warm', { exposure: 0.4, lutId: 'cube:Mine', lutIntensity: 70, syncLutId: 'match:1:1,0,1,0,0,0,0,0', syncStrength: 80,
      colourBeforeBlackAndWhite: { saturation: 0, vibrance: 0, lutIntensity: 100 } }, 1000);
    assert.deepEqual(first, { id: `saved:${(1000).toString(36)}`, kind: 'saved', name: 'Warm', patch: { exposure: 0.4, lutIntensity: 0 } });
    const second = saveLook('Film', { lutId: 'kodak-gold-200', lutIntensity: 60 }, 1000);
    assert.notEqual(second.id, first.id, 'two saves in one millisecond');
    assert.deepEqual(JSON.parse(store.getItem(SAVED_LOOKS_KEY)).map((l) => l.name), ['Film', 'Warm']);
    store.failWrites = true;
    assert.throws(() => saveLook('Lost', {}), { name: 'QuotaExceededError' });
    assert.throws(() => removeSavedLook(first.id), { name: 'QuotaExceededError' });
    assert.equal(readSavedLooks().length, 2);
    store.failWrites = false;
    removeSavedLook(first.id);
    assert.deepEqual(JSON.parse(store.getItem(SAVED_LOOKS_KEY)).map((l) => l.id), [second.id]);
    assert.deepEqual(findLook(second.id).patch, { lutId: 'kodak-gold-200', lutIntensity: 60 });
  });
});

describe('applying a look', () => {
  const warm = { id: 'cube:Warm', kind: 'cube', patch: { lutId: 'cube:Warm', lutIntensity: 100 }, fileName: 'Warm.cube', cubeText: cube(2) };

  it('merges the patch into the listed photos in one step and keeps the table as a project resource', () => {
    const doc = albumWithPhotos(3);
    doc.spreads[1].nodes[1].adjustments = { ...doc.spreads[1].nodes[1].adjustments, exposure: 0.7 };
    doc.resources = [{ id: 'cube:Warm', kind: 'lut', name: 'old.cube', archivePath: null, sourcePath: null, cubeText: 'old' }];
    const store = createDocumentStore();
    store.load(doc);
    const spreadId = doc.spreads[1].id;
    store.getState().execute((d) => applyLookToPhotos(d, spreadId, ['n0', 'n1', 'gone'], warm.patch, lookResource(warm)));
    const after = store.getState().document;
    const nodes = after.spreads[1].nodes;
    assert.deepEqual([nodes[0].adjustments.lutId, nodes[1].adjustments.lutId, nodes[2].adjustments.lutId], ['cube:Warm', 'cube:Warm', undefined]);
    assert.equal(nodes[1].adjustments.exposure, 0.7, 'other grade values kept');
    assert.deepEqual(after.resources, [{ id: 'cube:Warm', kind: 'lut', name: 'Warm.cube', archivePath: null, sourcePath: null, cubeText: cube(2) }]);
    assert.equal(store.getState().undoLabel, 'historyAdjustPhoto');
    store.getState().undo();
    assert.equal(store.getState().canUndo, false);
    assert.equal(store.getState().document.resources[0].cubeText, 'old', 'one step: the resource comes back too');
    assert.equal(lookResource({ id: 'kodak-gold-200', kind: 'lut', patch: {} }), null);
  });

  it('targets the selected photos or the whole page; previews on the first selected photo, else the first photo', () => {
    const doc = albumWithPhotos(3);
    doc.spreads[1].nodes.push({ ...doc.spreads[1].nodes[0], id: 'empty', assetId: '', zIndex: 4 });
    const spread = doc.spreads[1];
    assert.deepEqual(lookTargets(spread, ['n2', 'empty'], 'selected').map((n) => n.id), ['n2']);
    assert.deepEqual(lookTargets(spread, [], 'whole').map((n) => n.id), ['n0', 'n1', 'n2']);
    assert.equal(previewLayer(spread, ['n2']).id, 'n2');
    assert.equal(previewLayer(spread, []).id, 'n0');
    assert.equal(previewLayer({ nodes: [] }, []), null);
  });

  it('reports: no photo selected, applied to n photos, a drop onto one photo', async () => {
    const doc = albumWithPhotos(2);
    const store = createDocumentStore();
    store.load(doc);
    const notify = recordingNotify();
    const ctx = { documentStore: store, workspace: createStore(() => ({ currentSpreadId: doc.spreads[1].id })), notify, locale: 'en' };
    assert.equal(await applyLookToLayers(ctx, findLook('warmGold'), []), false);
    await applyLookToLayers(ctx, findLook('warmGold'), ['n0', 'n1']);
    await dropLookCard(ctx, { kind: 'browser-card', data: { lookId: 'kodak-gold-200' } }, { targetId: 'n1' });
    await dropLookCard(ctx, { kind: 'browser-card', data: { lookId: 'kodak-gold-200' } }, { targetId: null });
    assert.deepEqual(notify.seen.map((s) => s.title), ['No photo selected', 'Applied Warm gold to 2 photos', 'Applied Kodak Gold 200 to 1 photo']);
    const nodes = store.getState().document.spreads[1].nodes;
    assert.equal(nodes[0].adjustments.temperature, 22);
    assert.equal(nodes[1].adjustments.lutId, 'kodak-gold-200');
  });
});
