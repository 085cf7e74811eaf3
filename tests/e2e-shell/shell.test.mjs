// The real nubo-album window under Xvfb, driven by WebKitWebDriver: the
// command channel, raw bodies, errors, events, assets, the installed
// resources, the icon, dropped files, a second launch, the navigation guard,
// the native menu, the quit guard and persistent local storage.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, realpathSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { Driver, closeWindowLikeTheCloseButton, dragFilesOntoWindow, mainWindowId, pressKeys, windowGeometry, sleep } from './webdriver.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const log = join(work, 'app.log');
// The driver silences the program's output; the program writes it here instead.
process.env.NUBO_E2E_STDERR = log;
const cacheDir = () => realpathSync(join(process.env.XDG_CACHE_HOME, 'com.nubo.album'));

// Defines call() in the page: one POST to /ipc/<command>.
const PRELUDE = `
  const call = async (command, args = {}, init = {}) => {
    const r = await fetch('/ipc/' + encodeURIComponent(command), {
      method: 'POST',
      headers: init.headers || { 'Content-Type': 'application/json' },
      body: init.body !== undefined ? init.body : JSON.stringify(args),
    });
    const text = await r.text();
    return { status: r.status, result: r.headers.get('Nubo-Result'), type: r.headers.get('Content-Type'), text };
  };`;

let driver;
let session;

async function page(fn, ...args) {
  return session.run(`async (...args) => { ${PRELUDE}; return (${fn})(...args); }`, ...args);
}

async function openSession() {
  session = await driver.newSession(bin, ['--automation']);
  // The driver starts on about:blank; the app's own page is the only other place allowed.
  await session.openApp();
}

