// The font picker in Chromium on the kit gallery page: bundled fonts outside
// the desktop app, installed fonts from a fake scan drawn in their own face
// (a WOFF one marked for its alternates once its tables are read), keys,
// favourites and recent fonts in local storage, a missing family, font
// import with its messages.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness, openHarnessPage } from '../support/browser.js';
import { oracle, hasFontTools } from './support/oracle.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('../ui/gallery', import.meta.url)));
const SERIF = '/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf';

const openGallery = ({ desktop = false, handlers = {} } = {}) => openHarnessPage(harness, {
  viewport: { width: 1300, height: 800 }, desktop, commands: true, handlers, ready: '[data-testid="font-picker"]',
});

const fontRows = (page) => page.locator('.nubo-font-row-pick').evaluateAll((els) => els.map((e) => e.dataset.family));
const memory = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('nubo.fonts.picker')));
const face = (family, style, extra = {}) => ({ family, style, fullName: `${family} ${style}`, filePath: SERIF, format: 'truetype', supportsVietnamese: true, category: 'serif', featureTags: ['kern', 'liga'], ...extra });

describe('font picker in Chromium', { skip }, () => {
  test('outside the desktop app: bundled fonts, search, keys, recent fonts, favourites, Escape', async () => {
    const { page, ctx, errors } = await openGallery();
    await page.click('[data-testid="font-picker"]');
    await page.waitForSelector('.nubo-font-panel');
    assert.match(await page.locator('.nubo-font-panel').textContent(), /Chỉ đọc được phông đã cài trong ứng dụng máy tính/);
    const families = await fontRows(page);
    for (const f of ['Cormorant Garamond', 'Great Vibes', 'Montserrat', 'Yrsa', 'Inter']) assert.ok(families.includes(f), f);
    assert.ok(await page.locator('.nubo-font-footer button').isDisabled(), 'adding fonts needs the desktop app');
    // The search box has the focus as the panel opens: letters typed at once go there, not to the canvas.
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'font-search');
    await page.keyboard.type('playfair');
    assert.deepEqual(await fontRows(page), ['Playfair Display']);
    await page.press('[data-testid="font-search"]', 'ArrowDown');
    await page.waitForFunction(() => document.activeElement?.dataset.family === 'Playfair Display', null, { timeout: 5000 });
    await page.keyboard.press('Enter');
    await page.waitForSelector('.nubo-font-panel', { state: 'detached' });
    assert.equal(await page.evaluate(() => window.__kit.values.font), 'Playfair Display');
    // the same family twice keeps one recent entry; Enter in the search takes the one font it has left
    await page.click('[data-testid="font-picker"]');
    await page.fill('[data-testid="font-search"]', 'playfair');
    await page.press('[data-testid="font-search"]', 'Enter');
    await page.waitForSelector('.nubo-font-panel', { state: 'detached' });
    assert.equal(await page.evaluate(() => window.__kit.values.font), 'Playfair Display');
    assert.deepEqual((await memory(page)).recent, ['playfair display']);
    await page.click('[data-testid="font-picker"]');
    await page.click('.nubo-font-row:has([data-family="Great Vibes"]) .nubo-font-star');
    assert.deepEqual((await memory(page)).favorites, ['great vibes']);
    assert.deepEqual((await fontRows(page)).slice(0, 2), ['Great Vibes', 'Playfair Display'], 'favourites, then recent fonts first');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.nubo-font-panel', { state: 'detached' });
    // a family nobody has
    await page.click('[data-testid="font-picker-missing"]');
    assert.match(await page.locator('[data-testid="font-picker-missing"]').textContent(), /thiếu/);
    assert.match(await page.locator('.nubo-font-missing').textContent(), /Thiếu phông Old Wedding Script/);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('desktop: installed fonts after the scan, loaded in their own face; import with its message', { skip: existsSync(SERIF) && hasFontTools() ? false : 'no DejaVu Serif or fontTools' }, async () => {
    const bytes = [...readFileSync(SERIF)];
    const dir = mkdtempSync(join(tmpdir(), 'nubo-picker-'));
    const SWASH = join(dir, 'swash.woff');
    oracle('alternates', SERIF, SWASH, 'Nubo Swash Test');
    const swash = [...readFileSync(SWASH)];
    let reads = 0;
    const { page, ctx, errors, calls } = await openGallery({
      desktop: true,
      handlers: {
        scan_system_and_custom_fonts: () => [face('DejaVu Serif', 'Book'), face('DejaVu Serif', 'Bold', { weight: 700 }), face('Inter', 'Black', { weight: 900 }),
          face('Nubo Swash Test', 'Regular', { filePath: SWASH, format: 'woff', featureTags: undefined })],
        read_font_file: ({ path }) => {
          // the open panel may start loading the swash face's row too: count the serif file's reads
          if (path === SERIF) reads += 1;
          if (path === SWASH) return swash;
          return path === SERIF ? bytes : { error: { code: 'not_found', message: 'gone' } };
        },
        pick_open_paths: () => ['/home/anh/Fonts/Đồng Khánh.ttf'],
        font_import_files: ({ paths }) => paths.map((p) => face('Dong Khanh Script', 'Regular', { filePath: `/home/anh/.local/share/nubo/fonts/${p.split('/').pop()}`, category: 'script' })),
      },
    });
    await page.click('[data-testid="font-picker"]');
    await page.fill('[data-testid="font-search"]', 'dejavu');
    await page.waitForFunction(() => document.querySelector('[data-family="DejaVu Serif"]'));
    // check() alone answers true while no face of the family is in the set yet: wait for our face to load.
    await page.waitForFunction(() => [...document.fonts].some((f) => f.family.replace(/"/g, '') === 'DejaVu Serif' && f.status === 'loaded')
      && document.fonts.check('16px "DejaVu Serif"', 'Ệ'), null, { timeout: 15000 });
    assert.equal(reads, 1);
    // features unknown from the scan: read from the WOFF's inflated tables once the face loads
    await page.fill('[data-testid="font-search"]', 'swash');
    const mark = '.nubo-font-row:has([data-family="Nubo Swash Test"]) .nubo-font-mark:not(.is-error)';
    await page.waitForSelector(mark, { timeout: 15000 });
    assert.equal(await page.locator(mark).getAttribute('aria-label'), 'Có nét bay hoặc ký tự thay thế');
    assert.equal(calls.filter((c) => c.command === 'scan_system_and_custom_fonts').length, 1);
    assert.deepEqual(calls.find((c) => c.command === 'scan_system_and_custom_fonts').args, { extraDirs: null });
    await page.fill('[data-testid="font-search"]', 'inter');
    assert.deepEqual(await fontRows(page), ['Inter'], 'an installed family that ships keeps one entry');
    await page.click('.nubo-font-footer button');
    await page.waitForSelector('.fc-toast');
    assert.match(await page.locator('.fc-toast').first().textContent(), /Đã thêm 1 họ phông.*Dong Khanh Script/);
    assert.deepEqual(calls.find((c) => c.command === 'font_import_files').args, { paths: ['/home/anh/Fonts/Đồng Khánh.ttf'] });
    await page.fill('[data-testid="font-search"]', 'dong');
    assert.deepEqual(await fontRows(page), ['Dong Khanh Script']);
    assert.deepEqual(errors, []);
    await ctx.close();
    rmSync(dir, { recursive: true, force: true });
  });
});
