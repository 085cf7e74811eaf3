// Project packaging under node: the plan of a document, the job's steps
// against a fake core, its failures and what the dialog says about them.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createDocument, createMusicItem, createSlideshow, createSlideshowClip, createSlideshowText, createTextNode } from '../../src/document/model.js';
import { NativeError } from '../../src/invoke-core/native-error.js';
import { makePackagePlan, packageFolderName, safePackageFileName, usedFontFamilies } from '../../src/packaging/plan.js';
import { PackageJobError, runPackaging } from '../../src/packaging/job.js';
import { createPackagingController, failureText, progressLine } from '../../src/packaging/controller.js';
import { createNativeFontServices, loadPackageFonts, watchOpenedProjects } from '../../src/packaging/fonts.js';
import { createDocumentStore } from '../../src/document/store.js';
import { createProjectPersistence } from '../../src/persistence/controller.js';
import { albumWithImages, fakeBridge, flush, loadAnswer } from '../persistence/support.js';
import { packagingTexts } from '../../src/packaging/texts.js';
import { MAC_WORDS } from '../../src/i18n/platform-words.js';

const BOX = { x: 10, y: 10, width: 100, height: 40, rotation: 0 };
const asset = (id, originalPath) => ({ id, name: id, originalPath, width: 10, height: 10, rating: 0, rejected: false, isBlackAndWhite: false });

function albumDocument() {
  const doc = createDocument({ name: 'Lan & Minh', dpi: 300, pageWidthMm: 250, pageHeightMm: 350, filePath: '/home/u/Albums/Lan Minh.nubo' });
  doc.assets = [
    asset('a1', '/photos/day1/IMG_0001.JPG'),
    asset('a2', '/photos/day2/img_0001.jpg'),
    asset('a3', '/photos/day1/IMG_0001.JPG'),
    asset('a4', '//server/share/x.jpg'),
  ];
  doc.spreads[1].nodes.push(createTextNode({ text: 'Lan', fontFamily: "'Great Vibes', cursive", fontSize: 40, transform: BOX }));
  const spans = createTextNode({ text: 'Minh', fontFamily: 'Lora', fontSize: 20, transform: BOX });
  spans.spans = [{ start: 0, end: 2, fontFamily: 'great vibes' }, { start: 2, end: 4, fontFamily: 'DejaVu Sans' }];
  doc.spreads[2].nodes.push(spans);
  doc.slideshow = createSlideshow({ name: 'Main' });
  doc.slideshow.music = [createMusicItem({ path: '/music/Our song.mp3', name: 'Our song' }),
    createMusicItem({ path: '/opt/apps/nubo-album/share/nubo-album/music/calm.mp3', name: 'Calm' })];
  doc.slideshow.logo = { ...doc.slideshow.logo, enabled: true, kind: 'image', imagePath: '/brand/logo.png' };
  const clip = createSlideshowClip({ kind: 'photo', assetId: 'a1' });
  clip.texts = [createSlideshowText('Save the date', { fontFamily: 'Playfair Display' })];
  doc.slideshow.clips = [clip];
  const other = createSlideshow({ name: 'Teaser' });
  other.logo = { ...other.logo, enabled: true, kind: 'image', imagePath: '/brand/mark.SVG' };
  doc.otherSlideshows = [other];
  return doc;
}

const catalog = (family) => ({
  'great vibes': { files: ['/home/u/.fonts/GreatVibes.ttf'] },
  'dejavu sans': { files: ['/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'] },
  'playfair display': { appProvided: true, files: [] },
}[family.toLowerCase()] ?? null);

