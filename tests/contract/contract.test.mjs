// The front end's command wrappers against the real core. Every command the
// built page names must have a registered wrapper, and every wrapper runs once
// through the page's own bridge into one `nubo-cmd` process (the program's
// setup and dispatcher without a window) with a representative request:
// real photos, a saved album, a font, music, fake network peers on 127.0.0.1
// (an AI bridge, and an update and Gemini server behind HTTPS_PROXY). The core
// must accept each request (never "rejected" or "invalid_argument") and the
// wrapper's own check must accept each answer. Commands that need a window, a
// user's pick or a program the machine lacks are listed with why, and still
// sent once: the core must read their request before it refuses to go on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { openCoreChannel } from './core-channel.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const src = (path) => join(root, 'frontend', 'src', path);
const bin = process.env.NUBO_CMD_BIN ?? join(root, 'build', 'bin', 'nubo-cmd');
const SAMPLES = '/usr/lib/python3/dist-packages/skimage/data';
const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';

const { COMMAND_WRAPPERS } = await import(src('invoke-core/registry.js'));
const frame = await import(src('invoke-core/frame.js'));
const secure = await import(src('invoke-core/secure-store.js'));
const aiBridge = await import(src('invoke-core/ai/bridge-commands.js'));
const gemini = await import(src('invoke-core/ai/gemini.js'));
const machine = await import(src('invoke-core/ai/machine.js'));
const credits = await import(src('assistant/credits/native.js'));
const aiProxy = await import(src('invoke-core/ai/proxy.js'));
const photos = await import(src('photos/native.js'));
const packaging = await import(src('packaging/job.js'));
const library = await import(src('invoke-core/library.js'));
const projectFiles = await import(src('persistence/native.js'));
const fonts = await import(src('fonts/native.js'));
const updater = await import(src('updater/native.js'));
const telemetry = await import(src('prefs/telemetry.js'));
const sink = await import(src('export/sink.js'));
const sources = await import(src('render/rasterize/sources.js'));
const journalCommands = await import(src('render/drawing-journal-native.js'));
const video = await import(src('slideshow/video-export.js'));
const music = await import(src('slideshow/music.js'));
const logo = await import(src('slideshow/logo.js'));
const userAssets = await import(src('invoke-core/user-assets.js'));
const userTemplates = await import(src('invoke-core/user-templates.js'));
const vision = await import(src('inspector/recognition.js'));
const colorMatch = await import(src('colour-match/reference-match.js'));
const designFiles = await import(src('design-import/native.js'));
const model = await import(src('document/model.js'));

/**
 * Commands that cannot finish here, with why. Each is still sent once with
 * the wrapper's request; the core must answer with an error other than
 * "invalid_argument" (a rejection of the request's shape fails the lane).
 */
const SHAPE_ONLY = {
  pick_open_paths: { why: 'a file dialog needs the window and a user' },
  pick_save_path: { why: 'a file dialog needs the window and a user' },
  reveal_in_finder: { why: 'opens the file manager (sent with a path outside the grants)' },
  project_reveal_in_finder: { why: 'opens the file manager (sent with a path outside the grants)' },
  open_in_photoshop: { why: 'opens another program (sent with a file that does not exist)' },
  // It takes no arguments: its "invalid_argument" is about where the program runs, not the request.
  updater_install: { why: 'installs a release over a packaged program and restarts it', allow: /install only into a packaged/ },
  ai_cli_run: { why: 'needs Codex or Claude Code installed on the machine' },
  ai_credits_status: { why: 'needs a signed-in Nubo account (its session is left in the keyring by another tool)' },
  ai_credits_topup: { why: 'needs a signed-in Nubo account (its session is left in the keyring by another tool)' },
  ai_credits_topup_status: { why: 'needs a signed-in Nubo account (its session is left in the keyring by another tool)' },
  ai_proxy_run: { why: 'needs a signed-in account session' },
};

const work = mkdtempSync(join(tmpdir(), 'nubo-contract-'));
const fx = join(work, 'fixtures');
const outside = join(work, 'not-granted');
let channel;
let bridgeServer;
let proxy;
const bridgeJobs = [];

