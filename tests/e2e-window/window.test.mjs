// The window as a new user meets it, in the real nubo-album window under Xvfb
// on a 1280×800 screen, driven by WebKitWebDriver: the first size fits the
// screen and a later start comes back at the size and place it was left at;
// script in the page cannot move or resize the window;
// the window and web view start dark; the library names each project's kind;
// each project opens in its own workspace; at 1280×800 and at the 1200×720
// minimum, in Vietnamese with navigation labels on, every control of the top
// bar and the status bar is in view; controls and shortcuts of features that
// have not landed say so (the native menu shows them disabled); a drop never
// reaches navigation; the zoom keys answer on the keypad too; error notices
// at the minimum size cover no control. NUBO_E2E_SHOTS=<folder> keeps the
// pictures (library-kinds-1280x800.png, small-screen-1280x800.png,
// minimum-window-1200x720.png, minimum-window-notices.png).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createDocument, createSlideshowClip } from '../../frontend/src/document/model.js';
import { FRAME_IN_VIEW } from '../../frontend/test/support/frame-in-view.js';
import { Driver, dragFilesOntoWindow, mainWindowId, menuCommand, pressKeys, sleep, until, windowGeometry } from '../e2e-shell/webdriver.mjs';
import { saveProject as saveWithNuboCmd } from '../e2e-shell/projects.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
// The update checks go to a closed port on this machine and fail at once,
// never to the update server itself.
process.env.HTTPS_PROXY = 'http://127.0.0.1:9';
process.env.https_proxy = process.env.HTTPS_PROXY;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const log = join(work, 'app.log');
process.env.NUBO_E2E_STDERR = log;
const albums = join(work, 'Albums');
const dataDir = join(process.env.XDG_DATA_HOME, 'com.nubo.album');
const SCREEN = { width: 1280, height: 800 };

let driver;
let session;

const run = (fn, ...args) => session.run(fn, ...args);
const count = (css) => run(`(css) => document.querySelectorAll(css).length`, css);
const texts = (css) => run(`(css) => [...document.querySelectorAll(css)].map((el) => el.textContent)`, css);
/** A command of the program, called as the page calls it. */
const call = (command, args = {}) => run(`async (command, args) => {
  const r = await fetch('/ipc/' + command, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) });
  return r.json();
}`, command, args);

/** The menu bar as the window exports it on the session bus (labels, actions, keys). */
function menuDump() {
  return execFileSync('gdbus', ['call', '--session', '--dest', 'com.nubo.album', '--object-path', '/com/nubo/album/menus/menubar',
    '--method', 'org.gtk.Menus.Start', `[${[...Array(40).keys()].join(',')}]`],
  { encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' } });
}
/** The exported item whose label is `label` (its dictionary's text). */
const menuItem = (dump, label) => dump.split(/\}, \{/).find((part) => part.includes(`'label': <'${label}'>`)) ?? null;

/** A project written by the backend's own save, as nubo-cmd runs it without a window. */
function saveProject(file, doc) {
  const path = join(albums, file);
  saveWithNuboCmd(bin, path, { ...doc, filePath: path }, { carryOver: { kind: 'none' }, revision: 0 });
  return path;
}

function writeProjects() {
  mkdirSync(albums, { recursive: true });
  // As the new-project dialog makes them: the default album page for every kind.
  const couple = { groomName: 'Nguyễn Đức Thịnh', brideName: 'Trần Ngọc Ánh', pageWidthMm: 250, pageHeightMm: 350, dpi: 300, bleedMm: 3, safeZoneMm: 10 };
  saveProject('Cưới Thịnh & Ánh.nubo', createDocument({ name: 'Cưới Thịnh & Ánh', innerSpreadCount: 10, ...couple }));
  saveProject('Bài đăng Thịnh & Ánh.nubo', createDocument({
    name: 'Bài đăng Thịnh & Ánh', ...couple, firstSurface: { kind: 'social', pixelSize: { width: 1080, height: 1350 }, presetId: 'ig-portrait' },
  }));
  const show = createDocument({ name: 'Phóng sự cưới', ...couple, firstSurface: { kind: 'slideshow', format: 'landscape' } });
  for (let i = 1; i <= 3; i += 1) {
    show.assets.push({ id: `photo-${i}`, originalPath: `/home/mai/Ảnh/Cưới/IMG_000${i}.jpg`, width: 6000, height: 4000, rating: 0 });
    show.slideshow.clips.push(createSlideshowClip({ kind: 'photo', assetId: `photo-${i}` }));
  }
  saveProject('Phóng sự cưới.nubo', show);
}

async function start() {
  session = await driver.newSession(bin, ['--automation']);
  await session.request('POST', '/url', { url: 'nubo://localhost/index.html' });
  await until(() => run(`() => location.href.startsWith('nubo://localhost/') && document.readyState === 'complete' && !!window.__nuboShell`), 'the page');
  await run(`() => {
    localStorage.setItem('fc.locale', 'vi');
    localStorage.setItem('nubo.railLabelMode', 'both');
    for (const key of ['fc.locale', 'nubo.railLabelMode']) window.dispatchEvent(new CustomEvent('nubo-preference-changed', { detail: key }));
    return true;
  }`);
}

async function quit() {
  const pid = Number(execFileSync('xdotool', ['getwindowpid', mainWindowId()], { encoding: 'utf8' }).trim());
  pressKeys('ctrl+q');
  await until(() => {
    try {
      process.kill(pid, 0);
      return false;
    } catch {
      return true;
    }
  }, 'the program to quit');
  await session.close();
  session = null;
}

/** The window's place on the screen and its size. */
function placement() {
  const info = execFileSync('xwininfo', ['-id', mainWindowId()], { encoding: 'utf8' });
  return {
    x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]),
    y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]),
    ...windowGeometry(),
  };
}

