// Photo import, the photo library and culling in the real nubo-album window
// under Xvfb, driven by WebKitWebDriver, as a new user would: 300 photos made
// with ImageMagick (one with an embedded XMP rating 4 and label "Green", one
// with a sidecar rating −1 written by exiftool) imported from the folder
// chooser with progress; a second import cancelled while its folder is
// scanned (nothing added), then cancelled midway; the first folder
// imported again (all duplicates); stars, label and rejected shown; culling
// with keys, one undo step each; compare with Pick best; an original moved
// away ("Original missing" after the window is focused again) and relinked;
// another found on its own in the package folder beside the album. A photo
// the album uses only as a spread's background picture counts as used, and
// Remove from album keeps it, saying why, or asks first when the selection
// also holds an unused photo.
// Last, a photo dragged with the real pointer from the Photos tab onto the
// album's empty frame, saved with Ctrl+S and read back with unzip and jq.
// The pictures go to NUBO_E2E_SHOTS (photos-library.png, photos-import.png,
// photos-compare.png, photos-relink.png).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, renameSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, answerFileDialog, dropOutlinedAt, freshWindowPicture, pointerDrag, pressKeys, resizePage, sleep, until, xdotool as xdo } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { readSavedDocument } from '../e2e-shell/album-window.mjs';
import { createDocument, createPhotoNode } from '../../frontend/src/document/model.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const home = process.env.HOME;
const albums = join(home, 'Albums');
const project = join(albums, 'Cưới Minh Lan.nubo');
const shoot = join(home, 'Ảnh cưới');
const party = join(home, 'Tiệc');
// An ASCII name: the relink dialog is answered by typing (the imported
// folders' Vietnamese names are pasted).
const moved = join(home, 'Moved away');
// The album as it opens holds one photo of its own, used only as the
// background picture of its second inner spread.
const backdrop = join(home, 'Phông nền', 'nen-hoa.jpg');
const ALBUM_PHOTOS = 1;
// NUBO_E2E_PHOTOS makes a smaller shoot on a busy machine (the second folder is 0.4× as many).
const COUNT = Number(process.env.NUBO_E2E_PHOTOS || 300);
const PARTY = Math.max(20, Math.round(COUNT * 0.4));

let driver;
let session;
const run = (fn, ...args) => session.run(fn, ...args);

async function click(value, using = 'xpath') {
  const found = await until(async () => {
    const list = await session.request('POST', '/elements', { using, value });
    return list.length > 0 ? list[0] : null;
  }, `an element at ${value}`, 100);
  await session.request('POST', `/element/${Object.values(found)[0]}/click`, {});
}
const button = (text) => `//button[normalize-space(.)="${text}" or @aria-label="${text}"]`;
const dismissSummary = '//*[@data-testid="import-summary"]//button[normalize-space(.)="Đóng"]';
const menuItem = (text) => `//*[@role="menuitem"][.//*[normalize-space(.)="${text}"] or normalize-space(.)="${text}"]`;

/** Photos of distinct content: gradients between colours that change with the number. */
function makePhotos(folder, count, size) {
  mkdirSync(folder, { recursive: true });
  const script = Array.from({ length: count }, (_, i) => {
    const a = `rgb(${(i * 37) % 256},${(i * 91) % 256},${(i * 53 + 90) % 256})`;
    const b = `rgb(${(i * 17 + 120) % 256},${(i * 29 + 40) % 256},${(i * 7) % 256})`;
    const name = join(folder, `DSC_${String(i + 1).padStart(4, '0')}.jpg`);
    return `convert -size ${size} 'gradient:${a}-${b}' -swirl ${(i * 13) % 360} -quality 85 '${name}'`;
  }).join('\n');
  execFileSync('xargs', ['-P3', '-d', '\n', '-n1', 'sh', '-c'], { input: script });
}