async function appPid() {
  return Number(execFileSync('xdotool', ['getwindowpid', mainWindowId()], { encoding: 'utf8' }).trim());
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

before(async () => {
  driver = await Driver.start(join(work, 'driver.log'));
  await openSession();
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('the window opens at 1440x900 with a 1200x720 minimum and shows the embedded page', async () => {
  const { width, height } = windowGeometry();
  assert.equal(width, 1440);
  assert.equal(height, 900);
  const hints = execFileSync('xprop', ['-id', mainWindowId(), 'WM_NORMAL_HINTS'], { encoding: 'utf8' });
  assert.match(hints, /minimum size: 1200 by 720/);
});

test('the page is a secure context on nubo://localhost with the content security policy', async () => {
  const r = await page(async () => {
    const index = await fetch('/index.html');
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    document.head.appendChild(s);
    let evalBlocked = false;
    try {
      // eslint-disable-next-line no-eval
      eval('1');
    } catch {
      evalBlocked = true;
    }
    let remote = 'fetched';
    try {
      await fetch('https://example.invalid/x');
    } catch {
      remote = 'blocked';
    }
    const styled = document.createElement('div');
    styled.style.color = 'rgb(1, 2, 3)';
    document.body.appendChild(styled);
    return {
      href: location.href,
      origin: location.origin,
      secure: isSecureContext,
      uuid: crypto.randomUUID(),
      csp: index.headers.get('Content-Security-Policy'),
      inlineRan: !!window.__inlineRan,
      evalBlocked,
      remote,
      style: getComputedStyle(styled).color,
      missing: (await fetch('/no-such-file.js')).status,
    };
  });
  assert.equal(r.href, 'nubo://localhost/index.html');
  assert.equal(r.secure, true);
  assert.match(r.uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.match(r.csp, /^base-uri 'self'; connect-src 'self' ipc: http:\/\/ipc.localhost asset: http:\/\/asset.localhost data: blob:; default-src 'self';/);
  assert.match(r.csp, /script-src 'self'; style-src 'self' 'unsafe-inline'; worker-src 'self' blob:$/);
  assert.equal(r.inlineRan, false, 'an inline script must not run');
  assert.equal(r.evalBlocked, true);
  assert.equal(r.remote, 'blocked');
  assert.equal(r.style, 'rgb(1, 2, 3)');
  assert.equal(r.missing, 404);
});

test('get_app_paths answers the nine folders; errors and rejections keep their forms', async () => {
  const r = await page(async () => ({
    paths: await call('get_app_paths'),
    error: await call('set_recent_menu', { items: [{ path: 'relative/Album.nubo', title: 'A' }] }),
    unknown: await call('no_such_command'),
    missing: await call('set_menu_locale', {}),
    badLocale: await call('set_menu_locale', { locale: 'fr' }),
  }));
  assert.equal(r.paths.status, 200);
  assert.equal(r.paths.result, 'ok');
  assert.equal(r.paths.type, 'application/json');
  const paths = JSON.parse(r.paths.text);
  assert.deepEqual(Object.keys(paths), [
    'cacheDir', 'dataDir', 'proxyDir', 'thumbDir', 'cutoutDir', 'psdExtractDir', 'projectThumbnailDir',
    'exportSourceDir', 'customFontDir',
  ]);
  assert.equal(paths.cacheDir, cacheDir());
  assert.equal(paths.proxyDir, join(cacheDir(), 'proxies'));

  assert.equal(r.error.status, 400);
  assert.equal(r.error.result, 'error');
  const err = JSON.parse(r.error.text);
  assert.deepEqual(Object.keys(err), ['code', 'message']);
  assert.equal(err.code, 'path_rejected');
  assert.match(err.message, /^Path must be absolute/);

  assert.equal(r.unknown.status, 400);
  assert.equal(r.unknown.result, 'rejected');
  assert.equal(r.unknown.text, 'Command no_such_command not found');
  assert.match(r.missing.text, /missing required key locale/);
  assert.match(r.badLocale.text, /unknown variant `fr`, expected `vi` or `en`/);
});

test('a 64 MiB raw body makes the round trip with its nubo-export header', async () => {
  const r = await page(async () => {
    const size = 64 * 1024 * 1024;
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i += 4096) bytes[i] = (i / 4096) & 255;
    bytes[size - 1] = 7;
    const hex = (buf) => [...new Uint8Array(buf)].map((b) => b.toString(16).padStart(2, '0')).join('');
    const sent = hex(await crypto.subtle.digest('SHA-256', bytes));
    const meta = { jobId: 'e2e-1', name: 'Ảnh cưới 01.jpg', plus: 'a+b' };
    const headers = { 'Content-Type': 'application/octet-stream', 'nubo-export': encodeURIComponent(JSON.stringify(meta)) };
    const t0 = performance.now();
    const digest = await call('e2e_raw_digest', null, { headers, body: bytes });
    const t1 = performance.now();
    const echo = await fetch('/ipc/e2e_echo_raw', { method: 'POST', headers, body: bytes });
    const back = await echo.arrayBuffer();
    const t2 = performance.now();
    const noHeader = await call('e2e_raw_digest', null, { headers: { 'Content-Type': 'application/octet-stream' }, body: new Uint8Array(3) });
    const jsonToRaw = await call('e2e_raw_digest', { a: 1 });
    return {
      sent, digest, meta,
      echoStatus: echo.status, echoType: echo.headers.get('Content-Type'),
      backSize: back.byteLength, back: hex(await crypto.subtle.digest('SHA-256', back)),
      noHeader, jsonToRaw, ms: [t1 - t0, t2 - t1],
    };
  });
  assert.equal(r.digest.status, 200);
  const d = JSON.parse(r.digest.text);
  assert.equal(d.size, 64 * 1024 * 1024);
  assert.equal(d.sha256, r.sent);
  assert.deepEqual(d.meta, r.meta);
  assert.equal(r.echoStatus, 200);
  assert.equal(r.echoType, 'application/octet-stream');
  assert.equal(r.backSize, 64 * 1024 * 1024);
  assert.equal(r.back, r.sent);
  assert.deepEqual(JSON.parse(r.noHeader.text), { code: 'invalid_argument', message: 'Missing the nubo-export request header' });
  assert.deepEqual(JSON.parse(r.jsonToRaw.text), {
    code: 'invalid_argument', message: 'e2e_raw_digest expects a raw (Uint8Array/ArrayBuffer) body',
  });
  console.log(`64 MiB: digest ${r.ms[0].toFixed(0)} ms, echo ${r.ms[1].toFixed(0)} ms`);
});

test('an event emitted on a worker thread reaches the page', async () => {
  const r = await page(async () => {
    const got = new Promise((resolve) => {
      const off = window.__nuboShell.listen('e2e:worker-event', (payload) => {
        off();
        resolve(payload);
      });
    });
    const answer = await call('e2e_emit_from_worker', { tag: 'from-worker' });
    return { answer, payload: await got };
  });
  assert.equal(r.answer.text, 'null');
  assert.deepEqual(r.payload, { tag: 'from-worker' });
});

test('a picture of the window (when asked for)', { skip: !process.env.NUBO_E2E_SCREENSHOT }, async () => {
  await sleep(1000);
  const info = execFileSync('xwininfo', ['-id', mainWindowId()], { encoding: 'utf8' });
  const x = /Absolute upper-left X:\s+(-?\d+)/.exec(info)[1];
  const y = /Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1];
  const { width, height } = windowGeometry();
  // The web view draws through GL: take the screen's pixels, not the window's.
  execFileSync('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '+repage',
    process.env.NUBO_E2E_SCREENSHOT]);
});

test('assets: scope files load untainted into a canvas; everything else is refused', async () => {
  const cache = cacheDir();
  const deep = join(cache, 'proxies', 'a', 'b', 'c');
  mkdirSync(deep, { recursive: true });
  const png = join(deep, 'x.png');
  execFileSync('convert', ['-size', '8x8', 'xc:#ff0000', `PNG32:${png}`]);
  mkdirSync(join(cache, 'proxy-meta'), { recursive: true });
  writeFileSync(join(cache, 'proxy-meta', 'm.json'), '{}');
  symlinkSync('/etc/passwd', join(cache, 'proxies', 'passwd.png'));
  writeFileSync(join(cache, 'thumbs', 'range.bin'), Buffer.from('0123456789'));
  const r = await page(async (png, cache) => {
    const url = (p) => '/asset/' + encodeURIComponent(p);
    const img = new Image();
    await new Promise((resolve, reject) => {
      img.onload = resolve;
      img.onerror = () => reject(new Error('image failed to load'));
      img.src = url(png);
    });
    const canvas = document.createElement('canvas');
    canvas.width = 8;
    canvas.height = 8;
    const c2d = canvas.getContext('2d');
    c2d.drawImage(img, 0, 0);
    const pixel = [...c2d.getImageData(4, 4, 1, 1).data];
    const status = async (u, init) => (await fetch(u, init)).status;
    const ranged = await fetch(url(cache + '/thumbs/range.bin'), { headers: { Range: 'bytes=2-5' } });
    return {
      pixel,
      meta: await status(url(cache + '/proxy-meta/m.json')),
      link: await status(url(cache + '/proxies/passwd.png')),
      dots: await status('/asset/' + encodeURIComponent(cache + '/proxies/') + '%2e%2e%2fproxy-meta%2fm.json'),
      nul: await status('/asset/' + encodeURIComponent(cache + '/proxies/a') + '%00.png'),
      folder: await status(url(cache + '/proxies/a')),
      absent: await status(url(cache + '/proxies/none.png')),
      rangeStatus: ranged.status,
      rangeHeader: ranged.headers.get('Content-Range'),
      rangeBody: await ranged.text(),
    };
  }, png, cache);
  assert.deepEqual(r.pixel, [255, 0, 0, 255]);
  assert.equal(r.meta, 403);
  assert.equal(r.link, 403);
  assert.equal(r.dots, 403);
  assert.equal(r.nul, 400);
  assert.equal(r.folder, 404);
  assert.equal(r.absent, 404);
  assert.equal(r.rangeStatus, 206);
  assert.equal(r.rangeHeader, 'bytes 2-5/10');
  assert.equal(r.rangeBody, '2345');
});

// The film and analog looks and the built-in songs that the build generates.
const FILM_LOOKS = [
  'film-neutral-160', 'film-pastel-200', 'film-vivid-50', 'film-silver-400', 'instant-warm-690', 'instant-cool-669',
  'pastel-pro-400', 'emerald-daylight-400', 'studio-soft-800', 'ambient-emerald-800', 'golden-portrait-160',
  'classic-portrait-400', 'radiant-portrait-800', 'warm-reversal-200', 'amber-sun-200', 'crisp-slide-100',
  'tungsten-cinema-800', 'grain-mono-3200',
];
const ANALOG_LOOKS = [
  'bw-black-white', 'bw-black-white-3', 'bw-black-white-fade', 'bw-red', 'bw-green', 'bw-blue', 'bw-magenta',
  'analog-selective-red', 'analog-amber-clean', 'analog-cinematic-02', 'analog-cinematic-gold', 'analog-art-blue',
  'analog-rich-50', 'analog-warm-01', 'analog-vintage-01', 'analog-moody-01', 'analog-chrome-01', 'analog-noir-01',
  'analog-bronze-01',
];
const SONGS = {
  'morning-vows': 66142, 'velvet-waltz': 68127, 'garden-promise': 65123, 'golden-hour': 70139,
  'silk-and-ivory': 64131, 'starlight-serenade': 72124, 'first-dance-breeze': 67135, 'warm-embrace': 69120,
  'eternal-bloom': 66142, 'sunset-aisle': 74136,
};

const resourceDir = join(dirname(bin), '..', 'share', 'nubo-album');

test('resources: every look is served from the installed folder and is a well-formed 17-point table', async () => {
  const files = [
    ...FILM_LOOKS.map((id) => `luts/film/${id}.cube`),
    ...ANALOG_LOOKS.map((id) => `luts/analog/${id}.cube`),
  ];
  const served = await page(async (files) => {
    const out = {};
    for (const f of files) {
      const res = await fetch('/' + f);
      const text = await res.text();
      out[f] = { status: res.status, type: res.headers.get('Content-Type'), length: text.length };
    }
    return out;
  }, files);
  const firstRows = new Set();
  for (const f of files) {
    const text = readFileSync(join(resourceDir, f), 'utf8');
    assert.equal(served[f].status, 200, f);
    assert.match(served[f].type, /^text\/plain/, f);
    assert.equal(served[f].length, text.length, f);
    const lines = text.trim().split('\n');
    assert.ok(lines.includes('LUT_3D_SIZE 17'), f);
    const rows = lines.filter((l) => /^[-0-9.]/.test(l)).map((l) => l.split(' ').map(Number));
    assert.equal(rows.length, 17 ** 3, f);
    assert.ok(rows.every((row) => row.length === 3 && row.every((v) => v >= 0 && v <= 1)), f);
    firstRows.add(JSON.stringify(rows[17 ** 3 - 1]));
  }
  // The looks differ from one another (white comes out in many ways).
  assert.ok(firstRows.size > 10);
});

test('resources: songs have their listed lengths and decode in the page; ranges and refusals', async () => {
  for (const [id, ms] of Object.entries(SONGS)) {
    const seconds = Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0',
      join(resourceDir, 'music', `${id}.mp3`)], { encoding: 'utf8' }));
    // MP3 frames pad the end by a few tens of milliseconds at most.
    assert.ok(seconds * 1000 >= ms - 30 && seconds * 1000 <= ms + 150, `${id}: ${seconds} s, listed ${ms} ms`);
  }
  const r = await page(async () => {
    const bytes = await (await fetch('/music/golden-hour.mp3')).arrayBuffer();
    const audio = await new OfflineAudioContext(1, 1, 22050).decodeAudioData(bytes);
    const ranged = await fetch('/music/sunset-aisle.mp3', { headers: { Range: 'bytes=0-2' } });
    const status = async (u) => (await fetch(u)).status;
    return {
      decodedMs: Math.round(audio.duration * 1000),
      rangeStatus: ranged.status,
      rangeHeader: ranged.headers.get('Content-Range'),
      rangeBytes: [...new Uint8Array(await ranged.arrayBuffer())],
      type: (await fetch('/music/golden-hour.mp3', { method: 'HEAD' })).headers.get('Content-Type'),
      installedPath: (await fetch('/music/golden-hour.mp3', { method: 'HEAD' })).headers.get('Nubo-Path'),
      rangedPath: ranged.headers.get('Nubo-Path'),
      lutPath: (await fetch('/luts/film/film-vivid-50.cube', { method: 'HEAD' })).headers.get('Nubo-Path'),
      // "%2f" keeps ".." from being folded away by the page's URL parser
      upAndOver: await status('/music/%2e%2e%2fluts%2ffilm%2ffilm-vivid-50.cube'),
      upAndOut: await status('/luts/film/%2e%2e%2f%2e%2e%2f%2e%2e%2fbin%2fnubo-album'),
      nul: await status('/music/golden-hour.mp3%00.cube'),
      absent: await status('/music/no-such-song.mp3'),
      folder: await status('/luts/film/'),
      vaultMissing: await status('/vault-assets/overlays/000000000000.png'),
      notAnArea: await status('/lutsx/film/film-vivid-50.cube'),
    };
  });
  assert.ok(Math.abs(r.decodedMs - SONGS['golden-hour']) < 150, `decoded ${r.decodedMs} ms`);
  assert.equal(r.rangeStatus, 206);
  assert.match(r.rangeHeader, /^bytes 0-2\/\d+$/);
  // an ID3 tag or an MPEG frame header
  assert.ok(String.fromCharCode(...r.rangeBytes) === 'ID3' || (r.rangeBytes[0] === 0xff && (r.rangeBytes[1] & 0xe0) === 0xe0));
  assert.equal(r.type, 'audio/mpeg');
  // A song tells the page where the installed file is (the slideshow keeps that path).
  assert.equal(decodeURIComponent(r.installedPath), join(resourceDir, 'music', 'golden-hour.mp3'));
  assert.equal(decodeURIComponent(r.rangedPath), join(resourceDir, 'music', 'sunset-aisle.mp3'));
  assert.equal(r.lutPath, null);
  assert.equal(r.upAndOver, 403);
  assert.equal(r.upAndOut, 403);
  assert.equal(r.nul, 400);
  assert.equal(r.absent, 404);
  assert.equal(r.folder, 404);
  assert.equal(r.vaultMissing, 404);
  assert.equal(r.notAnArea, 404);
});