function picture(name) {
  mkdirSync(shots, { recursive: true });
  const file = join(shots, name);
  const { x, y, width, height } = placement();
  // The web view draws through GL: take the screen's pixels, not the window's.
  execFileSync('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '+repage', file]);
  return file;
}

const libraryCards = () => run(`() => Object.fromEntries([...document.querySelectorAll('[role="option"]')]
  .map((el) => [el.querySelector('.lib-item-name').textContent,
    [el.querySelector('.lib-kind')?.textContent, el.querySelector('.lib-item-meta').textContent].filter(Boolean).join(' · ')]))`);

async function openFromLibrary(name) {
  await until(async () => Object.keys(await libraryCards()).includes(name), `${name} in the library`);
  await run(`(name) => {
    const item = [...document.querySelectorAll('[role="option"]')].find((el) => el.querySelector('.lib-item-name').textContent === name);
    item.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    return true;
  }`, name);
  await until(async () => (await count('.shell-root')) === 1, 'the editor');
}

async function backToLibrary() {
  await run(`() => { document.querySelector('.shell-topbar-start button').click(); return true; }`);
  await until(async () => (await count('.lib-root')) === 1, 'the library');
}

const frameInView = () => run(FRAME_IN_VIEW);

/** Moves the real pointer onto the middle of an element (the page lies at the bottom of the window, under its menu bar). */
async function pointAt(css) {
  const box = await run(`(css) => {
    const r = document.querySelector(css).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, inner: window.innerHeight };
  }`, css);
  const win = placement();
  const x = Math.round(win.x + box.x);
  const y = Math.round(win.y + (win.height - box.inner) + box.y);
  execFileSync('xdotool', ['mousemove', '--sync', String(x - 6), String(y)]);
  execFileSync('xdotool', ['mousemove', '--sync', String(x), String(y)]);
}

before(async () => {
  writeProjects();
  driver = await Driver.start(join(work, 'driver.log'));
  await start();
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('a first start on a 1280×800 screen fits the window to the screen, dark from the first frame', async () => {
  // 1440×900 does not fit: the window takes the screen's work area.
  assert.deepEqual(placement(), { x: 0, y: 0, ...SCREEN });
  const hints = execFileSync('xprop', ['-id', mainWindowId(), 'WM_NORMAL_HINTS'], { encoding: 'utf8' });
  assert.match(hints, /minimum size: 1200 by 720/);
  assert.deepEqual(await call('e2e_window_colors'), { webView: '#0a0a0a', window: '#0a0a0a', preferDark: true });
});

test('script in the page cannot move or resize its window, from the page or from a frame of its own', async () => {
  const before = placement();
  const seen = await run(`async () => {
    window.resizeTo(200, 200);
    window.resizeBy(-400, -300);
    window.moveTo(300, 200);
    window.moveBy(50, 50);
    // A frame's own functions, called on the window, fail the same way.
    const frame = document.createElement('iframe');
    document.body.append(frame);
    try {
      frame.contentWindow.resizeTo.call(window, 240, 240);
      frame.contentWindow.moveTo.call(window, 120, 90);
    } finally {
      frame.remove();
    }
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    return [window.outerWidth, window.outerHeight];
  }`);
  assert.deepEqual(seen, [SCREEN.width, SCREEN.height]);
  // One more round trip through the program, after the page's requests.
  await call('e2e_window_colors');
  assert.deepEqual(placement(), before);
});

test('the library names each project\'s kind with its size and counts', async () => {
  const cards = await until(async () => {
    const shown = await libraryCards();
    return Object.keys(shown).length === 3 ? shown : null;
  }, 'three projects in the library');
  assert.deepEqual(cards, {
    'Cưới Thịnh & Ánh': 'Album · 25 × 35 cm · 20 trang',
    'Bài đăng Thịnh & Ánh': 'Mạng xã hội · 1080 × 1350 px · 1 bài đăng',
    'Phóng sự cưới': 'Trình chiếu · 1920 × 1080 px · 3 cảnh',
  });
  // The page alone, as the web view draws it, once the library has settled
  // (it reads its index again whenever the window gains focus).
  await until(async () => (await count('.fc-empty.is-loading')) === 0 && (await count('[role="option"]')) === 3, 'the settled library');
  await sleep(500);
  await until(async () => (await count('.fc-empty.is-loading')) === 0 && (await count('[role="option"]')) === 3, 'the settled library');
  mkdirSync(shots, { recursive: true });
  writeFileSync(join(shots, 'library-kinds-1280x800.png'), Buffer.from(await session.request('GET', '/screenshot'), 'base64'));
  // The library's own buttons are in view on this screen.
  const newAlbum = await run(`() => {
    const b = [...document.querySelectorAll('button')].find((el) => el.textContent.trim() === 'Album mới');
    const r = b.getBoundingClientRect();
    return r.right <= window.innerWidth && r.bottom <= window.innerHeight && r.left >= 0;
  }`);
  assert.ok(newAlbum, '"Album mới" is in view');
});

test('each project opens in the workspace of its kind: the album after the social project shows the album', async () => {
  const cases = [
    // project, workspace, status bar fact
    ['Bài đăng Thịnh & Ánh', 'social', ['posts', '1 bài đăng']],
    ['Cưới Thịnh & Ánh', 'album', ['pages', '20 trang']],
    ['Phóng sự cưới', 'slide', ['scenes', '3 cảnh']],
    ['Cưới Thịnh & Ánh', 'album', ['pages', '20 trang']],
  ];
  for (const [name, module, [fact, value]] of cases) {
    await openFromLibrary(name);
    await until(async () => (await run(`() => document.querySelector('.shell-root').dataset.module`)) === module, `${name} in ${module}`);
    const shown = await run(`(fact) => document.querySelector('.shell-statusbar [data-fact="' + fact + '"]')?.textContent`, fact);
    assert.equal(shown, value, name);
    await backToLibrary();
  }
});

test('at 1280×800, in Vietnamese with navigation labels, every control of the top bar and the status bar is in view', async () => {
  await openFromLibrary('Cưới Thịnh & Ánh');
  await sleep(500);
  const fit = await frameInView();
  assert.deepEqual(fit.problems, [], JSON.stringify(fit));
  assert.ok(fit.statusBottom <= fit.page[1], 'the status bar inside the page');
  assert.deepEqual(fit.names, ['Nguyễn Đức Thịnh', 'Trần Ngọc Ánh']);
  assert.equal(fit.page[0], SCREEN.width);
  const file = picture('small-screen-1280x800.png');
  assert.equal(readFileSync(file).readUInt32BE(16), SCREEN.width);
});

test('every control, key and native menu item has its feature now: none says it is not available yet', async () => {
  // Export and the AI assistant have landed: their buttons are live.
  const buttons = await run(`() => {
    const ai = [...document.querySelectorAll('.shell-topbar-end button')].find((b) => b.textContent === 'Trợ lý AI' || b.getAttribute('aria-label') === 'Trợ lý AI');
    ai?.setAttribute('data-probe', 'ai');
    const b = document.querySelector('.shell-export');
    return { exportDisabled: b.getAttribute('aria-disabled'), label: b.textContent, aiDisabled: ai?.getAttribute('aria-disabled') ?? null, ai: Boolean(ai) };
  }`);
  assert.deepEqual(buttons, { exportDisabled: null, label: 'Xuất', aiDisabled: null, ai: true });
  // Resting the pointer on it names it, without the note.
  await pointAt('[data-probe="ai"]');
  const tip = await until(() => run(`() => document.querySelector('[role="tooltip"]')?.textContent`), 'the tooltip');
  assert.match(tip, /^Trợ lý AI/);
  assert.doesNotMatch(tip, /chưa có trong phiên bản này/);
  // Every item of the native menu bar has its feature now: all are live, none carries the note.
  const dump = await until(() => {
    const d = menuDump();
    return menuItem(d, 'Xuất…') ? d : null;
  }, 'the menu');
  assert.doesNotMatch(dump, /chưa có trong phiên bản này/);
  for (const label of ['Lưu', 'Xuất…', 'Đóng gói dự án…', 'Kiểm tra cập nhật…']) assert.match(menuItem(dump, label) ?? '', /'app\.menu'/, label);
  const notices = () => texts('.fc-toast-title');
  await run(`() => { document.activeElement?.blur(); return true; }`);
  // Ctrl+J opens the assistant; Escape closes it again.
  pressKeys('ctrl+j');
  await until(() => run(`() => document.querySelector('[role="dialog"] .fc-dialog-title')?.textContent === 'Trợ lý AI'`), 'the assistant');
  assert.ok(!(await notices()).some((n) => n.includes('chưa có trong phiên bản này')), 'Ctrl+J gives no notice');
  pressKeys('Escape');
  await until(() => run(`() => document.querySelector('[role="dialog"]') === null`), 'the assistant to close');
  // L (the next layout) has landed: it never says "not available yet" now.
  pressKeys('l');
  await new Promise((resolve) => { setTimeout(resolve, 500); });
  assert.ok(!(await notices()).some((n) => n.startsWith('Bố cục kế tiếp') && n.includes('chưa có trong phiên bản này')), 'L is live');
  // Keys of features that landed still work: Ctrl+S saves.
  pressKeys('ctrl+s');
  await until(async () => (await run(`() => document.querySelector('.save-state')?.textContent`)) === 'Đã lưu', 'saved');
});

test('the zoom keys answer with Ctrl on the keypad and as Ctrl+Shift+= as well as on the main keys', async () => {
  const zoom = async () => (await texts('[data-zoom-value]'))[0];
  const fitted = () => run(`() => [...document.querySelectorAll('.nubo-viewbar button')].find((b) => b.getAttribute('aria-label') === 'Vừa khung nhìn')?.getAttribute('aria-pressed') === 'true'`);
  await run(`() => { document.activeElement?.blur(); return true; }`);
  const keys = [
    // key, what the zoom then is
    ['ctrl+KP_Add', (before, now) => parseInt(now, 10) > parseInt(before, 10)],
    ['ctrl+KP_Subtract', (before, now) => parseInt(now, 10) < parseInt(before, 10)],
    ['ctrl+shift+equal', (before, now) => parseInt(now, 10) > parseInt(before, 10)],
    ['ctrl+KP_0', async () => fitted()],
    ['ctrl+KP_1', async (before, now) => now !== before && !(await fitted())],
    ['ctrl+KP_0', async () => fitted()],
  ];
  for (const [key, changed] of keys) {
    const before = await zoom();
    pressKeys(key);
    await until(async () => changed(before, await zoom()), `${key} to change the zoom from ${before}`, 60);
  }
});

test('files dropped on the editor never reach navigation; the overlay offers the import and the drop is imported', async () => {
  const photo = join(work, 'Ảnh', 'Cô dâu.jpg');
  mkdirSync(dirname(photo), { recursive: true });
  writeFileSync(photo, 'not really a photo');
  const before = readFileSync(log, 'utf8').length;
  await run(`() => { window.__sameDocument = true; return true; }`);
  let overlay = null;
  await dragFilesOntoWindow([photo], {
    sourceAt: '1100,650',
    points: [[900, 500], [700, 420], [640, 400]],
    beforeRelease: async () => {
      overlay = await until(() => run(`() => document.querySelector('.shell-drop-overlay')?.textContent ?? null`), 'the drop overlay', 30);
    },
  });
  assert.equal(overlay, 'Thả để nhập ảnh');
  // The dropped file is no photo: the import reports it failed, alone.
  await until(() => run(`() => [...document.querySelectorAll('.fc-toast')].some((t) => t.textContent.includes('Đã nhập 0 ảnh, 1 lỗi'))`), 'the import notice', 100);
  await sleep(800);
  assert.equal(await run(`() => location.href`), 'nubo://localhost/index.html');
  assert.equal(await run(`() => window.__sameDocument === true`), true, 'the page was not reloaded');
  assert.equal(await count('.shell-drop-overlay'), 0);
  dropLog = readFileSync(log, 'utf8').slice(before);
});

let dropLog = null;
test('the page takes such a drop itself, before the navigation guard has to', () => {
  assert.ok(dropLog !== null, 'the drop above ran');
  assert.doesNotMatch(dropLog, /blocked navigation/);
});

test('at the 1200×720 minimum the whole frame fits the web view under the menu bar', async () => {
  execFileSync('xdotool', ['windowsize', '--sync', mainWindowId(), '1200', '720']);
  await until(async () => (await run(`() => window.innerWidth`)) === 1200, 'the narrower page');
  // The notices of the test before go; the picture shows the frame alone.
  await run(`() => { document.querySelectorAll('.fc-toast button[aria-label="Đóng thông báo"]').forEach((b) => b.click()); return true; }`);
  await until(async () => (await count('.fc-toast')) === 0, 'no notices');
  await sleep(500);
  assert.deepEqual(windowGeometry(), { width: 1200, height: 720 });
  const fit = await frameInView();
  assert.ok(fit.page[1] < 720, `the menu bar takes part of the window (${fit.page[1]} px left)`);
  assert.deepEqual(fit.problems, [], JSON.stringify(fit));
  assert.ok(fit.statusBottom <= fit.page[1], `the status bar inside the page (${fit.statusBottom} of ${fit.page[1]})`);
  const file = picture('minimum-window-1200x720.png');
  assert.equal(readFileSync(file).readUInt32BE(20), 720);
});

test('at the minimum size three error notices stand over the canvas above its zoom bar, covering no control and not most of the page', async () => {
  // A failed update check leaves an error notice that stays until dismissed: three of them.
  for (let i = 1; i <= 3; i += 1) {
    menuCommand('check-for-updates');
    await until(async () => (await count('.fc-toast[data-variant="error"]')) === i, `error notice ${i}`, 150);
    pressKeys('Escape');
    await until(async () => (await count('[role="dialog"]')) === 0, 'the updater dialog to close');
  }
  await sleep(300);
  const seen = await run(`() => {
    const column = document.querySelector('.fc-toasts');
    const c = column.getBoundingClientRect();
    const meets = (r) => r.width > 0 && r.height > 0 && r.left < c.right && r.right > c.left && r.top < c.bottom && r.bottom > c.top;
    const covered = [...document.querySelectorAll('button, input, select, textarea, a[href], [role="tab"], [role="option"], [role="slider"], [tabindex="0"]')]
      .filter((el) => !column.contains(el) && el.getClientRects().length > 0 && meets(el.getBoundingClientRect()))
      .map((el) => { const r = el.getBoundingClientRect(); return (el.getAttribute('aria-label') || el.textContent.trim().slice(0, 40) || el.tagName) + ' ' + [r.left, r.top, r.right, r.bottom].map(Math.round).join(',') + ' in ' + (el.closest('[role="region"], [role="toolbar"], [class]')?.className ?? ''); });
    const bar = document.querySelector('.nubo-viewbar').getBoundingClientRect();
    const area = document.querySelector('[data-toast-area]').getBoundingClientRect();
    return { covered, bottom: c.bottom, height: c.height, barTop: bar.top, stage: bar.top - area.top, left: c.left, areaLeft: area.left,
      right: c.right, areaRight: area.right, notices: column.querySelectorAll('.fc-toast').length, folded: column.classList.contains('is-folded') };
  }`);
  picture('minimum-window-notices.png');
  assert.deepEqual(seen.covered, [], JSON.stringify(seen));
  assert.equal(seen.notices, 3);
  assert.ok(seen.bottom <= seen.barTop, `above the zoom bar: ${JSON.stringify(seen)}`);
  assert.ok(seen.left >= seen.areaLeft && seen.right <= seen.areaRight, `inside the canvas: ${JSON.stringify(seen)}`);
  assert.ok(seen.height <= seen.stage / 2, `at most half the canvas's height: ${JSON.stringify(seen)}`);
  await run(`() => { document.querySelectorAll('.fc-toast button[aria-label="Đóng thông báo"]').forEach((b) => b.click()); return true; }`);
  await until(async () => (await count('.fc-toast')) === 0, 'no notices');
});

test('started again, the window comes back at the size and place it was left at', async () => {
  execFileSync('xdotool', ['windowmove', '--sync', mainWindowId(), '40', '30']);
  execFileSync('xdotool', ['windowsize', '--sync', mainWindowId(), '1210', '730']);
  await sleep(1000);
  const left = placement();
  assert.deepEqual([left.width, left.height], [1210, 730]);
  await quit();
  const saved = JSON.parse(readFileSync(join(dataDir, 'desktop-state.json'), 'utf8'));
  assert.deepEqual(saved.window, { x: left.x, y: left.y, width: 1210, height: 730, maximized: false });
  await start();
  await until(() => placement().width === 1210, 'the remembered size');
  assert.deepEqual(placement(), left);
});
