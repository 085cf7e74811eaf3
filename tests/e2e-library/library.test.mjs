// The start screen in the real nubo-album window under Xvfb, driven by
// WebKitWebDriver, over project files written beforehand by nubo-cmd: the
// listing with a thumbnail through the asset protocol and a missing file,
// rename and Trash through the screen (checked on disk), the repair of a
// damaged library index, a failed open that finds the file gone, and a
// project moved by hand that opens with the fonts of its own folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { Driver, pressKeys, sleep } from '../e2e-shell/webdriver.mjs';
import { saveProject as saveWithNuboCmd } from '../e2e-shell/projects.mjs';
import { windowSteps } from '../e2e-shell/album-window.mjs';
import { createDocument } from '../../frontend/src/document/model.js';

const bin = process.env.NUBO_ALBUM_BIN;
const cmd = process.env.NUBO_CMD_BIN;
const work = process.env.NUBO_E2E_DIR;
process.env.NUBO_E2E_STDERR = join(work, 'app.log');
const albums = join(process.env.HOME, 'Albums');
const dataDir = join(process.env.XDG_DATA_HOME, 'com.nubo.album');

/** Runs nubo-cmd; answers the parsed results, failing on any error line. */
function nuboCmd(...args) {
  const out = execFileSync(cmd, ['--grant', `${albums}:w`, ...args], { encoding: 'utf8' });
  const lines = out.split('\n').filter((l) => /^(result|error|rejected):/.test(l));
  for (const line of lines) if (!line.startsWith('result:')) throw new Error(`nubo-cmd ${args[0]}: ${line}`);
  return lines.map((l) => JSON.parse(l.slice('result:'.length)));
}

function saveProject(name, { groomName = '', brideName = '', spreads = 3 } = {}) {
  const path = join(albums, `${name}.nubo`);
  const document = {
    schemaVersion: 1,
    id: `doc-${name.length}-${spreads}`,
    name,
    groomName,
    brideName,
    pageWidthMm: 250,
    pageHeightMm: 350,
    dpi: 300,
    bleedMm: 3,
    safeZoneMm: 10,
    spreads: Array.from({ length: spreads }, (_, i) => ({ id: `s${i}`, layers: [] })),
    filePath: path,
  };
  saveWithNuboCmd(bin, path, document, { embeddedFiles: [], keepEmbedded: [], removeEmbedded: [], carryOver: { kind: 'none' }, revision: 0 });
  return path;
}

const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};