describe('the package plan', () => {
  it('copies each source once per folder, names case clashes "(2)", skips program music and SVG logos, sorts fonts', () => {
    const plan = makePackagePlan(albumDocument(), catalog);
    assert.deepEqual(plan.files.map((f) => [f.folder, f.fileName, f.sourcePath]), [
      ['originals', 'IMG_0001.JPG', '/photos/day1/IMG_0001.JPG'],
      ['originals', 'img_0001 (2).jpg', '/photos/day2/img_0001.jpg'],
      ['originals', 'logo.png', '/brand/logo.png'],
      ['music', 'Our song.mp3', '/music/Our song.mp3'],
      ['fonts', 'GreatVibes.ttf', '/home/u/.fonts/GreatVibes.ttf'],
    ]);
    assert.deepEqual(plan.systemFonts, ['DejaVu Sans']);
    assert.deepEqual(plan.missingFonts, ['Lora']);
    assert.deepEqual(usedFontFamilies(albumDocument()), ['Great Vibes', 'Lora', 'DejaVu Sans', 'Playfair Display']);
  });

  it('file names are made safe and kept within 200 bytes with their extension', () => {
    const cases = [
      ['a/b:c\\d\u0001e\u007f.jpg', 'a-b-c-d-e-.jpg'],
      ['  ..hidden.jpg ', 'hidden.jpg'],
      ['...', 'file'],
      ['Co\u0302 da\u0302u.jpg', 'Cô dâu.jpg'],
    ];
    for (const [given, want] of cases) assert.equal(safePackageFileName(given), want, given);
    const long = safePackageFileName(`${'ả'.repeat(120)}.jpeg`);
    assert.ok(new TextEncoder().encode(long).length <= 200);
    assert.ok(long.endsWith('.jpeg'));
    assert.equal(packageFolderName('/x/Lan Minh.nubo'), 'Lan Minh (đóng gói)');
    assert.equal(packageFolderName('/x/.nubo'), 'Nubo Album (đóng gói)');
  });
});

function fakeCore({ fail = {}, missing = [], onCopy } = {}) {
  const calls = [];
  const doc = albumDocument();
  const handlers = {
    load_nubo_project: ({ archivePath }) => ({ archivePath, documentJson: JSON.stringify(doc), embeddedEntries: ['resources/images/e.png'], modifiedMs: 1 }),
    project_package_begin: ({ request }) => ({ jobId: 'package-1-0', dir: `${request.baseDir}/${request.folderName}` }),
    project_package_copy_file: ({ request }) => {
      onCopy?.(request);
      if (missing.includes(request.sourcePath)) return { status: 'missing' };
      return { status: 'copied', path: `/out/pkg/${request.folder}/${request.fileName}`, sizeBytes: 1234, modifiedMs: 1700000000000 };
    },
    project_package_write_project: ({ request }) => ({ dir: '/out/pkg', projectPath: `/out/pkg/${request.fileName}` }),
    project_package_cancel: () => true,
  };
  return {
    calls,
    doc,
    invoke: async (command, args) => {
      calls.push([command, args]);
      if (fail[command]) {
        const f = fail[command];
        if (typeof f === 'function') return f(args);
        throw f;
      }
      return handlers[command](args);
    },
  };
}

const run = (core, extra = {}) => runPackaging({
  baseDir: '/out', invoke: core.invoke, filePath: () => '/home/u/Albums/Lan Minh.nubo', flush: async () => true,
  fontCatalog: catalog, log: { error() {} }, ...extra,
});

