// Photo jobs over the real document store with a fake backend: importing,
// duplicates, cancelling, a closed album, one undo step, refresh and relink.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createDocumentStore, isDocumentDirty } from '../../src/document/store.js';
import { createPhotoJobs } from '../../src/photos/import.js';
import { addPhotos, relinkPhotos } from '../../src/document/commands/spreads.js';
import { watchPhotoJobNotices } from '../../src/photos/notices.js';

const silent = { error() {}, warn() {} };
const hash = (path) => `hash:${path.split('/').pop().replace(/ copy/, '')}`;
const photoOf = (path, over = {}) => ({
  assetId: `asset_${path.split('/').pop()}`, name: path.split('/').pop(), originalPath: path, proxyPath: `/cache/p${path}`, thumbPath: `/cache/t${path}`,
  contentHash: hash(path), width: 600, height: 400, proxyWidth: 600, proxyHeight: 400, lastModifiedMs: 1, fileSizeBytes: 10,
  capturedAt: null, isBlackAndWhite: false, fromCache: false, decoder: 'native', ...over,
});

function fakeBackend({ failing = [], cancelAfter = Infinity, folder = {}, xmp = {}, onJob, onCheck, missing = [], pkg = null } = {}) {
  const calls = [];
  let listener = null;
  return {
    calls,
    onImportProgress(fn) { listener = fn; return () => { listener = null; }; },
    async createPhotoProxies(jobId, paths, options) {
      calls.push(['create', paths, options]);
      await onJob?.();
      const results = paths.map((p, i) => {
        if (i >= cancelAfter) return { status: 'cancelled', requestedPath: p };
        listener?.({ jobId, done: i + 1, total: paths.length, failed: 0, currentFile: p });
        if (failing.includes(p)) return { status: 'failed', requestedPath: p, error: { code: 'decode_failed', message: `${p}: bad data` } };
        return { status: 'ok', requestedPath: p, photo: photoOf(p, xmp[p]) };
      });
      return { jobId, cancelled: cancelAfter < paths.length, results };
    },
    async cancelPhotoImport() { calls.push(['cancel']); return true; },
    async expandPhotoPaths(paths) { calls.push(['expand', paths]); return folder[paths[0]] ?? { files: [], skippedCount: 0 }; },
    async checkModifiedOriginals(items) {
      calls.push(['check', items]);
      await onCheck?.(items);
      return items.map((i) => (missing.includes(i.originalPath)
        ? { assetId: i.assetId, originalPath: i.originalPath, status: 'missing', currentLastModifiedMs: null, fileSizeBytes: null }
        : { assetId: i.assetId, originalPath: i.originalPath, status: 'ok', currentLastModifiedMs: 1, fileSizeBytes: 10 }));
    },
    async inspectPackage(projectPath) {
      calls.push(['inspect', projectPath]);
      return pkg ?? { originalsDir: null, originalFiles: [], musicFiles: [], fontFiles: [] };
    },
    async detectFaceAndSaliency(path) {
      calls.push(['analyse', path]);
      return { faceUnion: null, subjectBox: { x: 0.1, y: 0.1, width: 0.5, height: 0.5 }, saliencyCenter: { x: 0.4, y: 0.5 }, hasTinyFace: false, isOffCenter: true, sceneVector: null, byVision: true };
    },
  };
}

function setup(backend, { desktop = true } = {}) {
  const store = createDocumentStore();
  store.getState().load({ id: 'album', assets: [], spreads: [] });
  const jobs = createPhotoJobs({ documentStore: store, native: backend, isDesktop: () => desktop, log: silent });
  return { store, jobs };
}

const names = (store) => store.getState().document.assets.map((a) => a.name);