test('the window carries the program icon', async () => {
  const icon = execFileSync('xprop', ['-id', mainWindowId(), '_NET_WM_ICON'], { encoding: 'utf8', maxBuffer: 1 << 26 });
  assert.match(icon, /Icon \((\d+) x \1\)/);
});

test('files dragged from another program onto the window: the page gets their paths and a DOM drop', async () => {
  const folder = join(work, 'Ảnh cưới');
  mkdirSync(folder, { recursive: true });
  const files = [join(folder, 'Cô dâu 01.jpg'), join(folder, 'chú rể & bạn.png')];
  for (const f of files) writeFileSync(f, 'x');
  await page(() => {
    window.__drops = { shell: [], enter: [], dom: [] };
    window.__nuboShell.listen('shell:drag-enter', (p) => window.__drops.enter.push(p));
    window.__nuboShell.listen('shell:drag-drop', (p) => window.__drops.shell.push(p));
    // The page takes drops, as the editor does.
    document.addEventListener('dragover', (e) => e.preventDefault());
    document.addEventListener('drop', (e) => {
      e.preventDefault();
      window.__drops.dom.push([...e.dataTransfer.types]);
    });
    return true;
  });
  const expand = () => page(async (paths) => call('expand_photo_paths', { request: { paths } }), files);
  const before = await expand();
  await dragFilesOntoWindow(files);
  let drops;
  for (let i = 0; i < 50; i += 1) {
    drops = await page(() => window.__drops);
    if (drops.shell.length && drops.dom.length) break;
    await sleep(100);
  }
  assert.equal(drops.shell.length, 1, JSON.stringify(drops));
  assert.deepEqual(drops.shell[0].paths, files);
  assert.equal(typeof drops.shell[0].position.x, 'number');
  assert.ok(drops.enter.length >= 1);
  assert.deepEqual(drops.enter[0].paths, files);
  // The page's own drop handler still runs (DOM files carry no paths).
  assert.equal(drops.dom.length, 1);
  // Dropping granted the files: a command that reads them now may.
  assert.equal(before.status, 400);
  assert.match(before.text, /"code":"path_rejected","message":"Path has not been granted by the user/);
  const after = await expand();
  assert.equal(after.status, 200, after.text);
  assert.ok(after.text.includes('Cô dâu 01.jpg'));
  // The page is still the app's own: the drop did not navigate to a file.
  assert.equal(await page(() => location.href), 'nubo://localhost/index.html');
});

test('a second launch hands its project file to the running program and ends', async () => {
  const project = join(work, 'Dự án', 'Cưới Minh & Lan.nubo');
  mkdirSync(join(work, 'Dự án'), { recursive: true });
  writeFileSync(project, 'PK');
  await page(() => {
    window.__opened = [];
    window.__nuboShell.listen('app:open-files', (p) => window.__opened.push(p));
    return true;
  });
  const windows = () => execFileSync('xdotool', ['search', '--onlyvisible', '--class', 'nubo-album'], { encoding: 'utf8' })
    .trim().split(/\s+/).sort();
  const windowsBefore = windows();
  const started = Date.now();
  // Folders of its own that the second launch must leave alone: it only
  // forwards, it does not set up.
  const elsewhere = join(work, 'second-launch');
  const second = spawnSync(bin, [project], {
    encoding: 'utf8',
    timeout: 20000,
    env: { ...process.env, XDG_CACHE_HOME: join(elsewhere, 'cache'), XDG_DATA_HOME: join(elsewhere, 'data') },
  });
  assert.equal(second.status, 0, second.stderr);
  assert.equal(existsSync(elsewhere), false, 'the second launch made application folders');
  assert.ok(Date.now() - started < 15000);
  let opened = [];
  for (let i = 0; i < 50 && opened.length === 0; i += 1) {
    opened = await page(() => window.__opened);
    if (!opened.length) await sleep(100);
  }
  assert.deepEqual(opened, [{ paths: [project] }]);
  const pending = await page(async () => JSON.parse((await call('take_pending_open_files')).text));
  assert.deepEqual(pending, [project]);
  // No second window, and the running program still answers.
  assert.deepEqual(windows(), windowsBefore);
  assert.equal((await page(async () => call('get_app_paths'))).status, 200);
});

test("the front end's canvas filter check tells what this web view really draws", async () => {
  // The check's own file, run in the page as part of the driver's script.
  const source = readFileSync(new URL('../../frontend/src/render/canvas-filters.js', import.meta.url), 'utf8')
    .replace(/^export /gm, '');
  const found = await session.run(`() => { ${source}; return canvasFiltersApply(); }`);
  // Measured apart from the check: a red pixel drawn with grayscale(1).
  const measured = await page(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 2;
    canvas.height = 2;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    const property = 'filter' in ctx;
    ctx.filter = 'grayscale(1)';
    ctx.fillStyle = 'rgb(255, 0, 0)';
    ctx.fillRect(0, 0, 2, 2);
    const [r, g, b] = ctx.getImageData(1, 1, 1, 1).data;
    return { grey: Math.abs(r - g) < 8 && Math.abs(g - b) < 8, property };
  });
  console.log(`canvas filters: check says ${found}, grayscale drawn ${measured.grey}, property ${measured.property}`);
  assert.equal(found, measured.grey);
});

