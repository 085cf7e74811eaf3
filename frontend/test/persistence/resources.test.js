import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, it, mock } from 'node:test';
import { createDocumentStore, isDocumentDirty } from '../../src/document/store.js';
import { createProjectPersistence } from '../../src/persistence/controller.js';
import {
  adoptLegacyResources,
  createResourceRegistry,
  legacyResourceName,
  mimeOfEntry,
  stripPrivateSourcePaths,
} from '../../src/persistence/resources.js';
import { NativeError } from '../../src/invoke-core/native-error.js';
import { createElementNode, createImageResource, createLutResource, createTextNode } from '../../src/document/model.js';
import { setPath } from '../document/support/builders.js';
import { albumWithImages, deferred, fakeBridge, flush, loadAnswer, saveAnswer } from './support.js';

const quiet = { error() {}, warn() {} };
const APP = { dataDir: '/home/an/.local/share/com.nubo.album', cacheDir: '/home/an/.cache/com.nubo.album', customFontDir: '/home/an/.local/share/com.nubo.album/fonts' };
const asset = (path) => `nubo://localhost/asset/${encodeURIComponent(path)}`;
const box = { x: 0, y: 0, width: 10, height: 10, rotation: 0 };

describe('legacy references and private source paths', () => {
  it('adopts local files of user assets, user templates and generated images; leaves other references alone', () => {
    const doc = albumWithImages();
    const ua = `${APP.dataDir}/user-assets/hoa sen.png`;
    const tpl = `${APP.dataDir}/user-templates/Mẫu 1/khung.png`;
    const gen = `${APP.cacheDir}/generated/abc.webp`;
    const photoBg = '/home/an/Pictures/x.jpg';
    doc.spreads[0].background = { type: 'image', value: asset(ua), isSplit: false, noise: 0 };
    doc.spreads[1].background = { type: 'image', value: asset(ua), isSplit: false, noise: 0, imageAssetId: 'asset_1' };
    doc.spreads[1].nodes = [
      createElementNode({ name: 'a', transform: box, assetUrl: asset(tpl) }),
      createElementNode({ name: 'b', transform: box, assetUrl: asset(photoBg) }),
      createElementNode({ name: 'c', transform: box, assetUrl: asset(gen), svgContent: '<svg/>' }),
      { ...createTextNode({ name: 't', transform: box, text: 'x', fontFamily: 'Montserrat', fontSize: 20 }), rasterFallback: { src: asset(gen) } },
    ];
    doc.slideshow = { ...(doc.slideshow ?? {}), logo: { imagePath: `${APP.dataDir}/user-assets/logo.png`, imageName: 'Logo studio' } };
    const out = adoptLegacyResources(doc);
    assert.deepEqual(out.resources.map((r) => [r.id, r.name, r.sourcePath]), [
      ['img:hoa_sen.png', 'hoa sen.png', ua],
      ['img:M_u_1-khung.png', 'Mẫu 1-khung.png', tpl],
      ['img:abc.webp', 'abc.webp', gen],
      ['img:Logo_studio', 'Logo studio', `${APP.dataDir}/user-assets/logo.png`],
    ]);
    assert.equal(out.spreads[0].background.resourceId, 'img:hoa_sen.png');
    assert.equal(out.spreads[1].background.resourceId, undefined, 'a photo background is not a resource');
    assert.deepEqual(out.spreads[1].nodes.map((n) => n.resourceId ?? n.rasterFallback?.resourceId ?? null), ['img:M_u_1-khung.png', null, null, 'img:abc.webp']);
    assert.equal(out.slideshow.logo.resourceId, 'img:Logo_studio');
    assert.equal(adoptLegacyResources(out), out, 'a second pass changes nothing');
    assert.equal(legacyResourceName('/d/user-templates/Mẫu 1/sub/k.png'), 'k.png', 'only files directly in a template folder take its name');
  });

  it('drops source paths inside the app folders unless they are user assets, templates, fonts or generated images', () => {
    const doc = albumWithImages();
    const paths = [
      [`${APP.dataDir}/user-assets/a.png`, true],
      [`${APP.dataDir}/user-templates/T/b.png`, true],
      [`${APP.customFontDir}/c.png`, true],
      [`${APP.cacheDir}/generated/d.png`, true],
      [`${APP.cacheDir}/proxies/e.jpg`, false],
      [`${APP.dataDir}/project-index.json`, false],
      [`${APP.dataDir}/user-assets-old/f.png`, false],
      ['/home/an/Pictures/g.png', true],
    ];
    doc.resources = paths.map(([p]) => createImageResource({ name: p.split('/').pop(), sourcePath: p }));
    const out = stripPrivateSourcePaths(doc, APP);
    assert.deepEqual(out.resources.map((r) => r.sourcePath !== null), paths.map(([, kept]) => kept));
  });

  it('gives embedded files the type of their extension', () => {
    assert.deepEqual(['a.PNG', 'b.jpg', 'c.jpeg', 'd.webp', 'e.svg', 'f.gif', 'g'].map(mimeOfEntry),
      ['image/png', 'image/jpeg', 'image/jpeg', 'image/webp', 'image/svg+xml', 'application/octet-stream', 'application/octet-stream']);
  });
});

