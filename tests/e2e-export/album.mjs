// An album of real photos for the export lane and benchmark, saved with
// nubo-cmd, and the steps a user takes in the export dialog of the real
// window, through WebKitWebDriver.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { createDocument, createPhotoNode, createTextNode } from '../../frontend/src/document/model.js';
import { answerFileDialog, Driver, resizePage, until } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';

const SAMPLES = '/usr/lib/python3/dist-packages/skimage/data';

/**
 * JPEG photos under `folder`: three scikit-image samples (small: they print
 * soft) and one large made by ImageMagick. → [{name, path, width, height}]
 */
export function makePhotos(folder) {
  mkdirSync(folder, { recursive: true });
  const photos = [];
  for (const name of ['astronaut', 'coffee', 'chelsea']) {
    const path = join(folder, `${name}.jpg`);
    execFileSync('convert', [join(SAMPLES, `${name}.png`), '-quality', '92', path]);
    photos.push({ name, path });
  }
  const large = join(folder, 'dress.jpg');
  execFileSync('convert', ['-seed', '7', '-size', '2400x3400', 'plasma:#e8cfc0-#6a4a5a', '-blur', '0x2', '-quality', '90', large]);
  photos.push({ name: 'dress', path: large });
  for (const p of photos) {
    [p.width, p.height] = execFileSync('identify', ['-format', '%w %h', p.path], { encoding: 'utf8' }).split(' ').map(Number);
  }
  return photos;
}

/**
 * A 25 × 35 cm album at 300 dpi with 3 mm bleed: covers and `inner` spreads,
 * each with photos on both pages and a name; saved at `path` with nubo-cmd.
 * `grade`: adjustments given to every photo (a graded album), else none.
 */
export function saveAlbum(bin, path, photos, inner = 2, { grade = null } = {}) {
  const doc = createDocument({
    innerSpreadCount: inner, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10,
    name: 'Cưới Lan & Minh', groomName: 'Minh', brideName: 'Lan', filePath: path,
  });
  doc.assets = photos.map((p) => ({
    id: `asset-${p.name}`, name: `${p.name}.jpg`, originalPath: p.path, width: p.width, height: p.height,
    rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: '', thumbUrl: '',
  }));
  const T = (x, y, width, height) => ({ x, y, width, height, rotation: 0 });
  let n = 0;
  const photo = (asset, t) => {
    const node = { ...createPhotoNode({ name: asset, assetId: `asset-${asset}`, transform: t }), id: `node-${asset}-${(n += 1)}`, zIndex: n };
    return grade ? { ...node, adjustments: { ...node.adjustments, ...grade } } : node;
  };
  doc.spreads = doc.spreads.map((s, i) => {
    if (s.isCover && s.coverSide !== 'back') {
      return { ...s, background: { type: 'color', value: '#efe6dc', isSplit: false, noise: 0 }, nodes: [photo('dress', T(75, 105, 600, 840))] };
    }
    if (s.isCover) return s;
    const left = i % 2 === 1 ? 'astronaut' : 'chelsea';
    return {
      ...s,
      nodes: [
        photo(left, T(60, 120, 630, 630)),
        photo('dress', T(810, 60, 630, 930)),
        { ...createTextNode({ name: 'Tên', transform: T(60, 800, 630, 120), text: 'Lan & Minh', fontFamily: 'Noto Serif', fontSize: 60 }), color: '#402020', zIndex: 50 },
      ],
    };
  });
  doc.currentSpreadId = doc.spreads[1].id;
  saveProject(bin, path, doc, { carryOver: { kind: 'none' }, revision: 0 });
  return doc;
}

/** The program opened on `project` under WebKitWebDriver, in English, at 1440 × 900: {driver, session}. */
export async function openAlbumWindow(bin, project, logPath) {
  const driver = await Driver.start(logPath);
  const session = await driver.newSession(bin, ['--automation', project]);
  await until(() => session.run(`() => !!document.querySelector('.shell-root')`), 'the editor');
  await session.run(`() => {
    localStorage.setItem('fc.locale', 'en');
    window.dispatchEvent(new CustomEvent('nubo-preference-changed', { detail: 'fc.locale' }));
    return true;
  }`);
  await resizePage(session, 1440, 900);
  return { driver, session };
}

