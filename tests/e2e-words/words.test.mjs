// The window's words in the real nubo-album window, driven by WebKitWebDriver,
// in Vietnamese (the default language): failures read as Vietnamese sentences
// with the core's text under "Chi tiết"; the toolkit's file chooser is answered
// without GTK complaining on stderr; the export folder outlives a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { createDocument } from '../../frontend/src/document/model.js';
import { FAILURE_SENTENCES } from '../../frontend/src/ui/failure.js';
import { updaterTexts } from '../../frontend/src/updater/texts.js';
import { exportTexts } from '../../frontend/src/export/texts.js';
import { Driver, answerFileDialog, freePort, mainWindowId, menuCommand, pressKeys, resizePage, sleep, until } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const appLog = join(work, 'app.log');
process.env.NUBO_E2E_STDERR = appLog;
const project = join(work, 'home', 'Albums', 'Nhỏ.nubo');
const gone = join(work, 'home', 'Xuất tạm');
const kept = join(work, 'home', 'Xuat album');
const vi = exportTexts('vi');

let driver;
let session;
const run = (fn, ...args) => session.run(fn, ...args);

async function start() {
  session = await driver.newSession(bin, ['--automation', project]);
  await until(() => run(`() => !!document.querySelector('.shell-root')`), 'the editor', 300);
  await resizePage(session, 1440, 900);
}

const appPid = () => Number(execFileSync('xdotool', ['getwindowpid', mainWindowId()], { encoding: 'utf8' }).trim());
const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

function visibleWindow(title) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' }).trim().split(/\s+/)[0] || null;
  } catch {
    return null;
  }
}

/**
 * Answers the folder chooser with the mouse, as most people do: the folder
 * typed into the location field, then a click on the accept button at the
 * bottom right of the dialog.
 */
async function answerWithClick(title, folder) {
  const id = await until(() => visibleWindow(title), `the dialog "${title}"`);
  execFileSync('xdotool', ['windowfocus', '--sync', id]);
  await sleep(800);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'alt+Home']);
  await sleep(800);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
  await sleep(200);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
  execFileSync('xdotool', ['type', '--delay', '20', `${folder}/`]);
  await sleep(1000);
  const g = Object.fromEntries(execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { encoding: 'utf8' })
    .trim().split('\n').map((line) => line.split('=')).map(([k, v]) => [k, Number(v)]));
  execFileSync('xdotool', ['mousemove', '--sync', String(g.X + g.WIDTH - 45), String(g.Y + g.HEIGHT - 22), 'click', '1']);
  await until(() => !visibleWindow(title), `the dialog "${title}" to close`);
}

/** The export dialog's "Chọn…" answered with `folder` in the system's folder chooser. */
async function chooseFolder(folder, { click = false } = {}) {
  const shown = () => run(`() => document.querySelector('.export-folder-path')?.textContent`);
  for (let attempt = 1; ; attempt += 1) {
    await run(`(label) => { [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === label).click(); return true; }`, vi.dialog.choose);
    if (click) await answerWithClick(vi.dialog.saveTo, folder);
    else await answerFileDialog(vi.dialog.saveTo, folder, { folder: true, fromHome: true });
    try {
      await until(async () => (await shown()) === folder, `the folder ${folder}`, 40);
      return;
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
}

async function openExport() {
  await run(`() => { document.querySelector('.shell-export').click(); return true; }`);
  await until(() => run(`() => !!document.querySelector('[data-testid="export-options"]')`), 'the export dialog');
}

async function startExport() {
  await until(() => run(`() => document.querySelector('[data-testid="export-start"]')?.disabled === false`), 'the export button enabled', 300);
  await run(`() => { document.querySelector('[data-testid="export-start"]').click(); return true; }`);
  return until(() => run(`() => document.querySelector('[data-testid="export-result"]')?.dataset.status`), 'the result', 600);
}

/** The sentence and the closed Details of a failure shown at `css`. */
const failureAt = (css) => run(`(css) => {
  const box = document.querySelector(css);
  const details = box?.querySelector('.fc-failure-details');
  return box && { text: box.innerText, summary: details?.querySelector('summary')?.textContent ?? null,
    open: details?.open ?? null, technical: details?.querySelector('code')?.textContent ?? null };
}`, css);

before(async () => {
  // Nothing answers on this port: the update check cannot reach its server.
  const closed = await freePort();
  process.env.HTTPS_PROXY = `http://127.0.0.1:${closed}`;
  process.env.https_proxy = process.env.HTTPS_PROXY;
  mkdirSync(gone, { recursive: true });
  mkdirSync(kept, { recursive: true });
  // A small album without photos: its pages export in a moment.
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 40, pageHeightMm: 40, bleedMm: 0, safeZoneMm: 2, name: 'Nhỏ', filePath: project });
  saveProject(bin, project, doc, { carryOver: { kind: 'none' }, revision: 0 });
  driver = await Driver.start(join(work, 'driver.log'));
  await start();
});