describe('a packaging run', () => {
  it('copies in plan order, rewrites the document to the copies and writes the project last', async () => {
    const core = fakeCore({ missing: ['/brand/logo.png'] });
    const progress = [];
    const outcome = await run(core, { onProgress: (p) => progress.push(p) });
    assert.deepEqual(outcome, {
      dir: '/out/pkg', projectPath: '/out/pkg/Lan Minh.nubo', originals: 2, music: 1, fonts: ['Great Vibes'],
      missingFiles: ['logo.png'], systemFonts: ['DejaVu Sans'], missingFonts: ['Lora'],
    });
    const [, write] = core.calls.find(([c]) => c === 'project_package_write_project');
    const written = JSON.parse(write.request.documentJson);
    assert.deepEqual(written.assets.map((a) => a.originalPath), ['/out/pkg/originals/IMG_0001.JPG', '/out/pkg/originals/img_0001 (2).jpg',
      '/out/pkg/originals/IMG_0001.JPG', '//server/share/x.jpg']);
    assert.deepEqual([written.assets[0].fileSizeBytes, written.assets[0].lastModifiedMs], [1234, 1700000000000]);
    assert.equal(written.slideshow.music[0].path, '/out/pkg/music/Our song.mp3');
    assert.equal(written.slideshow.music[1].path, '/opt/apps/nubo-album/share/nubo-album/music/calm.mp3');
    assert.equal(written.slideshow.logo.imagePath, '/brand/logo.png', 'a missing logo keeps its old link');
    assert.equal(written.filePath, '/out/Lan Minh (đóng gói)/Lan Minh.nubo');
    assert.deepEqual([write.request.fileName, write.request.sourceArchivePath], ['Lan Minh.nubo', '/home/u/Albums/Lan Minh.nubo']);
    assert.deepEqual(progress[0], { done: 0, total: 0, current: null });
    assert.deepEqual(progress.at(-2), { done: 5, total: 6, current: null });
    assert.deepEqual(progress.at(-1), { done: 6, total: 6, current: null });
    assert.equal(core.calls.filter(([c]) => c === 'project_package_cancel').length, 0);
  });

  it('fails with its code at each step and removes the partial package', async () => {
    const copyError = new NativeError('project_package_copy_file', 'io', 'Cannot copy /music/Our song.mp3: No space left on device');
    const cases = [
      ['noProject', { filePath: () => null }, {}, 'The album has not been saved to a project file yet', 0],
      ['saveFailed', { flush: async () => false }, {}, 'The project could not be saved before packaging', 0],
      ['readFailed', {}, { load_nubo_project: new Error('bad zip') }, 'The saved project could not be read: bad zip', 0],
      ['copyFailed', {}, { project_package_begin: new Error('disk full') }, 'The package folder could not be created: disk full', 0],
      ['copyFailed', {}, { project_package_copy_file: (a) => { if (a.request.folder === 'music') throw copyError; return { status: 'copied', path: '/p/x', sizeBytes: 1, modifiedMs: 1 }; } },
        'Our song.mp3 could not be copied (io): Cannot copy /music/Our song.mp3: No space left on device', 1],
      ['writeFailed', {}, { project_package_write_project: new Error('No package job x') }, 'The packaged project could not be written: No package job x', 1],
    ];
    for (const [code, deps, fail, message, cancels] of cases) {
      const core = fakeCore({ fail });
      await assert.rejects(run(core, deps), (e) => e instanceof PackageJobError && e.code === code && e.message === message, message);
      assert.equal(core.calls.filter(([c]) => c === 'project_package_cancel').length, cancels, message);
    }
  });

  it('music picked in an earlier run and no longer granted goes in from its staged copy, under its own name', async () => {
    const refused = new NativeError('project_package_copy_file', 'path_rejected', 'Path has not been granted by the user: /music/Our song.mp3');
    const staged = '/home/u/.cache/nubo-album/audio/3f2a.mp3';
    const ok = (request) => ({ status: 'copied', path: `/out/pkg/${request.folder}/${request.fileName}`, sizeBytes: 9, modifiedMs: 2 });
    const core = fakeCore({ fail: { project_package_copy_file: ({ request }) => { if (request.sourcePath === '/music/Our song.mp3') throw refused; return ok(request); } } });
    const outcome = await run(core, { stagedCopy: (path) => (path === '/music/Our song.mp3' ? staged : null) });
    assert.equal(outcome.music, 1);
    const music = core.calls.filter(([c, a]) => c === 'project_package_copy_file' && a.request.folder === 'music').map(([, a]) => a.request);
    assert.deepEqual(music.map((r) => [r.sourcePath, r.fileName]), [['/music/Our song.mp3', 'Our song.mp3'], [staged, 'Our song.mp3']]);
    const [, write] = core.calls.find(([c]) => c === 'project_package_write_project');
    assert.equal(JSON.parse(write.request.documentJson).slideshow.music[0].path, '/out/pkg/music/Our song.mp3');

    // Without a staged copy, or with one that is gone too, the music file's own refusal stops the packaging.
    for (const stagedCopy of [() => null, () => staged]) {
      const failing = fakeCore({ fail: { project_package_copy_file: ({ request }) => {
        if (request.sourcePath === '/music/Our song.mp3') throw refused;
        if (request.sourcePath === staged) throw new NativeError('project_package_copy_file', 'not_found', 'gone');
        return ok(request);
      } } });
      const error = await run(failing, { stagedCopy }).catch((e) => e);
      assert.deepEqual([error.code, error.message], ['copyFailed', 'Our song.mp3 could not be copied (path_rejected): Path has not been granted by the user: /music/Our song.mp3']);
    }
    // A photo original is never swapped for a staged copy.
    const photo = fakeCore({ fail: { project_package_copy_file: ({ request }) => { if (request.folder === 'originals') throw refused; return ok(request); } } });
    assert.equal((await run(photo, { stagedCopy: () => staged }).catch((e) => e)).code, 'copyFailed');
  });

  it('a cancel while the third file copies removes the package; a failed removal names the folder', async () => {
    const controller = new AbortController();
    let copies = 0;
    const core = fakeCore({ onCopy: () => { copies += 1; if (copies === 3) controller.abort(); } });
    await assert.rejects(run(core, { signal: controller.signal }), (e) => e.code === 'cancelled' && e.cleanupError === null);
    assert.equal(copies, 3);
    assert.deepEqual(core.calls.at(-1), ['project_package_cancel', { jobId: 'package-1-0' }]);

    const stuck = fakeCore({ fail: { project_package_write_project: new Error('x'), project_package_cancel: new Error('Cannot remove /out/pkg/Nhạc: busy') } });
    const error = await run(stuck).catch((e) => e);
    assert.deepEqual([error.code, error.cleanupError, error.dir], ['writeFailed', 'Cannot remove /out/pkg/Nhạc: busy', '/out/Lan Minh (đóng gói)']);
    const t = packagingTexts.en;
    assert.deepEqual(failureText(error, t, 'en'), {
      message: 'The project file in the package could not be written. The package folder was removed. '
        + 'Part of the package could not be removed from /out/Lan Minh (đóng gói). Please delete that folder by hand.',
      details: 'writeFailed: The packaged project could not be written: x',
    });
  });

  it('contract violations of the core name the command and the field', async () => {
    const cases = [
      [{ project_package_begin: () => ({ jobId: '', dir: '/x' }) }, 'project_package_begin: jobId must be a non-empty string'],
      [{ project_package_copy_file: () => ({ status: 'queued' }) }, 'project_package_copy_file: unknown status queued'],
      [{ project_package_copy_file: () => ({ status: 'copied', path: '/x', sizeBytes: -1, modifiedMs: 0 }) }, 'project_package_copy_file: sizeBytes must be a number ≥ 0'],
    ];
    for (const [fail, message] of cases) {
      const error = await run(fakeCore({ fail })).catch((e) => e);
      assert.ok(error.message.endsWith(message), error.message);
    }
  });
});

