// Applying a template in the real nubo-album window: a 12-frame layout saved
// to My templates is applied (Enter on its tile) to an empty spread and
// filled with 12 unplaced photos; timed from the key press to the frame in
// which the canvas draws all 12 photos. The peer is the canvas showing the
// same spread again after the album was saved: timed from the click on its
// thumbnail in the page strip to the frame in which its 12 photos are drawn.
// Prints both medians (5 runs each) and their ratio.
// Run: bash bench/template_apply.sh   (after the build)
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { createDocument, createPhotoNode } from '../frontend/src/document/model.js';
import { pressKeys, sleep, until } from '../tests/e2e-shell/webdriver.mjs';
import { saveProject } from '../tests/e2e-shell/projects.mjs';
import { openAlbumWindow } from '../tests/e2e-export/album.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const RUNS = Number(process.env.NUBO_BENCH_RUNS || 5);
const project = join(work, 'Albums', 'Template bench.nubo');

function album() {
  // returns the document saved
  mkdirSync(join(work, 'Albums'), { recursive: true });
  const photos = join(work, 'photos');
  mkdirSync(photos, { recursive: true });
  const doc = createDocument({ innerSpreadCount: 3, dpi: 300, pageWidthMm: 300, pageHeightMm: 300, bleedMm: 3, safeZoneMm: 5, name: 'Bench', filePath: project });
  doc.assets = Array.from({ length: 12 }, (_, i) => {
    const path = join(photos, `p${i + 1}.jpg`);
    execFileSync('convert', ['-seed', String(i + 1), '-size', '1600x1067', 'plasma:', '-quality', '85', path]);
    return { id: `asset-${i + 1}`, name: `p${i + 1}.jpg`, originalPath: path, proxyPath: path, thumbPath: path, proxyWidth: 1600, proxyHeight: 1067, width: 1600, height: 1067, rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: '', thumbUrl: '' };
  });
  // 12 empty frames, 4 × 3 over the spread
  doc.spreads[1].nodes = Array.from({ length: 12 }, (_, i) => ({
    ...createPhotoNode({ name: `f${i + 1}`, transform: { x: 30 + (i % 4) * 440, y: 30 + Math.floor(i / 4) * 290, width: 420, height: 270, rotation: 0 } }),
    id: `frame-${i + 1}`, zIndex: i + 1,
  }));
  doc.currentSpreadId = doc.spreads[1].id;
  saveProject(bin, project, doc, { carryOver: { kind: 'none' }, revision: 0 });
  return doc;
}

// In the page: the time from the next key press or pointer press to the frame with `count` photos drawn.
const PROBE = `(count) => {
  window.__benchDone = null;
  const drawn = () => [...document.querySelectorAll('.nubo-page svg[role="img"] [data-node-type="photo"]')]
    .filter((n) => n.querySelector('image')?.getAttribute('href')).length >= count;
  const start = () => {
    window.removeEventListener('keydown', start, true);
    window.removeEventListener('pointerdown', start, true);
    const t0 = performance.now();
    const check = () => {
      if (!drawn()) { requestAnimationFrame(check); return; }
      requestAnimationFrame(() => { window.__benchDone = performance.now() - t0; });
    };
    requestAnimationFrame(check);
  };
  window.addEventListener('keydown', start, true);
  window.addEventListener('pointerdown', start, true);
  return true;
}`;

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

async function main() {
  const doc = album();
  const { driver, session } = await openAlbumWindow(bin, project, join(work, 'app.log'));
  const run = (fn, ...a) => session.run(fn, ...a);
  const click = async (css) => {
    const list = await until(async () => {
      const l = await session.request('POST', '/elements', { using: 'css selector', value: css });
      return l.length > 0 ? l : null;
    }, css, 80);
    await session.request('POST', `/element/${Object.values(list[0])[0]}/click`, {});
  };
  try {
    await until(() => run(`() => !!document.querySelector('.nubo-page svg[role="img"]')`), 'the canvas');
    await run(`() => { const b = [...document.querySelectorAll('.fc-panel.is-left [role="tab"], .fc-panel.is-left button')].find((x) => (x.getAttribute('aria-label') ?? x.textContent).trim() === 'Templates'); b.click(); return true; }`);
    await click('[data-action="save-layout"]');
    await run(`() => { const b = [...document.querySelectorAll('[role="dialog"] button')].find((x) => x.textContent.trim() === 'Save'); b.click(); return true; }`);
    await until(() => run(`() => document.querySelectorAll('[data-templates-panel="mine"] [data-template-id]').length === 1`), 'the template listed', 150);
    const [empty, other] = [doc.spreads[2].id, doc.spreads[3].id];
    const applyTimes = [];
    for (let i = 0; i < RUNS; i += 1) {
      await click(`.nubo-strip-list [data-spread-id="${empty}"]`);
      await sleep(400);
      await click('[data-templates-panel="mine"] [data-template-id]');
      await run(PROBE, 12);
      pressKeys('Return');
      applyTimes.push(await until(() => run(`() => window.__benchDone`), 'the template drawn', 200));
      pressKeys('ctrl+z');
      await sleep(400);
    }
    pressKeys('ctrl+shift+z');
    pressKeys('ctrl+s');
    await sleep(1500);
    const openTimes = [];
    for (let i = 0; i < RUNS; i += 1) {
      await click(`.nubo-strip-list [data-spread-id="${other}"]`);
      await sleep(600);
      await run(PROBE, 12);
      await click(`.nubo-strip-list [data-spread-id="${empty}"]`);
      openTimes.push(await until(() => run(`() => window.__benchDone`), 'the saved spread drawn', 200));
    }
    const a = median(applyTimes);
    const o = median(openTimes);
    console.log(`apply 12-frame template with 12 photos: median ${a.toFixed(1)} ms (${applyTimes.map((v) => v.toFixed(0)).join(', ')})`);
    console.log(`show the same spread from the saved album: median ${o.toFixed(1)} ms (${openTimes.map((v) => v.toFixed(0)).join(', ')})`);
    console.log(`ratio apply / show: ${(a / o).toFixed(2)}`);
  } finally {
    await session.close();
    driver.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