test('a navigation away from the app is refused, logged, and the page stays', async () => {
  await page(() => {
    window.__stay = 42;
    setTimeout(() => {
      location.href = 'https://example.invalid/away';
    }, 0);
    return true;
  });
  await sleep(1000);
  const r = await page(() => ({ href: location.href, stay: window.__stay }));
  assert.equal(r.href, 'nubo://localhost/index.html');
  assert.equal(r.stay, 42);
  assert.match(readFileSync(log, 'utf8'), /Nubo Album: blocked navigation to https:\/\/example\.invalid\/away\n/);
});

function menuDump() {
  return execFileSync(
    'gdbus',
    ['call', '--session', '--dest', 'com.nubo.album', '--object-path', '/com/nubo/album/menus/menubar',
      '--method', 'org.gtk.Menus.Start', `[${[...Array(40).keys()].join(',')}]`],
    { encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' } },
  );
}

test('the menu bar speaks Vietnamese, then English after set_menu_locale', async () => {
  const shown = async () => JSON.parse((await page(async () => await call('e2e_menubar_titles', {}))).text);
  assert.deepEqual((await shown()).slice(0, 4), ['Nubo Album', 'Tệp', 'Sửa', 'Xem']);
  const vi = menuDump();
  for (const label of ['Tệp', 'Sửa', 'Xem', 'Cửa sổ', 'Lưu thành…', 'Chưa có dự án gần đây', 'Thoát Nubo Album']) {
    assert.ok(vi.includes(`'${label}'`), `missing ${label}`);
  }
  const r = await page(async () => ({
    locale: await call('set_menu_locale', { locale: 'en' }),
    recent: await call('set_recent_menu', {
      items: [
        { path: '/home/u/Album_1.nubo', title: 'my_album' },
        { path: '/home/u/B.NUBO', title: 'Line\nbreak' },
      ],
    }),
  }));
  assert.equal(r.locale.text, 'null');
  assert.equal(r.recent.text, 'null');
  const en = menuDump();
  for (const label of ['File', 'Edit', 'View', 'Window', 'Save As…', 'Clear Menu', 'Quit Nubo Album', 'my__album', 'Line break']) {
    assert.ok(en.includes(`'${label}'`), `missing ${label}`);
  }
  assert.ok(!en.includes("'Tệp'"));
  // The window's own bar follows, not only the exported model.
  assert.deepEqual((await shown()).slice(0, 4), ['Nubo Album', 'File', 'Edit', 'View']);
});

test('Ctrl+S reaches the page as menu:command {"id":"save"}', async () => {
  await page(() => {
    window.__menuEvents = [];
    window.__nuboShell.listen('menu:command', (p) => window.__menuEvents.push(p));
    return true;
  });
  pressKeys('ctrl+s');
  let events = [];
  for (let i = 0; i < 50 && events.length === 0; i += 1) {
    await sleep(100);
    events = await page(() => window.__menuEvents);
  }
  assert.deepEqual(events, [{ id: 'save' }]);
});

test('closing the window, Ctrl+Q and SIGTERM only ask the page; confirm_quit ends the program', async () => {
  await page(() => {
    window.__quitRequests = 0;
    window.__nuboShell.listen('app:quit-requested', (p) => {
      if (p === null) window.__quitRequests += 1;
    });
    // The page's project session answers each request; with no album open it
    // confirms at once. The confirmations are counted here and held back, so
    // the window stays for the next way of asking.
    window.__confirms = 0;
    window.__realFetch = window.fetch;
    window.fetch = (url, init) => {
      if (String(url).endsWith('/ipc/confirm_quit')) {
        window.__confirms += 1;
        return Promise.resolve(new Response('null', { status: 200, headers: { 'Nubo-Result': 'ok', 'Content-Type': 'application/json' } }));
      }
      return window.__realFetch(url, init);
    };
    localStorage.setItem('nubo.e2e.persist', 'kept-' + window.__stay);
    return true;
  });
  const pid = await appPid();
  const count = () => page(() => window.__quitRequests);
  const waitFor = async (n) => {
    for (let i = 0; i < 50 && (await count()) < n; i += 1) await sleep(100);
    return count();
  };
  closeWindowLikeTheCloseButton();
  assert.equal(await waitFor(1), 1);
  assert.ok(mainWindowId(), 'the window stays open');
  pressKeys('ctrl+q');
  assert.equal(await waitFor(2), 2);
  process.kill(pid, 'SIGTERM');
  assert.equal(await waitFor(3), 3);
  assert.ok(alive(pid));
  for (let i = 0; i < 50 && (await page(() => window.__confirms)) < 3; i += 1) await sleep(100);
  assert.equal(await page(() => window.__confirms), 3, 'the page confirmed each request');

  // The confirmation goes out well after the script has answered the driver:
  // a program that ends first leaves the driver without its answer.
  await page(async () => {
    window.fetch = window.__realFetch;
    setTimeout(() => call('confirm_quit'), 500);
    return true;
  });
  for (let i = 0; i < 100 && alive(pid); i += 1) await sleep(100);
  assert.equal(alive(pid), false, 'the program ended after confirm_quit');
  await session.close().catch(() => {});
  session = null;
});

test('local storage survives a restart', async () => {
  await openSession();
  const value = await page(() => localStorage.getItem('nubo.e2e.persist'));
  assert.equal(value, 'kept-42');
});

// The program and the web processes it started (its direct children).
function programAndChildren(pid) {
  const children = spawnSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).stdout.trim().split('\n').filter(Boolean);
  return [pid, ...children.map(Number)];
}

async function allEnd(pids, seconds = 15) {
  for (let i = 0; i < seconds * 10 && pids.some(alive); i += 1) await sleep(100);
  return pids.filter(alive);
}

test('a window ends with its driver session, deleted or lost, and takes its web processes along', async () => {
  // Deleted: the driver closes the session the usual way.
  const first = programAndChildren(await appPid());
  assert.ok(first.length > 1, 'the program runs web processes');
  await session.close();
  session = null;
  assert.deepEqual(await allEnd(first), [], 'nothing is left after the session is deleted');

  // Lost: the driver goes away without a word; the program notices by itself.
  const lone = await Driver.start(join(work, 'driver-lost.log'));
  try {
    const s = await lone.newSession(bin, ['--automation']);
    await s.openApp();
    const second = programAndChildren(await appPid());
    lone.proc.kill('SIGKILL');
    assert.deepEqual(await allEnd(second), [], 'nothing is left after the driver is gone');
  } finally {
    lone.proc.kill('SIGKILL');
  }
});