after(async () => {
  await session?.close();
  driver?.stop();
});

test('with the update server out of reach, the check says so in Vietnamese with the technical text under Chi tiết', async () => {
  menuCommand('check-for-updates');
  const toast = await until(() => run(`() => {
    const t = document.querySelector('.fc-toast[data-variant="error"]');
    return t && { title: t.querySelector('.fc-toast-title').textContent, message: t.querySelector('.fc-toast-message').textContent,
      summary: t.querySelector('.fc-failure-details summary')?.textContent, technical: t.querySelector('.fc-failure-details code')?.textContent };
  }`), 'the failure notice', 600);
  assert.equal(toast.title, updaterTexts.vi.errorTitle);
  assert.equal(toast.message, updaterTexts.vi.failures.unreachable);
  assert.equal(toast.summary, 'Chi tiết');
  assert.match(toast.technical, /^unreachable: Cannot reach update server: /);
  // The dialog itself says the same, its Details closed until asked for.
  const shown = await failureAt('.upd-error');
  assert.match(shown.text, new RegExp(updaterTexts.vi.failures.unreachable.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
  assert.doesNotMatch(shown.text, /Cannot reach/);
  assert.deepEqual([shown.summary, shown.open], ['Chi tiết', false]);
  pressKeys('Escape');
  await until(async () => !(await run(`() => !!document.querySelector('.upd-error')`)), 'the updater dialog closed');
});

test('an export into a folder that went away fails with a Vietnamese sentence and the core\'s text under Chi tiết', async () => {
  await openExport();
  await chooseFolder(gone);
  rmSync(gone, { recursive: true });
  assert.equal(await startExport(), 'failed');
  const shown = await failureAt('[data-testid="export-error"]');
  const sentences = [...Object.values(vi.errors.native), ...Object.values(FAILURE_SENTENCES.vi)];
  const sentence = shown.text.split('\n')[0];
  assert.ok(sentences.includes(sentence), `a Vietnamese sentence: ${sentence}`);
  assert.equal(shown.summary, 'Chi tiết');
  assert.match(shown.technical, /^(not_found|path_rejected|io): .*Xuất tạm/);
  assert.doesNotMatch(shown.text.replace(shown.technical, ''), /Cannot|No such file/);
  await run(`(label) => { [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === label).click(); return true; }`, vi.dialog.back);
  await until(() => run(`() => !!document.querySelector('[data-testid="export-options"]')`), 'the options again');
});

test('the export folder chosen last is offered again after a restart, and the export goes there', async () => {
  await chooseFolder(kept, { click: true });
  pressKeys('Escape');
  const pid = appPid();
  pressKeys('ctrl+q');
  await until(() => !alive(pid), 'the program to quit', 300);
  await session.close();
  await start();
  await openExport();
  assert.equal(await run(`() => document.querySelector('.export-folder-path')?.textContent`), kept);
  assert.equal(await startExport(), 'done');
  const folders = readdirSync(kept).filter((name) => name.startsWith('Export_'));
  assert.equal(folders.length, 1);
  assert.ok(readdirSync(join(kept, folders[0])).some((name) => name.endsWith('.jpg')), 'pages written');
});

test('answering the file choosers left no GTK complaint on stderr', async () => {
  await sleep(300);
  const log = existsSync(appLog) ? readFileSync(appLog, 'utf8') : '';
  assert.doesNotMatch(log, /Gtk-CRITICAL/, log.split('\n').filter((l) => /Gtk/.test(l)).join('\n'));
  assert.doesNotMatch(log, /WIDGET_REALIZED_FOR_EVENT/);
});