describe('importing photos', () => {
  test('a folder twice: the second time adds nothing and names every duplicate; a copy is added once; one undo step', async () => {
    const files = ['/shoot/a.jpg', '/shoot/b.jpg', '/shoot/a copy.jpg'];
    const backend = fakeBackend({ folder: { '/shoot': { files, skippedCount: 2 } }, xmp: { '/shoot/a.jpg': { rating: -1, colorLabel: 'green' }, '/shoot/b.jpg': { rating: 4 } } });
    const { store, jobs } = setup(backend);
    const first = await jobs.importPhotos(['/shoot']);
    assert.deepEqual(first, { added: 2, duplicates: 1, failed: 0, cancelled: 0, skipped: 2 });
    assert.deepEqual(names(store), ['a.jpg', 'b.jpg']);
    assert.deepEqual(store.getState().document.assets.map((a) => [a.rating, a.rejected, a.colorTag]), [[0, true, 'green'], [4, false, undefined]]);
    assert.equal(store.getState().undoLabel, 'historyImportPhotos');
    const second = await jobs.importPhotos(['/shoot']);
    assert.deepEqual(second, { added: 0, duplicates: 3, failed: 0, cancelled: 0, skipped: 2 });
    assert.deepEqual(jobs.store.getState().issues.map((i) => [i.kind, i.name, i.existingName]),
      [['duplicate', 'a copy.jpg', 'a.jpg'], ['duplicate', 'a.jpg', 'a.jpg'], ['duplicate', 'b.jpg', 'b.jpg'], ['duplicate', 'a copy.jpg', 'a.jpg']]);
    assert.deepEqual(backend.calls.filter((c) => c[0] === 'create').map((c) => c[1]), [files, ['/shoot/a copy.jpg']]);
    store.getState().undo();
    assert.deepEqual(names(store), [], 'the whole import is one step');
    assert.equal(jobs.store.getState().stage, 'idle');
  });

  test('refused before any backend call: too many paths, no album, outside the desktop app, a second job', async () => {
    const backend = fakeBackend();
    const { jobs } = setup(backend);
    const many = Array.from({ length: 20001 }, (_, i) => `/s/${i}.jpg`);
    assert.equal(await jobs.importPhotos(many), null);
    assert.deepEqual(jobs.store.getState().error, { code: 'invalid_argument', message: 'At most 20000 photos per import' });
    assert.deepEqual(backend.calls, []);
    const closed = setup(backend);
    closed.store.getState().close();
    await closed.jobs.importPhotos(['/s/a.jpg']);
    assert.equal(closed.jobs.store.getState().error.code, 'no_document');
    const browser = setup(backend, { desktop: false });
    await browser.jobs.importPhotos(['/s/a.jpg']);
    assert.equal(browser.jobs.store.getState().error.code, 'desktop_only');
    assert.deepEqual(backend.calls, []);
    let release;
    const slow = fakeBackend({ onJob: () => new Promise((r) => { release = r; }) });
    const busy = setup(slow);
    const running = busy.jobs.importPhotos(['/s/a.jpg']);
    await new Promise((r) => setTimeout(r, 0));
    assert.equal(await busy.jobs.importPhotos(['/s/b.jpg']), null);
    assert.equal(busy.jobs.store.getState().error.code, 'busy');
    release();
    await running;
    assert.deepEqual(names(busy.store), ['a.jpg']);
  });

  test('a damaged photo fails alone; cancelling keeps what finished; a closed album adds nothing', async () => {
    const paths = ['/s/1.jpg', '/s/2.jpg', '/s/3.jpg', '/s/4.jpg'];
    const damaged = setup(fakeBackend({ failing: ['/s/2.jpg'] }));
    assert.deepEqual(await damaged.jobs.importPhotos(paths), { added: 3, duplicates: 0, failed: 1, cancelled: 0, skipped: 0 });
    assert.deepEqual(damaged.jobs.store.getState().issues, [{ kind: 'failed', path: '/s/2.jpg', name: '2.jpg', code: 'decode_failed', message: '/s/2.jpg: bad data' }]);
    const cancelled = setup(fakeBackend({ cancelAfter: 2 }));
    assert.deepEqual(await cancelled.jobs.importPhotos(paths), { added: 2, duplicates: 0, failed: 0, cancelled: 2, skipped: 0 });
    let closedStore;
    const closing = setup(fakeBackend({ onJob: async () => closedStore.getState().close() }));
    closedStore = closing.store;
    assert.equal(await closing.jobs.importPhotos(paths), null);
    assert.deepEqual(closing.jobs.store.getState().error, { code: 'document_changed', message: 'The album was closed while photos were importing' });
    assert.equal(closing.store.getState().document, null);
  });

  test('an album closed mid-import is told once, in the language of that moment, with no screen of the editor left', async () => {
    let closedStore;
    const closing = setup(fakeBackend({ onJob: async () => closedStore.getState().close() }));
    closedStore = closing.store;
    const told = [];
    const notify = Object.fromEntries(['success', 'warning', 'error'].map((kind) => [kind, (...args) => told.push([kind, ...args])]));
    let locale = 'vi';
    const stop = watchPhotoJobNotices(closing.jobs, { locale: () => locale, notify });
    assert.equal(await closing.jobs.importPhotos(['/s/1.jpg']), null);
    assert.deepEqual(told, [['error', 'Không hoàn tất được', 'Album đã đóng trong lúc đang xử lý ảnh.']]);
    assert.equal(closing.jobs.store.getState().error, null, 'handed over to the notice');
    locale = 'en';
    closedStore.getState().load({ id: 'album', assets: [], spreads: [] });
    await closing.jobs.importPhotos(['/s/2.jpg']);
    assert.deepEqual(told[1], ['error', 'Could not complete', 'The album was closed while photos were processing.']);
    stop();
    closedStore.getState().load({ id: 'album', assets: [], spreads: [] });
    await closing.jobs.importPhotos(['/s/3.jpg']);
    assert.equal(told.length, 2, 'nothing after stopping');
  });

  test('skipped duplicates are told as a count in a success notice; only failures and cancels make it a warning', async () => {
    const shoot = ['/shoot/a.jpg', '/shoot/b.jpg', '/shoot/c.jpg'];
    // The first import of /shoot adds a.jpg (and b.jpg, c.jpg unless cancelled); then the second import.
    const cases = [
      // locale, second import, backend options, notice
      ['vi', ['/shoot'], {}, ['success', 'Đã nhập 0 ảnh, bỏ qua 3 ảnh trùng', 'Bỏ qua 1 tệp không phải ảnh']],
      ['en', ['/shoot'], {}, ['success', 'Imported 0 photos, skipped 3 duplicates', '1 non-photo file skipped']],
      ['en', ['/shoot/a.jpg', '/new/d.jpg'], {}, ['success', 'Imported 1 photo, skipped 1 duplicate', null]],
      ['vi', ['/shoot/a.jpg', '/new/d.jpg', '/new/e.jpg'], { failing: ['/new/e.jpg'] }, ['warning', 'Đã nhập 1 ảnh, bỏ qua 1 ảnh trùng, 1 lỗi', null]],
      ['en', ['/shoot/a.jpg', '/new/d.jpg', '/new/e.jpg'], { cancelAfter: 1 }, ['warning', 'Imported 1 photo, skipped 1 duplicate, 1 cancelled', null]],
    ];
    for (const [locale, again, options, notice] of cases) {
      const backend = fakeBackend({ ...options, folder: { '/shoot': { files: shoot, skippedCount: 1 } } });
      const { jobs } = setup(backend);
      await jobs.importPhotos(['/shoot']);
      const told = [];
      const notify = Object.fromEntries(['success', 'warning', 'error'].map((kind) => [kind, (...args) => told.push([kind, ...args])]));
      const stop = watchPhotoJobNotices(jobs, { locale: () => locale, notify });
      await jobs.importPhotos(again);
      stop();
      assert.deepEqual(told, [notice], `${locale} ${again.join(' ')}`);
    }
  });

  test('client-pick mode marks new and existing photos, reports no duplicates', async () => {
    const { store, jobs } = setup(fakeBackend());
    await jobs.importPhotos(['/s/1.jpg']);
    await jobs.importPhotos(['/s/1.jpg'].map(() => '/s/1.jpg'));
    store.getState().execute((d) => ({ label: 'x', apply: (doc) => ({ ...doc, assets: doc.assets.map((a) => ({ ...a, rejected: true })) }), revert: () => d }));
    jobs.dismissIssues();
    const summary = await jobs.importPhotos(['/s/1.jpg', '/s/2.jpg'], { clientPicked: true });
    assert.deepEqual(summary, { added: 1, duplicates: 0, failed: 0, cancelled: 0, skipped: 0 });
    assert.deepEqual(store.getState().document.assets.map((a) => [a.name, a.clientPicked, a.rejected]), [['1.jpg', true, false], ['2.jpg', true, false]]);
    assert.deepEqual(jobs.store.getState().issues, []);
  });

  test('the analysis queue writes saliency without an undo step', async () => {
    const backend = fakeBackend();
    const { store, jobs } = setup(backend);
    await jobs.importPhotos(['/s/1.jpg', '/s/2.jpg']);
    for (let i = 0; i < 50 && backend.calls.filter((c) => c[0] === 'analyse').length < 2; i += 1) await new Promise((r) => setTimeout(r, 5));
    assert.equal(await jobs.analysePhotos(['asset_1.jpg', 'asset_2.jpg'], { onlyMissing: true }), 'done');
    const saliency = store.getState().document.assets.map((a) => a.saliency);
    assert.deepEqual(saliency[0], { saliencyCenter: { x: 0.4, y: 0.5 }, hasTinyFace: false, isOffCenter: true, subjectBox: { x: 0.1, y: 0.1, width: 0.5, height: 0.5 }, noScenePrint: true });
    assert.equal(store.getState().undoLabel, 'historyImportPhotos', 'analysis is no undo step');
    assert.equal(backend.calls.filter((c) => c[0] === 'analyse').length, 2, 'analysed once each');
  });
});