async function importFolder(folder) {
  await click(button('Nhập'));
  await click(menuItem('Nhập thư mục'));
  await answerFileDialog('Chọn thư mục ảnh để nhập', folder, { folder: true, fromHome: true });
}

const summaryText = () => run(`() => document.querySelector('[data-testid="import-summary"]')?.textContent ?? null`);
const tile = (name) => run(`(name) => {
  const el = [...document.querySelectorAll('.ph-library .ph-tile')].find((t) => t.querySelector('.ph-name')?.textContent === name);
  return el ? { stars: el.querySelector('.ph-stars')?.textContent ?? '', green: !!el.querySelector('.ph-dot.is-green'),
    rejected: !!el.querySelector('.ph-mark.is-reject'), missing: !!el.querySelector('.ph-mark.is-missing'), id: el.dataset.assetId,
    uses: el.querySelector('.ph-mark.is-uses')?.textContent ?? null } : null;
}`, name);

const picture = (name) => freshWindowPicture(session, join(shots, name), { pointerAt: [1590, 990] });

before(async () => {
  makePhotos(shoot, COUNT, '900x600');
  // An embedded XMP rating and label, and a sidecar rating of −1 (rejected).
  execFileSync('exiftool', ['-q', '-overwrite_original', '-XMP-xmp:Rating=4', '-XMP-xmp:Label=Green', join(shoot, 'DSC_0001.jpg')]);
  execFileSync('exiftool', ['-q', '-o', join(shoot, 'DSC_0002.xmp'), '-XMP-xmp:Rating=-1', join(shoot, 'DSC_0002.jpg')]);
  assert.equal(execFileSync('exiftool', ['-s3', '-XMP:Rating', '-XMP:Label', join(shoot, 'DSC_0001.jpg')], { encoding: 'utf8' }).trim(), '4\nGreen');
  makePhotos(party, PARTY, '2400x1600');
  const doc = createDocument({ innerSpreadCount: 2, dpi: 300, pageWidthMm: 300, pageHeightMm: 300, groomName: 'Minh', brideName: 'Lan', filePath: project });
  // The first inner spread opens with one empty photo frame on its left page.
  const inner = doc.spreads[1];
  inner.nodes = [{ ...createPhotoNode({ name: 'Khung trống', transform: { x: 150, y: 150, width: 600, height: 600, rotation: 0 } }), id: 'f1', zIndex: 1 }];
  doc.currentSpreadId = inner.id;
  mkdirSync(join(backdrop, '..'), { recursive: true });
  execFileSync('convert', ['-size', '1200x800', 'plasma:#f3d9c4-#9b6a55', '-quality', '85', backdrop]);
  doc.assets = [{ id: 'backdrop', name: 'nen-hoa.jpg', originalPath: backdrop, width: 1200, height: 800, rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: '', thumbUrl: '' }];
  doc.spreads[2].background = { type: 'image', value: '', isSplit: false, noise: 0, imageAssetId: 'backdrop' };
  saveProject(bin, project, doc);
  driver = await Driver.start(join(work, 'app.log'));
  session = await driver.newSession(bin, ['--automation', project]);
  await until(() => run(`() => !!document.querySelector('.shell-root')`), 'the editor');
  await resizePage(session, 1600, 1000);
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('300 photos imported from the folder chooser with progress; XMP rating, label and rejected show', async () => {
  await click('//*[@role="radio"][@aria-label="Thư viện ảnh" or normalize-space(.)="Thư viện ảnh"]');
  await until(() => run(`() => !!document.querySelector('[data-testid="photo-library"]')`), 'the photo library');
  await importFolder(shoot);
  const progressMatches = (re) => run(`(re) => new RegExp(re).test(document.querySelector('[data-testid="import-progress"]')?.textContent ?? '')`, re);
  await until(() => progressMatches(`Đang nhập \\d+/${COUNT} ảnh`), 'the import progress', 300);
  // Stop on the analysis in the status bar while photos still import (the
  // photos read first are analysed meanwhile): it says how far it came, and no
  // analysis starts again once the import ends.
  const analysisTask = '.shell-statusbar [data-task-id="photo-analysis"]';
  await until(() => run(`(css) => {
    const stop = document.querySelector(css + ' button');
    if (!stop || !document.querySelector('[data-testid="import-progress"]')) return false;
    stop.click();
    return true;
  }`, analysisTask), 'the analysis in the status bar while photos import', 300);
  const stopped = await until(() => run(`() => [...document.querySelectorAll('.fc-toast')].map((t) => [t.querySelector('.fc-toast-title')?.textContent,
    t.querySelector('.fc-toast-message')?.textContent]).find(([title]) => /^Đã dừng phân tích ảnh/.test(title ?? '')) ?? null`), 'the notice of the stopped analysis', 100);
  assert.match(stopped[0], /^Đã dừng phân tích ảnh: đã phân tích \d+\/\d+ ảnh$/);
  assert.match(stopped[1], /^Việc nhập vẫn tiếp tục/);
  await picture('photos-import.png');
  const summary = await until(summaryText, 'the import summary', 600);
  assert.equal(await run(`(css) => !!document.querySelector(css)`, analysisTask), false, 'no analysis after the import');
  assert.match(summary, new RegExp(`Đã nhập ${COUNT} ảnh`));
  assert.match(summary, /Bỏ qua 1 tệp không phải ảnh/, 'the sidecar is no photo');
  const total = COUNT + ALBUM_PHOTOS;
  assert.equal(await run(`() => document.querySelector('[data-testid="library-count"]').textContent`), `${total} / ${total} ảnh`);
  // The editor frame skips edits of the photos' own fields, not new photos: its status bar counts them.
  assert.equal(await run(`() => document.querySelector('.shell-statusbar [data-fact="photos"]')?.textContent`), `${total} ảnh`);
  const first = await tile('DSC_0001.jpg');
  assert.deepEqual([first.stars, first.green, first.rejected], ['★★★★', true, false]);
  const second = await tile('DSC_0002.jpg');
  assert.deepEqual([second.stars, second.rejected], ['', true]);
  assert.equal(await run(`() => document.querySelector('.ph-tile img')?.src.startsWith('nubo://localhost/asset/')`), true);
});

test('Cancel while the folder is scanned adds nothing; a second import cancelled midway keeps its finished photos; the first folder again adds nothing', async () => {
  await click(dismissSummary);
  // Cancel pressed the moment the import says it scans folders, before any photo is read.
  await run(`() => {
    window.__scanCancel = null;
    const watch = new MutationObserver(() => {
      const line = document.querySelector('[data-testid="import-progress"]');
      const cancel = line?.querySelector('button');
      if (!cancel || !line.textContent.includes('Đang quét thư mục') || cancel.textContent.trim() !== 'Hủy nhập') return;
      watch.disconnect();
      window.__scanCancel = line.textContent;
      cancel.click();
    });
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });
    return true;
  }`);
  await importFolder(party);
  await until(() => run(`() => window.__scanCancel`), 'Cancel while the folder is scanned', 300);
  const none = await until(summaryText, 'the summary of the import cancelled while scanning', 600);
  assert.match(none, new RegExp(`Đã nhập 0 ảnh, ${PARTY} đã hủy`));
  const before = COUNT + ALBUM_PHOTOS;
  assert.equal(await run(`() => document.querySelector('[data-testid="library-count"]').textContent`), `${before} / ${before} ảnh`);
  await click(dismissSummary);
  await importFolder(party);
  const progress = () => run(`() => document.querySelector('[data-testid="import-progress"]')?.textContent ?? null`);
  await until(async () => new RegExp(`Đang nhập ([1-9]\\d*)/${PARTY}`).test((await progress()) ?? ''), 'photos of the second import', 600)
    .catch(async (error) => { throw new Error(`${error.message} (progress: ${await progress()}; summary: ${await summaryText()})`); });
  await click(button('Hủy nhập'));
  const summary = await until(summaryText, 'the cancelled import summary', 600);
  const [, added, cancelled] = /Đã nhập (\d+) ảnh.*, (\d+) đã hủy/.exec(summary) ?? [];
  assert.ok(Number(cancelled) > 0 && Number(added) + Number(cancelled) === PARTY, summary);
  await click(dismissSummary);
  await importFolder(shoot);
  assert.match(await until(summaryText, 'the duplicate summary', 600), new RegExp(`Đã nhập 0 ảnh, bỏ qua ${COUNT} ảnh trùng`));
  const total = COUNT + ALBUM_PHOTOS + Number(added);
  assert.equal(await run(`() => document.querySelector('[data-testid="library-count"]').textContent`), `${total} / ${total} ảnh`);
  await click(dismissSummary);
  await run(`() => { document.querySelectorAll('[data-testid="import-issues"] button').forEach((b) => b.textContent === 'Đóng' && b.click()); return true; }`);
});

test('culling with keys, one undo step each; compare and Pick best', async () => {
  const steps = () => run(`() => document.querySelector('button[aria-label^="Hoàn tác"]')?.getAttribute('aria-label')`);
  const id = (await tile('DSC_0003.jpg')).id;
  await click(`//*[contains(@class,"ph-tile")][@data-asset-id="${id}"]`);
  pressKeys('3');
  await until(async () => (await tile('DSC_0003.jpg')).stars === '★★★', 'three stars');
  assert.match(await steps(), /Sửa thông tin ảnh/);
  pressKeys('x');
  await until(async () => (await tile('DSC_0003.jpg')).rejected, 'rejected');
  pressKeys('ctrl+z');
  await until(async () => !(await tile('DSC_0003.jpg')).rejected, 'the reject undone');
  assert.equal((await tile('DSC_0003.jpg')).stars, '★★★', 'the rating stays: one step each');
  await run(`() => { document.querySelectorAll('.fc-toast button').forEach((b) => b.click()); return true; }`);
  await picture('photos-library.png');
  pressKeys('shift+Right');
  pressKeys('shift+Right');
  let selected = 0;
  await until(async () => (selected = await run(`() => document.querySelectorAll('.ph-tile.is-selected').length`)) === 3, 'three tiles selected by Shift+Right twice', 60)
    .catch(() => assert.equal(selected, 3));
  pressKeys('Return');
  await until(() => run(`() => document.querySelectorAll('.ph-compare-cell img').length === 3`), 'three photos compared');
  await until(() => run(`() => [...document.querySelectorAll('.ph-compare-cell img')].every((i) => i.complete && i.naturalWidth > 0)`), 'the proxies drawn');
  await picture('photos-compare.png');
  pressKeys('b');
  await until(() => run(`() => !document.querySelector('[data-testid="compare"]')`), 'compare closed');
  const marks = await Promise.all(['DSC_0003.jpg', 'DSC_0004.jpg', 'DSC_0005.jpg'].map(tile));
  assert.deepEqual(marks.map((m) => [m.stars, m.rejected]), [['★★★', true], ['', true], ['★★★★★', false]]);

  // A fast culler: ten → each followed by a rating, typed 10 ms apart. When the burst ends the focus has
  // moved ten photos and each of them has its rating: every key counted once, none left over.
  const names = await run(`() => {
    const tiles = [...document.querySelectorAll('.ph-library .ph-tile')];
    const at = tiles.findIndex((t) => t.classList.contains('is-focus'));
    return tiles.slice(at, at + 11).map((t) => t.title);
  }`);
  assert.equal(names.length, 11, 'ten photos after the focused one are in view');
  const keys = [];
  for (let k = 0; k < 10; k += 1) keys.push('Right', String((k % 5) + 1));
  xdo('key', '--delay', 10, ...keys);
  const focused = () => run(`() => document.querySelector('.ph-library .ph-tile.is-focus')?.title ?? null`);
  await until(async () => (await focused()) === names[10], `the focus on ${names[10]}, ten photos on`, 100);
  const rated = await Promise.all(names.slice(1).map(tile));
  assert.deepEqual(rated.map((m) => m.stars), names.slice(1).map((n, k) => '★'.repeat((k % 5) + 1)));
});

test('a photo used only as a background picture shows as used; Remove from album keeps it, saying why, or asks first', async () => {
  const toasts = () => run(`() => [...document.querySelectorAll('.fc-toast')].map((t) => t.textContent)`);
  await run(`() => { document.querySelectorAll('.fc-toast button').forEach((b) => b.click()); return true; }`);
  const count = () => run(`() => document.querySelector('[data-testid="library-count"]').textContent`);
  const before = await count();
  const photo = await tile('nen-hoa.jpg');
  assert.equal(photo.uses, '×1', 'the use mark');
  await click(`//*[contains(@class,"ph-tile")][@data-asset-id="${photo.id}"]`);
  await until(() => run(`() => document.querySelector('.ph-info section[aria-label="Dùng ở"] p')?.textContent === 'Trang 3–4'`), '"Used on" naming the spread');
  // Alone: refused, with the reason.
  pressKeys('Delete');
  const refusal = await until(async () => (await toasts()).find((t) => t.includes('không gỡ được')), 'the refusal');
  assert.match(refusal, /1 ảnh đang đặt trên trang nên không gỡ được\. Hãy gỡ chúng khỏi trang trước\./);
  await run(`() => { document.querySelectorAll('.fc-toast button').forEach((b) => b.click()); return true; }`);
  // With an unused photo: the question names both counts; cancelled, both stay.
  const unused = await tile('DSC_0020.jpg');
  assert.equal(unused.uses, null);
  await run(`(id) => { document.querySelector('.ph-tile[data-asset-id="' + id + '"]').dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true })); return true; }`, unused.id);
  await until(() => run(`() => document.querySelectorAll('.ph-tile.is-selected').length === 2`), 'two photos selected');
  pressKeys('Delete');
  const dialog = await until(() => run(`() => document.querySelector('[role="dialog"]')?.textContent ?? null`), 'the confirmation');
  assert.match(dialog, /Gỡ 1 ảnh chưa dùng khỏi album\?/);
  assert.match(dialog, /Giữ lại 1 ảnh đang dùng trên trang\. Ảnh gốc trên đĩa vẫn được giữ\./);
  await click(button('Hủy'));
  await until(() => run(`() => !document.querySelector('[role="dialog"]')`), 'the confirmation closed');
  assert.equal(await count(), before);
  assert.equal((await tile('nen-hoa.jpg')).uses, '×1');
});

test('an original moved away is missing once the window is focused again, and is relinked to its new place', async () => {
  mkdirSync(moved, { recursive: true });
  renameSync(join(shoot, 'DSC_0010.jpg'), join(moved, 'DSC_0010.jpg'));
  // The user comes back to the window from elsewhere.
  await run(`() => { window.dispatchEvent(new Event('blur')); window.dispatchEvent(new Event('focus')); return true; }`);
  await until(async () => (await tile('DSC_0010.jpg')).missing, 'the missing mark', 200);
  await run(`(id) => { document.querySelector('.ph-tile[data-asset-id="' + id + '"]').click(); return true; }`, (await tile('DSC_0010.jpg')).id);
  await until(() => run(`() => document.querySelector('[data-testid="link-status"]')?.textContent.startsWith('Mất ảnh gốc')`), 'the info panel status');
  await picture('photos-relink.png');
  await click(button('Liên kết lại'));
  await answerFileDialog('Chọn ảnh gốc đã chuyển chỗ', join(moved, 'DSC_0010.jpg'));
  await until(() => run(`() => document.querySelector('[data-testid="link-status"]')?.textContent === 'Còn ảnh gốc'`), 'the relinked photo', 300);
  assert.equal((await tile('DSC_0010.jpg')).missing, false);
  assert.match(await run(`() => document.querySelector('.ph-path')?.textContent`), /Moved away\/DSC_0010\.jpg$/);
});

test('an original gone from its folder is relinked on its own to its copy in the package folder beside the album', async () => {
  await run(`() => { document.querySelectorAll('[data-testid="import-summary"] button').forEach((b) => b.textContent === 'Đóng' && b.click()); return true; }`);
  await until(async () => (await summaryText()) === null, 'no summary shown');
  // As packaging lays it out: "Ảnh gốc" beside the project file.
  const copies = join(albums, 'Ảnh gốc');
  mkdirSync(copies, { recursive: true });
  copyFileSync(join(shoot, 'DSC_0011.jpg'), join(copies, 'DSC_0011.jpg'));
  rmSync(join(shoot, 'DSC_0011.jpg'));
  await run(`() => { window.dispatchEvent(new Event('blur')); window.dispatchEvent(new Event('focus')); return true; }`);
  assert.match(await until(summaryText, 'the relink report', 300), /Đã liên kết lại 1 ảnh/);
  await run(`(id) => { document.querySelector('.ph-tile[data-asset-id="' + id + '"]').click(); return true; }`, (await tile('DSC_0011.jpg')).id);
  await until(() => run(`() => (document.querySelector('.ph-path')?.textContent ?? '').endsWith('/Ảnh gốc/DSC_0011.jpg')`), 'the path in the package folder', 100);
  assert.equal(await run(`() => document.querySelector('[data-testid="link-status"]')?.textContent`), 'Còn ảnh gốc');
  assert.equal((await tile('DSC_0011.jpg')).missing, false);
});

test('a photo dragged from the Photos tab onto the empty frame fills it, and the saved album holds it', async (t) => {
  const frameJson = () => readSavedDocument(project, '.spreads[].nodes[] | select(.id == "f1") | {assetId}');
  assert.deepEqual(frameJson(), { assetId: '' }, 'the frame starts empty');
  await click('//*[@role="radio"][@aria-label="Album" or normalize-space(.)="Album"]');
  await until(() => run(`() => !!document.querySelector('.nubo-page [data-node-id="f1"]')`), 'the canvas with the empty frame');
  await click('//*[@role="tab"][@aria-label="Ảnh" or normalize-space(.)="Ảnh"]');
  const name = 'DSC_0005.jpg';
  const id = await until(() => run(`(name) => {
    const el = [...document.querySelectorAll('.ph-tile')].find((t) => t.title === name);
    if (!el) return null;
    el.scrollIntoView({ block: 'center' });
    return el.dataset.assetId;
  }`, name), `${name} in the Photos tab`);
  await sleep(300);
  const centre = (css) => until(() => run(`(css) => { const el = document.querySelector(css); if (!el) return null; const b = el.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 }; }`, css), css, 50);
  const from = await centre(`.ph-tile[data-asset-id="${id}"]`);
  const to = await centre('.nubo-page [data-node-id="f1"]');
  // Let go once the frame under the pointer is outlined as the drop target.
  await pointerDrag(session, from, to, { steps: 16, stepMs: 50, holdMs: 300, afterMs: 0, over: () => dropOutlinedAt(session, to), what: 'the empty frame outlined as the drop target' });
  pressKeys('ctrl+s');
  let last;
  await until(() => { last = frameJson() ?? last; return last?.assetId === id; }, `the saved frame holding ${name}`, 80).catch(() => {
    assert.fail(`the saved frame holds ${JSON.stringify(last)}, not ${id}`);
  });
  const asset = readSavedDocument(project, '.assets[] | select(.id == $id) | {name}', { args: { id } });
  assert.deepEqual(asset, { name });
  t.diagnostic(`saved frame f1: ${JSON.stringify(last)}, its asset: ${JSON.stringify(asset)}`);
});