describe('the dialog words', () => {
  it('progress lines and the no-project text without a cause', () => {
    const t = packagingTexts.en;
    assert.equal(progressLine({ done: 0, total: 0, current: null }, t), 'Preparing…');
    assert.equal(progressLine({ done: 2, total: 6, current: 'a.jpg' }, t), 'Copying 2/6 files');
    assert.equal(progressLine({ done: 5, total: 6, current: null }, t), 'Writing the project file…');
    assert.deepEqual(failureText(new PackageJobError('noProject', 'The album has not been saved to a project file yet'), t, 'en'),
      { message: 'The album has not been saved to a project file yet. Save it before packaging.', details: null });
    // The cause in the core's words goes under Details, never into the sentence.
    assert.deepEqual(failureText(new PackageJobError('copyFailed', 'The package folder could not be created: full'), packagingTexts.vi, 'vi'),
      { message: packagingTexts.vi.failure.folderFailed, details: 'copyFailed: The package folder could not be created: full' });
    for (const locale of ['vi', 'en']) {
      const walk = (v) => (typeof v === 'string' ? [v] : Object.values(v).flatMap(walk));
      for (const text of walk(packagingTexts[locale])) assert.doesNotMatch(text, MAC_WORDS, text);
    }
  });

  it('the controller ignores a second start, warns outside the app, and a cleaned-up cancel just closes', async () => {
    const warnings = [];
    let release;
    const core = fakeCore({ fail: { project_package_copy_file: () => new Promise((r) => { release = r; }) } });
    const controller = createPackagingController({
      isDesktop: () => true, hasAlbum: () => true, pickFolder: async () => '/out', invoke: core.invoke,
      filePath: () => '/home/u/Albums/Lan Minh.nubo', flush: async () => true, fontCatalog: catalog, reveal: async () => {},
      warn: (m) => warnings.push(m), texts: () => packagingTexts.en, log: { error() {} },
    });
    const started = controller.getState().start();
    await new Promise((r) => setTimeout(r, 10));
    assert.equal(controller.getState().phase, 'running');
    await controller.getState().start();
    assert.equal(core.calls.filter(([c]) => c === 'project_package_begin').length, 1);
    controller.getState().close();
    assert.equal(controller.getState().cancelling, true);
    release({ status: 'copied', path: '/p', sizeBytes: 1, modifiedMs: 1 });
    await started;
    assert.equal(controller.getState().phase, 'idle');

    const outside = createPackagingController({ isDesktop: () => false, hasAlbum: () => true, warn: (m) => warnings.push(m), texts: () => packagingTexts.en });
    await outside.getState().start();
    const empty = createPackagingController({ isDesktop: () => true, hasAlbum: () => false, warn: (m) => warnings.push(m), texts: () => packagingTexts.en });
    await empty.getState().start();
    assert.deepEqual(warnings, ['Packaging a project is only available in the desktop app.', 'Open an album before packaging it.']);
  });

  it('fonts of an opened package are imported in batches of 500 and the new families announced in order', async () => {
    const files = Array.from({ length: 1203 }, (_, i) => `/pkg/Phông chữ/f${i}.ttf`);
    const batches = [];
    const families = await loadPackageFonts('/pkg/A.nubo', {
      inspect: async () => ({ originalsDir: null, originalFiles: [], musicFiles: [], fontFiles: files }),
      importFonts: async (batch) => { batches.push(batch.length); return batches.length === 1 ? ['Zeta', 'Ánh', 'Known'] : ['alpha']; },
      knownFamilies: () => ['known'],
      locale: 'vi',
    });
    assert.deepEqual(batches, [500, 500, 203]);
    assert.deepEqual(families, ['alpha', 'Ánh', 'Zeta']);
  });
});