describe('analysis while importing', () => {
  const shoot = Array.from({ length: 130 }, (_, i) => `/shoot/p${String(i).padStart(3, '0')}.jpg`);
  const settled = (jobs) => new Promise((resolve) => {
    const check = () => { if (!jobs.store.getState().analysis.running) { off(); resolve(); } };
    const off = jobs.store.subscribe(check);
    check();
  });

  test('the photos of each finished job are analysed while the next are read; progress and the analysis count the whole import', async () => {
    const seen = [];
    let jobsRun = 0;
    let backend = null;
    const { store, jobs } = setup(backend = fakeBackend({
      onJob: async () => {
        jobsRun += 1;
        const { progress, analysis, analysisAhead } = jobs.store.getState();
        seen.push({ job: jobsRun, analysed: backend.calls.filter((c) => c[0] === 'analyse').length, progress, analysisTotal: analysis.total + analysisAhead });
      },
      xmp: { '/shoot/p005.jpg': { rating: -1 } },
    }));
    const summary = await jobs.importPhotos(shoot);
    assert.equal(summary.added, 130);
    assert.deepEqual(backend.calls.filter((c) => c[0] === 'create').map((c) => c[1].length), [16, 16, 16, 16, 16, 16, 16, 16, 2]);
    assert.equal(seen[0].analysed, 0);
    assert.ok(seen[1].analysed > 0, 'the first 16 photos are being analysed while the next job reads');
    assert.deepEqual([seen[1].progress.done, seen[1].progress.total], [16, 130]);
    // One story: from the first job on, the analysis counts every photo the import will hand it (the rejected one not).
    assert.deepEqual(seen.slice(1).map((s) => s.analysisTotal), [129, 129, 129, 129, 129, 129, 129, 129]);
    await settled(jobs);
    const analysed = backend.calls.filter((c) => c[0] === 'analyse').map((c) => c[1]);
    assert.equal(analysed.length, 129, 'each photo once; the rejected one not');
    assert.equal(new Set(analysed).size, 129);
    const assets = store.getState().document.assets;
    assert.equal(assets.filter((a) => a.saliency).length, 129);
    assert.equal(assets.find((a) => a.name === 'p005.jpg').saliency, undefined);
    assert.equal(store.getState().undoLabel, 'historyImportPhotos', 'the saliency is no undo step');
    assert.deepEqual(jobs.store.getState().analysis, { running: false, done: 129, total: 129 });
  });

  test('Cancel while the folder is still being looked through: no photo is read, every one counts as cancelled, and the notice says so', async () => {
    const files = ['/shoot/a.jpg', '/shoot/b.jpg', '/shoot/c.jpg'];
    const backend = fakeBackend({ folder: { '/shoot': { files, skippedCount: 0 } } });
    const { store, jobs } = setup(backend);
    const expand = backend.expandPhotoPaths;
    let answered = null;
    backend.expandPhotoPaths = async (paths) => {
      backend.expandPhotoPaths = expand;
      answered = await jobs.cancelImportJob();
      return expand(paths);
    };
    const told = [];
    const stop = watchPhotoJobNotices(jobs, { locale: () => 'en', notify: { success: (...a) => told.push(['success', ...a]), warning: (...a) => told.push(['warning', ...a]), error() {} } });
    const summary = await jobs.importPhotos(['/shoot']);
    stop();
    assert.equal(answered, true);
    assert.deepEqual(summary, { added: 0, duplicates: 0, failed: 0, cancelled: 3, skipped: 0 });
    assert.deepEqual(backend.calls.filter((c) => c[0] === 'create'), []);
    assert.deepEqual(told, [['warning', 'Imported 0 photos, 3 cancelled', null]]);
    assert.deepEqual(names(store), []);
    // The next import is not cancelled by it.
    assert.equal((await jobs.importPhotos(['/shoot'])).added, 3);
  });

  test('Stop on the analysis during an import says how far it came and keeps what was analysed; nothing is analysed after the import', async () => {
    for (const [locale, importing, rest] of [
      ['vi', /^Đã dừng phân tích ảnh: đã phân tích \d+\/130 ảnh$/, /^Việc nhập vẫn tiếp tục/],
      ['en', /^Photo analysis stopped: \d+ of 130 photos analysed$/, /^The import goes on; its photos are added without analysis/],
    ]) {
      let jobsRun = 0;
      let backend = null;
      const { store, jobs } = setup(backend = fakeBackend({
        onJob: async () => {
          jobsRun += 1;
          // As the second job starts, photos of the first are being analysed.
          if (jobsRun === 2) jobs.stopPhotoAnalysis();
        },
      }));
      const told = [];
      const stop = watchPhotoJobNotices(jobs, { locale: () => locale, notify: { success() {}, warning: (...a) => told.push(a), error() {} } });
      await jobs.importPhotos(shoot);
      await settled(jobs);
      const analysed = new Set(backend.calls.filter((c) => c[0] === 'analyse').map((c) => c[1]));
      const [title, detail] = told.find(([text]) => importing.test(text)) ?? [];
      assert.match(title ?? '', importing, JSON.stringify(told));
      assert.match(detail, rest);
      // Each photo analysed before the stop keeps its result once the import adds it; no photo is analysed again.
      const withSaliency = store.getState().document.assets.filter((a) => a.saliency).map((a) => a.proxyPath);
      assert.ok(analysed.size > 0);
      assert.deepEqual(new Set(withSaliency), analysed);
      const afterImport = backend.calls.length;
      await new Promise((resolve) => { setTimeout(resolve, 10); });
      assert.equal(backend.calls.length, afterImport, 'no analysis starts after the import');
      assert.equal(jobs.store.getState().analysis.running, false);
      stop();
    }
  });

  test('Stop during the import ends the analysis and queues no more; a cancelled import stops after its current job', async () => {
    let backend = null;
    let jobsRun = 0;
    const { store, jobs } = setup(backend = fakeBackend({
      onJob: async () => {
        jobsRun += 1;
        if (jobsRun === 2) jobs.stopPhotoAnalysis();
      },
    }));
    const summary = await jobs.importPhotos(shoot);
    assert.equal(summary.added, 130);
    await settled(jobs);
    const analysed = backend.calls.filter((c) => c[0] === 'analyse').length;
    assert.ok(analysed <= 16, `only photos of the first job were analysed (${analysed})`);
    assert.equal(jobs.store.getState().analysis.running, false);
    assert.ok(store.getState().document.assets.filter((a) => a.saliency).length <= analysed);

    const second = setup(backend = fakeBackend({
      onJob: async () => { if (backend.calls.filter((c) => c[0] === 'create').length === 1) await second.jobs.cancelImportJob(); },
    }));
    // The cancel reaches the job in flight; the fake still finishes it, and the jobs after it never start.
    const result = await second.jobs.importPhotos(shoot);
    assert.deepEqual(backend.calls.filter((c) => c[0] === 'create').map((c) => c[1].length), [16]);
    assert.equal(result.added, 16);
    assert.equal(result.cancelled, 114);
  });
});