const run = (cmd, args, opts = {}) => execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...opts });

/** A mono 16-bit PCM WAV of `seconds` of a 440 Hz tone. */
function wav(path, seconds = 1, rate = 22050) {
  const n = Math.round(seconds * rate);
  const data = Buffer.alloc(n * 2);
  for (let i = 0; i < n; i += 1) data.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * 8000), i * 2);
  const head = Buffer.alloc(44);
  head.write('RIFF', 0); head.writeUInt32LE(36 + data.length, 4); head.write('WAVE', 8);
  head.write('fmt ', 12); head.writeUInt32LE(16, 16); head.writeUInt16LE(1, 20); head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24); head.writeUInt32LE(rate * 2, 28); head.writeUInt16LE(2, 32); head.writeUInt16LE(16, 34);
  head.write('data', 36); head.writeUInt32LE(data.length, 40);
  writeFileSync(path, Buffer.concat([head, data]));
}

function makeFixtures() {
  mkdirSync(fx, { recursive: true });
  mkdirSync(outside, { recursive: true });
  for (const name of ['astronaut', 'coffee']) run('convert', [join(SAMPLES, `${name}.png`), '-quality', '90', join(fx, `${name}.jpg`)]);
  run('convert', ['-size', '640x200', 'xc:white', '-font', 'DejaVu-Sans', '-pointsize', '72', '-fill', 'black', '-annotate', '+30+130', 'Lan Minh', join(fx, 'lettering.png')]);
  run('convert', ['-size', '64x64', 'xc:#b04050', join(fx, 'logo.png')]);
  run('convert', ['-size', '1920x1080', 'gradient:#efe6dc-#6a4a5a', '-quality', '85', join(fx, 'frame.jpg')]);
  writeFileSync(join(fx, 'notes.txt'), 'not a photo');
  wav(join(fx, 'song.wav'));
  copyFileSync(FONT, join(fx, 'DejaVuSans.ttf'));
}

/** A fake AI bridge on 127.0.0.1: pairing, status and jobs. */
async function startAiBridge() {
  bridgeServer = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      const send = (status, value) => {
        res.writeHead(status, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(value));
      };
      if (req.method === 'POST' && req.url === '/pair') return send(200, { token: 'tok_'.padEnd(48, 'x') });
      if (req.method === 'GET' && req.url === '/status') {
        return send(200, { ok: true, version: '1.0.0', engines: { claude: { installed: true, signedIn: true }, codex: { installed: false, signedIn: false }, gemini: { available: false } }, order: ['claude'] });
      }
      if (req.method === 'POST' && req.url === '/v1/jobs') {
        bridgeJobs.push(JSON.parse(body));
        return send(202, { jobId: 'bridge-job-1', status: 'queued' });
      }
      if (req.url === '/v1/jobs/bridge-job-1') return send(200, { jobId: 'bridge-job-1', status: req.method === 'DELETE' ? 'cancelled' : 'running' });
      return send(404, { error: 'NOT_FOUND' });
    });
  });
  await new Promise((resolve) => bridgeServer.listen(0, '127.0.0.1', resolve));
  return `http://127.0.0.1:${bridgeServer.address().port}`;
}

/**
 * The update and Gemini servers: one fake HTTPS proxy (the updater lane's)
 * serving files for the account host with a certificate of a test CA; the
 * update manifest signed with a test key that nubo-cmd is told to trust.
 */
