// The catalog generator: byte-identical runs, coverage of the built-in
// templates, every entry accepted by the loader, the pictures checked by
// outside tools (file, identify, ImageMagick), and texts in both languages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { validateCatalog } from '../../src/templates/catalog/checks.js';
import { entryAspect, entryForLocale, entryTheme } from '../../src/templates/catalog/catalog.js';
import { OVERLAY_NAMES_VI } from '../../src/templates/catalog/texts.js';

const execFileAsync = promisify(execFile);
const script = resolve(import.meta.dirname, '../../../resources/generate_vault_catalog.mjs');
const hasTool = (name) => { try { execFileSync('sh', ['-c', `command -v ${name}`]); return true; } catch { return false; } };
const tools = ['rsvg-convert', 'convert', 'identify', 'file'].every(hasTool);

function tree(dir) {
  const out = {};
  const walk = (d, prefix) => {
    for (const e of readdirSync(d, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
      if (e.isDirectory()) walk(join(d, e.name), `${prefix}${e.name}/`);
      else out[`${prefix}${e.name}`] = readFileSync(join(d, e.name));
    }
  };
  walk(dir, '');
  return out;
}

test('generator: two runs give the same bytes; the catalog covers every library, size and count', { skip: !tools && 'rsvg-convert or ImageMagick missing' }, async () => {
  const a = mkdtempSync(join(tmpdir(), 'vault-a-'));
  const b = mkdtempSync(join(tmpdir(), 'vault-b-'));
  try {
    // The two runs go side by side: they share nothing but the script.
    const [{ stdout: report }] = await Promise.all([
      execFileAsync('node', [script, '--modules', join(a, 'm'), '--assets', join(a, 'r')], { encoding: 'utf8' }),
      execFileAsync('node', [script, '--quiet', '--modules', join(b, 'm'), '--assets', join(b, 'r')]),
    ]);
    const ta = tree(a);
    const tb = tree(b);
    assert.deepEqual(Object.keys(ta), Object.keys(tb));
    for (const k of Object.keys(ta)) assert.ok(ta[k].equals(tb[k]), `${k} differs between runs`);
    assert.match(report, /Template catalog: \d+ entries/);

    const templates = (await import(pathToFileURL(join(a, 'm', 'vault-templates-catalog.js')))).default;
    const overlays = (await import(pathToFileURL(join(a, 'm', 'vault-overlays-catalog.js')))).default;
    const warnings = [];
    assert.equal(validateCatalog('template', templates, (m) => warnings.push(m)).length, templates.length);
    assert.equal(validateCatalog('overlay', overlays, (m) => warnings.push(m)).length, overlays.length);
    assert.deepEqual(warnings, []);
    // Every ornament and frame the generator names has its Vietnamese name (lettering is named by its text).
    for (const o of overlays.filter((x) => x.kind !== 'typo')) assert.ok(OVERLAY_NAMES_VI[o.name], `no Vietnamese name for ${o.name}`);

    // at least 3 per library × aspect × frame count
    const count = (pred) => templates.filter(pred).length;
    const lib = (e) => (entryTheme(e) === 'kelo' ? 'kelo' : e.albumStyleTab);
    const near = (x, y) => Math.abs(x - y) < 1e-3;
    for (const l of ['kelo', 'phong-su', 'truyen-thong', 'co-ban']) {
      for (const aspect of [50 / 35, 2]) for (let n = 1; n <= 20; n += 1) {
        assert.ok(count((e) => lib(e) === l && e.pageMode === 'double-spread' && near(entryAspect(e), aspect) && e.photoCount === n) >= 3, `${l} ${aspect} ${n}`);
      }
      for (const aspect of [25 / 35, 1, 0.8, 9 / 16]) for (let n = 1; n <= 4; n += 1) {
        assert.ok(count((e) => lib(e) === l && e.pageMode === 'single-page' && near(entryAspect(e), aspect) && e.photoCount === n) >= 3, `${l} ${aspect} ${n}`);
      }
    }
    assert.equal(new Set(templates.map((e) => e.category)).size, 8);
    for (const feature of [(e) => e.slots.some((s) => s.g), (e) => e.echo !== undefined, (e) => e.slots.some((s) => s.grayscale), (e) => e.texts, (e) => e.editorialDesign, (e) => e.typoCount > 0]) {
      assert.ok(count(feature) > 0);
    }
    assert.ok(overlays.length >= 60);
    assert.equal(new Set(overlays.map((o) => o.subCategory)).size, 6);

    // frames of a template never overlap; only grouped panoramas meet at the fold
    for (const e of templates) {
      e.slots.forEach((p, i) => e.slots.slice(i + 1).forEach((q) => {
        const w = Math.min(p.x + p.w, q.x + q.w) - Math.max(p.x, q.x);
        const h = Math.min(p.y + p.h, q.y + q.h) - Math.max(p.y, q.y);
        assert.ok(!(w > 1e-6 && h > 1e-6), `${e.id} has overlapping frames`);
      }));
      if (e.pageMode === 'double-spread') for (const s of e.slots) assert.ok(s.g || s.x + s.w <= 0.5 + 1e-6 || s.x >= 0.5 - 1e-6, `${e.id} crosses the fold`);
    }

    // drawn pictures: real PNGs, previews at most 640 px and WebP quality 88
    const pngDir = join(a, 'r', 'vault-assets', 'overlays');
    const pngs = readdirSync(pngDir);
    const mimes = execFileSync('file', ['--mime-type', '-b', ...pngs.map((p) => join(pngDir, p))], { encoding: 'utf8' }).trim().split('\n');
    assert.ok(mimes.every((m) => m === 'image/png'), mimes.join(','));
    const previewDir = join(a, 'r', 'vault-assets', 'overlays-preview');
    const sizes = execFileSync('identify', ['-format', '%m %w %h\n', ...readdirSync(previewDir).map((p) => join(previewDir, p))], { encoding: 'utf8' }).trim().split('\n');
    assert.equal(sizes.length, pngs.length);
    for (const line of sizes) {
      const [format, w, h] = line.split(' ');
      assert.equal(format, 'WEBP');
      assert.ok(Math.max(Number(w), Number(h)) <= 640, line);
    }
    // the preview is the PNG encoded at quality 88 (a different quality gives other bytes)
    const one = pngs[0].replace('.png', '');
    const again = (q) => execFileSync('convert', [join(pngDir, `${one}.png`), '-resize', '640x640>', '-strip', '-quality', String(q), '-define', 'webp:lossless=false', 'webp:-']);
    const preview = readFileSync(join(previewDir, `${one}.webp`));
    assert.ok(again(88).equals(preview));
    assert.ok(!again(75).equals(preview));
  } finally {
    rmSync(a, { recursive: true, force: true });
    rmSync(b, { recursive: true, force: true });
  }
});

test('the catalog speaks the window\'s language: Vietnamese texts and date forms, their English forms beside them', async () => {
  const { buildCatalogs } = await import(pathToFileURL(script));
  const { entries, overlayEntries } = buildCatalogs();
  const overlayByUrl = new Map(overlayEntries.map((o) => [o.url, o]));
  const MONTHS = /\b(January|February|March|April|May|June|July|August|September|October|November|December|Jan|Feb|Mar|Apr|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\b/u;
  const ISO = /\b\d{4}-\d{2}-\d{2}\b/u;
  const faults = [];
  const lettering = { vi: new Set(), en: new Set() };
  let english = 0;
  for (const entry of entries) {
    const vi = entryForLocale(entry, 'vi');
    const en = entryForLocale(entry, 'en');
    const viLines = [...(vi.texts ?? []).map((t) => t.t), vi.editorialDesign?.subtitleText, vi.editorialDesign?.footerText].filter(Boolean);
    for (const line of viLines) if (MONTHS.test(line) || ISO.test(line)) faults.push(`${entry.id}: "${line}" in the Vietnamese window`);
    // Every text has its English form, line for line, so that a couple's or a date's line keeps its place.
    (entry.texts ?? []).forEach((t, i) => {
      if (typeof t.tEn !== 'string' || t.tEn.split('\n').length !== t.t.split('\n').length) faults.push(`${entry.id}: text ${i + 1} has no English form of as many lines`);
    });
    if (entry.editorialDesign && !entry.editorialDesign.en) faults.push(`${entry.id}: the cover design has no English texts`);
    // Lettering: a Vietnamese picture in the Vietnamese window, an English one in the English window, both in the overlay catalog.
    const typo = (face) => (face.pngOverlays ?? []).filter((o) => o.role === 'typo');
    typo(vi).forEach((a, i) => {
      const b = typo(en)[i];
      if (!overlayByUrl.has(a.url) || !overlayByUrl.has(b.url)) faults.push(`${entry.id}: lettering ${i + 1} is not in the overlay catalog`);
      if (a.url === b.url || a.name === b.name) faults.push(`${entry.id}: lettering ${i + 1} is the same in both windows`);
      lettering.vi.add(a.name);
      lettering.en.add(b.name);
    });
    if (JSON.stringify(vi) !== JSON.stringify(en)) english += 1;
  }
  assert.deepEqual(faults.slice(0, 20), []);
  assert.ok(english > 100, `${english} entries differ between the windows`);
  // No lettering of the English window ever shows in the Vietnamese one ("the best day ever" among them).
  assert.deepEqual([...lettering.vi].filter((name) => lettering.en.has(name) || name === 'the best day ever'), []);
  assert.ok(lettering.vi.size >= 8 && lettering.en.size >= 8, `${lettering.vi.size} and ${lettering.en.size} letterings used`);
});