describe('originals', () => {
  test('relinking from a folder: the content hash decides, duplicate names are ambiguous, others unmatched', async () => {
    const backend = fakeBackend({
      folder: { '/moved': { files: ['/moved/a/1.jpg', '/moved/b/1.jpg', '/moved/2.jpg', '/moved/x/3.jpg', '/moved/y/3.jpg'], skippedCount: 0 } },
      xmp: { '/moved/b/1.jpg': { contentHash: 'other' }, '/moved/x/3.jpg': { contentHash: 'h3x' }, '/moved/y/3.jpg': { contentHash: 'h3y' } },
    });
    const { store, jobs } = setup(backend);
    await jobs.importPhotos(['/s/1.jpg', '/s/3.jpg', '/s/4.jpg']);
    jobs.store.setState({ statuses: { 'asset_1.jpg': 'missing', 'asset_3.jpg': 'missing', 'asset_4.jpg': 'missing' } });
    const report = await jobs.relinkFromFolder('/moved');
    assert.deepEqual(report, { relinked: 1, unmatched: ['4.jpg'], ambiguous: ['3.jpg'] });
    assert.equal(store.getState().document.assets[0].originalPath, '/moved/a/1.jpg');
    assert.equal(jobs.store.getState().statuses['asset_1.jpg'], 'ok');
    store.getState().undo();
    assert.equal(store.getState().document.assets[0].originalPath, '/s/1.jpg', 'relinking is one undo step');
  });

  test('a check sends the known sizes; a relink to a file keeps the photo id', async () => {
    const backend = fakeBackend();
    const { store, jobs } = setup(backend);
    await jobs.importPhotos(['/s/1.jpg']);
    await jobs.checkOriginals();
    const sent = backend.calls.find((c) => c[0] === 'check')[1];
    assert.deepEqual(sent, [{ assetId: 'asset_1.jpg', originalPath: '/s/1.jpg', knownLastModifiedMs: 1, knownFileSizeBytes: 10 }]);
    assert.equal(await jobs.relinkToFile('asset_1.jpg', '/elsewhere/1.jpg'), true);
    const [a] = store.getState().document.assets;
    assert.deepEqual([a.id, a.originalPath], ['asset_1.jpg', '/elsewhere/1.jpg']);
    assert.deepEqual(jobs.store.getState().relinkReport, { relinked: 1, unmatched: [], ambiguous: [] });
  });

  describe('the package folder beside a saved album', () => {
    const music = (id, path) => ({ id, path, name: path.split('/').pop() });
    const dir = '/albums/Ảnh gốc';
    // "Ảnh cưới.jpg" is stored in NFD in the package and found from its NFC name; "2.jpg" is there twice in different case.
    const pkg = {
      originalsDir: dir,
      originalFiles: [`${dir}/1.JPG`, `${dir}/2.jpg`, `${dir}/2.JPG`, `${dir}/${'Ảnh cưới.jpg'.normalize('NFD')}`],
      musicFiles: ['/albums/Nhạc/song.mp3'],
      fontFiles: [],
    };
    const lost = ['/old/1.jpg', '/old/2.jpg', '/old/3.jpg', '/old/Ảnh cưới.jpg', '/old/Nhạc/song.mp3'];
    async function packagedAlbum(backend, { filePath = '/albums/Lan.nubo' } = {}) {
      const { store, jobs } = setup(backend);
      await jobs.importPhotos(['/old/1.jpg', '/old/2.jpg', '/old/3.jpg', '/old/Ảnh cưới.jpg', '/old/4.jpg']);
      const builtIn = '/usr/share/nubo-album/music/morning-vows.mp3';
      const doc = store.getState().document;
      store.getState().load({
        ...doc, filePath,
        slideshow: { id: 'show-1', music: [music('m1', '/old/Nhạc/song.mp3'), music('m2', builtIn)] },
        otherSlideshows: [{ id: 'show-2', music: [music('m3', '/old/Nhạc/song.mp3'), music('m4', '/keep/other.mp3')] }],
      });
      return { store, jobs };
    }

    test('a missing file found once is relinked on its own, without an undo step; a name found twice or not at all is not', async () => {
      const backend = fakeBackend({ missing: lost, pkg });
      const { store, jobs } = await packagedAlbum(backend);
      backend.calls.length = 0;
      await jobs.checkOriginals();
      const doc = store.getState().document;
      assert.deepEqual(doc.assets.map((a) => a.originalPath), [`${dir}/1.JPG`, '/old/2.jpg', '/old/3.jpg', `${dir}/${'Ảnh cưới.jpg'.normalize('NFD')}`, '/old/4.jpg']);
      assert.deepEqual(doc.assets.map((a) => a.id), ['asset_1.jpg', 'asset_2.jpg', 'asset_3.jpg', 'asset_Ảnh cưới.jpg', 'asset_4.jpg'], 'the photos keep their ids');
      assert.deepEqual([doc.slideshow.music.map((m) => m.path), doc.otherSlideshows[0].music.map((m) => m.path)],
        [['/albums/Nhạc/song.mp3', '/usr/share/nubo-album/music/morning-vows.mp3'], ['/albums/Nhạc/song.mp3', '/keep/other.mp3']]);
      const statuses = jobs.store.getState().statuses;
      assert.deepEqual(['asset_1.jpg', 'asset_2.jpg', 'asset_3.jpg', 'asset_Ảnh cưới.jpg', 'asset_4.jpg'].map((id) => statuses[id]), ['ok', 'missing', 'missing', 'ok', 'ok']);
      assert.deepEqual(jobs.store.getState().relinkReport, { relinked: 2, unmatched: ['2.jpg', '3.jpg'], ambiguous: [] });
      // The song that ships with the program is not checked; the found photos are imported as they are, not forced.
      const musicCheck = backend.calls.filter((c) => c[0] === 'check').at(-1)[1].map((i) => i.originalPath);
      assert.deepEqual(musicCheck, ['/old/Nhạc/song.mp3', '/keep/other.mp3']);
      assert.deepEqual(backend.calls.filter((c) => c[0] === 'create'), [['create', [`${dir}/1.JPG`, `${dir}/${'Ảnh cưới.jpg'.normalize('NFD')}`], { force: false }]]);
      assert.deepEqual(backend.calls.filter((c) => c[0] === 'inspect'), [['inspect', '/albums/Lan.nubo']]);
      assert.equal(store.getState().undoLabel, null, 'no undo step');
      assert.equal(isDocumentDirty(store.getState()), true, 'the album counts as changed');
    });

    test('an answer that comes back after the album changed is applied to it as it is then; photos relinked or added meanwhile are checked again', async () => {
      let during = null;
      const backend = fakeBackend({ missing: [...lost, '/old/5.jpg'], pkg, onCheck: (items) => during?.(items) });
      const { store, jobs } = await packagedAlbum(backend);
      backend.calls.length = 0;
      // While the files are looked at: the analysis writes a result, the user relinks 2.jpg and adds a photo.
      during = () => {
        during = null;
        store.getState().applySystemUpdate((d) => ({ ...d, assets: d.assets.map((a) => (a.id === 'asset_4.jpg' ? { ...a, saliency: { saliencyCenter: { x: 0.5, y: 0.5 } } } : a)) }));
        store.getState().execute((d) => relinkPhotos(d, { 'asset_2.jpg': { originalPath: '/new/2.jpg' } }));
        store.getState().execute((d) => addPhotos(d, [{ ...d.assets[0], id: 'asset_5.jpg', name: '5.jpg', originalPath: '/old/5.jpg', contentHash: 'h5' }]));
      };
      await jobs.checkOriginals();
      const doc = store.getState().document;
      assert.deepEqual(['asset_1.jpg', 'asset_2.jpg'].map((id) => doc.assets.find((a) => a.id === id).originalPath), [`${dir}/1.JPG`, '/new/2.jpg'],
        'the missing photo is relinked from the package; the user\'s relink stays');
      const statuses = jobs.store.getState().statuses;
      assert.deepEqual(['asset_1.jpg', 'asset_2.jpg', 'asset_3.jpg', 'asset_4.jpg', 'asset_5.jpg'].map((id) => statuses[id]), ['ok', 'ok', 'missing', 'ok', 'missing']);
      const photoChecks = backend.calls.filter((c) => c[0] === 'check' && c[1].some((i) => i.assetId === 'asset_4.jpg'));
      assert.equal(photoChecks.length, 2, 'one more look, for the photos that changed');
      assert.deepEqual(photoChecks[1][1].map((i) => i.originalPath).filter((p) => !p.startsWith(dir)), ['/new/2.jpg', '/old/3.jpg', '/old/4.jpg', '/old/5.jpg']);

      // An answer that comes back after another album was opened is not applied.
      const late = fakeBackend({ missing: lost, pkg, onCheck: () => during?.() });
      const { store: other, jobs: lateJobs } = await packagedAlbum(late);
      during = () => { during = null; other.getState().load({ id: 'another', assets: [], spreads: [], filePath: '/albums/Other.nubo' }); };
      await lateJobs.checkOriginals();
      assert.deepEqual(lateJobs.store.getState().statuses, {});
      assert.equal(late.calls.filter((c) => c[0] === 'inspect').length, 0);
    });

    test('nothing is looked for in an unsaved album, when nothing is missing, or while another photo job runs', async () => {
      const unsaved = fakeBackend({ missing: lost, pkg });
      const { jobs: a } = await packagedAlbum(unsaved, { filePath: null });
      await a.checkOriginals();
      assert.equal(unsaved.calls.filter((c) => c[0] === 'inspect').length, 0);
      const fine = fakeBackend({ pkg });
      const { jobs: b } = await packagedAlbum(fine);
      await b.checkOriginals();
      assert.equal(fine.calls.filter((c) => c[0] === 'inspect').length, 0);
      const busy = fakeBackend({ missing: lost, pkg });
      const { store, jobs: c } = await packagedAlbum(busy);
      c.store.setState({ stage: 'processing' });
      assert.equal(await c.relinkFromPackage(['asset_1.jpg']), null);
      assert.equal(store.getState().document.assets[0].originalPath, '/old/1.jpg');
      // The music is still moved: it needs no photo job.
      assert.equal(store.getState().document.slideshow.music[0].path, '/albums/Nhạc/song.mp3');
    });
  });
});