describe('the native font library for packages', () => {
  it('families come from the scan; a failed scan finds none; imports name their families', async () => {
    const calls = [];
    // Face records as the core answers them.
    const face = (family, filePath) => ({ family, style: 'Regular', fullName: family, filePath, format: 'ttf', supportsVietnamese: true, category: 'sans' });
    let scan = () => [
      face('Lora', '/home/u/.local/share/fonts/Lora.ttf'),
      face('DejaVu Sans', '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'),
    ];
    const invoke = async (command, args) => {
      calls.push(command);
      if (command === 'scan_system_and_custom_fonts') return scan();
      return args.paths.map((p) => face('Great Vibes', p));
    };
    // The page's web fonts are only known in a window: under node the program's fonts are named here.
    const shipped = new Set(['great vibes', 'playfair display', 'ibm plex mono']);
    const services = createNativeFontServices(invoke, { error() {} }, { isAppFont: (f) => shipped.has(f.toLowerCase()) });
    await services.prepare();
    assert.deepEqual(services.catalog('lora'), { appProvided: false, files: ['/home/u/.local/share/fonts/Lora.ttf'] });
    const doc = albumDocument();
    doc.spreads[1].nodes.push(createTextNode({ text: '12.12.2026', fontFamily: "'IBM Plex Mono', monospace", fontSize: 20, transform: BOX }));
    const plan = makePackagePlan(doc, services.catalog);
    assert.deepEqual(plan.systemFonts, ['DejaVu Sans']);
    assert.ok(plan.files.some((f) => f.folder === 'fonts' && f.fileName === 'Lora.ttf'));
    // The program's own fonts (the Heading preset's, the end card's) are neither copied, missing nor listed as the system's.
    assert.deepEqual(plan.missingFonts, []);
    assert.deepEqual(plan.files.filter((f) => f.folder === 'fonts').map((f) => f.fileName), ['Lora.ttf']);
    // The display fonts that ship as files are the program's too, also when the scan finds a copy of one.
    const displayFont = createNativeFontServices(async () => [face('Quicksand', '/home/u/.local/share/fonts/Quicksand-Regular.ttf')], { error() {} });
    await displayFont.prepare();
    assert.deepEqual(displayFont.catalog('quicksand'), { appProvided: true, files: [] });
    assert.deepEqual(await services.importFonts(['/pkg/Phông chữ/GV.ttf', '/pkg/Phông chữ/GV-Bold.ttf']), ['Great Vibes']);
    assert.ok(services.knownFamilies().includes('Great Vibes'));
    scan = () => { throw new Error('not a font library'); };
    await services.prepare();
    assert.deepEqual(services.catalog('Lora').files, [], 'without a scan nothing is found');
  });
});

