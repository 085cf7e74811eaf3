// The same text-free export markup drawn by librsvg (rsvg-convert) and by
// Chromium: at most 0.5 % of the pixels may differ (ImageMagick compare with
// a 10 % fuzz). A broken clip, mask, gradient or filter reference shows as a
// large difference in one engine or the other.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { hasChromium, launchChromium } from '../support/browser.js';
import { album, withNodes, markup, shape, photo, element, hasTool } from './support/scene.js';
import { createDefaultLayerEffects } from '../../src/document/model.js';

const skip = hasChromium() && hasTool('rsvg-convert') && hasTool('compare') ? false : 'chromium, rsvg-convert or ImageMagick is missing';
let browser;
let dir;

before(async () => {
  if (skip) return;
  browser = await launchChromium();
  dir = mkdtempSync(join(tmpdir(), 'nubo-engines-'));
});
after(async () => {
  await browser?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// A 4 × 4 checker as a PNG data URL (written by ImageMagick), so pictures are real images.
function checkerDataUrl() {
  const png = execFileSync('convert', ['-size', '40x30', 'pattern:checkerboard', '-fill', '#c0392b', '-colorize', '35', 'png:-']);
  return `data:image/png;base64,${png.toString('base64')}`;
}

const fx = (over) => ({ ...createDefaultLayerEffects(), ...over });

function fixtures() {
  const picture = checkerDataUrl();
  const asset = { id: 'a1', name: 'a.png', originalPath: '/p/a.png', width: 40, height: 30, previewUrl: picture, thumbUrl: '' };
  const base = { ...album(), assets: [asset] };
  const deco = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><defs><radialGradient id="r"><stop offset="0" stop-color="#ffcc00"/><stop offset="1" stop-color="#ff3366"/></radialGradient><clipPath id="c"><circle cx="10" cy="10" r="8"/></clipPath></defs><rect width="20" height="20" fill="url(#r)" clip-path="url(#c)"/><path d="M2 18 L18 2" stroke="#003366" stroke-width="1.5"/></svg>';
  return {
    shapes: withNodes(base, [
      shape('star', [40, 40, 220, 200], { fill: '#d35400', stroke: '#2c3e50', strokeWidth: 4, transform: { x: 40, y: 40, width: 220, height: 200, rotation: 12 } }),
      shape('heart', [300, 60, 200, 180], { fill: '#c0392b', opacity: 0.7 }),
      shape('quatrefoil', [560, 40, 200, 200], { fill: '#16a085', layerEffects: fx({ dropShadow: { enabled: true, color: '#000000', opacity: 0.5, blur: 12, offsetX: 6, offsetY: 10, spread: 0 } }) }),
      shape('hexagon', [800, 60, 220, 180], { fill: '#8e44ad', layerEffects: fx({ gradientOverlay: { enabled: true, startColor: '#000000', endColor: '#ffffff', opacity: 0.6, angleDeg: 45 } }) }),
      shape('line', [60, 320, 400, 20], { stroke: '#34495e', strokeWidth: 10 }),
      shape('rect', [520, 300, 300, 240], { fill: '#2980b9' }),
      shape('ellipse', [600, 260, 400, 200], { fill: '#f1c40f', clipToBelow: true }),
    ], { background: { type: 'color', value: '#fdfaf3', isSplit: true, splitColorB: '#e8e1d0', noise: 0 } }),
    frames: withNodes(base, [
      photo([40, 40, 300, 260], { assetId: 'a1', frameShape: 'arch', strokeWidth: 6, strokeColor: '#ffffff', strokeGap: 14, layerEffects: fx({ dropShadow: { enabled: true, color: '#000000', opacity: 0.4, blur: 16, offsetX: 0, offsetY: 8, spread: 0 } }) }),
      photo([380, 40, 260, 260], { assetId: 'a1', frameShape: 'circle', fade: { direction: 'down', start: 0.4, end: 1 } }),
      photo([680, 40, 300, 260], { assetId: 'a1', frameShape: 'rounded', flipX: true, contentScale: 1.6, contentOffsetX: 40, transform: { x: 680, y: 40, width: 300, height: 260, rotation: -8 } }),
      photo([60, 340, 420, 220], { assetId: 'a1', frameShape: 'parallelogram', fade: { direction: 'center', start: 0.3, end: 0.9 } }),
      element({ svgContent: deco }, [540, 330, 240, 240], { colorOverrides: { '#003366': '#ffffff' } }),
      photo([820, 340, 300, 220], { assetId: '', frameShape: 'diamond' }),
    ], { background: { type: 'color', value: '#ffffff', isSplit: false, noise: 0 } }),
  };
}

async function chromiumPng(svg, width, height, path) {
  const page = await browser.newPage({ viewport: { width, height } });
  try {
    await page.setContent(`<!doctype html><style>html,body{margin:0;background:#fff}svg{display:block}</style>${svg}`);
    await page.evaluate(() => Promise.all([...document.images].map((i) => i.decode?.().catch(() => {}))));
    await page.locator('svg').first().screenshot({ path });
  } finally {
    await page.close();
  }
}

test('librsvg and Chromium draw the same text-free spreads', { skip }, async () => {
  const width = 1200;
  const height = 600;
  for (const [name, { doc, spread }] of Object.entries(fixtures())) {
    const svg = markup({ doc, spread, widthPx: width, heightPx: height, options: { purpose: 'export', pixelsPerUnit: 1 } });
    const svgPath = join(dir, `${name}.svg`);
    writeFileSync(svgPath, svg);
    const rsvg = join(dir, `${name}.rsvg.png`);
    const chrome = join(dir, `${name}.chromium.png`);
    execFileSync('rsvg-convert', ['-w', String(width), '-h', String(height), '-b', 'white', '-o', rsvg, svgPath]);
    await chromiumPng(svg, width, height, chrome);
    const r = spawnSync('compare', ['-metric', 'AE', '-fuzz', '10%', rsvg, chrome, 'null:']);
    const differing = Number(r.stderr.toString().trim().split(/\s/)[0]);
    const share = differing / (width * height);
    assert.ok(Number.isFinite(share), `${name}: compare said ${r.stderr}`);
    if (process.env.NUBO_KEEP_ENGINE_PNGS) execFileSync('cp', [rsvg, chrome, process.env.NUBO_KEEP_ENGINE_PNGS]);
    assert.ok(share <= 0.005, `${name}: ${(share * 100).toFixed(3)} % of the pixels differ`);
  }
});