/** A plain RGB PNG of one colour. */
function png(width, height, [r, g, b]) {
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

let driver;
let session;

// The element once the page shows it (a menu or dialog opens a moment after the key or
// click that asked for it, longer on a busy machine), as the window lanes look for one.
const find = (xpath) => windowSteps(session).find(xpath);
const click = (xpath) => windowSteps(session).click(xpath);
// Keys go through the X server, the clicks through WebDriver: a key pressed before the
// page has handled the click would act on the selection before it.
async function select(name) {
  await click(optionXPath(name));
  await waitFor((n) => [...document.querySelectorAll('[role="option"][aria-selected="true"] .lib-item-name')].some((e) => e.textContent === n),
    `${name} selected`, name);
}
async function waitFor(fn, what, ...args) {
  for (let i = 0; i < 100; i += 1) {
    const value = await session.run(fn, ...args);
    if (value) return value;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}
const optionXPath = (text) => `//*[@role='option'][.//*[contains(@class,'lib-item-name') and normalize-space()='${text}']]`;
const shownNames = () => session.run(() => [...document.querySelectorAll('[role="option"] .lib-item-name')].map((e) => e.textContent));

before(async () => {
  mkdirSync(albums, { recursive: true });
  const wedding = saveProject('Cưới Thịnh & Ánh', { groomName: 'Nguyễn Đức Thịnh', brideName: 'Trần Ngọc Ánh', spreads: 12 });
  saveProject('Album 2');
  saveProject('Album 10');
  const gone = saveProject('Kỷ yếu');
  rmSync(gone);
  nuboCmd('project_library_set_thumbnail', JSON.stringify({ path: wedding, pngBase64: png(48, 36, [200, 80, 40]).toString('base64') }));

  driver = await Driver.start(join(work, 'driver.log'));
  session = await driver.newSession(bin, ['--automation']);
  await session.request('POST', '/url', { url: 'nubo://localhost/index.html' });
  await waitFor(() => document.querySelectorAll('[role="option"]').length >= 4, 'the library items');
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('the library lists the projects of the index, with the thumbnail through the asset protocol and the missing file marked', async () => {
  const names = await shownNames();
  assert.deepEqual([...names].sort(), ['Album 10', 'Album 2', 'Cưới Thịnh & Ánh', 'Kỷ yếu']);
  const thumb = await waitFor(() => {
    const img = [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent.includes('Cưới'))?.querySelector('img');
    return img && img.complete && img.naturalWidth > 0 ? { src: img.getAttribute('src'), width: img.naturalWidth } : null;
  }, 'the thumbnail');
  assert.match(thumb.src, /^nubo:\/\/localhost\/asset\//);
  assert.equal(thumb.width, 48);
  const missing = await session.run(() => {
    const o = [...document.querySelectorAll('[role="option"]')].find((e) => e.textContent.includes('Kỷ yếu'));
    return [o.querySelector('.lib-missing')?.textContent, o.getAttribute('title')];
  });
  assert.equal(missing[0], 'Thiếu tệp');
  assert.match(missing[1], /^Không tìm thấy tệp\./);
  // Sorting by name in the Vietnamese collator puts Album 2 before Album 10.
  await session.run(() => {
    const select = document.querySelector('.lib-sort select');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'nameAsc');
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
  assert.deepEqual(await shownNames(), ['Album 2', 'Album 10', 'Cưới Thịnh & Ánh', 'Kỷ yếu']);
});

test('rename from the item menu renames the file on disk; Delete moves a project to the Trash after confirming', async () => {
  await select('Album 2');
  pressKeys('shift+F10');
  await click("//*[@role='menuitem' and normalize-space()='Đổi tên…']");
  const field = await find("//*[@role='dialog']//input");
  await session.request('POST', `/element/${field}/clear`, {});
  await session.request('POST', `/element/${field}/value`, { text: 'Album Hội An' });
  await click("//*[@role='dialog']//button[normalize-space()='Đồng ý']");
  await waitFor((n) => [...document.querySelectorAll('.lib-item-name')].some((e) => e.textContent === n), 'the renamed project', 'Album Hội An');
  assert.equal(existsSync(join(albums, 'Album Hội An.nubo')), true);
  assert.equal(existsSync(join(albums, 'Album 2.nubo')), false);

  await select('Album 10');
  pressKeys('Delete');
  const title = await waitFor(() => document.querySelector('[role="dialog"] h2')?.textContent, 'the Trash confirmation');
  assert.equal(title, 'Chuyển 1 dự án vào Thùng rác?');
  await click("//*[@role='dialog']//button[normalize-space()='Chuyển vào Thùng rác']");
  await waitFor(() => ![...document.querySelectorAll('.lib-item-name')].some((e) => e.textContent === 'Album 10'), 'the trashed project to leave');
  assert.equal(existsSync(join(albums, 'Album 10.nubo')), false);
  const trash = join(process.env.XDG_DATA_HOME, 'Trash');
  assert.ok(readdirSync(join(trash, 'files')).includes('Album 10.nubo'), 'the file is in the Trash');
});

test('a damaged index shows its own state; Reset keeps the old index beside and starts an empty list', async () => {
  writeFileSync(join(dataDir, 'project-index.json'), '{"version": 1, "projects": [');
  await session.run(() => window.dispatchEvent(new Event('focus')));
  await waitFor(() => document.body.textContent.includes('Chỉ mục thư viện dự án bị hỏng'), 'the damaged state');
  await click("//button[normalize-space()='Đặt lại chỉ mục…']");
  await click("//*[@role='dialog']//button[normalize-space()='Đặt lại']");
  const banner = await waitFor(() => document.querySelector('.lib-banner.is-info span')?.textContent, 'the reset banner');
  const kept = /^Đã đặt lại\. Chỉ mục cũ được giữ tại (.+)$/.exec(banner)?.[1];
  assert.ok(kept, banner);
  assert.equal(existsSync(kept), true);
  assert.match(kept, /project-index\.corrupt-\d+\.json$/);
  await waitFor(() => document.body.textContent.includes('Chưa có dự án nào'), 'the empty library');
});

test('a project whose file vanished shows as missing as soon as its Open fails', async () => {
  const path = saveProject('Ngày cưới Huế');
  await session.run(() => window.dispatchEvent(new Event('focus')));
  await waitFor((n) => [...document.querySelectorAll('.lib-item-name')].some((e) => e.textContent === n), 'the new project', 'Ngày cưới Huế');
  rmSync(path);
  await select('Ngày cưới Huế');
  pressKeys('Return');
  await waitFor(() => {
    const o = [...document.querySelectorAll('[role="option"]')].find((e) => e.textContent.includes('Ngày cưới Huế'));
    return o?.querySelector('.lib-missing')?.textContent === 'Thiếu tệp';
  }, 'the missing mark after the failed open');
  // Its menu no longer offers what needs the file.
  pressKeys('shift+F10');
  const disabled = await waitFor(() => {
    const items = [...document.querySelectorAll('[role="menuitem"]')];
    return items.length ? items.filter((i) => i.getAttribute('aria-disabled') === 'true' || i.disabled).map((i) => i.textContent.trim()) : null;
  }, 'the item menu');
  for (const action of ['Mở', 'Đổi tên…', 'Nhân bản']) assert.ok(disabled.some((d) => d.startsWith(action)), `${action} disabled: ${disabled}`);
  pressKeys('Escape');
});

test('a project moved to another folder opens without a false error and its own fonts load', async () => {
  // Written elsewhere and moved by hand: its document still names the old place.
  const folder = join(albums, 'Chuyển đến');
  const path = join(folder, 'Kỷ niệm Đà Lạt.nubo');
  const album = createDocument({
    innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10,
    name: 'Kỷ niệm Đà Lạt', filePath: '/media/ổ cũ/Kỷ niệm Đà Lạt.nubo',
  });
  saveWithNuboCmd(bin, path, album, { carryOver: { kind: 'none' }, revision: 0 });
  // A face of a family no font library here knows, in the project's font folder.
  mkdirSync(join(folder, 'Phông chữ'));
  execFileSync('/usr/bin/python3', ['-c', `
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1])
for record in font['name'].names:
    if record.nameID in (1, 16): record.string = 'Nubo Da Lat'
    elif record.nameID in (4, 18): record.string = 'Nubo Da Lat'
    elif record.nameID == 6: record.string = 'NuboDaLat-Regular'
font.save(sys.argv[2])
`, '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', join(folder, 'Phông chữ', 'NuboDaLat-Regular.ttf')]);
  await session.run(() => window.dispatchEvent(new Event('focus')));
  await waitFor((n) => [...document.querySelectorAll('.lib-item-name')].some((e) => e.textContent === n), 'the moved project', 'Kỷ niệm Đà Lạt');
  await select('Kỷ niệm Đà Lạt');
  // Notices of the earlier steps may still be shown: only those of this open count.
  const earlier = await session.run(() => [...document.querySelectorAll('.fc-toast')].map((t) => t.dataset.toastId));
  pressKeys('Return');
  const toasts = await waitFor((old) => {
    const shown = [...document.querySelectorAll('.fc-toast')].filter((t) => !old.includes(t.dataset.toastId)).map((t) => `${t.dataset.variant}: ${t.textContent}`);
    return shown.some((t) => t.includes('Nubo Da Lat')) ? shown : null;
  }, 'the fonts of the project', earlier);
  assert.ok(toasts.some((t) => t.startsWith('success: Đã nạp phông chữ từ gói dự án')), toasts.join('\n'));
  assert.ok(!toasts.some((t) => t.startsWith('error')), toasts.join('\n'));
});
