// The window at the two smallest sizes photographers use, 1280×800 and the
// 1200×720 minimum, in Vietnamese and English, in the real nubo-album window
// under Xvfb, driven by WebKitWebDriver: in every browser tab, the inspector,
// the page strip, the top bar and the photo library, no header control
// overlaps another and nothing is cut off (a control past its panel's edge, a
// label wider than its control, a select narrower than its chosen option),
// also with the rails showing their words.
// Tiles and cards inside scrolling lists are left to their own ellipsis.
// The picture of the Photos tab at 1280×800 goes to docs/browser-1280x800.png
// when NUBO_E2E_DOCS=1, else to NUBO_E2E_SHOTS.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, freshWindowPicture, mainWindowId, resizePage, until } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { createDocument, createPhotoNode } from '../../frontend/src/document/model.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const root = new URL('../../', import.meta.url).pathname;
const project = join(work, 'Albums', 'Cưới Hoàng Phương.nubo');

let driver;
let session;
const run = (fn, ...args) => session.run(fn, ...args);

/** A small photo as a data URL (ImageMagick), different for each number. */
function thumb(i) {
  const png = execFileSync('convert', ['-size', '96x64', `gradient:rgb(${(i * 53) % 256},${(i * 97) % 256},140)-rgb(230,${(i * 31) % 256},${(i * 71) % 256})`, 'png:-']);
  return `data:image/png;base64,${png.toString('base64')}`;
}

/** An album of ten inner spreads and 24 photos with long Vietnamese names, two of them placed. */
function saveAlbum() {
  const doc = createDocument({
    innerSpreadCount: 10, dpi: 300, pageWidthMm: 300, pageHeightMm: 300,
    groomName: 'Nguyễn Hoàng Long', brideName: 'Lê Thị Phương Anh', filePath: project,
  });
  doc.assets = Array.from({ length: 24 }, (_, i) => {
    const url = thumb(i);
    return {
      id: `a${i}`, name: `Lễ vu quy nhà gái ${String(i + 1).padStart(4, '0')}.jpg`, originalPath: `/không có/${i}.jpg`,
      width: 1500, height: 1000, rating: i % 6, rejected: i === 5, clientPicked: i % 4 === 0, isBlackAndWhite: false, thumbUrl: url, previewUrl: url,
    };
  });
  doc.spreads[1].nodes = [0, 1].map((i) => ({
    ...createPhotoNode({ name: `Ảnh ${i + 1}`, transform: { x: 60 + i * 900, y: 120, width: 780, height: 660, rotation: 0 }, assetId: `a${i}` }),
    id: `p${i}`, zIndex: i + 1,
  }));
  doc.currentSpreadId = doc.spreads[1].id;
  saveProject(bin, project, doc);
}

