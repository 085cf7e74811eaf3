// The project's library thumbnail: which spread it shows, the 60 s throttle
// that an explicit save overrides, one refresh at a time keeping only the
// latest request, failures logged once per stage and code, and the saves of
// the persistence controller that ask for it.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { createDocument } from '../../src/document/model.js';
import { createDocumentStore } from '../../src/document/store.js';
import { createProjectPersistence } from '../../src/persistence/controller.js';
import { createProjectThumbnails, thumbnailSpread, projectThumbnailStamp } from '../../src/persistence/project-thumbnail.js';
import { setPath } from '../document/support/builders.js';
import { albumWithImages, deferred, fakeBridge, flush, loadAnswer, saveAnswer } from './support.js';

const album = () => createDocument({ innerSpreadCount: 2, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 5 });
const node = (over = {}) => ({ id: 'n', type: 'shape', shape: 'rect', transform: { x: 0, y: 0, width: 10, height: 10, rotation: 0 }, ...over });

describe('the spread a project thumbnail shows', () => {
  it('front cover with a visible layer or background photo, else the first inner spread, else the cover, else the first spread', () => {
    const doc = album();
    const [front, inner] = [doc.spreads.find((s) => s.isCover && s.coverSide !== 'back'), doc.spreads.find((s) => !s.isCover)];
    assert.equal(thumbnailSpread(doc), inner, 'an empty cover gives way to the first inner spread');
    front.nodes = [node({ visible: false })];
    assert.equal(thumbnailSpread(doc), inner, 'hidden layers do not count');
    front.nodes = [node()];
    assert.equal(thumbnailSpread(doc), front);
    front.nodes = [];
    front.background = { type: 'image', imageAssetId: 'p1' };
    assert.equal(thumbnailSpread(doc), front);
    assert.equal(thumbnailSpread({ spreads: [front] }), front);
    const slide = { id: 's', surface: 'slide', nodes: [] };
    assert.equal(thumbnailSpread({ spreads: [slide] }), slide);
    assert.equal(thumbnailSpread({ spreads: [] }), null);
  });
});

function harness({ draw, encode, invoke } = {}) {
  let clock = 0;
  const logs = [];
  const stored = [];
  const drawn = [];
  const t = createProjectThumbnails({
    draw: draw ?? (async (document) => {
      drawn.push(document.name);
      return { name: document.name };
    }),
    encode: encode ?? (async () => new Uint8Array([137, 80, 78, 71])),
    invoke: invoke ?? (async (command, args) => {
      stored.push([command, args]);
      return '/data/project-thumbnails/x.png';
    }),
    now: () => clock,
    log: { warn: (m, e) => logs.push([m, e?.code ?? e?.message]) },
    desktop: () => true,
  });
  return { t, logs, stored, drawn, tick: (ms) => { clock += ms; } };
}

describe('project thumbnail refreshes', () => {
  it('stores the PNG as base64 for the project and stamps it for the library', async () => {
    const { t, stored } = harness();
    await t.request({ document: { name: 'a' }, path: '/p/A.nubo' });
    assert.deepEqual(stored, [['project_library_set_thumbnail', { path: '/p/A.nubo', pngBase64: 'iVBORw==' }]]);
    assert.equal(typeof projectThumbnailStamp('/p/A.nubo'), 'number');
    assert.equal(projectThumbnailStamp('/p/other.nubo'), null);
  });

  it('skips a refresh within 60 s of the last, unless forced', async () => {
    const { t, drawn, tick } = harness();
    await t.request({ document: { name: 'a' }, path: '/p/A.nubo' });
    tick(59000);
    await t.request({ document: { name: 'b' }, path: '/p/A.nubo' });
    await t.request({ document: { name: 'c' }, path: '/p/A.nubo', force: true });
    tick(61000);
    await t.request({ document: { name: 'd' }, path: '/p/A.nubo' });
    assert.deepEqual(drawn, ['a', 'c', 'd']);
  });

  it('runs one refresh at a time; requests meanwhile keep only the latest', async () => {
    const gate = deferred();
    let active = 0;
    let most = 0;
    const drawn = [];
    const { t } = harness({
      draw: async (document) => {
        active += 1;
        most = Math.max(most, active);
        drawn.push(document.name);
        if (document.name === 'first') await gate.promise;
        active -= 1;
        return {};
      },
    });
    const first = t.request({ document: { name: 'first' }, path: '/p/A.nubo' });
    const waits = ['second', 'third', 'fourth'].map((name) => t.request({ document: { name }, path: '/p/A.nubo', force: true }));
    await flush();
    gate.resolve();
    await Promise.all([first, ...waits]);
    assert.deepEqual(drawn, ['first', 'fourth']);
    assert.equal(most, 1);
  });

  it('logs a failure once per stage and code', async () => {
    let fail = 'render';
    const err = (code) => Object.assign(new Error(code), { code });
    const { t, logs } = harness({
      draw: async () => {
        if (fail === 'render') throw err('canvasTooLarge');
        return {};
      },
      encode: async () => {
        if (fail === 'encode') throw new Error('Thumbnail could not be encoded');
        return new Uint8Array([1]);
      },
      invoke: async () => {
        throw err(fail === 'store' ? 'not_found' : 'io');
      },
    });
    const go = () => t.request({ document: { name: 'x' }, path: '/p/A.nubo', force: true });
    await go();
    await go();
    fail = 'encode';
    await go();
    await go();
    fail = 'store';
    await go();
    await go();
    fail = 'other';
    await go();
    assert.deepEqual(logs, [
      ['Project thumbnail could not be updated (render)', 'canvasTooLarge'],
      ['Project thumbnail could not be updated (encode)', 'Thumbnail could not be encoded'],
      ['Project thumbnail could not be updated (store)', 'not_found'],
      ['Project thumbnail could not be updated (store)', 'io'],
    ]);
  });

  it('does nothing outside the desktop app or without a path', async () => {
    const drawn = [];
    const t = createProjectThumbnails({ draw: async () => drawn.push(1), desktop: () => false });
    await t.request({ document: {}, path: '/p/A.nubo' });
    const u = createProjectThumbnails({ draw: async () => drawn.push(1), desktop: () => true });
    await u.request({ document: {}, path: '' });
    assert.deepEqual(drawn, []);
  });
});

describe('saves that ask for a thumbnail', () => {
  it('a save that changes the file asks, an explicit one forced; a clean save does not ask', async () => {
    const store = createDocumentStore();
    const doc = albumWithImages();
    let modifiedMs = 1000;
    const bridge = fakeBridge({
      load_nubo_project: ({ archivePath }) => loadAnswer(archivePath, doc),
      save_nubo_project: (args) => saveAnswer(args, { modifiedMs: (modifiedMs += 10) }),
    });
    const asked = [];
    const persistence = createProjectPersistence({ store, invoke: bridge.invoke, afterSave: (r) => asked.push([r.path, r.forced, Boolean(r.document)]), log: { error() {}, warn() {} } });
    await persistence.open('/p/A.nubo');
    store.execute(setPath(['location'], 'Hall'));
    await persistence.save();
    persistence.forceNextThumbnail();
    store.execute(setPath(['location'], 'Garden'));
    await persistence.save();
    await persistence.save();
    await persistence.createAt(albumWithImages(), '/p/B.nubo');
    assert.deepEqual(asked, [['/p/A.nubo', false, true], ['/p/A.nubo', true, true], ['/p/B.nubo', false, true]]);
  });
});