async function startHttpsFakes() {
  const cache = readFileSync(join(root, 'build', 'CMakeCache.txt'), 'utf8');
  const origin = /^NUBO_ACCOUNT_ORIGIN:[A-Z]*=(.*)$/m.exec(cache)?.[1] ?? 'https://account.nubo-album.app';
  const host = new URL(origin).hostname;
  const qrHost = new URL(/^NUBO_PAYMENT_QR_ORIGIN:[A-Z]*=(.*)$/m.exec(cache)?.[1] ?? 'https://img.vietqr.io').hostname;
  const ssl = (...args) => run('openssl', args, { cwd: work });
  ssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2', '-subj', '/CN=Nubo contract CA', '-keyout', 'ca.key', '-out', 'ca.pem');
  ssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-subj', `/CN=${host}`, '-keyout', 'leaf.key', '-out', 'leaf.csr');
  writeFileSync(join(work, 'leaf.ext'), `subjectAltName=DNS:${host},DNS:${qrHost}\n`);
  ssl('x509', '-req', '-in', 'leaf.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '2', '-extfile', 'leaf.ext', '-out', 'leaf.pem');

  const served = join(work, 'served');
  const target = process.arch === 'arm64' ? 'linux-aarch64' : 'linux-x86_64';
  const manifest = {
    format: 'nubo-album-ota-v1', product: 'nubo-album', version: '99.0.0', pubDate: '2026-05-01T10:00:00Z', notes: 'Contract check.',
    target, vault: { previewsSha256: 'a'.repeat(64), originalsSha256: 'b'.repeat(64) },
    fullPackage: { url: `${origin}/v2/album/updates/${target}/full.tar.gz`, sha256: 'c'.repeat(64), size: 10 },
  };
  writeFileSync(join(work, 'payload.json'), JSON.stringify(manifest));
  ssl('genpkey', '-algorithm', 'ED25519', '-out', 'release.pem');
  ssl('pkeyutl', '-sign', '-inkey', 'release.pem', '-rawin', '-in', 'payload.json', '-out', 'sig.bin');
  const publicKey = run('openssl', ['pkey', '-in', join(work, 'release.pem'), '-pubout', '-outform', 'DER']).subarray(-32).toString('hex');
  const latest = join(served, 'v2/album/updates', target, 'latest.json');
  mkdirSync(dirname(latest), { recursive: true });
  writeFileSync(latest, JSON.stringify({ payload: readFileSync(join(work, 'payload.json')).toString('base64'), signature: readFileSync(join(work, 'sig.bin')).toString('base64') }));
  // The payment QR service's image of a top-up order (served for the QR host as for any other).
  mkdirSync(join(served, 'image'), { recursive: true });
  writeFileSync(join(served, 'image', 'NUBOAI7K2M9Q.png'), run('qrencode', ['-t', 'PNG', '-o', '-', 'NUBOAI7K2M9Q']));
  const answer = join(served, 'v1beta/models/gemini-2.5-flash:generateContent');
  mkdirSync(dirname(answer), { recursive: true });
  writeFileSync(answer, JSON.stringify({ candidates: [{ content: { parts: [{ text: 'Xin chào' }] } }] }));

  proxy = spawn('python3', [join(root, 'tests', 'e2e-updater', 'fake_update_proxy.py'), served, join(work, 'leaf.pem'), join(work, 'leaf.key')], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    proxy.stdout.once('data', (d) => resolve(Number(/port (\d+)/.exec(String(d))[1])));
    proxy.once('exit', () => reject(new Error('the fake update server ended')));
  });
  return {
    HTTPS_PROXY: `http://127.0.0.1:${port}`, https_proxy: `http://127.0.0.1:${port}`, SSL_CERT_FILE: join(work, 'ca.pem'),
    NUBO_RELEASE_PUBLIC_KEY: publicKey, NUBO_GEMINI_ORIGIN: `https://${host}`,
  };
}

let bridgeUrl;
before(async () => {
  assert.ok(existsSync(bin), `${bin} is missing (build first)`);
  makeFixtures();
  bridgeUrl = await startAiBridge();
  const env = { ...process.env, ...(await startHttpsFakes()) };
  channel = openCoreChannel(bin, { grants: [[fx, true]], env });
});

after(async () => {
  await channel?.close();
  bridgeServer?.close();
  proxy?.kill();
  rmSync(work, { recursive: true, force: true });
});

const shapeOnly = async (promise) => {
  try {
    await promise;
  } catch (error) {
    if (error?.name !== 'NativeError' || error.code === 'contract_violation') throw error;
  }
};