function dialogShown(title) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' }).trim() !== '';
  } catch {
    return false;
  }
}

/** The export dialog of a session, driven as a user drives it. */
export function exportDialog(session) {
  const find = async (xpath, what = xpath) => until(async () => {
    const list = await session.request('POST', '/elements', { using: 'xpath', value: xpath });
    return list.length > 0 ? Object.values(list[0])[0] : null;
  }, what, 100);
  const click = async (xpath, what) => session.request('POST', `/element/${await find(xpath, what)}/click`, {});
  const inDialog = (rest) => `//*[@role='dialog']${rest}`;
  const button = (text) => inDialog(`//button[normalize-space()='${text}']`);
  const radio = (group, text) => inDialog(`//*[@role='radiogroup'][@aria-label='${group}']/button[normalize-space()='${text}']`);
  const attr = (css, name) => session.run('(c, n) => document.querySelector(c)?.getAttribute(n) ?? null', css, name);
  return {
    click,
    button,
    async open() {
      await session.run(`() => { document.querySelector('.shell-export').click(); return true; }`);
      await find(inDialog(`//*[@data-testid='export-options']`), 'the export dialog');
    },
    async purpose(label) {
      // The purpose is a native select: chosen by its option's text.
      await session.run(`(label) => {
        const select = document.querySelector('[role="dialog"] select');
        const option = [...select.options].find((o) => o.textContent === label);
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, option.value);
        select.dispatchEvent(new Event('change', { bubbles: true }));
        return true;
      }`, label);
    },
    async choose(group, text) {
      await click(radio(group, text), `${group}: ${text}`);
      await until(async () => (await session.run(`(x) => document.evaluate(x, document, null, 9, null).singleNodeValue?.getAttribute('aria-checked')`, radio(group, text))) === 'true', `${text} chosen`);
    },
    /** Types a value into the number field labelled `label` and commits it with Enter. */
    async number(label, value) {
      const id = await find(inDialog(`//input[@id=//label[normalize-space()='${label}']/@for]`), label);
      await session.request('POST', `/element/${id}/clear`, {});
      await session.request('POST', `/element/${id}/value`, { text: `${value}\uE007` });
    },
    async openCustom() {
      const open = await session.run(`() => document.querySelector('[role="dialog"] details.export-custom').open`);
      if (!open) await this.toggleCustom();
    },
    async toggleCustom() {
      await click(inDialog(`//details[contains(@class,'export-custom')]/summary`), 'Custom');
    },
    async folder(path, title = 'Save to') {
      const shown = () => session.run(`() => document.querySelector('.export-folder-path')?.textContent`);
      // The system's dialog can miss keys typed while it is still settling: the answer is typed again.
      for (let attempt = 1; ; attempt += 1) {
        if (!dialogShown(title)) await click(button('Choose…'), 'Choose…');
        await answerFileDialog(title, path, { folder: true, fromHome: true });
        try {
          await until(async () => (await shown()) === path, `the folder ${path}`, 30);
          return;
        } catch (error) {
          if (attempt === 3) throw error;
        }
      }
    },
    issues: () => session.run(`() => [...document.querySelectorAll('[data-testid="export-issues"] .export-issue-message')].map((e) => e.textContent)`),
    title: () => session.run(`() => document.querySelector('[role="dialog"] .fc-dialog-title')?.textContent`),
    async start() {
      await until(async () => (await attr('[data-testid="export-start"]', 'disabled')) === null, 'the export button enabled');
      await click(inDialog(`//*[@data-testid='export-start']`), 'Export');
    },
    async result(tries = 600) {
      return until(() => attr('[data-testid="export-result"]', 'data-status'), 'the result', tries);
    },
    async back() {
      await click(button('Back to options'), 'Back to options');
      await find(inDialog(`//*[@data-testid='export-options']`), 'the options again');
    },
    async close() {
      await session.run(`() => { [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === 'Close')?.click(); return true; }`);
      await until(async () => (await session.run(`() => document.querySelectorAll('[role="dialog"]').length`)) === 0, 'the dialog closed');
    },
  };
}