/** A controller and a registry over a fake bridge; `onDisk` lists the source files that still load. */
function setup({ doc, entries = [], onDisk = [], readEmbedded } = {}) {
  const store = createDocumentStore();
  const notices = [];
  const released = [];
  let made = 0;
  const bridge = fakeBridge({
    load_nubo_project: ({ archivePath }) => loadAnswer(archivePath, doc, { entries }),
    save_nubo_project: (args) => saveAnswer(args),
    get_app_paths: () => APP,
    project_read_embedded: readEmbedded ?? (({ entryName }) => new Uint8Array([entryName.length])),
  });
  const imageLoads = async (path) => onDisk.includes(path);
  const registry = createResourceRegistry({
    store,
    invoke: bridge.invoke,
    appPaths: () => bridge.invoke('get_app_paths', {}),
    imageLoads,
    createUrl: (bytes, type) => `blob:${(made += 1)}:${type}`,
    revokeUrl: (url) => released.push(url),
    onNotice: (key, info) => notices.push([key, info.values ?? null]),
    log: quiet,
  });
  const persistence = createProjectPersistence({
    store,
    invoke: bridge.invoke,
    imageLoads,
    prepare: registry.prepare,
    afterOpen: (opened, ctx) => registry.restore(opened, ctx),
    log: quiet,
  });
  persistence.start();
  return { store, bridge, registry, persistence, notices, released };
}

describe('resources on open', () => {
  beforeEach(() => mock.timers.enable({ apis: ['setTimeout', 'setInterval'] }));
  afterEach(() => mock.timers.reset());

  it('shows a deleted source file from the embedded copy and never saves the temporary URL', async () => {
    const doc = albumWithImages([{ name: 'hoa.png', sourcePath: '/gone/hoa.png' }, { name: 'la.png', sourcePath: '/here/la.png' }]);
    const oldRef = doc.spreads[0].background.value;
    const ctx = setup({ doc, entries: ['resources/images/hoa.png'], onDisk: ['/here/la.png'] });
    await ctx.persistence.open('/p/A.nubo');
    await flush(100);
    assert.deepEqual(ctx.registry.state.getState().states, { 'img:hoa.png': 'available', 'img:la.png': 'available' });
    assert.deepEqual(ctx.bridge.of('project_read_embedded'), [{ archivePath: '/p/A.nubo', entryName: 'resources/images/hoa.png' }]);
    const shown = ctx.store.getState().document.spreads;
    assert.equal(shown[0].background.value, 'blob:1:image/png');
    assert.equal(shown[1].background.value, '/here/la.png', 'a file that loads is shown from disk');
    assert.equal(isDocumentDirty(ctx.store.getState()), false, 'pointing at display URLs keeps the project clean');
    assert.deepEqual(ctx.notices, []);

    ctx.store.execute(setPath(['location'], 'Đà Lạt'));
    assert.equal(await ctx.persistence.save(), true);
    const request = ctx.bridge.of('save_nubo_project')[0].request;
    assert.doesNotMatch(request.documentJson, /blob:/);
    assert.equal(JSON.parse(request.documentJson).spreads[0].background.value, oldRef);
    assert.deepEqual(request.keepEmbedded, ['resources/images/hoa.png']);
    assert.deepEqual(request.embeddedFiles, [{ archiveRelPath: 'resources/images/la.png', sourceDiskPath: '/here/la.png' }]);

    ctx.persistence.close();
    await ctx.persistence.open('/p/B.nubo');
    await flush(100);
    assert.deepEqual(ctx.released, ['blob:1:image/png'], 'the temporary URLs of the previous project are released');
  });

  it('reports image resources found neither on disk nor in the project file', async () => {
    const doc = albumWithImages([{ name: 'hoa.png', sourcePath: '/gone/hoa.png' }, { name: 'la.png' }, { name: 'ok.png', sourcePath: '/here/ok.png' }]);
    doc.resources.push(createLutResource({ id: 'cube:warm', name: 'Warm', cubeText: 'LUT_3D_SIZE 2' }));
    const ctx = setup({
      doc,
      entries: ['resources/images/la.png'],
      onDisk: ['/here/ok.png'],
      readEmbedded: () => { throw new NativeError('project_read_embedded', 'file_too_large', 'too big'); },
    });
    await ctx.persistence.open('/p/A.nubo');
    await flush(100);
    const { states } = ctx.registry.state.getState();
    assert.equal(states['img:hoa.png'], 'missing');
    assert.equal(states['img:la.png'], 'missing', 'an embedded copy that cannot be read counts as missing');
    assert.equal(states['img:ok.png'], 'available');
    assert.equal(states['cube:warm'], 'available', 'a LUT stays as its text');
    assert.deepEqual(ctx.notices, [['resourcesMissing', { count: 2, names: 'hoa.png, la.png' }]]);
  });

  it('stops when another project opens while it reads', async () => {
    const gate = deferred();
    const doc = albumWithImages([{ name: 'hoa.png', sourcePath: '/gone/hoa.png' }]);
    const ctx = setup({ doc, entries: ['resources/images/hoa.png'], readEmbedded: () => gate.promise });
    await ctx.persistence.open('/p/A.nubo');
    await flush(50);
    ctx.bridge.handlers.project_read_embedded = () => new Uint8Array([1]);
    const other = albumWithImages();
    ctx.bridge.handlers.load_nubo_project = ({ archivePath }) => loadAnswer(archivePath, other);
    await ctx.persistence.open('/p/B.nubo');
    gate.resolve(new Uint8Array([9]));
    await flush(100);
    assert.equal(ctx.store.getState().document.id, other.id);
    assert.deepEqual(ctx.registry.temporaryUrls(), [], 'the late answer of A made no URL');
    assert.deepEqual(ctx.notices, []);
  });
});