test('every command the built page names has a registered wrapper, and the core knows it', () => {
  const known = new Set(run(bin, ['--commands'], { encoding: 'utf8' }).split('\n').filter(Boolean));
  const assets = join(root, 'frontend', 'dist', 'assets');
  assert.ok(existsSync(assets), 'frontend/dist is missing (build the front end first)');
  const named = new Set();
  for (const file of readdirSync(assets).filter((f) => f.endsWith('.js'))) {
    const text = readFileSync(join(assets, file), 'utf8');
    for (const m of text.matchAll(/(["'`])([a-z][a-z0-9]*(?:_[a-z0-9]+)+)\1/g)) if (known.has(m[2])) named.add(m[2]);
  }
  const unwrapped = [...named].filter((c) => !COMMAND_WRAPPERS[c]).sort();
  assert.deepEqual(unwrapped, [], 'the page names these commands without a registered wrapper');
  const unknown = Object.keys(COMMAND_WRAPPERS).filter((c) => !known.has(c)).sort();
  assert.deepEqual(unknown, [], 'the registry lists commands the core does not have');
  // Wrappers whose screens are not in the page yet are still run below.
  const unused = Object.keys(COMMAND_WRAPPERS).filter((c) => !named.has(c)).sort();
  if (unused.length > 0) console.log(`wrapped, not yet named by the built page: ${unused.join(', ')}`);
});

test('application frame: folders, menu, opened files, staged images and pickers', async () => {
  const paths = await frame.getAppPaths();
  assert.ok(paths.dataDir.startsWith('/'));
  assert.deepEqual(await frame.takePendingOpenFiles(), []);
  await frame.setMenuLocale('en');
  await frame.setRecentMenu([{ path: join(fx, 'Album.nubo'), title: 'Lan & Minh' }]);
  await frame.setMenuUnavailable(['package-project', 'check-for-updates']);
  await frame.setEditMenu(['select-all', 'copy']);
  const staged = await frame.projectStageGenerated(readFileSync(join(fx, 'logo.png')), 'png');
  assert.equal(staged.byteLength, readFileSync(join(fx, 'logo.png')).length);
  await shapeOnly(frame.pickOpenPaths({ kind: 'photoFiles', multiple: true, title: 'Photos' }));
  await shapeOnly(frame.pickSavePath({ kind: 'projectFile', defaultName: 'Album', title: 'Save' }));
  await shapeOnly(frame.revealInFileManager(outside));
});

const albumPath = join(fx, 'Lan Minh.nubo');

test('drawing journal: the open album noted, a drawing marked and painted, held drawings read and let go', async () => {
  await journalCommands.markDrawings({ album: { path: albumPath, name: 'Lan & Minh' }, painting: [{ key: '1f2e3d4c5b6a7980-9k', alt: '0a1b2c3d4e5f6a7b-8c', name: 'Hoa văn' }] });
  await journalCommands.markDrawings({ painted: ['1f2e3d4c5b6a7980-9k'], album: null });
  assert.deepEqual(await journalCommands.readDrawingJournal(), { stopped: [], ended: null });
  await journalCommands.releaseDrawings(['1f2e3d4c5b6a7980-9k']);
});

function albumDocument() {
  const doc = model.createDocument({ name: 'Lan & Minh', innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, filePath: albumPath });
  doc.assets = ['astronaut', 'coffee'].map((name) => ({
    id: `asset-${name}`, name: `${name}.jpg`, originalPath: join(fx, `${name}.jpg`), width: 512, height: 512,
    rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: '', thumbUrl: '',
  }));
  return doc;
}

test('project files and the project library', async () => {
  const files = projectFiles.projectFileCommands();
  const doc = albumDocument();
  const saved = await files.save({
    archivePath: albumPath, documentJson: JSON.stringify(doc),
    embeddedFiles: [{ archiveRelPath: 'resources/images/logo.png', sourceDiskPath: join(fx, 'logo.png') }], revision: 1,
  });
  assert.equal(saved.archivePath, albumPath);
  const again = await files.save({ archivePath: albumPath, documentJson: JSON.stringify(doc), keepEmbedded: ['resources/images/logo.png'], carryOver: { kind: 'target' }, revision: 2 });
  assert.deepEqual(again.embeddedEntries, ['resources/images/logo.png']);
  const loaded = await files.load(albumPath);
  assert.equal(JSON.parse(loaded.documentJson).name, 'Lan & Minh');
  assert.deepEqual([...await files.readEmbedded(albumPath, 'resources/images/logo.png')], [...readFileSync(join(fx, 'logo.png'))]);
  const backup = await files.writeBackup(albumPath, doc);
  assert.equal(backup.slot, 1);

  const lib = library.libraryCommands();
  assert.equal((await lib.register(albumPath)).path, albumPath);
  assert.ok((await lib.list()).projects.some((p) => p.path === albumPath));
  assert.equal((await lib.listBackups(albumPath)).length, 1);
  const png = readFileSync(join(fx, 'logo.png')).toString('base64');
  await lib.setThumbnail(albumPath, png);
  const copy = await lib.duplicate(albumPath, 'Lan Minh copy');
  const renamed = await lib.rename(copy.path, 'Lan Minh proof');
  assert.ok(renamed.path.endsWith('/Lan Minh proof.nubo'));
  await lib.createFolder('Proofs');
  const folder = (await lib.list()).folders.find((f) => f.name === 'Proofs');
  await lib.renameFolder(folder.id, 'Client proofs');
  await lib.moveToFolder([renamed.path], folder.id);
  await lib.deleteFolder(folder.id);
  await lib.moveToTrash(renamed.path);
  await lib.forget([albumPath]);
  await shapeOnly(lib.reveal(join(outside, 'x.nubo')));
  // An unreadable index is kept aside and the library starts empty.
  const { dataDir } = await frame.getAppPaths();
  writeFileSync(join(dataDir, 'project-index.json'), '{ not json');
  assert.ok((await lib.resetCorruptIndex()).startsWith('/'));
  await lib.register(albumPath);
});

test('packaging an album with its originals', async () => {
  const outcome = await packaging.runPackaging({
    baseDir: fx, filePath: () => albumPath, flush: async () => true, log: { warn() {}, error() {}, info() {} },
  });
  assert.ok(outcome.projectPath ?? outcome.dir, JSON.stringify(outcome));
  const listing = await photos.inspectPackage(outcome.projectPath);
  assert.equal(listing.originalFiles.length, 2);
  const commands = packaging.packagingCommands();
  const job = await commands.begin(fx, 'Cancelled package');
  assert.equal(await commands.cancel(job.jobId), true);
});

test('photos: paths, import, originals, analysis, colour match, subject, text', async () => {
  const found = await photos.expandPhotoPaths([fx]);
  assert.ok(found.files.includes(join(fx, 'astronaut.jpg')));
  const result = await photos.createPhotoProxies('contract-import', [join(fx, 'astronaut.jpg'), join(fx, 'coffee.jpg')]);
  assert.deepEqual(result.results.map((r) => r.status), ['ok', 'ok']);
  assert.equal(await photos.cancelPhotoImport('contract-import'), false);
  const [astronaut] = result.results.map((r) => r.photo);
  const statuses = await photos.checkModifiedOriginals([
    { assetId: 'a', originalPath: astronaut.originalPath, knownLastModifiedMs: astronaut.lastModifiedMs, knownFileSizeBytes: astronaut.fileSizeBytes },
    { assetId: 'b', originalPath: join(fx, 'moved-away.jpg'), knownLastModifiedMs: null, knownFileSizeBytes: undefined },
  ]);
  assert.deepEqual(statuses.map((s) => s.status), ['ok', 'missing']);
  await photos.detectFaceAndSaliency(astronaut.proxyPath);
  const usage = await photos.photoWorkUsage();
  assert.ok(usage.analysisCpuMs > 0, JSON.stringify(usage));
  const match = await colorMatch.computeReferenceColorMatch([join(fx, 'coffee.jpg')], astronaut.proxyPath);
  assert.ok(match);
  const cut = await vision.visionCommands().extractSubjectCutout(astronaut.proxyPath);
  assert.ok(cut.cutoutPath.startsWith('/'));
  const text = await vision.visionCommands().recognizeText(readFileSync(join(fx, 'lettering.png')).toString('base64'));
  assert.equal(typeof text.text, 'string');
  const item = await logo.importLogoFile(join(fx, 'logo.png'));
  assert.equal(item.kind, 'logo');
});

test('user assets: import, list, rename, adopt a generated image, move to the Trash, reset the index', async () => {
  const assets = userAssets.userAssetCommands();
  const [added] = await assets.importFiles([join(fx, 'logo.png')], 'element');
  assert.equal(added.kind, 'element');
  assert.ok((await assets.list('element')).some((a) => a.id === added.id));
  assert.equal((await assets.rename(added.id, '  Hoa văn  ')).name, 'Hoa văn');
  const staged = await frame.projectStageGenerated(readFileSync(join(fx, 'logo.png')), 'png');
  const adopted = await assets.saveGenerated(staged.path, 'Chữ vẽ', 'lettering');
  assert.equal(adopted.kind, 'lettering');
  await assets.moveToTrash(added.id);
  assert.equal((await assets.list('element')).some((a) => a.id === added.id), false);
  // a damaged index: the reset keeps a copy of it and starts empty
  const index = join((await frame.getAppPaths()).dataDir, 'user-assets', 'index.json');
  writeFileSync(index, '{ not json');
  const backup = await assets.resetCorruptIndex();
  assert.equal(readFileSync(backup, 'utf8'), '{ not json');
  assert.deepEqual(await assets.list('lettering'), []);
});

test('user templates: save with a file, list, load, rename, group, export and import an archive, move to the Trash', async () => {
  const templates = userTemplates.userTemplateCommands();
  const template = {
    format: 'nubo-template', version: 1, pageMode: 'spread', widthMm: 500, heightMm: 350, source: { kind: 'spread' },
    nodes: [{ id: 'e', type: 'element', name: 'Logo', assetUrl: 'template-file:image-1.png', transform: { x: 10, y: 10, width: 100, height: 50, rotation: 0 } }],
  };
  const saved = await templates.save({ name: '  Trang mở đầu ', group: 'Cưới', pageMode: 'spread', widthMm: 500, heightMm: 350, template, previewFile: null });
  assert.equal(saved.name, 'Trang mở đầu');
  const written = await templates.writeFile(saved.id, 'image-1.png', new Uint8Array(readFileSync(join(fx, 'logo.png'))));
  assert.ok(written.path.endsWith('image-1.png'));
  assert.ok((await templates.list()).some((i) => i.id === saved.id));
  const loaded = await templates.load(saved.id);
  assert.equal(loaded.item.id, saved.id);
  assert.equal((await templates.rename(saved.id, 'Mở đầu')).name, 'Mở đầu');
  assert.equal((await templates.setGroup(saved.id, 'Tiệc')).group, 'Tiệc');
  const archive = join(fx, 'contract.nubo-tpl');
  const exported = await templates.exportArchive(saved.id, archive);
  assert.ok(exported.bytesWritten > 0);
  execFileSync('unzip', ['-tq', archive]);
  const imported = await templates.importArchive(archive);
  assert.notEqual(imported.id, saved.id);
  await templates.moveToTrash(imported.id);
  assert.equal((await templates.list()).some((i) => i.id === imported.id), false);
});

test('export: prepared sources and a job with pages, files, chunks and a PDF', async () => {
  const prepared = await sources.prepareExportImage({ originalPath: join(fx, 'astronaut.jpg'), longEdgePx: 300, jobId: 'contract-src', format: 'png' });
  assert.equal(Math.max(prepared.widthPx, prepared.heightPx), 300);
  await sources.prepareSubjectMask({ originalPath: join(fx, 'astronaut.jpg'), longEdgePx: 200, jobId: 'contract-src' });
  await sources.exportSourcesClear('contract-src');

  const s = sink.createExportSink();
  const job = await s.begin(fx, 'Export_contract');
  const page = readFileSync(join(fx, 'astronaut.jpg'));
  await s.writeImage(job.jobId, 'Lan_01.jpg', 'jpeg', 300, page);
  // A page the core encodes from raw rows: 40 × 30 of content in a 60 × 50 sheet with one mark.
  await s.beginPage(job.jobId, {
    fileName: 'Lan_02.jpg', format: 'jpeg', dpi: 300, quality: 100, widthPx: 60, heightPx: 50,
    content: { x: 10, y: 10, width: 40, height: 30 }, marks: { strokePx: 1, segments: [{ x1: 12, y1: 0, x2: 12, y2: 6 }] },
  });
  await s.pageRows(job.jobId, 'Lan_02.jpg', 0, 20, new Uint8Array(40 * 20 * 4).fill(128));
  await s.pageRows(job.jobId, 'Lan_02.jpg', 20, 10, new Uint8Array(40 * 10 * 4).fill(64));
  const streamed = await s.writePage(job.jobId, 'Lan_02.jpg');
  assert.deepEqual([streamed.widthPx, streamed.heightPx, streamed.dpi], [60, 50, 300]);
  await s.writeFile(job.jobId, 'layers.psd', new Uint8Array(Buffer.from('8BPS contract body')));
  const big = new Uint8Array(sink.EXPORT_CHUNK_BYTES + 1024);
  const file = await s.writeFile(job.jobId, 'layers-big.psb', big);
  assert.equal(file.sizeBytes, big.length);
  await s.buildPdf(job.jobId, 'preview.pdf', [{ imageFile: 'Lan_01.jpg', widthMm: 250, heightMm: 350 }, { imageFile: 'Lan_02.jpg', widthMm: 5, heightMm: 4 }]);
  await s.clearSources(job.jobId);
  const done = await s.finish(job.jobId);
  assert.ok(done.files.length >= 3);
  const other = await s.begin(fx, 'Export_cancelled');
  assert.equal(await s.cancel(other.jobId), true);
  await shapeOnly(s.openInPhotoshop(join(fx, 'missing.psd')));
  await shapeOnly(s.reveal(outside));
});

test('slideshow: music staged and a short MP4 through the page’s own run', async () => {
  const staged = await music.stageAudio(join(fx, 'song.wav'));
  assert.ok(staged.startsWith('/'));
  const show = model.createSlideshow({ name: 'Teaser' });
  show.clips = [model.createSlideshowClip({ kind: 'photo', assetId: 'asset-astronaut' }, { durationMs: 200, transition: { type: 'none', durationMs: 0 } })];
  show.music = [{ id: 'm1', path: join(fx, 'song.wav'), name: 'song', startMs: 0, trimStartMs: 0, durationMs: null, volume: 0.8, fadeInMs: 0, fadeOutMs: 100 }];
  const jpeg = readFileSync(join(fx, 'frame.jpg'));
  const encoder = { start() {}, encode: async () => jpeg, dispose: async () => {} };
  const port = video.nativeVideoPort();
  const done = await video.runVideoExport({ timeline: show, outputPath: join(fx, 'teaser.mp4'), port, encoder, log: { warn() {}, error() {} } });
  assert.equal(done.path, join(fx, 'teaser.mp4'));
  const begun = await port.begin({ outputPath: join(fx, 'cancelled.mp4'), widthPx: 1920, heightPx: 1080, fps: 30, totalFrames: 3, audio: [] });
  assert.equal(await port.cancel(begun.jobId), true);
});

test('fonts: scan, import and read', async () => {
  const f = fonts.fontCommands();
  assert.ok((await f.scan()).length > 0);
  const [face] = await f.importFiles([join(fx, 'DejaVuSans.ttf')]);
  assert.equal(face.family, 'DejaVu Sans');
  const bytes = await f.readFile(face.filePath);
  assert.equal(bytes.length, readFileSync(FONT).length);
});

test('design files: a PDF read as bytes', async () => {
  const pdf = '%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n';
  writeFileSync(join(fx, 'Cover.pdf'), pdf);
  const bytes = await designFiles.designFileCommands().readFile(join(fx, 'Cover.pdf'));
  assert.equal(Buffer.from(bytes).toString('latin1'), pdf);
});

test('keyring, AI bridge, Gemini and the AI tools', async () => {
  await secure.secureStoreSet(secure.GEMINI_KEY, 'contract-test-key');
  assert.equal(await secure.secureStoreHas(secure.GEMINI_KEY), true);
  assert.equal(await gemini.geminiGenerateText('gemini-2.5-flash', 'Chào'), 'Xin chào');
  assert.equal(await secure.secureStoreDelete(secure.GEMINI_KEY), true);

  const paired = await aiBridge.aiBridgePair(bridgeUrl, '123456');
  assert.equal(paired.paired, true);
  assert.deepEqual(await aiBridge.aiBridgePairing(), { baseUrl: bridgeUrl });
  assert.equal((await aiBridge.aiBridgeStatus()).status, 200);
  assert.equal((await aiBridge.aiBridgeJobStart({ kind: 'layout', engine: 'auto', prompt: 'Bố cục', images: [] })).status, 202);
  assert.equal(bridgeJobs[0].prompt, 'Bố cục');
  assert.equal((await aiBridge.aiBridgeJobPoll('bridge-job-1')).status, 200);
  assert.equal((await aiBridge.aiBridgeJobCancel('bridge-job-1')).status, 200);
  assert.equal(await aiBridge.aiBridgeUnpair(), true);

  await shapeOnly(credits.aiCreditsStatus());
  await shapeOnly(credits.aiCreditsTopup('pack_300'));
  await shapeOnly(credits.aiCreditsTopupStatus('NUBOAI7K2M9Q'));
  const cache = readFileSync(join(root, 'build', 'CMakeCache.txt'), 'utf8');
  const qrOrigin = /^NUBO_PAYMENT_QR_ORIGIN:[A-Z]*=(.*)$/m.exec(cache)?.[1] ?? 'https://img.vietqr.io';
  const qr = await credits.aiCreditsFetchQr(`${qrOrigin}/image/NUBOAI7K2M9Q.png?amount=300000&addInfo=NUBOAI7K2M9Q`);
  const png = join(work, 'qr.png');
  writeFileSync(png, Buffer.from(qr.slice(qr.indexOf(',') + 1), 'base64'));
  assert.equal(run('zbarimg', ['--quiet', '--raw', png], { encoding: 'utf8' }).trim(), 'NUBOAI7K2M9Q');

  const cli = machine.aiCliCommands();
  assert.ok(Array.isArray(await cli.detect()));
  await shapeOnly(cli.run({ jobId: 'contract-cli', cli: 'codex', task: 'text', prompt: 'Xin chào', images: [], timeoutMs: 5000 }));
  assert.equal(typeof await cli.cancel('contract-cli'), 'boolean');
  await shapeOnly(aiProxy.aiProxyRun({ action: 'text_suggest', idempotencyKey: 'contract-proxy-1', input: { text: 'Xin chào' } }));
});

test('usage statistics and updates', async () => {
  await telemetry.setUsageStatisticsEnabled(true);
  assert.equal(typeof await telemetry.recordUsage({ albumsExported: 1, spreadsExported: 2 }), 'boolean');
  const info = await updater.updaterCommands().check();
  assert.equal(info.version, '99.0.0');
  await shapeOnly(updater.updaterCommands().install());
  await frame.confirmQuit();
});

test('every registered command reached the core with a request it accepted', () => {
  const problems = [];
  for (const command of Object.keys(COMMAND_WRAPPERS)) {
    const calls = channel.calls.filter((c) => c.command === command);
    if (calls.length === 0) {
      problems.push(`${command}: never sent`);
      continue;
    }
    for (const c of calls) {
      const allowed = SHAPE_ONLY[command]?.allow?.test(c.message ?? '');
      if (c.outcome === 'rejected' || (c.code === 'invalid_argument' && !allowed)) problems.push(`${command}: the core refused the request (${c.message})`);
      else if (c.outcome !== 'ok' && !SHAPE_ONLY[command]) problems.push(`${command}: ${c.code}: ${c.message}`);
    }
  }
  assert.deepEqual(problems, []);
  for (const [command, { why }] of Object.entries(SHAPE_ONLY)) {
    const outcomes = channel.calls.filter((c) => c.command === command).map((c) => (c.outcome === 'ok' ? 'ok' : `${c.code}: ${c.message}`));
    console.log(`request shape only: ${command} (${why}): ${outcomes.join('; ')}`);
  }
});