before(async () => {
  saveAlbum();
  driver = await Driver.start(join(work, 'app.log'));
  session = await driver.newSession(bin, ['--automation', project]);
  await until(() => run(`() => !!document.querySelector('.shell-root')`), 'the editor');
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

async function setLocale(locale) {
  await run(`(v) => {
    localStorage.setItem('fc.locale', v);
    window.dispatchEvent(new CustomEvent('nubo-preference-changed', { detail: 'fc.locale' }));
  }`, locale);
  const photos = locale === 'en' ? 'Photos' : 'Ảnh';
  await until(() => run(`(w) => [...document.querySelectorAll('.fc-panel-rail [role="tab"]')].some((t) => (t.getAttribute('aria-label') || t.textContent) === w)`, photos), `the ${locale} texts`);
  await settled();
}

async function setPreference(key, value) {
  await run(`(key, value) => {
    localStorage.setItem(key, value);
    window.dispatchEvent(new CustomEvent('nubo-preference-changed', { detail: key }));
  }`, key, value);
}

async function resize(width, height) {
  execFileSync('xdotool', ['windowmove', '--sync', mainWindowId(), '0', '0']);
  await resizePage(session, width, height);
  await settled();
}

// Runs in the page: the header controls of one region and what is wrong with them.
// A control inside a list that scrolls is not a header control.
const CHECK = `(selector) => {
  const scope = document.querySelector(selector);
  if (!scope) return { missing: selector };
  const name = (el) => (el.getAttribute('aria-label') || el.textContent || el.tagName).trim().replace(/\\s+/g, ' ').slice(0, 40);
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return false;
    for (let p = el; p; p = p.parentElement) {
      const cs = getComputedStyle(p);
      if (cs.visibility === 'hidden' || cs.display === 'none' || Number(cs.opacity) === 0) return false;
    }
    return true;
  };
  const inScroller = (el) => {
    for (let p = el.parentElement; p && p !== scope; p = p.parentElement) {
      const o = getComputedStyle(p);
      const scrolls = (v) => v === 'auto' || v === 'scroll';
      if ((scrolls(o.overflowY) && p.scrollHeight > p.clientHeight + 1) || (scrolls(o.overflowX) && p.scrollWidth > p.clientWidth + 1)) return true;
    }
    return false;
  };
  const controls = [...scope.querySelectorAll('button, select, input:not([type="hidden"]), [role="tab"], [role="radio"], .fc-region-header-title, .nubo-strip-count, .ph-tab-status > span, h2, h3')]
    .filter((el) => shown(el) && !inScroller(el) && !el.closest('[role="tooltip"], [role="menu"]'));
  const problems = [];
  const canvas = document.createElement('canvas').getContext('2d');
  for (const el of controls) {
    const r = el.getBoundingClientRect();
    // Past the window or an ancestor that clips.
    if (r.left < -0.5 || r.right > window.innerWidth + 0.5) problems.push('outside the window: ' + name(el));
    for (let p = el.parentElement; p; p = p.parentElement) {
      const cs = getComputedStyle(p);
      if (cs.overflowX === 'visible' && cs.overflowY === 'visible' && p !== scope) continue;
      const b = p.getBoundingClientRect();
      if (r.left < b.left - 0.5 || r.right > b.right + 0.5) { problems.push('cut off by its panel: ' + name(el)); break; }
      if (p === scope) break;
    }
    // A label wider than its box.
    if (el.tagName !== 'SELECT' && el.tagName !== 'INPUT' && el.scrollWidth > el.clientWidth + 1 && el.clientWidth > 0) problems.push('text cut off: ' + name(el));
    for (const label of el.querySelectorAll('span')) {
      if (shown(label) && label.scrollWidth > label.clientWidth + 1 && getComputedStyle(label).overflow !== 'visible') problems.push('text cut off: ' + name(el));
    }
    // A select narrower than the option it shows.
    if (el.tagName === 'SELECT') {
      const cs = getComputedStyle(el);
      canvas.font = cs.fontWeight + ' ' + cs.fontSize + ' ' + cs.fontFamily;
      const text = el.options[el.selectedIndex]?.text ?? '';
      const need = canvas.measureText(text).width + parseFloat(cs.paddingLeft) + parseFloat(cs.paddingRight);
      if (need > el.clientWidth + 1) problems.push('option cut off: ' + text);
    }
  }
  // Two controls, neither inside the other, sharing pixels.
  for (let i = 0; i < controls.length; i += 1) {
    for (let j = i + 1; j < controls.length; j += 1) {
      const a = controls[i];
      const b = controls[j];
      if (a.contains(b) || b.contains(a)) continue;
      const p = a.getBoundingClientRect();
      const q = b.getBoundingClientRect();
      const w = Math.min(p.right, q.right) - Math.max(p.left, q.left);
      const h = Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top);
      if (w > 0.5 && h > 0.5) problems.push('overlap: ' + name(a) + ' / ' + name(b));
    }
  }
  return { count: controls.length, problems: [...new Set(problems)] };
}`;

async function check(selector, what) {
  const found = await run(CHECK, selector);
  assert.ok(!found.missing, `${what}: ${selector} is not there`);
  assert.ok(found.count > 0, `${what}: no controls found`);
  return found.problems.map((p) => `${what}: ${p}`);
}

const clickTab = (index) => run(`(i) => document.querySelectorAll('[data-region="browser"] [role="tab"]')[i].click()`, index);
/** Waits until the page's animations and transitions have ended and two more frames were drawn. */
const settled = () => run(`async () => {
  await Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {})));
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  return true;
}`);
const moduleRadio = (name) => run(`(i) => document.querySelectorAll('.shell-topbar-centre [role="radio"]')[i].click()`, ['library', 'album'].indexOf(name));

test('every browser tab, the inspector, the page strip and the photo library fit at 1280×800 and 1200×720 in both languages', async () => {
  const problems = [];
  for (const [width, height] of [[1280, 800], [1200, 720]]) {
    await resize(width, height);
    for (const locale of ['vi', 'en']) {
      await moduleRadio('album');
      await until(() => run(`() => !!document.querySelector('[data-region="browser"]')`), 'the album workspace');
      await setLocale(locale);
      const tabs = await run(`() => document.querySelectorAll('[data-region="browser"] [role="tab"]').length`);
      assert.equal(tabs, 6, 'layouts, photos, looks, templates, elements, text');
      const at = `${width}×${height} ${locale}`;
      for (let i = 0; i < tabs; i += 1) {
        await clickTab(i);
        await until(() => run(`(i) => document.querySelectorAll('[data-region="browser"] [role="tab"]')[i].getAttribute('aria-selected') === 'true'`, i), `browser tab ${i} selected`);
        await settled();
        const tab = await run(`(i) => document.querySelectorAll('[data-region="browser"] [role="tab"]')[i].getAttribute('aria-label') || ''`, i);
        problems.push(...await check('[data-region="browser"]', `${at} browser ${tab || i}`));
        if (width === 1280 && locale === 'vi' && i === 1) {
          const file = await freshWindowPicture(session, join(shots, 'browser-1280x800.png'), { pointerAt: [1270, 790] });
          const png = readFileSync(file);
          assert.ok(png.readUInt32BE(16) >= 1200, 'the picture is at least 1200 px wide');
          if (process.env.NUBO_E2E_DOCS === '1') copyFileSync(file, join(root, 'docs', 'browser-1280x800.png'));
        }
      }
      problems.push(...await check('[data-region="inspector"]', `${at} inspector`));
      problems.push(...await check('.nubo-strip-header', `${at} page strip`));
      problems.push(...await check('.shell-topbar', `${at} top bar`));
      // The rails and the switcher with their words beside the icons, and with words alone.
      for (const mode of ['both', 'text']) {
        await setPreference('nubo.railLabelMode', mode);
        await until(() => run(`() => !!document.querySelector('.fc-panel.has-labels')`), `rail labels ${mode}`);
        await settled();
        problems.push(...await check('[data-region="browser"]', `${at} browser, rail ${mode}`));
        problems.push(...await check('[data-region="inspector"]', `${at} inspector, rail ${mode}`));
        problems.push(...await check('.shell-topbar', `${at} top bar, rail ${mode}`));
      }
      await setPreference('nubo.railLabelMode', 'icon');
      await moduleRadio('library');
      await until(() => run(`() => !!document.querySelector('[data-testid="photo-library"]')`), 'the photo library');
      await settled();
      problems.push(...await check('[data-testid="photo-library"]', `${at} photo library`));
    }
  }
  await moduleRadio('album');
  assert.deepEqual(problems, []);
});