describe('fonts of opened projects', () => {
  it('are looked for beside the file the project was opened from, never at the path its document remembers', async () => {
    const stale = '/Albums/Album 2.nubo';
    // Each open: what is opened, the document's own path, and where the fonts are looked for.
    const cases = [
      ['renamed', (p) => p.open('/Albums/Album Hội An.nubo'), stale, '/Albums/Album Hội An.nubo'],
      ['duplicated', (p) => p.open('/Albums/Album 2 copy.nubo'), undefined, '/Albums/Album 2 copy.nubo'],
      ['moved', (p) => p.open('/media/disk/Album 2.nubo'), stale, '/media/disk/Album 2.nubo'],
      ['a backup standing in for its project', (p) => p.openBackup('/media/disk/Sao lưu Nubo/Album 2.backup-1.nubo', '/media/disk/Album 2.nubo'), stale, '/media/disk/Album 2.nubo'],
    ];
    const store = createDocumentStore();
    let documentPath;
    const bridge = fakeBridge({
      load_nubo_project: ({ archivePath }) => {
        const doc = albumWithImages();
        if (documentPath === undefined) delete doc.filePath;
        else doc.filePath = documentPath;
        return loadAnswer(archivePath, doc);
      },
    });
    const persistence = createProjectPersistence({ store, invoke: bridge.invoke, log: { error() {}, warn() {} } });
    const looked = [];
    const stop = watchOpenedProjects({ store, openedPath: () => persistence.getState().filePath, onOpened: (p) => looked.push(p) });
    for (const [what, open, remembered, expected] of cases) {
      documentPath = remembered;
      looked.length = 0;
      await open(persistence);
      await flush();
      assert.deepEqual(looked, [expected], what);
    }
    // Closing the project looks for nothing.
    persistence.close();
    await flush();
    assert.deepEqual(looked, ['/media/disk/Album 2.nubo']);
    stop();
  });
});
